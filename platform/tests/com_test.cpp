// COM: GUID text forms, random GUIDs, per-thread initialisation and in-process activation
// through HKEY_CLASSES_ROOT "CLSID\{...}\InprocServer32".
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <thread>

#include "conformance.h"
#include "platform/win32.h"
#include "test_module/test_module.h"

namespace {

using OleString = std::basic_string<OLECHAR>;

OleString ole(const std::string& text) {
  return OleString(text.begin(), text.end());
}

std::string narrow(const OLECHAR* text) {
  std::string result;
  for (; *text; ++text) result += static_cast<char>(*text);
  return result;
}

// Runs a function on a new thread that starts without COM, and waits for it.
template <typename Function>
void onFreshThread(Function function) {
  std::thread(function).join();
}

struct GuidText {
  GUID guid;
  const char* text;
};
const GuidText kGuidTexts[] = {
    {IID_IUnknown, "{00000000-0000-0000-C000-000000000046}"},
    {IID_IClassFactory, "{00000001-0000-0000-C000-000000000046}"},
    {CLSID_ConformanceValue, "{E8987D20-29B8-4CBD-8B45-19403E01FE19}"},
    {{0xFFFFFFFF, 0xFFFF, 0xFFFF, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
     "{FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF}"},
    {{0x01234567, 0x89AB, 0xCDEF, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}},
     "{01234567-89AB-CDEF-0123-456789ABCDEF}"},
};

TEST(GuidStrings, RoundTripInUpperCaseAndParseEitherCase) {
  for (const auto& [guid, text] : kGuidTexts) {
    OLECHAR buffer[39];
    EXPECT_EQ(StringFromGUID2(guid, buffer, 39), 39) << text;
    EXPECT_EQ(narrow(buffer), text);

    LPOLESTR allocated = nullptr;
    ASSERT_EQ(StringFromCLSID(guid, &allocated), S_OK);
    EXPECT_EQ(narrow(allocated), text);
    CoTaskMemFree(allocated);

    std::string lower = text;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const std::string& form : {std::string(text), lower}) {
      CLSID parsed{};
      EXPECT_EQ(CLSIDFromString(ole(form).c_str(), &parsed), S_OK) << form;
      EXPECT_TRUE(IsEqualGUID(parsed, guid)) << form;
      IID parsedIid{};
      EXPECT_EQ(IIDFromString(ole(form).c_str(), &parsedIid), S_OK) << form;
      EXPECT_TRUE(IsEqualGUID(parsedIid, guid)) << form;
    }
  }
}

TEST(GuidStrings, BufferOneShortOfTheTerminatorGivesZero) {
  OLECHAR buffer[39];
  EXPECT_EQ(StringFromGUID2(IID_IUnknown, buffer, 38), 0);
}

TEST(GuidStrings, MalformedClassStringsAreRefused) {
  const char* const bad[] = {
      "{00000001-0000-0000-C000-00000000004}",    // a digit short
      "{00000001-0000-0000-C000-0000000000460}",  // a digit too many
      "{00000001-0000-0000-C000-000000000046",    // no closing brace
      "{0000000G-0000-0000-C000-000000000046}",   // not a hex digit
      "{00000001-0000-0000-C0000-00000000046}",   // dash in the wrong place
      "{00000001 0000-0000-C000-000000000046}",   // blank for a dash
      "{}",
  };
  for (const char* text : bad) {
    CLSID parsed{};
    EXPECT_EQ(CLSIDFromString(ole(text).c_str(), &parsed), CO_E_CLASSSTRING) << text;
  }
}

TEST(Guid, CoCreateGuidMakesDistinctVersion4Guids) {
  GUID first{}, second{};
  ASSERT_EQ(CoCreateGuid(&first), S_OK);
  ASSERT_EQ(CoCreateGuid(&second), S_OK);
  EXPECT_FALSE(IsEqualGUID(first, second));
  for (const GUID& guid : {first, second}) {
    EXPECT_EQ(guid.Data3 >> 12, 4);         // version 4: random
    EXPECT_EQ(guid.Data4[0] & 0xC0, 0x80);  // the standard variant
  }
}

// Owned parts come from task memory; a leak or a double free shows under AddressSanitizer.
TEST(PropVariant, ClearFreesWhatTheValueOwnsAndEmptiesIt) {
  PROPVARIANT text;
  PropVariantInit(&text);
  text.vt = VT_LPWSTR;
  const OleString name = ole("USB\\VID_0000&PID_0000&MI_00");
  text.pwszVal = static_cast<LPWSTR>(CoTaskMemAlloc((name.size() + 1) * sizeof(OLECHAR)));
  ASSERT_NE(text.pwszVal, nullptr);
  std::copy(name.c_str(), name.c_str() + name.size() + 1, text.pwszVal);

  PROPVARIANT blob;
  PropVariantInit(&blob);
  blob.vt = VT_BLOB;
  blob.blob.cbSize = 16;
  blob.blob.pBlobData = static_cast<BYTE*>(CoTaskMemAlloc(16));
  ASSERT_NE(blob.blob.pBlobData, nullptr);

  PROPVARIANT number;
  PropVariantInit(&number);
  number.vt = VT_UI4;
  number.ulVal = 48000;

  for (PROPVARIANT* value : {&text, &blob, &number}) {
    EXPECT_EQ(PropVariantClear(value), S_OK);
    EXPECT_EQ(value->vt, VT_EMPTY);
    EXPECT_EQ(PropVariantClear(value), S_OK);  // an empty value clears again
  }
}

