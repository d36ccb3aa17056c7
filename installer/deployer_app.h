// The installer's application object: one pass that reads the configuration, classifies Windows,
// runs the enabled steps in their fixed order and writes the completion marker.
//
// The pass ends early, with nothing changed and no marker, when a required configuration value is
// missing in both keys, the version cannot be queried, the command line does not fit its buffer,
// or the certificate cannot be trusted. Every later step's failure is ignored. Tools are started
// hidden and never waited for; fixed pauses order the steps that depend on them.
#pragma once

#include "installer/driver_lists.h"
#include "installer/windows_version.h"

namespace installer {

class CDeployerApp {
 public:
  // Runs the whole pass; always FALSE, so that no message loop follows.
  BOOL InitInstance();

  WindowsVersionInfo versionInfo = {};  // filled by detectWindowsVersion

 private:
  bool readConfiguration();
  bool readUninstallSwitch();
  void runDriverStep();
  void runDllStep();
  void runAutoRunStep();

  char installPath[MAX_PATH] = {};        // package folder, ends with a separator
  DWORD coInstallFlags = 0;               // steps to perform (low 8 bits)
  char asioWDllFileName[MAX_PATH] = {};   // ASIO driver DLL to (un)register
  char acplExecFileName[MAX_PATH] = {};   // control panel program
  char autoRunRegKeyName[MAX_PATH] = {};  // name of the autostart value
  bool bSwUninstall = false;              // "/U" on the command line
  DriverLists driverLists = {};
  DistinctDrivers distinctDrivers = {};
};

}  // namespace installer
