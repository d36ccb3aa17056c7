// Device interfaces in SetupAPI: a device information set made by SetupDiGetClassDevsA with
// DIGCF_DEVICEINTERFACE lists the interfaces of a class, SetupDiEnumDeviceInterfaces walks them and
// SetupDiGetDeviceInterfaceDetailA gives an interface's device path, as Windows declares them.
// On the simulated machine the interfaces are those the simulated devices register
// (zwsim/device_interfaces.h).
#pragma once

#include "zw/base.h"
#include "zw/setupapi.h"

// SP_DEVICE_INTERFACE_DATA.Flags
#define SPINT_ACTIVE 0x00000001
#define SPINT_DEFAULT 0x00000002
#define SPINT_REMOVED 0x00000004

// SetupAPI packs its records to 1 byte on 32-bit Windows and to 8 on 64-bit.
#if UINTPTR_MAX == 0xFFFFFFFFu
#pragma pack(push, 1)
#else
#pragma pack(push, 8)
#endif

typedef struct _SP_DEVICE_INTERFACE_DATA {
  DWORD cbSize;             // set by the caller to sizeof(SP_DEVICE_INTERFACE_DATA)
  GUID InterfaceClassGuid;  // the interface's class
  DWORD Flags;              // SPINT_*
  ULONG_PTR Reserved;       // identifies the interface within its set
} SP_DEVICE_INTERFACE_DATA, *PSP_DEVICE_INTERFACE_DATA;

typedef struct _SP_DEVICE_INTERFACE_DETAIL_DATA_A {
  DWORD cbSize;        // set by the caller to the size of this fixed part: 8 on 64-bit, 5 on 32-bit
  CHAR DevicePath[1];  // the interface's device path, null-terminated, for CreateFileA
} SP_DEVICE_INTERFACE_DETAIL_DATA_A, *PSP_DEVICE_INTERFACE_DETAIL_DATA_A;

#pragma pack(pop)

static_assert(sizeof(SP_DEVICE_INTERFACE_DATA) == (sizeof(void*) == 8 ? 32 : 28));
static_assert(sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A) == (sizeof(void*) == 8 ? 8 : 5));
static_assert(offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath) == 4);

// The set's interfaces of interfaceClass (of the device deviceInfo only, when given), by index:
// ERROR_NO_MORE_ITEMS past the last one, ERROR_INVALID_USER_BUFFER for a wrong cbSize,
// ERROR_INVALID_HANDLE for a set without interfaces or a bad set.
ZW_API BOOL WINAPI SetupDiEnumDeviceInterfaces(HDEVINFO set, PSP_DEVINFO_DATA deviceInfo,
                                               const GUID* interfaceClass, DWORD memberIndex,
                                               PSP_DEVICE_INTERFACE_DATA interfaceData);

// The interface's device path. Called without a record (size 0) it fails with
// ERROR_INSUFFICIENT_BUFFER and reports the record size needed in requiredSize; a record whose
// cbSize is not the size of the fixed part is refused with ERROR_INVALID_USER_BUFFER, one too small
// for the path with ERROR_INSUFFICIENT_BUFFER.
ZW_API BOOL WINAPI SetupDiGetDeviceInterfaceDetailA(HDEVINFO set, PSP_DEVICE_INTERFACE_DATA interfaceData,
                                                    PSP_DEVICE_INTERFACE_DETAIL_DATA_A detail,
                                                    DWORD detailSize, PDWORD requiredSize,
                                                    PSP_DEVINFO_DATA deviceInfo);
