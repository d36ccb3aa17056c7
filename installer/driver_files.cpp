#include "installer/driver_files.h"

#include <cstring>

#include "installer/launch.h"
#include "installer/path_buffer.h"
#include "installer/text.h"

namespace installer {
namespace {

// The command interpreter expands "%name%" even between quotes.
bool safeForCommandLine(const char* path) {
  return quotableArgument(path) && !std::strchr(path, '%');
}

void debugLineOnWindows10(const WindowsVersionInfo& version, const char* line) {
  if (version.versionCode == kVersionWin10Workstation) OutputDebugStringA(line);
}

}  // namespace

HRESULT deleteFileWithShell(const WindowsVersionInfo& version, const char* path) {
  if (!safeForCommandLine(path)) return E_FAIL;
  PathBuffer parameters;
  if (!parameters.compose({" /C del \"", path, "\""})) return E_FAIL;
  return launchSystemProgram(version, "CMD.exe", parameters.c_str());
}

bool cleanUpDriverFiles(const WindowsVersionInfo& version, const char* packageFolder,
                        const char* driverFolderName, const DriverListSlots& sysNames, DWORD sysNameCount) {
  // Each deletion is independent: one that cannot start does not hold back the others.
  PathBuffer pnfFiles;
  debugLineOnWindows10(version, "Win10 bSwUninstall\n");
  bool started = pnfFiles.compose({packageFolder, driverFolderName, "\\*.pnf"}) &&
                 SUCCEEDED(deleteFileWithShell(version, pnfFiles.c_str()));

  PathBuffer infFiles;
  debugLineOnWindows10(version, "Win10 pszFilePath\n");
  started = infFiles.compose({packageFolder, driverFolderName, "\\Inf*.*"}) &&
            SUCCEEDED(deleteFileWithShell(version, infFiles.c_str())) && started;

  char systemDirectory[MAX_PATH] = {};
  const UINT length = GetSystemDirectoryA(systemDirectory, sizeof(systemDirectory));
  if (length == 0 || length >= sizeof(systemDirectory)) return false;
  for (DWORD i = 0; i < sysNameCount; ++i) {
    PathBuffer binary;
    started = binary.compose({systemDirectory, "\\drivers\\", sysNames[i]}) &&
              SUCCEEDED(deleteFileWithShell(version, binary.c_str())) && started;
  }
  return started;
}

}  // namespace installer
