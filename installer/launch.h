// How the installer starts a system tool: hidden, never waited for, elevated where Windows knows
// elevation.
#pragma once

#include "installer/windows_version.h"

namespace installer {

// Whether tools may be started at all: not on an unclassified version.
bool launchAllowed(const WindowsVersionInfo& version);

// Starts file with parameters: "open" through ShellExecuteA on XP and Server 2003, "runas" through
// ShellExecuteExA on Vista to Windows 10. E_FAIL when nothing was started: an unclassified version,
// or the shell could not start the file. The tool's own outcome is not examined.
HRESULT launchHidden(const WindowsVersionInfo& version, const char* file, const char* parameters);

// Starts a program of the system folder by its full path (never by bare name, so that no folder
// of the search order can supply it), as launchHidden does.
HRESULT launchSystemProgram(const WindowsVersionInfo& version, const char* program, const char* parameters);

}  // namespace installer
