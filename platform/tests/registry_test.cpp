// The registry as Windows documents it: keys and values of every type, sizes and errors, case,
// the merged HKEY_CLASSES_ROOT and the 32-bit view. Runs against the layer and under wine.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "platform/win32.h"

namespace {

constexpr const char* testRoot = "Software\\ZelvoConformance";

// Owns one open key.
class Key {
 public:
  Key() = default;
  ~Key() { reset(); }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  HKEY* out() {
    reset();
    return &key_;
  }
  HKEY get() const { return key_; }
  void reset() {
    if (key_) RegCloseKey(key_);
    key_ = nullptr;
  }

 private:
  HKEY key_ = nullptr;
};

std::vector<BYTE> bytesOf(const void* data, std::size_t size) {
  const auto* p = static_cast<const BYTE*>(data);
  return {p, p + size};
}

std::vector<BYTE> ansi(const char* s, std::size_t size) {
  return bytesOf(s, size);
}

// An ASCII string as WCHARs (WCHAR is wchar_t on Windows, char16_t on the rig).
std::basic_string<WCHAR> widen(const char* s) {
  return {s, s + std::strlen(s)};
}

class Registry : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, testRoot, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, root.out(),
                              nullptr),
              ERROR_SUCCESS);
  }
  void TearDown() override {
    root.reset();
    EXPECT_EQ(RegDeleteTreeA(HKEY_CURRENT_USER, testRoot), ERROR_SUCCESS);  // the key goes with its tree
    Key gone;
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, testRoot, 0, KEY_READ, gone.out()), ERROR_FILE_NOT_FOUND);
  }

  LONG create(const char* path, Key& key, DWORD* disposition = nullptr) {
    return RegCreateKeyExA(root.get(), path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.out(), disposition);
  }

  std::vector<BYTE> query(HKEY key, const char* name, DWORD* type = nullptr) {
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExA(key, name, nullptr, type, nullptr, &size), ERROR_SUCCESS);
    std::vector<BYTE> data(size);
    EXPECT_EQ(RegQueryValueExA(key, name, nullptr, type, data.data(), &size), ERROR_SUCCESS);
    data.resize(size);
    return data;
  }

  Key root;
};

struct TypedValue {
  const char* name;
  DWORD type;
  std::vector<BYTE> data;
};

const std::vector<TypedValue>& everyType() {
  static const DWORD dword = 0x12345678;
  static const ULONGLONG qword = 0x0123456789ABCDEFull;
  static const std::vector<TypedValue> values = {
      {"Text", REG_SZ, ansi("hello", 6)},
      {"Expandable", REG_EXPAND_SZ, ansi("%SystemRoot%\\x", 15)},
      {"Several", REG_MULTI_SZ, ansi("one\0two\0", 9)},
      {"Number", REG_DWORD, bytesOf(&dword, sizeof dword)},
      {"Wide", REG_QWORD, bytesOf(&qword, sizeof qword)},
      {"Blob", REG_BINARY, {0x00, 0xFF, 0x10, 0x00, 0x7F}},
      {"Nothing", REG_NONE, {}},
      {"", REG_SZ, ansi("default", 8)},
  };
  return values;
}

