#include "installer/windows_version.h"

namespace installer {
namespace {

struct VersionRow {
  DWORD major;
  DWORD minor;
  bool server;
  DWORD versionCode;
};

// 5.1 and 5.2 are handled before the table: their class does not follow the product type alone.
constexpr VersionRow kVersionTable[] = {
    {6, 0, false, 2}, {6, 0, true, 3}, {6, 1, false, 4}, {6, 1, true, 5},    {6, 2, false, 6},
    {6, 3, false, 7}, {6, 2, true, 8}, {6, 3, true, 9},  {10, 0, false, 10}, {10, 0, true, 11},
};

using NativeSystemInfoFunction = void(WINAPI*)(LPSYSTEM_INFO);

WORD processorArchitecture() {
  SYSTEM_INFO system = {};
  const HMODULE kernel = GetModuleHandleA("kernel32.dll");
  const auto native = kernel ? reinterpret_cast<NativeSystemInfoFunction>(
                                   reinterpret_cast<void*>(GetProcAddress(kernel, "GetNativeSystemInfo")))
                             : nullptr;
  if (native)
    native(&system);
  else
    GetSystemInfo(&system);
  return system.wProcessorArchitecture;
}

}  // namespace

DWORD classifyWindowsVersion(DWORD major, DWORD minor, BYTE productType, WORD processorArchitecture) {
  const bool server = productType != VER_NT_WORKSTATION;
  if (major == 5 && minor == 1) return kVersionXP;
  if (major == 5 && minor == 2)
    return !server && processorArchitecture == PROCESSOR_ARCHITECTURE_AMD64 ? kVersionXP : kVersionServer2003;
  for (const VersionRow& row : kVersionTable)
    if (row.major == major && row.minor == minor && row.server == server) return row.versionCode;
  return kVersionUnclassified;
}

HRESULT detectWindowsVersion(WindowsVersionInfo& info) {
  OSVERSIONINFOEXA version = {};
  version.dwOSVersionInfoSize = sizeof(version);
  if (!GetVersionExA(reinterpret_cast<LPOSVERSIONINFOA>(&version))) return E_FAIL;
  const WORD architecture = processorArchitecture();
  if (version.dwPlatformId != VER_PLATFORM_WIN32_NT || version.dwMajorVersion <= 4) return E_FAIL;

  info.versionCode = classifyWindowsVersion(version.dwMajorVersion, version.dwMinorVersion,
                                            version.wProductType, architecture);
  const bool wide =
      architecture == PROCESSOR_ARCHITECTURE_AMD64 || architecture == PROCESSOR_ARCHITECTURE_IA64;
  info.is32BitSystem = version.dwMajorVersion == 5 || !wide ? TRUE : FALSE;
  info.buildNumber = version.dwBuildNumber;
  return S_OK;
}

const char* driverFolder(const WindowsVersionInfo& info) {
  if (info.versionCode == kVersionXP) return "DriverXP";
  if (info.versionCode == kVersionWin10Workstation) return "DriverProj";
  return "Driver";
}

}  // namespace installer
