// The running Windows version as the installer classifies it, and what depends on the class.
#pragma once

#include "platform/win32.h"

namespace installer {

// Version classes: 0 XP (and XP x64), 1 Server 2003, 2 Vista, 3 Server 2008, 4 Windows 7,
// 5 Server 2008 R2, 6 Windows 8, 7 Windows 8.1, 8 Server 2012, 9 Server 2012 R2, 10 Windows 10
// workstation, 11 Windows 10 server, 12 anything else.
constexpr DWORD kVersionXP = 0;
constexpr DWORD kVersionServer2003 = 1;
constexpr DWORD kVersionWin10Workstation = 10;
constexpr DWORD kVersionUnclassified = 12;

struct WindowsVersionInfo {
  DWORD versionCode;   // class of the running Windows, table above
  BOOL is32BitSystem;  // 1 unless the processor architecture is AMD64 or IA64 (always 1 on 5.x)
  DWORD buildNumber;   // build number the version query reported
};

// The version class of major.minor on a product type and processor architecture.
DWORD classifyWindowsVersion(DWORD major, DWORD minor, BYTE productType, WORD processorArchitecture);

// Queries the running Windows; E_FAIL when it is not an NT system of major version 5 or later.
HRESULT detectWindowsVersion(WindowsVersionInfo& info);

// The package subfolder holding the INF packages for a version class.
const char* driverFolder(const WindowsVersionInfo& info);

}  // namespace installer
