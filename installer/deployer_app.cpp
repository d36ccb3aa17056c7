#include "installer/deployer_app.h"

#include <cstring>

#include "installer/certificate.h"
#include "installer/configuration.h"
#include "installer/device_path.h"
#include "installer/dll_registration.h"
#include "installer/driver_files.h"
#include "installer/driver_packages.h"
#include "installer/path_buffer.h"
#include "installer/restart.h"
#include "installer/system_settings.h"
#include "installer/text.h"

namespace installer {
namespace {

// Reads an optional value from the native key; when the flags require it, the fallback key must
// then have it.
bool readValueRequiredBy(bool required, const char* valueName, char (&value)[MAX_PATH]) {
  if (readConfigString(kNativeConfigKey, valueName, value)) return true;
  return !required || readConfigString(kFallbackConfigKey, valueName, value);
}

// The arguments of the command line: the program name (quoted or up to the first blank) skipped.
const char* commandLineArguments(const char* commandLine) {
  const char* c = commandLine;
  if (*c == '"') {
    for (++c; *c && *c != '"'; ++c) {
    }
    if (*c) ++c;
  } else {
    while (*c && *c != ' ' && *c != '\t') ++c;
  }
  while (*c == ' ' || *c == '\t') ++c;
  return c;
}

void debugLineOnWindows10(const WindowsVersionInfo& version, const char* line) {
  if (version.versionCode == kVersionWin10Workstation) OutputDebugStringA(line);
}

}  // namespace

bool CDeployerApp::readConfiguration() {
  if (!readConfigStringEitherKey("InstallPath", installPath)) return false;
  if (!readConfigDwordEitherKey("CoInstallFlags", coInstallFlags)) return false;
  coInstallFlags &= 0xFF;
  if (FAILED(detectWindowsVersion(versionInfo))) return false;
  buildDriverLists(DeviceIdTable, driverLists);
  return readValueRequiredBy(coInstallFlags & bCoInstFlagAsioDll, "AsioWDllFileName", asioWDllFileName) &&
         readValueRequiredBy(coInstallFlags & (bCoInstFlagAutoRun | bCoInstFlagAcplExec), "AcplExecFileName",
                             acplExecFileName) &&
         readValueRequiredBy(coInstallFlags & bCoInstFlagAutoRun, "AutoRunRegKeyName", autoRunRegKeyName);
}

bool CDeployerApp::readUninstallSwitch() {
  char commandLine[MAX_PATH];
  if (!copyBounded(commandLine, commandLineArguments(GetCommandLineA()))) return false;
  upperCaseInPlace(commandLine);
  bSwUninstall = std::strstr(commandLine, "/U") != nullptr;
  return true;
}

void CDeployerApp::runDriverStep() {
  const char* subfolder = driverFolder(versionInfo);
  PathBuffer folder;
  debugLineOnWindows10(versionInfo, "Win10 inf path\n");
  if (!folder.compose({installPath, subfolder})) return;
  // Each of these steps stands alone: a missing "DevicePath" or policy key does not stop the drivers.
  if (bSwUninstall) {
    (void)removeDevicePath(folder.c_str());
    (void)clearAllSigningEqual();
  } else {
    (void)addDevicePath(folder.c_str());
    (void)setAllSigningEqual();
  }
  PathBuffer infFolder;
  debugLineOnWindows10(versionInfo, "Win10 (bCoInstFlagDrvInst|| bCoInstFlagiAPInst)\n");
  if (!infFolder.compose({installPath, subfolder, "\\"})) return;
  deriveDistinctDrivers(driverLists, infFolder.c_str(), distinctDrivers);
  (void)processDriverPackages(versionInfo, bSwUninstall ? InstallMode::uninstall : InstallMode::install,
                              driverLists.hardwareIds, driverLists.hardwareIdCount, distinctDrivers);
}

void CDeployerApp::runDllStep() {
  PathBuffer native;
  PathBuffer wide;
  const bool nativeFits = native.compose({installPath, asioWDllFileName});
  const bool wideFits = wide.compose({installPath, "x64\\", asioWDllFileName});
  const auto run = bSwUninstall ? unregisterDll : registerDll;
  // The registration tool's outcome is not seen; only a refused start could be reported.
  if (nativeFits) (void)run(versionInfo, native.c_str());
  if (!versionInfo.is32BitSystem && wideFits) (void)run(versionInfo, wide.c_str());
}

void CDeployerApp::runAutoRunStep() {
  if (bSwUninstall) {
    (void)removeAutoRunEntry(autoRunRegKeyName);  // no value to remove is as good as removed
    return;
  }
  PathBuffer program;
  if (program.compose({installPath, acplExecFileName}))
    (void)setAutoRunEntry(autoRunRegKeyName, program.c_str());
}

BOOL CDeployerApp::InitInstance() {
  if (!readConfiguration() || !readUninstallSwitch()) return FALSE;
  const bool installing = !bSwUninstall;

  if (installing && (coInstallFlags & bCoInstFlagCertInst) &&
      FAILED(installCertificate(versionInfo, installPath)))
    return FALSE;
  if (coInstallFlags & (bCoInstFlagDrvInst | bCoInstFlagiAPInst)) runDriverStep();
  if (coInstallFlags & bCoInstFlagAsioDll) runDllStep();
  if (coInstallFlags & bCoInstFlagAutoRun) runAutoRunStep();
  if (bSwUninstall)
    cleanUpDriverFiles(versionInfo, installPath, driverFolder(versionInfo), driverLists.sysNames,
                       driverLists.sysNameCount);
  if (installing && (coInstallFlags & bCoInstFlagCertInst)) {
    PathBuffer tool;
    PathBuffer certificate;
    // Leftover files are harmless; the deletions run unseen.
    if (tool.compose({installPath, "CertMgr.EXE"})) (void)deleteFileWithShell(versionInfo, tool.c_str());
    if (certificate.compose({installPath, "NewCert.cer"}))
      (void)deleteFileWithShell(versionInfo, certificate.c_str());
  }
  if (installing && (coInstallFlags & bCoInstFlagRestart)) askForRestart();
  writeCompletionMarker();
  return FALSE;
}

}  // namespace installer
