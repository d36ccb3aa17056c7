// The HID interfaces the machine profile plugs in: [hid.N] sections (other HID devices, listed first,
// in file order), then the package device's interface from [device.hid] (docs/machine.md).
#pragma once

#include <string>
#include <vector>

#include "platform/win32.h"

namespace zw::sim::hid {

// The step of finding and opening an interface that it refuses.
enum class HidFault { none, open, overlappedOpen, attributes, preparsedData, caps, write };

struct HidInterfaceConfig {
  std::string name;        // the record's name of the interface: "hid.0", "device.hid", "device.hid/2"
  std::string devicePath;  // "\\?\hid#vid_fff7&pid_0a01&mi_06#7&1a2b3c4d&0&0000#{4d1e55b2-...}"
  bool packageDevice;      // its vendor commands switch the device's mode
  USHORT vendorId;
  USHORT productId;
  USHORT versionNumber;
  USAGE usagePage;
  USAGE usage;
  USHORT inputReportLength;  // report ID byte included, as HIDP_CAPS counts
  USHORT outputReportLength;
  HidFault fault;
};

// Reads the profile: the interfaces in enumeration order; absent devices are left out.
std::vector<HidInterfaceConfig> hidInterfacesFromProfile();

}  // namespace zw::sim::hid
