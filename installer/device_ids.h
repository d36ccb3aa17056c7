// The installer's copy of the device table: the device's USB identity as set at build time.
#pragma once

#include "platform/win32.h"

namespace installer {

struct DeviceIdEntry {
  WORD vendorId;         // USB vendor ID; 0 ends the table
  WORD productId;        // USB product ID
  WORD interfaceNumber;  // USB interface of the audio function
};

// The device's vendor ID with each of its product IDs, interface 1; ended by a zero vendor ID.
extern const DeviceIdEntry DeviceIdTable[];

}  // namespace installer
