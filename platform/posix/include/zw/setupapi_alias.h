// Device interface aliases and interface registry keys in SetupAPI, as Windows declares them. An
// alias is the interface of another class that the same device exposes under the same reference
// string; the interface key holds the values a driver stores for one interface ("FriendlyName").
#pragma once

#include "zw/registry.h"
#include "zw/setupapi_interfaces.h"

// The alias of interfaceData in aliasClass, added to the set when it is not listed there yet:
// ERROR_NO_SUCH_INTERFACE_DEVICE when the device has none, ERROR_INVALID_USER_BUFFER for a wrong
// cbSize of either record.
ZW_API BOOL WINAPI SetupDiGetDeviceInterfaceAlias(HDEVINFO set, PSP_DEVICE_INTERFACE_DATA interfaceData,
                                                  const GUID* aliasClass,
                                                  PSP_DEVICE_INTERFACE_DATA aliasData);

// Opens the interface's registry key with the access asked for; INVALID_HANDLE_VALUE with the
// last error (ERROR_FILE_NOT_FOUND when the interface has no key) on failure.
ZW_API HKEY WINAPI SetupDiOpenDeviceInterfaceRegKey(HDEVINFO set, PSP_DEVICE_INTERFACE_DATA interfaceData,
                                                    DWORD reserved, REGSAM desired);

#ifndef ERROR_NO_SUCH_INTERFACE_DEVICE
#define ERROR_NO_SUCH_INTERFACE_DEVICE 0xE0000217
#endif
