// Device interfaces of the simulated machine, as SetupAPI lists them (SetupDiGetClassDevsA with
// DIGCF_DEVICEINTERFACE, SetupDiEnumDeviceInterfaces, SetupDiGetDeviceInterfaceDetailA).
//
// A simulated device registers each of its interfaces from its attach hook (zwsim/provider.h) under
// the interface class GUID and the device path CreateFileA opens (the path's opener is registered
// with zwsim/devices.h). Interfaces are listed per class in the order they were registered;
// registration lasts for the life of the process. An interface registered with a presence test is
// listed only while the test holds, as the interfaces of an unplugged device go away.
#pragma once

#include <string>
#include <vector>

#include "zw/base.h"

#define ZW_EXPORT __attribute__((visibility("default")))

namespace zw::device_interfaces {

// True while the device of an interface is plugged in; called from any thread.
using PresenceTest = bool (*)();

struct DeviceInterface {
  GUID interfaceClass;     // e.g. GUID_DEVINTERFACE_HID
  std::string devicePath;  // "\\?\hid#vid_fff7&pid_0a01&mi_06#...#{4d1e55b2-...}"
  PresenceTest present;    // null: always there
};

// Adds an interface; registering a device path again replaces its earlier entry in place.
ZW_EXPORT void registerDeviceInterface(const GUID& interfaceClass, std::string devicePath,
                                       PresenceTest present = nullptr);

// The registered interfaces of a class (all classes when interfaceClass is null) that are present
// now, in order.
ZW_EXPORT std::vector<DeviceInterface> registeredDeviceInterfaces(const GUID* interfaceClass);

}  // namespace zw::device_interfaces
