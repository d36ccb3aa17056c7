#include "installer/launch.h"

#include "installer/path_buffer.h"

namespace installer {

bool launchAllowed(const WindowsVersionInfo& version) {
  return version.versionCode < kVersionUnclassified;
}

HRESULT launchHidden(const WindowsVersionInfo& version, const char* file, const char* parameters) {
  if (!launchAllowed(version)) return E_FAIL;
  if (version.versionCode <= kVersionServer2003) {
    // Values above 32 mean started; the tool's own outcome is not examined.
    return reinterpret_cast<INT_PTR>(ShellExecuteA(nullptr, "open", file, parameters, nullptr, SW_HIDE)) > 32
               ? S_OK
               : E_FAIL;
  }
  SHELLEXECUTEINFOA execute = {};
  execute.cbSize = sizeof(execute);
  // Deployer runs unattended (often under a silent setup): a tool that cannot be started is
  // reported through the result, never by an error box waiting for a person.
  execute.fMask = SEE_MASK_FLAG_NO_UI;
  execute.lpVerb = "runas";
  execute.lpFile = file;
  execute.lpParameters = parameters;
  execute.lpDirectory = nullptr;
  execute.nShow = SW_HIDE;
  return ShellExecuteExA(&execute) ? S_OK : E_FAIL;
}

HRESULT launchSystemProgram(const WindowsVersionInfo& version, const char* program, const char* parameters) {
  char systemDirectory[MAX_PATH] = {};
  const UINT length = GetSystemDirectoryA(systemDirectory, sizeof(systemDirectory));
  PathBuffer file;
  if (length == 0 || length >= sizeof(systemDirectory) || !file.compose({systemDirectory, "\\", program}))
    return E_FAIL;
  return launchHidden(version, file.c_str(), parameters);
}

}  // namespace installer
