// The driver tests' common set-up.
#include "tests/driver/driver_fixture.h"

#include <cstdio>
#include <cstring>

#include "zwsim/machine.h"

namespace zelvo::test {
namespace {

// An export as the function type it has (GetProcAddress hands out every export as FARPROC).
template <typename Function>
Function exportAs(FARPROC address) {
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(address));
}

}  // namespace

DriverLibrary::DriverLibrary() : handle(LoadLibraryA(driverLibraryPath().c_str())) {}

DriverLibrary::~DriverLibrary() {
  if (handle != nullptr) (void)FreeLibrary(handle);
}

FARPROC DriverLibrary::entry(const char* name) const {
  return handle != nullptr ? GetProcAddress(handle, name) : nullptr;
}

HRESULT DriverLibrary::registerServer() const {
  auto function = exportAs<HRESULT(STDAPICALLTYPE*)()>(entry("DllRegisterServer"));
  return function != nullptr ? function() : E_UNEXPECTED;
}

HRESULT DriverLibrary::unregisterServer() const {
  auto function = exportAs<HRESULT(STDAPICALLTYPE*)()>(entry("DllUnregisterServer"));
  return function != nullptr ? function() : E_UNEXPECTED;
}

HRESULT DriverLibrary::getClassObject(REFCLSID clsid, REFIID iid, void** object) const {
  auto function = exportAs<LPFNGETCLASSOBJECT>(entry("DllGetClassObject"));
  return function != nullptr ? function(clsid, iid, object) : E_UNEXPECTED;
}

HRESULT DriverLibrary::canUnloadNow() const {
  auto function = exportAs<LPFNCANUNLOADNOW>(entry("DllCanUnloadNow"));
  return function != nullptr ? function() : E_UNEXPECTED;
}

StatusBlockView::~StatusBlockView() {
  if (view != nullptr) (void)UnmapViewOfFile(view);
  if (mapping != nullptr) (void)CloseHandle(mapping);
}

bool StatusBlockView::open() {
  mapping = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, sharedStatusBlockName);
  if (mapping == nullptr) return false;
  view = static_cast<SharedStatusBlock*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));
  return view != nullptr;
}

bool StatusBlockView::create() {
  mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(SharedStatusBlock),
                               sharedStatusBlockName);
  if (mapping == nullptr) return false;
  view = static_cast<SharedStatusBlock*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));
  return view != nullptr;
}

void markOwned(SharedStatusBlock& block, REFCLSID owner, DWORD state) {
  block.magic = sharedStatusBlockMagic;
  block.settingsLoaded = 1;
  std::memcpy(block.ownerClsid, &owner, sizeof(owner));
  block.driverState = state;
}

OwnerLease::OwnerLease() {
  handle = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 1, blockOwnerLeaseName);
  created = handle != nullptr && GetLastError() != ERROR_ALREADY_EXISTS;
}

OwnerLease::~OwnerLease() {
  if (handle != nullptr) (void)CloseHandle(handle);
}

CLSID registeredClsid() {
  const std::optional<host::InstalledDriver> driver = host::findInstalledDriver("Zelvo Audio");
  return driver && driver->clsidValid ? driver->clsid : GUID_NULL;
}

void createSettingsKey() {
  host::RegKey key;
  ASSERT_EQ(key.create(HKEY_CURRENT_USER, settingsKey), ERROR_SUCCESS);
}

void setSettingBytes(const char* name, DWORD type, const void* data, DWORD size) {
  host::RegKey key;
  ASSERT_EQ(key.create(HKEY_CURRENT_USER, settingsKey), ERROR_SUCCESS);
  EXPECT_EQ(RegSetValueExA(key.get(), name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
}

void setSetting(const char* name, DWORD value) {
  setSettingBytes(name, REG_DWORD, &value, sizeof(value));
}

std::optional<DWORD> readSetting(const char* name) {
  host::RegKey key;
  if (key.open(HKEY_CURRENT_USER, settingsKey) != ERROR_SUCCESS) return std::nullopt;
  DWORD value = 0;
  DWORD type = REG_NONE;
  DWORD size = sizeof(value);
  if (RegQueryValueExA(key.get(), name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) !=
          ERROR_SUCCESS ||
      type != REG_DWORD || size != sizeof(value))
    return std::nullopt;
  return value;
}

bool settingsKeyExists() {
  host::RegKey key;
  return key.open(HKEY_CURRENT_USER, settingsKey) == ERROR_SUCCESS;
}

std::string usbInstancePath(unsigned vendorId, unsigned productId, const char* tail) {
  char path[MAX_PATH];
  std::snprintf(path, sizeof(path), "{1}.USB\\VID_%04X&PID_%04X%s", vendorId, productId, tail);
  return path;
}

void setProfile(const char* section, const char* key, const char* value) {
  ASSERT_TRUE(zw::machine::setProfileValue(section, key, value)) << section << "." << key;
}

void setProfile(const std::vector<ProfileKey>& keys) {
  for (const ProfileKey& key : keys) setProfile(key.section.c_str(), key.key.c_str(), key.value.c_str());
}

void DriverTest::SetUp() {
  ASSERT_TRUE(SUCCEEDED(apartment.status()));
  DriverLibrary library;
  ASSERT_NE(library.module(), nullptr) << driverLibraryPath();
  ASSERT_EQ(library.registerServer(), S_OK);
}

std::optional<host::AsioDriver> DriverTest::createDriver(HRESULT* result) {
  std::optional<host::AsioDriver> driver;
  const HRESULT created = host::AsioDriver::createByName("Zelvo Audio", driver);
  if (result != nullptr) *result = created;
  return driver;
}

std::optional<host::AsioDriver> DriverTest::createInitialisedDriver() {
  HRESULT result = E_FAIL;
  std::optional<host::AsioDriver> driver = createDriver(&result);
  EXPECT_EQ(result, S_OK);
  if (!driver) return driver;
  EXPECT_EQ((*driver)->init(nullptr), ASIOTrue);
  return driver;
}

void InitialisedDriverTest::SetUp() {
  DriverTest::SetUp();
  if (HasFatalFailure()) return;
  driver = createInitialisedDriver();
  ASSERT_TRUE(driver);
}

ASIOSampleRate InitialisedDriverTest::currentRate() const {
  ASIOSampleRate rate = 0;
  return asio()->getSampleRate(&rate) == ASE_OK ? rate : 0;
}

}  // namespace zelvo::test
