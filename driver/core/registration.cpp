// Self-registration: the ASIO driver list entry under HKEY_LOCAL_MACHINE "Software\ASIO" and the
// class key under HKEY_CLASSES_ROOT. Every registration makes a new class ID; the module never
// compares a host's class ID with it.
#include <cstdio>
#include <cstring>
#include <string>

#include "driver/core/module.h"
#include "driver/core/registry_names.h"

namespace {

constexpr auto clsidValueName = wideText("CLSID");
constexpr const char* inprocServerKeyName = "InprocServer32";
constexpr const char threadingModel[] = "Apartment";

LONG createKey(HKEY parent, const char* name, HKEY& key) {
  return RegCreateKeyExA(parent, name, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key,
                         nullptr);
}

void closeKey(HKEY key) {
  (void)RegCloseKey(key);
}  // nothing to do about a failed close

void setString(HKEY key, const char* name, const char* text) {
  // Registration goes on when one value cannot be written.
  (void)RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                       static_cast<DWORD>(std::strlen(text) + 1));
}

// "CLSID\{...}" for a class ID given in its UTF-16 registry form.
void classKeyName(const WCHAR* clsidText, char (&name)[MAX_PATH]) {
  std::strcpy(name, "CLSID\\");
  const std::size_t prefix = std::strlen(name);
  for (int i = 0; i < clsidTextLength; ++i) name[prefix + i] = static_cast<char>(clsidText[i]);
}

}  // namespace

STDAPI DllRegisterServer() {
  char modulePath[MAX_PATH];
  const DWORD pathLength = GetModuleFileNameA(module::instance(), modulePath, MAX_PATH);
  // A path that filled the whole buffer was cut short; registering it would name the wrong file.
  if (pathLength == 0 || pathLength >= MAX_PATH) return E_FAIL;

  CLSID clsid{};
  (void)CoCreateGuid(&clsid);  // a failure leaves the null class ID, which still registers consistently
  WCHAR clsidText[clsidTextLength];
  if (StringFromGUID2(clsid, clsidText, clsidTextLength) != clsidTextLength) return E_FAIL;

  HKEY asioKey = nullptr;
  if (createKey(HKEY_LOCAL_MACHINE, asioListKeyName, asioKey) != ERROR_SUCCESS) return E_FAIL;
  HKEY driverKey = nullptr;
  const bool listed = createKey(asioKey, asioDriverName, driverKey) == ERROR_SUCCESS;
  if (listed) {
    (void)RegSetValueExW(driverKey, clsidValueName.data(), 0, REG_SZ,
                         reinterpret_cast<const BYTE*>(clsidText),
                         sizeof(clsidText));  // results ignored, as for every value written here
    (void)RegSetValueExA(driverKey, "Driver", 0, REG_SZ, reinterpret_cast<const BYTE*>(modulePath),
                         pathLength + 1);
    closeKey(driverKey);
  }
  closeKey(asioKey);
  if (!listed) return E_FAIL;

  char className[MAX_PATH];
  classKeyName(clsidText, className);
  HKEY classKey = nullptr;
  if (createKey(HKEY_CLASSES_ROOT, className, classKey) != ERROR_SUCCESS) return E_FAIL;
  HKEY serverKey = nullptr;
  const bool serverCreated = createKey(classKey, inprocServerKeyName, serverKey) == ERROR_SUCCESS;
  if (serverCreated) {
    setString(serverKey, nullptr, modulePath);
    setString(serverKey, "ThreadingModel", threadingModel);
    closeKey(serverKey);
  }
  setString(classKey, "FriendlyName", asioDriverName);
  closeKey(classKey);
  return serverCreated ? S_OK : E_FAIL;
}

STDAPI DllUnregisterServer() {
  HKEY asioKey = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, asioListKeyName, 0, KEY_ALL_ACCESS, &asioKey) == ERROR_SUCCESS) {
    HKEY driverKey = nullptr;
    if (RegOpenKeyExA(asioKey, asioDriverName, 0, KEY_ALL_ACCESS, &driverKey) == ERROR_SUCCESS) {
      WCHAR clsidText[MAX_PATH] = {};  // 520 bytes
      DWORD size = sizeof(clsidText);
      CLSID clsid{};
      // Only a terminated class ID string names a class key; a longer value counts as missing.
      if (RegQueryValueExW(driverKey, clsidValueName.data(), nullptr, nullptr,
                           reinterpret_cast<BYTE*>(clsidText), &size) == ERROR_SUCCESS &&
          size <= sizeof(clsidText) - sizeof(WCHAR) && CLSIDFromString(clsidText, &clsid) == S_OK) {
        WCHAR canonical[clsidTextLength];
        if (StringFromGUID2(clsid, canonical, clsidTextLength) == clsidTextLength) {
          char className[MAX_PATH];
          classKeyName(canonical, className);
          char serverKeyName[sizeof(className) + 1 + std::char_traits<char>::length(inprocServerKeyName)];
          std::snprintf(serverKeyName, sizeof(serverKeyName), "%s\\%s", className, inprocServerKeyName);
          // The subkey first, since a key with subkeys cannot be deleted; failures are ignored.
          (void)RegDeleteKeyA(HKEY_CLASSES_ROOT, serverKeyName);
          (void)RegDeleteKeyA(HKEY_CLASSES_ROOT, className);
        }
      }
      closeKey(driverKey);
      (void)RegDeleteKeyA(asioKey, asioDriverName);
    }
    closeKey(asioKey);
  }
  HKEY userAsioKey = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, asioListKeyName, 0, KEY_ALL_ACCESS, &userAsioKey) == ERROR_SUCCESS) {
    (void)RegDeleteKeyA(userAsioKey, asioDriverName);
    closeKey(userAsioKey);
  }
  return S_OK;
}
