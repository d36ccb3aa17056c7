// Removal of the device nodes bound to the package's hardware IDs with their OEM INFs, installation
// of the package's INFs, and the rescan that binds the devices again.
#pragma once

#include "installer/driver_lists.h"
#include "installer/windows_version.h"

namespace installer {

enum class InstallMode { install, uninstall };

constexpr DWORD kDeviceSlotCount = 64;  // matching devices collected at most

// E_FAIL when the device set or the name copy cannot be had (then nothing is done), else S_OK.
HRESULT processDriverPackages(const WindowsVersionInfo& version, InstallMode mode,
                              const DriverListSlots& hardwareIds, DWORD hardwareIdCount,
                              const DistinctDrivers& drivers);

// Copies the files of an INF's install section and adds the INF to the system's INF store; does
// nothing outside Vista to Windows 10. Always reports success.
HRESULT installInfPackage(const WindowsVersionInfo& version, const char* installSection, const char* infPath);

}  // namespace installer
