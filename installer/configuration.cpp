#include "installer/configuration.h"

#include "installer/registry_key.h"

namespace installer {
namespace {

constexpr DWORD kCompletionStatus = 80;

bool writeStatus(const char* keyName) {
  RegistryKey key;
  if (!key.open(HKEY_LOCAL_MACHINE, keyName)) return false;
  const DWORD status = kCompletionStatus;
  return RegSetValueExA(key.get(), "CoInstallStatus", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&status),
                        sizeof(status)) == ERROR_SUCCESS;
}

}  // namespace

bool readConfigString(const char* keyName, const char* valueName, char (&value)[MAX_PATH]) {
  value[0] = '\0';
  RegistryKey key;
  return key.open(HKEY_LOCAL_MACHINE, keyName) && key.readString(valueName, value);
}

bool readConfigDword(const char* keyName, const char* valueName, DWORD& value) {
  value = 0;
  RegistryKey key;
  if (!key.open(HKEY_LOCAL_MACHINE, keyName)) return false;
  DWORD size = sizeof(value);
  if (RegQueryValueExA(key.get(), valueName, nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size) !=
          ERROR_SUCCESS ||
      size != sizeof(value)) {
    value = 0;
    return false;
  }
  return true;
}

bool readConfigStringEitherKey(const char* valueName, char (&value)[MAX_PATH]) {
  return readConfigString(kNativeConfigKey, valueName, value) ||
         readConfigString(kFallbackConfigKey, valueName, value);
}

bool readConfigDwordEitherKey(const char* valueName, DWORD& value) {
  return readConfigDword(kNativeConfigKey, valueName, value) ||
         readConfigDword(kFallbackConfigKey, valueName, value);
}

void writeCompletionMarker() {
  if (!writeStatus(kNativeConfigKey))
    (void)writeStatus(kFallbackConfigKey);  // nothing is left to report a failure to
}

}  // namespace installer
