#include "installer/dll_registration.h"

#include "installer/launch.h"
#include "installer/path_buffer.h"
#include "installer/text.h"

namespace installer {
namespace {

HRESULT runRegistrationTool(const WindowsVersionInfo& version, const char* prefix, const char* dllPath) {
  PathBuffer parameters;
  if (!quotableArgument(dllPath) || !parameters.compose({prefix, "\"", dllPath, "\" /s"})) return E_FAIL;
  return launchHidden(version, "RegSvr32.exe", parameters.c_str());
}

}  // namespace

HRESULT registerDll(const WindowsVersionInfo& version, const char* dllPath) {
  return runRegistrationTool(version, "", dllPath);
}

HRESULT unregisterDll(const WindowsVersionInfo& version, const char* dllPath) {
  return runRegistrationTool(version, "/u ", dllPath);
}

}  // namespace installer
