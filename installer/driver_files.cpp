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
  return launchHidden(version, "CMD.exe", parameters.c_str());
}

void cleanUpDriverFiles(const WindowsVersionInfo& version, const char* packageFolder,
                        const char* driverFolderName, const DriverListSlots& sysNames, DWORD sysNameCount) {
  // Each deletion is independent: one that cannot start does not hold back the others.
  PathBuffer pnfFiles;
  debugLineOnWindows10(version, "Win10 bSwUninstall\n");
  if (pnfFiles.compose({packageFolder, driverFolderName, "\\*.pnf"}))
    (void)deleteFileWithShell(version, pnfFiles.c_str());

  PathBuffer infFiles;
  debugLineOnWindows10(version, "Win10 pszFilePath\n");
  if (infFiles.compose({packageFolder, driverFolderName, "\\Inf*.*"}))
    (void)deleteFileWithShell(version, infFiles.c_str());

  char systemDirectory[MAX_PATH] = {};
  const UINT length = GetSystemDirectoryA(systemDirectory, sizeof(systemDirectory));
  if (length == 0 || length >= sizeof(systemDirectory)) return;
  for (DWORD i = 0; i < sysNameCount; ++i) {
    PathBuffer binary;
    if (binary.compose({systemDirectory, "\\drivers\\", sysNames[i]}))
      (void)deleteFileWithShell(version, binary.c_str());
  }
}

}  // namespace installer
