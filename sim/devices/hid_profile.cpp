// The HID interfaces of the machine profile.
#include "sim/devices/hid_profile.h"

#include <array>
#include <cstdio>
#include <string_view>
#include <utility>

#include "sim/devices/profile_number.h"
#include "sim/devices/endpoint_machine.h"

namespace zw::sim::hid {
namespace {

namespace profile = zw::sim::endpoint::machine;

constexpr std::string_view hidClassSuffix = "#{4d1e55b2-f16f-11cf-88cb-001111000030}";

constexpr std::array<std::pair<std::string_view, HidFault>, 7> faultNames{{
    {"none", HidFault::none},
    {"open", HidFault::open},
    {"overlapped_open", HidFault::overlappedOpen},
    {"attributes", HidFault::attributes},
    {"preparsed_data", HidFault::preparsedData},
    {"caps", HidFault::caps},
    {"write", HidFault::write},
}};

USHORT numberValue(const std::string& section, std::string_view key, unsigned long fallback) {
  const std::string text = profile::profileValue(section, key);
  return static_cast<USHORT>(text.empty() ? fallback : parseNumber(text, fallback));
}

bool yes(const std::string& section, std::string_view key, std::string_view fallback) {
  return profile::profileValue(section, key, fallback) == "yes";
}

HidFault faultValue(const std::string& section) {
  const std::string text = profile::profileValue(section, "fault", "none");
  for (const auto& [name, fault] : faultNames)
    if (name == text) return fault;
  return HidFault::none;
}

// "\\?\hid#vid_fff7&pid_0a01&mi_06&col01#7&1a2b3c4d&0&0000#{...}"; interfaceNumber < 0 leaves out
// the "mi_" part, collection 0 the "col" part.
std::string devicePath(USHORT vid, USHORT pid, int interfaceNumber, int collection, unsigned instance,
                       unsigned index) {
  char text[160];
  int n = std::snprintf(text, sizeof(text), "\\\\?\\hid#vid_%04x&pid_%04x", vid, pid);
  if (interfaceNumber >= 0) n += std::snprintf(text + n, sizeof(text) - n, "&mi_%02x", interfaceNumber);
  if (collection > 0) n += std::snprintf(text + n, sizeof(text) - n, "&col%02d", collection);
  std::snprintf(text + n, sizeof(text) - n, "#7&%08x&0&%04x", instance, index);
  return std::string(text) + std::string(hidClassSuffix);
}

HidInterfaceConfig readInterface(const std::string& section, std::string name, USHORT vid, USHORT pid) {
  HidInterfaceConfig config;
  config.name = std::move(name);
  config.packageDevice = false;
  config.vendorId = numberValue(section, "vid", vid);
  config.productId = numberValue(section, "pid", pid);
  config.versionNumber = numberValue(section, "version", 0x0100);
  config.inputReportLength = numberValue(section, "input_report_length", 64);
  config.outputReportLength = numberValue(section, "output_report_length", 64);
  config.fault = faultValue(section);
  return config;
}

}  // namespace

std::vector<HidInterfaceConfig> hidInterfacesFromProfile() {
  std::vector<HidInterfaceConfig> interfaces;

  unsigned otherIndex = 0;
  for (const std::string& section : profile::profileSections("hid.")) {
    if (!yes(section, "present", "yes")) continue;
    HidInterfaceConfig config = readInterface(section, section, 0, 0);
    const std::string mi = profile::profileValue(section, "interface");
    config.devicePath =
        devicePath(config.vendorId, config.productId, mi.empty() ? -1 : static_cast<int>(parseNumber(mi, 0)),
                   0, 0x2c5e0000u + otherIndex, 0);
    config.usagePage = 0x0001;  // generic desktop
    config.usage = 0x0006;      // keyboard
    interfaces.push_back(std::move(config));
    ++otherIndex;
  }

  if (!yes("device", "present", "yes") || !yes("device.hid", "present", "yes")) return interfaces;
  const USHORT vid = numberValue("device", "vid", ZELVO_USB_VID);
  const USHORT pid = numberValue("device", "pid", ZELVO_USB_PID1);
  const int interfaceNumber = numberValue("device.hid", "interface", 6);
  const bool second = yes("device.hid", "second_interface", "no");
  HidInterfaceConfig first = readInterface("device.hid", "device.hid", vid, pid);
  first.packageDevice = true;
  first.usagePage = 0xFF00;  // vendor-defined
  first.usage = 0x0001;
  first.devicePath = devicePath(vid, pid, interfaceNumber, second ? 1 : 0, 0x1a2b3c4du, 0);
  interfaces.push_back(first);
  if (second) {
    HidInterfaceConfig other = first;
    other.name = "device.hid/2";
    other.fault = HidFault::none;  // the fault belongs to the first interface only
    other.devicePath = devicePath(vid, pid, interfaceNumber, 2, 0x1a2b3c4du, 1);
    interfaces.push_back(std::move(other));
  }
  return interfaces;
}

}  // namespace zw::sim::hid
