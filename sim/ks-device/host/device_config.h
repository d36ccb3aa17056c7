// The test KS device's configuration and identity from the machine profile's package filter
// ([device] and [device.ks], read as the rig's simulated filter reads them).
#pragma once

#include <optional>
#include <string>

#include "sim/devices/ks_profile.h"
#include "sim/kernel/root_device.h"
#include "sim/ks-device/ks_device_control.h"

namespace zw::sim::ksdevice {

inline constexpr const char* serviceName = "ZelvoSimKs";

// The profile's package filter; nothing when the profile plugs in none.
std::optional<zw::sim::ks::KsFilterConfig> packageFilter();

// The device's requests-facing configuration: pins, ranges, faults, clock.
KsDeviceConfig deviceConfig(const zw::sim::ks::KsFilterConfig& filter);

// The root device whose instance path carries the filter's VID, PID and interface number, as a USB
// audio interface's path does ("ROOT\VID_FFF7&PID_0A01&MI_01\0000").
zw::sim::kernel::RootDevice rootDevice(const zw::sim::ks::KsFilterConfig& filter);

}  // namespace zw::sim::ksdevice
