// Deleting files through the command interpreter, and the driver files left after an uninstall.
#pragma once

#include "installer/driver_lists.h"
#include "installer/windows_version.h"

namespace installer {

// Starts the system folder's "CMD.exe /C del" on a path (wildcards allowed) without waiting. E_FAIL when the
// tool is not started: an unclassified version, a path over the buffer, or a path holding a character that
// could end the quoting or expand a variable (double quote, percent sign, control characters).
HRESULT deleteFileWithShell(const WindowsVersionInfo& version, const char* path);

// Deletes the INF leftovers in the package's driver folder and every listed driver binary in the
// system's drivers folder (once per list entry). False when one of the deletions was not started.
bool cleanUpDriverFiles(const WindowsVersionInfo& version, const char* packageFolder,
                        const char* driverFolderName, const DriverListSlots& sysNames, DWORD sysNameCount);

}  // namespace installer
