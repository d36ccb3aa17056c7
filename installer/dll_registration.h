// COM registration of the ASIO driver DLL through the system's registration tool.
#pragma once

#include "installer/windows_version.h"

namespace installer {

// Starts "RegSvr32.exe" on the DLL, silently, without waiting. E_FAIL when not started: an
// unclassified version, or a path that does not fit or could end the quoting.
HRESULT registerDll(const WindowsVersionInfo& version, const char* dllPath);
HRESULT unregisterDll(const WindowsVersionInfo& version, const char* dllPath);

}  // namespace installer
