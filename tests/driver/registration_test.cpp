// Registration writes the ASIO driver list entry and the class key with their exact values and
// types, and unregistration removes them together with the user's settings.
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "tests/driver/driver_fixture.h"

namespace zelvo::test {
namespace {

struct RawValue {
  DWORD type = REG_NONE;
  std::vector<BYTE> bytes;
};

// A value's type and bytes as stored (UTF-16 for strings read through the wide call).
std::optional<RawValue> readRaw(HKEY root, const std::string& keyName, const char* valueName, bool wide) {
  host::RegKey key;
  if (key.open(root, keyName.c_str()) != ERROR_SUCCESS) return std::nullopt;
  RawValue value;
  value.bytes.resize(2048);
  DWORD size = static_cast<DWORD>(value.bytes.size());
  LONG status;
  if (wide) {
    std::u16string name;
    if (valueName != nullptr) name.assign(valueName, valueName + std::strlen(valueName));
    status = RegQueryValueExW(key.get(), valueName != nullptr ? name.c_str() : nullptr, nullptr, &value.type,
                              value.bytes.data(), &size);
  } else {
    status = RegQueryValueExA(key.get(), valueName, nullptr, &value.type, value.bytes.data(), &size);
  }
  if (status != ERROR_SUCCESS) return std::nullopt;
  value.bytes.resize(size);
  return value;
}

std::vector<BYTE> ansiBytes(const std::string& text) {
  std::vector<BYTE> bytes(text.begin(), text.end());
  bytes.push_back(0);
  return bytes;
}

bool keyExists(HKEY root, const std::string& name) {
  host::RegKey key;
  return key.open(root, name.c_str()) == ERROR_SUCCESS;
}

DWORD valueCount(HKEY root, const std::string& name) {
  host::RegKey key;
  DWORD values = 0;
  if (key.open(root, name.c_str()) != ERROR_SUCCESS) return 0;
  EXPECT_EQ(RegQueryInfoKeyA(key.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values,
                             nullptr, nullptr, nullptr, nullptr),
            ERROR_SUCCESS);
  return values;
}

constexpr const char* listEntry = "Software\\ASIO\\Zelvo Audio";

std::string classKey(REFCLSID clsid) {
  return "CLSID\\" + host::clsidToText(clsid);
}

using RegistrationTest = DriverTest;

TEST_F(RegistrationTest, WritesListEntryAndClassKeyWithExactValuesAndTypes) {
  const CLSID clsid = registeredClsid();
  ASSERT_NE(clsid, GUID_NULL);
  const std::string clsidText = host::clsidToText(clsid);
  ASSERT_EQ(clsidText.size(), 38u);
  EXPECT_EQ(clsidText, [&] {
    std::string upper = clsidText;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
  }());

  // "CLSID": UTF-16 with its terminator.
  const auto clsidValue = readRaw(HKEY_LOCAL_MACHINE, listEntry, "CLSID", true);
  ASSERT_TRUE(clsidValue);
  EXPECT_EQ(clsidValue->type, static_cast<DWORD>(REG_SZ));
  std::vector<BYTE> expectedWide;
  for (char c : clsidText) expectedWide.insert(expectedWide.end(), {static_cast<BYTE>(c), 0});
  expectedWide.insert(expectedWide.end(), {0, 0});
  EXPECT_EQ(clsidValue->bytes, expectedWide);

  const std::string path = driverLibraryPath();
  const auto driverValue = readRaw(HKEY_LOCAL_MACHINE, listEntry, "Driver", false);
  ASSERT_TRUE(driverValue);
  EXPECT_EQ(driverValue->type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(driverValue->bytes, ansiBytes(path));
  EXPECT_EQ(valueCount(HKEY_LOCAL_MACHINE, listEntry), 2u) << "no value beyond CLSID and Driver";

  const auto friendlyName = readRaw(HKEY_CLASSES_ROOT, classKey(clsid), "FriendlyName", false);
  ASSERT_TRUE(friendlyName);
  EXPECT_EQ(friendlyName->type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(friendlyName->bytes, ansiBytes("Zelvo Audio"));

  const std::string server = classKey(clsid) + "\\InprocServer32";
  const auto serverPath = readRaw(HKEY_CLASSES_ROOT, server, nullptr, false);
  ASSERT_TRUE(serverPath);
  EXPECT_EQ(serverPath->type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(serverPath->bytes, ansiBytes(path));
  const auto model = readRaw(HKEY_CLASSES_ROOT, server, "ThreadingModel", false);
  ASSERT_TRUE(model);
  EXPECT_EQ(model->type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(model->bytes, ansiBytes("Apartment"));
  EXPECT_EQ(model->bytes.size(), 10u);

  // What a host lists: the entry with its class ID and the library COM loads for it.
  const std::optional<host::InstalledDriver> listed = host::findInstalledDriver("zelvo audio");
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->name, "Zelvo Audio");
  EXPECT_EQ(listed->clsidText, clsidText);
  EXPECT_EQ(listed->libraryPath, path);
}

TEST_F(RegistrationTest, SecondRegistrationListsNewClassIdAndKeepsTheFirstClassKey) {
  const CLSID first = registeredClsid();
  DriverLibrary library;
  ASSERT_EQ(library.registerServer(), S_OK);
  const CLSID second = registeredClsid();
  EXPECT_NE(first, second);
  EXPECT_TRUE(keyExists(HKEY_CLASSES_ROOT, classKey(first)));
  EXPECT_TRUE(keyExists(HKEY_CLASSES_ROOT, classKey(second) + "\\InprocServer32"));

  // The host finds the driver under the second class ID only.
  std::optional<host::AsioDriver> driver;
  EXPECT_EQ(host::AsioDriver::createByName("Zelvo Audio", driver), S_OK);
}

TEST_F(RegistrationTest, UnregistrationRemovesListEntryClassKeyAndUserSettings) {
  const CLSID clsid = registeredClsid();
  setSetting("SampleRate", 48000);
  DriverLibrary library;
  EXPECT_EQ(library.unregisterServer(), S_OK);
  EXPECT_FALSE(keyExists(HKEY_LOCAL_MACHINE, listEntry));
  EXPECT_FALSE(keyExists(HKEY_CLASSES_ROOT, classKey(clsid)));
  EXPECT_FALSE(settingsKeyExists());
  EXPECT_TRUE(keyExists(HKEY_LOCAL_MACHINE, "Software\\ASIO"));
  EXPECT_EQ(library.unregisterServer(), S_OK) << "nothing left to remove still succeeds";
}

// A list entry whose "CLSID" is missing, or too long for its 520-byte buffer, names no class key:
// unregistration still removes the entry and the settings and leaves class keys alone.
TEST_F(RegistrationTest, UnregistrationWithoutUsableClassIdStillRemovesEntryAndSettings) {
  for (const bool overlong : {false, true}) {
    SCOPED_TRACE(overlong ? "overlong CLSID" : "no CLSID");
    DriverLibrary library;
    ASSERT_EQ(library.registerServer(), S_OK);
    const CLSID clsid = registeredClsid();
    setSetting("SampleRate", 48000);
    HKEY entry = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, listEntry, 0, KEY_ALL_ACCESS, &entry), ERROR_SUCCESS);
    if (overlong) {
      // The class ID followed by filler: 300 characters, more than the buffer holds.
      const std::string clsidText = host::clsidToText(clsid);
      std::u16string text(clsidText.begin(), clsidText.end());
      text.resize(300, u'0');
      const std::u16string name = u"CLSID";
      EXPECT_EQ(RegSetValueExW(entry, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                               static_cast<DWORD>((text.size() + 1) * sizeof(char16_t))),
                ERROR_SUCCESS);
    } else {
      EXPECT_EQ(RegDeleteValueA(entry, "CLSID"), ERROR_SUCCESS);
    }
    RegCloseKey(entry);

    EXPECT_EQ(library.unregisterServer(), S_OK);
    EXPECT_FALSE(keyExists(HKEY_LOCAL_MACHINE, listEntry));
    EXPECT_FALSE(settingsKeyExists());
    EXPECT_TRUE(keyExists(HKEY_CLASSES_ROOT, classKey(clsid) + "\\InprocServer32"));
  }
}

}  // namespace
}  // namespace zelvo::test
