// The installer's application object: one pass that reads the configuration, classifies Windows,
// runs the enabled steps in their fixed order and writes the completion marker.
//
// The pass ends early, with nothing changed and no marker, when a required configuration value is
// missing in both keys, the version cannot be queried, the command line does not fit its buffer,
// or the certificate cannot be trusted. A later step's failure does not stop the pass; the first
// one is reported in the exit status. Tools are started hidden and never waited for; fixed pauses
// order the steps that depend on them.
#pragma once

#include "installer/driver_lists.h"
#include "installer/windows_version.h"

namespace installer {

// Deployer's exit status. Codes 2 to 5 end the pass early without the completion marker; codes 6
// to 9 name the first step of a completed pass (marker written) that could not do its part.
enum class DeployerStatus : int {
  done = 0,                // the pass completed and every step it ran did its part
  nothingToDo = 1,         // an installation whose flags enable no step
  notConfigured = 2,       // the configuration key does not open or a required value is missing
  unknownWindows = 3,      // the Windows version cannot be queried
  commandLineTooLong = 4,  // the command line does not fit its buffer
  certificateFailed = 5,   // the certificate step failed: nothing after it ran
  driverStepFailed = 6,    // driver search path, signing policy or kernel-driver packages
  dllStepFailed = 7,       // a registration tool was not started
  autoRunStepFailed = 8,   // the autostart value was not written or removed
  fileRemovalFailed = 9,   // a deletion of driver files or certificate files was not started
};

class CDeployerApp {
 public:
  // Runs the whole pass; always FALSE, so that no message loop follows.
  BOOL InitInstance();

  // The outcome of the pass, for the program's exit code.
  DeployerStatus status() const { return status_; }

  WindowsVersionInfo versionInfo = {};  // filled by detectWindowsVersion

 private:
  DeployerStatus readConfiguration();
  bool readUninstallSwitch();
  bool runDriverStep();
  bool runDllStep();
  bool runAutoRunStep();
  bool runFileRemovals();
  // Keeps the first failed step of the pass.
  void noteStep(bool succeeded, DeployerStatus failure);

  char installPath[MAX_PATH] = {};        // package folder, ends with a separator
  DWORD coInstallFlags = 0;               // steps to perform (low 8 bits)
  char asioWDllFileName[MAX_PATH] = {};   // ASIO driver DLL to (un)register
  char acplExecFileName[MAX_PATH] = {};   // control panel program
  char autoRunRegKeyName[MAX_PATH] = {};  // name of the autostart value
  bool bSwUninstall = false;              // "/U" on the command line
  DriverLists driverLists = {};
  DistinctDrivers distinctDrivers = {};
  DeployerStatus status_ = DeployerStatus::done;
};

}  // namespace installer
