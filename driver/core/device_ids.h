// DeviceIdTable: the USB identities of the device, from the build settings (cmake/DeviceIds.cmake),
// and the match of a device path against it.
#pragma once

#include <array>

#include "platform/win32.h"

struct DeviceIdEntry {
  USHORT vendorId;
  USHORT productId;
  USHORT interfaceNumber;  // the audio function's interface; takes no part in the match
};

// The device's vendor ID with each of its product IDs; an entry with vendor ID 0 ends the table.
inline constexpr std::array<DeviceIdEntry, 3> DeviceIdTable{{
    {ZELVO_USB_VID, ZELVO_USB_PID1, 1},
    {ZELVO_USB_VID, ZELVO_USB_PID2, 1},
    {0, 0, 0},
}};

// The IDs a device path names, when they are an entry of DeviceIdTable. The path must contain
// "VID_" and "PID_", each followed by at least four characters (read as hexadecimal up to the first
// non-digit), and "MI_" (an interface of a composite device); case does not matter.
struct DeviceIdMatch {
  bool matched;
  USHORT vendorId;
  USHORT productId;
};
DeviceIdMatch findDeviceIds(const char* path);

class CAsioSample;
// Stores the matched IDs in the driver object: S_OK, or E_FAIL when the path names no device of ours.
HRESULT matchDeviceInstancePath(CAsioSample& driver, const char* path);
