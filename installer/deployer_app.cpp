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

DeployerStatus CDeployerApp::readConfiguration() {
  if (!readConfigStringEitherKey("InstallPath", installPath)) return DeployerStatus::notConfigured;
  if (!readConfigDwordEitherKey("CoInstallFlags", coInstallFlags)) return DeployerStatus::notConfigured;
  coInstallFlags &= 0xFF;
  if (FAILED(detectWindowsVersion(versionInfo))) return DeployerStatus::unknownWindows;
  buildDriverLists(DeviceIdTable, driverLists);
  const bool complete =
      readValueRequiredBy(coInstallFlags & bCoInstFlagAsioDll, "AsioWDllFileName", asioWDllFileName) &&
      readValueRequiredBy(coInstallFlags & (bCoInstFlagAutoRun | bCoInstFlagAcplExec), "AcplExecFileName",
                          acplExecFileName) &&
      readValueRequiredBy(coInstallFlags & bCoInstFlagAutoRun, "AutoRunRegKeyName", autoRunRegKeyName);
  return complete ? DeployerStatus::done : DeployerStatus::notConfigured;
}

bool CDeployerApp::readUninstallSwitch() {
  char commandLine[MAX_PATH];
  if (!copyBounded(commandLine, commandLineArguments(GetCommandLineA()))) return false;
  upperCaseInPlace(commandLine);
  bSwUninstall = std::strstr(commandLine, "/U") != nullptr;
  return true;
}

bool CDeployerApp::runDriverStep() {
  const char* subfolder = driverFolder(versionInfo);
  PathBuffer folder;
  debugLineOnWindows10(versionInfo, "Win10 inf path\n");
  if (!folder.compose({installPath, subfolder})) return false;
  // Each of these steps stands alone: a missing "DevicePath" or policy key does not stop the drivers.
  const bool searchPathDone =
      SUCCEEDED(bSwUninstall ? removeDevicePath(folder.c_str()) : addDevicePath(folder.c_str()));
  const bool policyDone = SUCCEEDED(bSwUninstall ? clearAllSigningEqual() : setAllSigningEqual());
  PathBuffer infFolder;
  debugLineOnWindows10(versionInfo, "Win10 (bCoInstFlagDrvInst|| bCoInstFlagiAPInst)\n");
  if (!infFolder.compose({installPath, subfolder, "\\"})) return false;
  deriveDistinctDrivers(driverLists, infFolder.c_str(), distinctDrivers);
  const HRESULT packages =
      processDriverPackages(versionInfo, bSwUninstall ? InstallMode::uninstall : InstallMode::install,
                            driverLists.hardwareIds, driverLists.hardwareIdCount, distinctDrivers);
  return searchPathDone && policyDone && SUCCEEDED(packages);
}

bool CDeployerApp::runDllStep() {
  PathBuffer native;
  PathBuffer wide;
  const bool nativeFits = native.compose({installPath, asioWDllFileName});
  const bool wideFits = wide.compose({installPath, "x64\\", asioWDllFileName});
  const auto run = bSwUninstall ? unregisterDll : registerDll;
  // Only the start of the registration tool is seen, not its outcome.
  bool started = nativeFits && SUCCEEDED(run(versionInfo, native.c_str()));
  if (!versionInfo.is32BitSystem)
    started = (wideFits && SUCCEEDED(run(versionInfo, wide.c_str()))) && started;
  return started;
}

bool CDeployerApp::runAutoRunStep() {
  if (bSwUninstall) return SUCCEEDED(removeAutoRunEntry(autoRunRegKeyName));
  PathBuffer program;
  return program.compose({installPath, acplExecFileName}) &&
         SUCCEEDED(setAutoRunEntry(autoRunRegKeyName, program.c_str()));
}

bool CDeployerApp::runFileRemovals() {
  bool started = true;
  if (bSwUninstall)
    started = cleanUpDriverFiles(versionInfo, installPath, driverFolder(versionInfo), driverLists.sysNames,
                                 driverLists.sysNameCount);
  if (!bSwUninstall && (coInstallFlags & bCoInstFlagCertInst)) {
    PathBuffer tool;
    PathBuffer certificate;
    // The deletions run unseen; only their start is known.
    started = tool.compose({installPath, "CertMgr.EXE"}) &&
              SUCCEEDED(deleteFileWithShell(versionInfo, tool.c_str()));
    started = certificate.compose({installPath, "NewCert.cer"}) &&
              SUCCEEDED(deleteFileWithShell(versionInfo, certificate.c_str())) && started;
  }
  return started;
}

void CDeployerApp::noteStep(bool succeeded, DeployerStatus failure) {
  if (!succeeded && status_ == DeployerStatus::done) status_ = failure;
}

BOOL CDeployerApp::InitInstance() {
  status_ = readConfiguration();
  if (status_ != DeployerStatus::done) return FALSE;
  if (!readUninstallSwitch()) {
    status_ = DeployerStatus::commandLineTooLong;
    return FALSE;
  }
  const bool installing = !bSwUninstall;

  if (installing && (coInstallFlags & bCoInstFlagCertInst) &&
      FAILED(installCertificate(versionInfo, installPath))) {
    status_ = DeployerStatus::certificateFailed;
    return FALSE;
  }
  if (coInstallFlags & (bCoInstFlagDrvInst | bCoInstFlagiAPInst))
    noteStep(runDriverStep(), DeployerStatus::driverStepFailed);
  if (coInstallFlags & bCoInstFlagAsioDll) noteStep(runDllStep(), DeployerStatus::dllStepFailed);
  if (coInstallFlags & bCoInstFlagAutoRun) noteStep(runAutoRunStep(), DeployerStatus::autoRunStepFailed);
  noteStep(runFileRemovals(), DeployerStatus::fileRemovalFailed);
  if (installing && (coInstallFlags & bCoInstFlagRestart)) askForRestart();
  writeCompletionMarker();
  constexpr DWORD kInstallSteps = bCoInstFlagCertInst | bCoInstFlagDrvInst | bCoInstFlagAsioDll |
                                  bCoInstFlagAutoRun | bCoInstFlagRestart | bCoInstFlagiAPInst;
  if (installing && !(coInstallFlags & kInstallSteps)) status_ = DeployerStatus::nothingToDo;
  return FALSE;
}

}  // namespace installer
