// Where the simulated machine keeps a device interface's registry key (under HKEY_LOCAL_MACHINE), so
// that a simulated device can store the values SetupDiOpenDeviceInterfaceRegKey later opens.
#pragma once

#include <string>
#include <string_view>

#include "zw/base.h"

#define ZW_EXPORT __attribute__((visibility("default")))

namespace zw::device_interfaces {

// "SYSTEM\CurrentControlSet\Control\DeviceClasses\{class}\<path, '\' as '#'>\Device Parameters".
ZW_EXPORT std::string interfaceKeyPath(const GUID& interfaceClass, std::string_view devicePath);

}  // namespace zw::device_interfaces
