#include "installer/dll_registration.h"

#include <cstring>

#include "installer/launch.h"
#include "installer/path_buffer.h"
#include "installer/text.h"

namespace installer {
namespace {

// A path ending in a separator names a folder (an empty file name), and its closing quote would
// read as an escaped quote ("...\"), taking the switch after it into the path.
bool namesAFile(const char* path) {
  const std::size_t length = std::strlen(path);
  return length > 0 && path[length - 1] != '\\' && path[length - 1] != '/';
}

HRESULT runRegistrationTool(const WindowsVersionInfo& version, const char* prefix, const char* dllPath) {
  PathBuffer parameters;
  if (!quotableArgument(dllPath) || !namesAFile(dllPath) ||
      !parameters.compose({prefix, "\"", dllPath, "\" /s"}))
    return E_FAIL;
  return launchSystemProgram(version, "RegSvr32.exe", parameters.c_str());
}

}  // namespace

HRESULT registerDll(const WindowsVersionInfo& version, const char* dllPath) {
  return runRegistrationTool(version, "", dllPath);
}

HRESULT unregisterDll(const WindowsVersionInfo& version, const char* dllPath) {
  return runRegistrationTool(version, "/u ", dllPath);
}

}  // namespace installer
