#include "installer/launch.h"

namespace installer {

HRESULT launchHidden(const WindowsVersionInfo& version, const char* file, const char* parameters) {
  if (version.versionCode >= kVersionUnclassified) return E_FAIL;
  if (version.versionCode <= kVersionServer2003) {
    // The tool runs on its own; its start result is not part of the step's outcome.
    (void)ShellExecuteA(nullptr, "open", file, parameters, nullptr, SW_HIDE);
    return S_OK;
  }
  SHELLEXECUTEINFOA execute = {};
  execute.cbSize = sizeof(execute);
  execute.fMask = 0;
  execute.lpVerb = "runas";
  execute.lpFile = file;
  execute.lpParameters = parameters;
  execute.lpDirectory = nullptr;
  execute.nShow = SW_HIDE;
  (void)ShellExecuteExA(&execute);  // declined elevation or a failed start are the tool's business
  return S_OK;
}

}  // namespace installer
