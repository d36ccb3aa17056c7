#include "installer/system_settings.h"

#include "installer/path_buffer.h"
#include "installer/registry_key.h"
#include "installer/text.h"

namespace installer {
namespace {

constexpr char kPoliciesKey[] = "SOFTWARE\\Policies\\Microsoft\\Windows";
constexpr char kSigningSettingsKey[] = "SOFTWARE\\Policies\\Microsoft\\Windows\\DeviceInstall\\Settings";
constexpr char kRunKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
// The control panel starts hidden when started at logon.
constexpr char kAutoRunArgument[] = "/autostart";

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
  // Quoted, so that a path with spaces cannot be read as a shorter program and its arguments.
  PathBuffer command;
  if (!quotableArgument(programPath) || !command.compose({"\"", programPath, "\" ", kAutoRunArgument}))
    return E_FAIL;
  RegistryKey run;
  if (!run.open(HKEY_LOCAL_MACHINE, kRunKey)) return E_FAIL;
  return RegSetValueExA(run.get(), valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                        static_cast<DWORD>(command.length() + 1)) == ERROR_SUCCESS
             ? S_OK
             : E_FAIL;
}

HRESULT removeAutoRunEntry(const char* valueName) {
  RegistryKey run;
  if (!run.open(HKEY_LOCAL_MACHINE, kRunKey)) return E_FAIL;
  const LONG deleted = RegDeleteValueA(run.get(), valueName);
  return deleted == ERROR_SUCCESS || deleted == ERROR_FILE_NOT_FOUND ? S_OK : E_FAIL;  // gone either way
}

}  // namespace installer
