// Decoding the vendor commands, the machine's device state and the device record of HID reports.
#include "sim/devices/hid_firmware.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "sim/devices/endpoint_machine.h"

namespace zw::sim::hid {
namespace {

// The firmware's view of its commands: command and selector byte name a DSD mode; 0x2E enters it,
// 0x08 leaves it. DSD256 and DSD512 share the command byte.
struct ModeCommand {
  BYTE command;
  BYTE selector;
  DeviceMode mode;
};
constexpr std::array<ModeCommand, 4> modeCommands{{
    {0xF5, 0x32, DeviceMode::dsd64},
    {0xF6, 0x33, DeviceMode::dsd128},
    {0xF7, 0x34, DeviceMode::dsd256},
    {0xF7, 0x36, DeviceMode::dsd512},
}};
constexpr BYTE enterMode = 0x2E;
constexpr BYTE leaveMode = 0x08;
constexpr BYTE dopCommand = 0xF8;
constexpr BYTE dopSelector = 0x35;

std::optional<DeviceMode> modeFromName(std::string_view name) {
  for (std::size_t i = 0; i < modeNames.size(); ++i)
    if (modeNames[i] == name) return static_cast<DeviceMode>(i);
  return std::nullopt;
}

namespace machine = zw::sim::endpoint::machine;

std::filesystem::path stateDir() {
  return machine::root() / "devices";
}

// The state file holds one line: "<mode> <dop on|off>".
DeviceState loadState() {
  DeviceState state;
  std::ifstream in(stateDir() / "hid.state");
  std::string mode, dop;
  if (in >> mode >> dop) {
    state.mode = modeFromName(mode).value_or(DeviceMode::pcm);
    state.dop = dop == "on";
  }
  return state;
}

void storeState(const DeviceState& state) {
  const auto file = stateDir() / "hid.state";
  const auto aside = stateDir() / "hid.state.new";
  {
    std::ofstream out(aside, std::ios::trunc);
    out << modeName(state.mode) << ' ' << (state.dop ? "on" : "off") << '\n';
  }
  std::error_code ignored;  // the old state stays when the rename fails
  std::filesystem::rename(aside, file, ignored);
}

std::string hexBytes(std::span<const BYTE> bytes) {
  std::string text;
  text.reserve(bytes.size() * 3);
  char digits[4];
  for (const BYTE b : bytes) {
    std::snprintf(digits, sizeof(digits), " %02x", b);
    text += digits;
  }
  return text;
}

}  // namespace

DeviceState applyReport(DeviceState state, std::span<const BYTE> report) {
  if (report.size() < 5 || report[0] != 0 || report[2] != 0x21) return state;
  const BYTE command = report[1], selector = report[3], parameter = report[4];
  if (command == dopCommand && selector == dopSelector) {
    if (parameter == 0x01) state.dop = true;
    if (parameter == 0x00) state.dop = false;
    return state;
  }
  for (const ModeCommand& entry : modeCommands) {
    if (entry.command != command || entry.selector != selector) continue;
    if (parameter == enterMode) state.mode = entry.mode;
    if (parameter == leaveMode && state.mode == entry.mode) state.mode = DeviceMode::pcm;
  }
  return state;
}

void receiveReport(std::string_view interfaceName, bool packageDevice, std::span<const BYTE> report) {
  machine::DeviceStateLock lock;  // keeps the record's lines in the order the state changed
  machine::appendDeviceLog("hid-report " + std::string(interfaceName) + hexBytes(report));
  if (!packageDevice) return;
  const DeviceState before = loadState();
  const DeviceState after = applyReport(before, report);
  if (after.mode == before.mode && after.dop == before.dop) return;
  storeState(after);
  if (after.mode != before.mode) machine::appendDeviceLog("mode " + std::string(modeName(after.mode)));
  if (after.dop != before.dop) machine::appendDeviceLog(after.dop ? "dop on" : "dop off");
}

void refuseReport(std::string_view interfaceName, std::size_t length) {
  machine::appendDeviceLog("hid-refused " + std::string(interfaceName) + ' ' + std::to_string(length));
}

DeviceState currentDeviceState() {
  machine::DeviceStateLock lock;
  return loadState();
}

}  // namespace zw::sim::hid
