// Reading the audio endpoints of the machine profile.
#include "sim/devices/endpoint_profile.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <sstream>
#include <string_view>
#include <utility>

#include "sim/devices/profile_number.h"
#include "sim/devices/endpoint_machine.h"

namespace zw::sim::endpoint {
namespace {

constexpr std::array<UINT, 11> tableRates{32000,  44100,  48000,  88200,  96000, 176400,
                                          192000, 352800, 384000, 705600, 768000};

constexpr std::array<std::pair<std::string_view, SampleForm>, 4> formNames{{
    {"16", {16, 16}},
    {"24", {24, 24}},
    {"24in32", {32, 24}},
    {"32", {32, 32}},
}};

constexpr std::array<std::pair<std::string_view, DWORD>, 4> stateNames{{
    {"active", DEVICE_STATE_ACTIVE},
    {"disabled", DEVICE_STATE_DISABLED},
    {"notpresent", DEVICE_STATE_NOTPRESENT},
    {"unplugged", DEVICE_STATE_UNPLUGGED},
}};

constexpr std::array<std::pair<std::string_view, PathProperty>, 4> pathPropertyNames{{
    {"string", PathProperty::string},
    {"blob", PathProperty::blob},
    {"number", PathProperty::number},
    {"missing", PathProperty::missing},
}};

template <typename T, std::size_t N>
T named(const std::array<std::pair<std::string_view, T>, N>& names, std::string_view text, T fallback) {
  for (const auto& [name, value] : names)
    if (name == text) return value;
  return fallback;
}

std::vector<std::string> words(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream stream(text);
  for (std::string word; stream >> word;) {
    word.erase(std::remove(word.begin(), word.end(), ','), word.end());
    if (!word.empty()) result.push_back(word);
  }
  return result;
}

std::vector<SampleForm> parseForms(const std::string& text) {
  std::vector<SampleForm> forms;
  for (const std::string& word : words(text))
    for (const auto& [name, form] : formNames)
      if (name == word) forms.push_back(form);
  return forms;
}

WideString widen(std::string_view text) {
  return WideString(text.begin(), text.end());
}

std::string value(const std::string& section, std::string_view key, std::string_view fallback = {}) {
  return machine::profileValue(section, key, fallback);
}

// The keys every endpoint section shares; identity and defaults come from the caller.
EndpointConfig readEndpoint(const std::string& section, std::string name, EDataFlow flow,
                            std::string defaultPath, std::string defaultFriendlyName, unsigned index) {
  EndpointConfig config;
  config.name = std::move(name);
  config.flow = flow;
  char id[80];
  std::snprintf(id, sizeof(id), "{0.0.%d.00000000}.{5a1e0000-0000-4000-8000-%012x}", flow == eRender ? 0 : 1,
                index);
  config.id = widen(id);
  config.state = named(stateNames, value(section, "state", "active"), DWORD{DEVICE_STATE_ACTIVE});
  config.instancePath = widen(value(section, "instance_path", defaultPath));
  config.pathProperty =
      named(pathPropertyNames, value(section, "instance_path_type", "string"), PathProperty::string);
  config.friendlyName = widen(value(section, "friendly_name", defaultFriendlyName));
  const std::string rates = value(section, "rates");
  if (rates.empty()) {
    config.rates.assign(tableRates.begin(), tableRates.end());
  } else {
    for (const std::string& word : words(rates))
      if (const unsigned long rate = parseNumber(word, 0); rate != 0)
        config.rates.push_back(static_cast<UINT>(rate));
  }
  config.forms = parseForms(value(section, "formats", "16 24 32"));
  for (const auto& [key, text] : machine::profileEntries(section)) {
    constexpr std::string_view prefix = "formats.";
    if (key.rfind(prefix, 0) != 0) continue;
    if (const unsigned long rate = parseNumber(std::string_view(key).substr(prefix.size()), 0); rate != 0)
      config.formsByRate[static_cast<UINT>(rate)] = parseForms(text);
  }
  config.monoAccepted = value(section, "mono", "accept") != "refuse";
  config.mixRate = static_cast<UINT>(parseNumber(value(section, "mix_rate", "48000"), 48000));
  config.defaultPeriod =
      static_cast<REFERENCE_TIME>(parseNumber(value(section, "default_period"), defaultDevicePeriod));
  config.minimumPeriod =
      static_cast<REFERENCE_TIME>(parseNumber(value(section, "minimum_period"), defaultMinimumPeriod));
  return config;
}

bool yes(const std::string& section, std::string_view key, std::string_view fallback) {
  return value(section, key, fallback) == "yes";
}

// The package's device is plugged in: its [device] section is there (a machine without one has no
// device) and does not say present = no.
bool devicePluggedIn() {
  bool listed = false;
  for (const std::string& section : machine::profileSections("device"))
    if (section.size() == 6) listed = true;  // "device" itself, not one of its subsections
  return listed && yes("device", "present", "yes");
}

// "{1}.USB\VID_FFF7&PID_0A01&MI_01\7&2A5C1F3&0&0001": the instance ID of the device's audio function.
std::string deviceInstancePath(unsigned vid, unsigned pid, unsigned interfaceNumber) {
  char path[96];
  std::snprintf(path, sizeof(path), "{1}.USB\\VID_%04X&PID_%04X&MI_%02X\\7&2A5C1F3&0&000%u", vid, pid,
                interfaceNumber, interfaceNumber);
  return path;
}

}  // namespace

std::vector<EndpointConfig> endpointsFromProfile() {
  std::vector<EndpointConfig> before;
  std::vector<EndpointConfig> after;
  unsigned index = 0;
  for (const std::string& section : machine::profileSections("endpoint.")) {
    ++index;
    if (!yes(section, "present", "yes")) continue;
    const EDataFlow flow = value(section, "flow", "render") == "capture" ? eCapture : eRender;
    char path[64];
    std::snprintf(path, sizeof(path), "{1}.ROOT\\MEDIA\\%04u", index);
    EndpointConfig config =
        readEndpoint(section, section, flow, path, "Speakers (" + section + ")", 0x100 + index);
    (yes(section, "before_device", "no") ? before : after).push_back(std::move(config));
  }

  std::vector<EndpointConfig> endpoints = std::move(before);
  if (devicePluggedIn() && yes("device.endpoint", "present", "yes")) {
    const auto vid = static_cast<unsigned>(parseNumber(value("device", "vid"), ZELVO_USB_VID));
    const auto pid = static_cast<unsigned>(parseNumber(value("device", "pid"), ZELVO_USB_PID1));
    endpoints.push_back(readEndpoint("device.endpoint", "device.endpoint", eRender,
                                     deviceInstancePath(vid, pid, 1), "Speakers (Zelvo Audio)", 1));
    if (yes("device.endpoint", "capture", "no")) {
      EndpointConfig capture = readEndpoint("device.endpoint", "device.endpoint/capture", eCapture,
                                            deviceInstancePath(vid, pid, 2), "Line In (Zelvo Audio)", 2);
      capture.instancePath =
          widen(value("device.endpoint", "capture_instance_path", deviceInstancePath(vid, pid, 2)));
      endpoints.push_back(std::move(capture));
    }
  }
  endpoints.insert(endpoints.end(), std::make_move_iterator(after.begin()),
                   std::make_move_iterator(after.end()));
  return endpoints;
}

const std::vector<SampleForm>& formsAt(const EndpointConfig& config, UINT rate) {
  static const std::vector<SampleForm> none;
  if (std::find(config.rates.begin(), config.rates.end(), rate) == config.rates.end()) return none;
  const auto byRate = config.formsByRate.find(rate);
  return byRate != config.formsByRate.end() ? byRate->second : config.forms;
}

}  // namespace zw::sim::endpoint
