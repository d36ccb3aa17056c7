// The device's firmware side of its vendor HID interface: every output report it receives goes into
// the machine's device record, and the vendor commands among them switch the device between PCM and
// its DSD modes. The mode belongs to the machine (one device, whichever process talks to it), so it
// is kept in a file of the machine and changed under a lock.
#pragma once

#include <array>
#include <span>
#include <string_view>

#include "platform/win32.h"

namespace zw::sim::hid {

enum class DeviceMode { pcm, dsd64, dsd128, dsd256, dsd512 };

struct DeviceState {
  DeviceMode mode = DeviceMode::pcm;
  bool dop = false;  // decoding DSD carried in PCM samples
};

// The mode's name in the device record, indexed by DeviceMode.
inline constexpr std::array<std::string_view, 5> modeNames{"pcm", "dsd64", "dsd128", "dsd256", "dsd512"};

constexpr std::string_view modeName(DeviceMode mode) {
  return modeNames[static_cast<std::size_t>(mode)];
}

// The state a report leaves the device in. Reports that are no vendor command change nothing.
DeviceState applyReport(DeviceState state, std::span<const BYTE> report);

// Records a report received by the named interface ("device.hid", "hid.0" ...) and, for the
// package's device, applies it to the machine's device state, recording every change.
void receiveReport(std::string_view interfaceName, bool packageDevice, std::span<const BYTE> report);

// Records a write the interface refused (its length is not the output report length).
void refuseReport(std::string_view interfaceName, std::size_t length);

// The machine's device state now (PCM without DoP until a command changes it).
DeviceState currentDeviceState();

}  // namespace zw::sim::hid
