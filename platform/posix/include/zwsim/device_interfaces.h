// Device interfaces of the simulated machine, as SetupAPI lists them (SetupDiGetClassDevsA with
// DIGCF_DEVICEINTERFACE, SetupDiEnumDeviceInterfaces, SetupDiGetDeviceInterfaceDetailA).
//
// A simulated device registers each of its interfaces from its attach hook (zwsim/provider.h) under
// the interface class GUID and the device path CreateFileA opens (the path's opener is registered
// with zwsim/devices.h). Interfaces are listed per class in the order they were registered;
// registration lasts for the life of the process.
#pragma once

#include <string>
#include <vector>

#include "zw/base.h"

#define ZW_EXPORT __attribute__((visibility("default")))

namespace zw::device_interfaces {

struct DeviceInterface {
  GUID interfaceClass;     // e.g. GUID_DEVINTERFACE_HID
  std::string devicePath;  // "\\?\hid#vid_fff7&pid_0a01&mi_06#...#{4d1e55b2-...}"
};

// Adds an interface; registering a device path again replaces its earlier entry in place.
ZW_EXPORT void registerDeviceInterface(const GUID& interfaceClass, std::string devicePath);

// The registered interfaces of a class (all classes when interfaceClass is null), in order.
ZW_EXPORT std::vector<DeviceInterface> registeredDeviceInterfaces(const GUID* interfaceClass);

}  // namespace zw::device_interfaces
