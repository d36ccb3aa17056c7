// The Windows version and processor of the simulated machine, from its profile's [machine] section.
#include <cstdlib>
#include <cstring>

#include "handles.h"
#include "platform/win32.h"
#include "text.h"
#include "zwsim/machine.h"

namespace {

struct ArchitectureName {
  const char* name;
  WORD architecture;
  DWORD processorType;
};

constexpr ArchitectureName kArchitectures[] = {
    {"AMD64", PROCESSOR_ARCHITECTURE_AMD64, 8664}, {"X64", PROCESSOR_ARCHITECTURE_AMD64, 8664},
    {"X86", PROCESSOR_ARCHITECTURE_INTEL, 586},    {"INTEL", PROCESSOR_ARCHITECTURE_INTEL, 586},
    {"IA64", PROCESSOR_ARCHITECTURE_IA64, 2200},   {"ARM64", PROCESSOR_ARCHITECTURE_ARM64, 0},
    {"ARM", PROCESSOR_ARCHITECTURE_ARM, 0},
};

struct ProductTypeName {
  const char* name;
  BYTE productType;
};

constexpr ProductTypeName kProductTypes[] = {
    {"WORKSTATION", VER_NT_WORKSTATION},
    {"SERVER", VER_NT_SERVER},
    {"DOMAIN_CONTROLLER", VER_NT_DOMAIN_CONTROLLER},
};

const ArchitectureName* machineArchitecture() {
  const std::string name =
      zw::text::upperCase(zw::machine::profileValue("machine", "processor_architecture", "amd64"));
  for (const auto& known : kArchitectures)
    if (name == known.name) return &known;
  return nullptr;
}

void fillSystemInfo(LPSYSTEM_INFO info) {
  if (!info) return;
  std::memset(info, 0, sizeof(*info));
  const ArchitectureName* architecture = machineArchitecture();
  info->wProcessorArchitecture = architecture ? architecture->architecture : PROCESSOR_ARCHITECTURE_UNKNOWN;
  info->dwProcessorType = architecture ? architecture->processorType : 0;
  info->dwPageSize = 4096;
  info->dwAllocationGranularity = 65536;
  info->lpMinimumApplicationAddress = reinterpret_cast<LPVOID>(0x10000);
  info->lpMaximumApplicationAddress = reinterpret_cast<LPVOID>(static_cast<std::uintptr_t>(0x7FFFFFFEFFFF));
  char count[16] = {};
  const DWORD length = GetEnvironmentVariableA("NUMBER_OF_PROCESSORS", count, sizeof(count));
  DWORD processors = length > 0 && length < sizeof(count) ? std::strtoul(count, nullptr, 10) : 1;
  if (processors == 0 || processors > 64) processors = 1;
  info->dwNumberOfProcessors = processors;
  info->dwActiveProcessorMask = processors == 64 ? ~DWORD_PTR(0) : (DWORD_PTR(1) << processors) - 1;
  info->wProcessorLevel = 6;
}

}  // namespace

ZW_API BOOL WINAPI GetVersionExA(LPOSVERSIONINFOA versionInformation) {
  if (!versionInformation) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const DWORD size = versionInformation->dwOSVersionInfoSize;
  if (size != sizeof(OSVERSIONINFOA) && size != sizeof(OSVERSIONINFOEXA)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  const std::string version = zw::machine::profileValue("machine", "version", "10.0");
  char* end = nullptr;
  const DWORD major = std::strtoul(version.c_str(), &end, 10);
  const DWORD minor = end && *end == '.' ? std::strtoul(end + 1, nullptr, 10) : 0;
  std::memset(reinterpret_cast<BYTE*>(versionInformation) + sizeof(DWORD), 0, size - sizeof(DWORD));
  versionInformation->dwMajorVersion = major;
  versionInformation->dwMinorVersion = minor;
  versionInformation->dwBuildNumber =
      std::strtoul(zw::machine::profileValue("machine", "build", "0").c_str(), nullptr, 10);
  versionInformation->dwPlatformId = VER_PLATFORM_WIN32_NT;
  if (size == sizeof(OSVERSIONINFOEXA)) {
    auto* extended = reinterpret_cast<LPOSVERSIONINFOEXA>(versionInformation);
    const std::string type =
        zw::text::upperCase(zw::machine::profileValue("machine", "product_type", "workstation"));
    extended->wProductType = VER_NT_WORKSTATION;
    for (const auto& known : kProductTypes)
      if (type == known.name) extended->wProductType = known.productType;
  }
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

ZW_API void WINAPI GetSystemInfo(LPSYSTEM_INFO systemInfo) {
  fillSystemInfo(systemInfo);
}

ZW_API void WINAPI GetNativeSystemInfo(LPSYSTEM_INFO systemInfo) {
  fillSystemInfo(systemInfo);
}

ZW_API BOOL WINAPI IsWow64Process(HANDLE process, PBOOL wow64Process) {
  if (!wow64Process) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (process != GetCurrentProcess() && !zw::lookupHandle(process)) return FALSE;
  *wow64Process = FALSE;
  return TRUE;
}