TEST_F(Registry, EveryTypeReadsBackAsWrittenAndEnumerates) {
  for (const TypedValue& v : everyType())
    ASSERT_EQ(RegSetValueExA(root.get(), v.name, 0, v.type, v.data.data(), static_cast<DWORD>(v.data.size())),
              ERROR_SUCCESS)
        << v.name;
  for (const TypedValue& v : everyType()) {
    DWORD type = 0;
    EXPECT_EQ(query(root.get(), v.name, &type), v.data) << v.name;
    EXPECT_EQ(type, v.type) << v.name;
  }
  std::set<std::string> listed;
  for (DWORD index = 0;; ++index) {
    char name[64];
    DWORD nameChars = sizeof name, type = 0;
    BYTE data[64];
    DWORD size = sizeof data;
    const LONG result = RegEnumValueA(root.get(), index, name, &nameChars, nullptr, &type, data, &size);
    if (result == ERROR_NO_MORE_ITEMS) break;
    ASSERT_EQ(result, ERROR_SUCCESS);
    EXPECT_EQ(nameChars, std::strlen(name));
    listed.insert(name);
  }
  std::set<std::string> expected;
  for (const TypedValue& v : everyType()) expected.insert(v.name);
  EXPECT_EQ(listed, expected);

  DWORD subKeys = 1, values = 0, longestName = 0, largest = 0;
  ASSERT_EQ(RegQueryInfoKeyA(root.get(), nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values,
                             &longestName, &largest, nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(subKeys, 0u);
  EXPECT_EQ(values, everyType().size());
  EXPECT_EQ(longestName, std::strlen("Expandable"));
  EXPECT_EQ(largest, 30u);  // the longest string, as the registry keeps it (UTF-16)
}

TEST_F(Registry, SmallBufferReportsTheSizeNeeded) {
  const char text[] = "a longer string value";
  ASSERT_EQ(RegSetValueExA(root.get(), "Text", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text),
            ERROR_SUCCESS);
  DWORD size = 0, type = 0;
  EXPECT_EQ(RegQueryValueExA(root.get(), "Text", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, sizeof text);
  BYTE small[4] = {};
  size = sizeof small;
  EXPECT_EQ(RegQueryValueExA(root.get(), "Text", nullptr, &type, small, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, sizeof text);
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));

  char name[3];
  DWORD nameChars = sizeof name;
  size = sizeof small;
  EXPECT_EQ(RegEnumValueA(root.get(), 0, name, &nameChars, nullptr, nullptr, small, &size), ERROR_MORE_DATA);

  char value[64] = {};
  size = sizeof value;
  EXPECT_EQ(RegGetValueA(root.get(), nullptr, "Text", RRF_RT_REG_SZ, nullptr, value, &size), ERROR_SUCCESS);
  EXPECT_STREQ(value, text);
  size = 4;
  EXPECT_EQ(RegGetValueA(root.get(), nullptr, "Text", RRF_RT_REG_SZ, nullptr, value, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, sizeof text);
}

TEST_F(Registry, MissingKeysAndValuesAreNotFound) {
  Key key;
  EXPECT_EQ(RegOpenKeyExA(root.get(), "Missing", 0, KEY_READ, key.out()), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegOpenKeyA(root.get(), "Missing\\Deeper", key.out()), ERROR_FILE_NOT_FOUND);
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueExA(root.get(), "Missing", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegQueryValueExA(root.get(), "", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegGetValueA(root.get(), "Missing", "x", RRF_RT_ANY, nullptr, nullptr, &size),
            ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteValueA(root.get(), "Missing"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteKeyA(root.get(), "Missing"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteTreeA(root.get(), "Missing"), ERROR_FILE_NOT_FOUND);
}

TEST_F(Registry, KeyWithSubkeysIsNotDeletedButTreeIs) {
  Key child, grandchild;
  DWORD disposition = 0;
  ASSERT_EQ(create("Parent\\Child", child, &disposition), ERROR_SUCCESS);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
  ASSERT_EQ(create("Parent\\Child", grandchild, &disposition), ERROR_SUCCESS);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
  child.reset();
  grandchild.reset();

  EXPECT_EQ(RegDeleteKeyA(root.get(), "Parent"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteKeyExA(root.get(), "Parent", 0, 0), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteKeyA(root.get(), "Parent\\Child"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKeyA(root.get(), "Parent"), ERROR_SUCCESS);

  ASSERT_EQ(create("Tree\\A\\B", child), ERROR_SUCCESS);
  const DWORD one = 1;
  ASSERT_EQ(RegSetValueExA(child.get(), "v", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4),
            ERROR_SUCCESS);
  child.reset();
  EXPECT_EQ(RegDeleteTreeA(root.get(), "Tree"), ERROR_SUCCESS);
  EXPECT_EQ(RegOpenKeyExA(root.get(), "Tree", 0, KEY_READ, child.out()), ERROR_FILE_NOT_FOUND);
}

TEST_F(Registry, NamesAreCaseInsensitiveAndKeepTheirCase) {
  Key key, again;
  ASSERT_EQ(create("MixedCase", key), ERROR_SUCCESS);
  const char text[] = "x";
  ASSERT_EQ(RegSetValueExA(key.get(), "ValueName", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), 2),
            ERROR_SUCCESS);
  ASSERT_EQ(RegOpenKeyExA(root.get(), "MIXEDCASE", 0, KEY_READ, again.out()), ERROR_SUCCESS);
  EXPECT_EQ(query(again.get(), "valuename"), ansi(text, 2));
  EXPECT_EQ(RegDeleteValueA(again.get(), "VALUENAME"), ERROR_ACCESS_DENIED);  // opened for reading only

  char name[32];
  DWORD nameChars = sizeof name;
  ASSERT_EQ(RegEnumKeyExA(root.get(), 0, name, &nameChars, nullptr, nullptr, nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_STREQ(name, "MixedCase");
  nameChars = sizeof name;
  ASSERT_EQ(RegEnumValueA(again.get(), 0, name, &nameChars, nullptr, nullptr, nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_STREQ(name, "ValueName");
  EXPECT_EQ(RegDeleteValueA(key.get(), "VALUENAME"), ERROR_SUCCESS);
}

TEST_F(Registry, SubkeysEnumerateInOrderAndEnd) {
  for (const char* name : {"beta", "Alpha", "gamma"}) {
    Key key;
    ASSERT_EQ(create(name, key), ERROR_SUCCESS);
  }
  std::vector<std::string> names;
  for (DWORD index = 0;; ++index) {
    char name[16];
    DWORD nameChars = sizeof name;
    const LONG result =
        RegEnumKeyExA(root.get(), index, name, &nameChars, nullptr, nullptr, nullptr, nullptr);
    if (result == ERROR_NO_MORE_ITEMS) break;
    ASSERT_EQ(result, ERROR_SUCCESS);
    names.push_back(name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "beta", "gamma"}));
  char tiny[3];
  DWORD tinyChars = sizeof tiny;
  EXPECT_EQ(RegEnumKeyExA(root.get(), 0, tiny, &tinyChars, nullptr, nullptr, nullptr, nullptr),
            ERROR_MORE_DATA);
  DWORD subKeys = 0, longest = 0;
  ASSERT_EQ(RegQueryInfoKeyA(root.get(), nullptr, nullptr, nullptr, &subKeys, &longest, nullptr, nullptr,
                             nullptr, nullptr, nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(subKeys, 3u);
  EXPECT_EQ(longest, 5u);
}

TEST_F(Registry, WideAndAnsiStringsConvert) {
  const auto wide = widen("wide text");
  const auto wideBytes = static_cast<DWORD>((wide.size() + 1) * sizeof(WCHAR));
  ASSERT_EQ(RegSetValueExW(root.get(), widen("W").c_str(), 0, REG_SZ,
                           reinterpret_cast<const BYTE*>(wide.c_str()), wideBytes),
            ERROR_SUCCESS);
  DWORD size = 0, type = 0;
  ASSERT_EQ(RegQueryValueExW(root.get(), widen("W").c_str(), nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, wideBytes);
  std::vector<BYTE> back(size);
  ASSERT_EQ(RegQueryValueExW(root.get(), widen("w").c_str(), nullptr, &type, back.data(), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(back, bytesOf(wide.c_str(), wideBytes));
  EXPECT_EQ(query(root.get(), "W"), ansi("wide text", 10));

  ASSERT_EQ(RegSetValueExA(root.get(), "A", 0, REG_SZ, reinterpret_cast<const BYTE*>("ansi"), 5),
            ERROR_SUCCESS);
  const auto expected = widen("ansi");
  size = static_cast<DWORD>((expected.size() + 1) * sizeof(WCHAR));
  std::vector<BYTE> converted(size);
  ASSERT_EQ(RegQueryValueExW(root.get(), widen("A").c_str(), nullptr, &type, converted.data(), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(converted, bytesOf(expected.c_str(), (expected.size() + 1) * sizeof(WCHAR)));
}

TEST_F(Registry, GetValueChecksTypesAndTerminatesStrings) {
  const DWORD number = 7;
  ASSERT_EQ(RegSetValueExA(root.get(), "N", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), 4),
            ERROR_SUCCESS);
  // Written without its terminator. Wine appends one when storing the value; Windows stores the
  // bytes as given and RegGetValue adds it. Either way RegGetValue returns a terminated string.
  ASSERT_EQ(RegSetValueExA(root.get(), "S", 0, REG_SZ, reinterpret_cast<const BYTE*>("abc"), 3),
            ERROR_SUCCESS);
  ASSERT_EQ(
      RegSetValueExA(root.get(), "E", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>("%SystemRoot%\\x"), 15),
      ERROR_SUCCESS);

  DWORD value = 0, size = sizeof value, type = 0;
  EXPECT_EQ(RegGetValueA(root.get(), nullptr, "N", RRF_RT_REG_DWORD, &type, &value, &size), ERROR_SUCCESS);
  EXPECT_EQ(value, number);
  size = sizeof value;
  EXPECT_EQ(RegGetValueA(root.get(), nullptr, "S", RRF_RT_REG_DWORD, &type, &value, &size),
            ERROR_UNSUPPORTED_TYPE);

  char text[MAX_PATH] = {};
  size = sizeof text;
  EXPECT_EQ(RegGetValueA(root.get(), nullptr, "S", RRF_RT_REG_SZ, &type, text, &size), ERROR_SUCCESS);
  EXPECT_STREQ(text, "abc");
  EXPECT_EQ(size, 4u);

  char expanded[MAX_PATH] = {};
  ASSERT_GT(ExpandEnvironmentStringsA("%SystemRoot%\\x", expanded, sizeof expanded), 0u);
  size = sizeof text;
  EXPECT_EQ(RegGetValueA(root.get(), nullptr, "E", RRF_RT_REG_SZ, &type, text, &size), ERROR_SUCCESS);
  EXPECT_STREQ(text, expanded);
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  size = sizeof text;
  EXPECT_EQ(RegGetValueA(root.get(), nullptr, "E", RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, &type, text, &size),
            ERROR_SUCCESS);
  EXPECT_STREQ(text, "%SystemRoot%\\x");
  EXPECT_EQ(type, static_cast<DWORD>(REG_EXPAND_SZ));
}

TEST_F(Registry, ClosedAndMadeUpHandlesAreInvalid) {
  Key key;
  ASSERT_EQ(create("Closed", key), ERROR_SUCCESS);
  const HKEY stale = key.get();
  ASSERT_EQ(RegCloseKey(stale), ERROR_SUCCESS);
  *key.out() = nullptr;
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueExA(stale, "x", nullptr, nullptr, nullptr, &size), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegCloseKey(stale), ERROR_INVALID_HANDLE);
  Key child;
  EXPECT_EQ(RegOpenKeyExA(stale, "x", 0, KEY_READ, child.out()), ERROR_INVALID_HANDLE);
}

TEST_F(Registry, ClassesRootWritesLandInTheMachineClasses) {
  Key created, seen;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, "ZelvoConformance.Type", 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, created.out(), nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExA(created.get(), "", 0, REG_SZ, reinterpret_cast<const BYTE*>("t"), 2),
            ERROR_SUCCESS);
  ASSERT_EQ(
      RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Classes\\ZelvoConformance.Type", 0, KEY_READ, seen.out()),
      ERROR_SUCCESS);
  EXPECT_EQ(query(seen.get(), ""), ansi("t", 2));
  created.reset();
  seen.reset();
  EXPECT_EQ(RegDeleteKeyA(HKEY_CLASSES_ROOT, "ZelvoConformance.Type"), ERROR_SUCCESS);
  EXPECT_EQ(
      RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Classes\\ZelvoConformance.Type", 0, KEY_READ, seen.out()),
      ERROR_FILE_NOT_FOUND);
}

// The 32-bit view: what a 32-bit program (or any program with KEY_WOW64_32KEY) writes below
// HKLM\Software lives below HKLM\Software\WOW6432Node of the 64-bit view. A 32-bit build writes
// there natively, so the test holds for both bitnesses.
struct ViewCase {
  const char* name;
  const char* written;  // below HKLM, through the 32-bit view
  const char* seen;     // below HKLM, through the 64-bit view
};

class RegistryView : public ::testing::TestWithParam<ViewCase> {};

TEST_P(RegistryView, ThirtyTwoBitWritesLandInTheirNode) {
  const ViewCase c = GetParam();
  Key written, seen, native;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, c.written, 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY,
                            nullptr, written.out(), nullptr),
            ERROR_SUCCESS);
  const DWORD marker = 32;
  ASSERT_EQ(RegSetValueExA(written.get(), "Bits", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&marker), 4),
            ERROR_SUCCESS);
  written.reset();

  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, c.seen, 0, KEY_READ | KEY_WOW64_64KEY, seen.out()),
            ERROR_SUCCESS);
  DWORD value = 0, size = sizeof value;
  EXPECT_EQ(RegQueryValueExA(seen.get(), "Bits", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(value, marker);
  seen.reset();
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, c.written, 0, KEY_READ | KEY_WOW64_64KEY, native.out()),
            ERROR_FILE_NOT_FOUND);

  EXPECT_EQ(RegDeleteKeyExA(HKEY_LOCAL_MACHINE, c.written, KEY_WOW64_32KEY, 0), ERROR_SUCCESS);
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, c.seen, 0, KEY_READ | KEY_WOW64_64KEY, seen.out()),
            ERROR_FILE_NOT_FOUND);
}

INSTANTIATE_TEST_SUITE_P(
    Wow64, RegistryView,
    ::testing::Values(
        ViewCase{"Software", "Software\\ZelvoConformance32", "Software\\WOW6432Node\\ZelvoConformance32"},
        ViewCase{"ClassId", "Software\\Classes\\CLSID\\{5A3C2D10-7E4B-4C1A-9F21-0C7D5E6A8B90}",
                 "Software\\Classes\\WOW6432Node\\CLSID\\{5A3C2D10-7E4B-4C1A-9F21-0C7D5E6A8B90}"}),
    [](const ::testing::TestParamInfo<ViewCase>& info) { return std::string(info.param.name); });

}  // namespace
