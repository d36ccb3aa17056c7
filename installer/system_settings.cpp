#include "installer/system_settings.h"

#include <cstring>

#include "installer/registry_key.h"

namespace installer {
namespace {

constexpr char kPoliciesKey[] = "SOFTWARE\\Policies\\Microsoft\\Windows";
constexpr char kSigningSettingsKey[] = "SOFTWARE\\Policies\\Microsoft\\Windows\\DeviceInstall\\Settings";
constexpr char kRunKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";

HRESULT writeAllSigningEqual(const RegistryKey& settings, DWORD value) {
  return RegSetValueExA(settings.get(), "AllSigningEqual", 0, REG_DWORD,
                        reinterpret_cast<const BYTE*>(&value), sizeof(value)) == ERROR_SUCCESS
             ? S_OK
             : E_FAIL;
}

}  // namespace

HRESULT setAllSigningEqual() {
  RegistryKey policies;
  RegistryKey deviceInstall;
  RegistryKey settings;
  if (!policies.open(HKEY_LOCAL_MACHINE, kPoliciesKey) ||
      !deviceInstall.create(policies.get(), "DeviceInstall") ||
      !settings.create(deviceInstall.get(), "Settings"))
    return E_FAIL;
  return writeAllSigningEqual(settings, 1);
}

HRESULT clearAllSigningEqual() {
  RegistryKey settings;
  if (!settings.open(HKEY_LOCAL_MACHINE, kSigningSettingsKey)) return E_FAIL;
  return writeAllSigningEqual(settings, 0);
}

HRESULT setAutoRunEntry(const char* valueName, const char* programPath) {
  RegistryKey run;
  if (!run.open(HKEY_LOCAL_MACHINE, kRunKey)) return E_FAIL;
  return RegSetValueExA(run.get(), valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(programPath),
                        static_cast<DWORD>(std::strlen(programPath) + 1)) == ERROR_SUCCESS
             ? S_OK
             : E_FAIL;
}

HRESULT removeAutoRunEntry(const char* valueName) {
  RegistryKey run;
  if (!run.open(HKEY_LOCAL_MACHINE, kRunKey)) return E_FAIL;
  return RegDeleteValueA(run.get(), valueName) == ERROR_SUCCESS ? S_OK : E_FAIL;
}

}  // namespace installer
