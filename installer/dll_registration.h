// COM registration of the ASIO driver DLL through the system's registration tool.
#pragma once

#include "installer/windows_version.h"

namespace installer {

// Starts the system folder's "RegSvr32.exe" on the DLL, silently, without waiting. E_FAIL when not
// started: an unclassified version, a failed start, or a path that does not fit, could end the
// quoting or ends in a separator.
HRESULT registerDll(const WindowsVersionInfo& version, const char* dllPath);
HRESULT unregisterDll(const WindowsVersionInfo& version, const char* dllPath);

}  // namespace installer