TEST(ComInitialization, CountsPerThreadAndRefusesTheOtherMode) {
  onFreshThread([] {
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_FALSE);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), RPC_E_CHANGED_MODE);
    CoUninitialize();
    CoUninitialize();
    // Fully uninitialised, the thread may choose again.
    EXPECT_EQ(CoInitialize(nullptr), S_OK);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
    CoUninitialize();
  });
}

TEST(ComInitialization, ActivationWithoutInitialisationIsRefused) {
  onFreshThread([] {
    IUnknown* object = reinterpret_cast<IUnknown*>(1);
    EXPECT_EQ(CoCreateInstance(CLSID_ConformanceValue, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&object)),
              CO_E_NOTINITIALIZED);
    EXPECT_EQ(object, nullptr);
  });
}

// The test library registered as the in-process server of CLSID_ConformanceValue, and this
// thread in the multithreaded apartment, for the length of a test.
class RegisteredServer : public testing::Test {
 protected:
  static constexpr const char* kClassKey = "CLSID\\{E8987D20-29B8-4CBD-8B45-19403E01FE19}";

  void SetUp() override {
    const std::string path = conformance::programDirectory() + "\\" + ZELVO_TEST_MODULE_FILE;
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, (std::string(kClassKey) + "\\InprocServer32").c_str(), 0,
                              nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                             static_cast<DWORD>(path.size() + 1)),
              ERROR_SUCCESS);
    // Without "Both", Windows would make the object in a single-threaded apartment and hand a
    // multithreaded caller a proxy, which this interface has none of.
    static constexpr char kBoth[] = "Both";
    EXPECT_EQ(
        RegSetValueExA(key, "ThreadingModel", 0, REG_SZ, reinterpret_cast<const BYTE*>(kBoth), sizeof kBoth),
        ERROR_SUCCESS);
    RegCloseKey(key);
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  }

  void TearDown() override {
    CoUninitialize();  // the last apartment goes, and with it the unused library
    EXPECT_EQ(RegDeleteTreeA(HKEY_CLASSES_ROOT, kClassKey), ERROR_SUCCESS);
  }
};

TEST_F(RegisteredServer, CreatesTheObjectThroughTheRegistry) {
  IConformanceValue* value = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_ConformanceValue, nullptr, CLSCTX_INPROC_SERVER, IID_IConformanceValue,
                             reinterpret_cast<void**>(&value)),
            S_OK);
  LONG got = 0;
  EXPECT_EQ(value->GetValue(&got), S_OK);
  EXPECT_EQ(got, kConformanceValue);
  IUnknown* other = reinterpret_cast<IUnknown*>(1);
  EXPECT_EQ(value->QueryInterface(IID_IClassFactory, reinterpret_cast<void**>(&other)), E_NOINTERFACE);
  EXPECT_EQ(other, nullptr);
  EXPECT_EQ(value->Release(), 0u);
}

TEST_F(RegisteredServer, ClassObjectCreatesAndRefusesAggregation) {
  IClassFactory* factory = nullptr;
  ASSERT_EQ(CoGetClassObject(CLSID_ConformanceValue, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                             reinterpret_cast<void**>(&factory)),
            S_OK);
  IUnknown* object = nullptr;
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&object)), S_OK);
  ASSERT_NE(object, nullptr);
  IUnknown* aggregated = nullptr;
  EXPECT_EQ(factory->CreateInstance(object, IID_IUnknown, reinterpret_cast<void**>(&aggregated)),
            CLASS_E_NOAGGREGATION);
  object->Release();
  factory->Release();
}

TEST_F(RegisteredServer, ThreadsWithoutCoInitializeUseTheMultithreadedApartment) {
  onFreshThread([] {
    IConformanceValue* value = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_ConformanceValue, nullptr, CLSCTX_INPROC_SERVER, IID_IConformanceValue,
                               reinterpret_cast<void**>(&value)),
              S_OK);
    value->Release();
  });
}

TEST_F(RegisteredServer, UnregisteredClassIsReported) {
  CLSID unknown{};
  ASSERT_EQ(CoCreateGuid(&unknown), S_OK);
  IUnknown* object = reinterpret_cast<IUnknown*>(1);
  EXPECT_EQ(CoCreateInstance(unknown, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                             reinterpret_cast<void**>(&object)),
            REGDB_E_CLASSNOTREG);
  EXPECT_EQ(object, nullptr);
}

}  // namespace
