// How the installer starts a system tool: hidden, never waited for, elevated where Windows knows
// elevation.
#pragma once

#include "installer/windows_version.h"

namespace installer {

// Starts file with parameters: "open" through ShellExecuteA on XP and Server 2003, "runas" through
// ShellExecuteExA on Vista to Windows 10; E_FAIL (nothing started) on an unclassified version.
// The tool's own outcome is not examined.
HRESULT launchHidden(const WindowsVersionInfo& version, const char* file, const char* parameters);

}  // namespace installer
