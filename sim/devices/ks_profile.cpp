// The kernel-streaming filters of the machine profile.
#include "sim/devices/ks_profile.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <utility>

#include "sim/devices/profile_number.h"
#include "sim/devices/endpoint_machine.h"

namespace zw::sim::ks {
namespace {

constexpr std::string_view audioClassSuffix = "#{6994ad04-93ef-11d0-a3cc-00a0c9223196}\\global";
constexpr std::string_view renderClassSuffix = "#{65e8773e-8f56-11d0-a3b9-00a0c9223196}\\global";

// The device's pins when the profile lists none: a render pin taking PCM at every table rate and
// depth, and the pin that leads to the USB side.
constexpr std::string_view defaultPins =
    "in sink: pcm 2 16-32 32000-384000 | out source: pcm 2 16-32 32000-384000";

constexpr std::array<std::pair<std::string_view, KSPIN_COMMUNICATION>, 5> communicationNames{{
    {"none", KSPIN_COMMUNICATION_NONE},
    {"sink", KSPIN_COMMUNICATION_SINK},
    {"source", KSPIN_COMMUNICATION_SOURCE},
    {"both", KSPIN_COMMUNICATION_BOTH},
    {"bridge", KSPIN_COMMUNICATION_BRIDGE},
}};

constexpr std::array<std::pair<std::string_view, KsFault>, 5> faultNames{{
    {"none", KsFault::none},
    {"open", KsFault::open},
    {"pins", KsFault::pins},
    {"reset", KsFault::reset},
    {"short_ranges", KsFault::shortRanges},
}};

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Splits text at every separator; the pieces are trimmed and empty ones left out.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  while (!text.empty()) {
    const std::size_t at = text.find(separator);
    const std::string_view piece = trim(text.substr(0, at));
    if (!piece.empty()) pieces.push_back(piece);
    if (at == std::string_view::npos) break;
    text.remove_prefix(at + 1);
  }
  return pieces;
}

// "16-24" as minimum and maximum; a single number is both.
std::pair<ULONG, ULONG> parseSpan(std::string_view text) {
  const std::size_t dash = text.find('-');
  const ULONG low = static_cast<ULONG>(parseNumber(text.substr(0, dash), 0));
  if (dash == std::string_view::npos) return {low, low};
  return {low, static_cast<ULONG>(parseNumber(text.substr(dash + 1), 0))};
}

// "pcm 2 16-24 44100-96000": sub-format (pcm, float, wildcard, or any for a range whose major
// format, sub-format and specifier are all wildcards), maximum channels, bits, sample frequencies.
KSDATARANGE_AUDIO parseRange(std::string_view text) {
  const std::vector<std::string_view> words = split(text, ' ');
  KSDATARANGE_AUDIO range{};
  range.DataRange.FormatSize = sizeof(KSDATARANGE_AUDIO);
  range.DataRange.MajorFormat = KSDATAFORMAT_TYPE_AUDIO;
  range.DataRange.Specifier = KSDATAFORMAT_SPECIFIER_WAVEFORMATEX;
  const std::string_view kind = words.empty() ? "pcm" : words[0];
  if (kind == "pcm") range.DataRange.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
  if (kind == "float") range.DataRange.SubFormat = KSDATAFORMAT_SUBTYPE_IEEE_FLOAT;
  if (kind == "any") {
    range.DataRange.MajorFormat = KSDATAFORMAT_TYPE_WILDCARD;
    range.DataRange.Specifier = KSDATAFORMAT_SPECIFIER_WILDCARD;
  }
  range.MaximumChannels = words.size() > 1 ? static_cast<ULONG>(parseNumber(words[1], 2)) : 2;
  const auto [minBits, maxBits] = words.size() > 2 ? parseSpan(words[2]) : std::pair<ULONG, ULONG>{16, 32};
  const auto [minRate, maxRate] =
      words.size() > 3 ? parseSpan(words[3]) : std::pair<ULONG, ULONG>{32000, 384000};
  range.MinimumBitsPerSample = minBits;
  range.MaximumBitsPerSample = maxBits;
  range.MinimumSampleFrequency = minRate;
  range.MaximumSampleFrequency = maxRate;
  return range;
}

// "in sink: <range>, <range>": data flow and communication, then the data ranges.
KsPinConfig parsePin(std::string_view text) {
  KsPinConfig pin{KSPIN_DATAFLOW_IN, KSPIN_COMMUNICATION_SINK, {}};
  const std::size_t colon = text.find(':');
  const std::vector<std::string_view> head = split(text.substr(0, colon), ' ');
  if (!head.empty() && head[0] == "out") pin.dataFlow = KSPIN_DATAFLOW_OUT;
  if (head.size() > 1)
    for (const auto& [name, value] : communicationNames)
      if (name == head[1]) pin.communication = value;
  if (colon != std::string_view::npos)
    for (const std::string_view range : split(text.substr(colon + 1), ','))
      pin.ranges.push_back(parseRange(range));
  return pin;
}

bool yes(const std::string& section, std::string_view key, std::string_view fallback) {
  return zw::sim::endpoint::machine::profileValue(section, key, fallback) == "yes";
}

std::string devicePath(unsigned vid, unsigned pid, unsigned interfaceNumber, unsigned instance) {
  char text[96];
  std::snprintf(text, sizeof(text), "\\\\?\\usb#vid_%04x&pid_%04x&mi_%02x#8&%08x&0&0000", vid & 0xFFFF,
                pid & 0xFFFF, interfaceNumber & 0xFF, instance);
  return text;
}

KsFilterConfig readFilter(const std::string& section, unsigned vid, unsigned pid, unsigned instance,
                          std::string_view fallbackName) {
  KsFilterConfig config;
  config.name = section;
  vid = static_cast<unsigned>(parseNumber(zw::sim::endpoint::machine::profileValue(section, "vid"), vid));
  pid = static_cast<unsigned>(parseNumber(zw::sim::endpoint::machine::profileValue(section, "pid"), pid));
  const unsigned mi = static_cast<unsigned>(
      parseNumber(zw::sim::endpoint::machine::profileValue(section, "interface", "1"), 1));
  const std::string base = devicePath(vid, pid, mi, instance);
  config.devicePath = base + std::string(audioClassSuffix);
  if (yes(section, "render_alias", "yes")) config.renderAlias = base + std::string(renderClassSuffix);
  // An empty friendly_name leaves the interface without a FriendlyName value.
  config.friendlyName = zw::sim::endpoint::machine::profileValue(section, "friendly_name", "\x01");
  if (config.friendlyName == "\x01") config.friendlyName = std::string(fallbackName);
  const std::string pins = zw::sim::endpoint::machine::profileValue(section, "pins", defaultPins);
  for (const std::string_view pin : split(pins, '|')) config.pins.push_back(parsePin(pin));
  const std::string refused = zw::sim::endpoint::machine::profileValue(section, "refuse_channels");
  for (const std::string_view count : split(refused, ','))
    config.refusedChannels.push_back(static_cast<ULONG>(parseNumber(count, 0)));
  config.packageDevice = section == "device.ks";
  config.pendingRequests = yes(section, "pending_requests", "no");
  config.fault = KsFault::none;
  const std::string fault = zw::sim::endpoint::machine::profileValue(section, "fault", "none");
  for (const auto& [name, value] : faultNames)
    if (name == fault) config.fault = value;
  return config;
}

std::optional<std::chrono::milliseconds> milliseconds(const std::string& text) {
  if (text.empty()) return std::nullopt;
  return std::chrono::milliseconds(parseNumber(text, 0));
}

}  // namespace

KsStreamSettings ksStreamSettings(const KsFilterConfig& config, ULONG pinId) {
  KsStreamSettings settings;
  const std::string scale = zw::sim::endpoint::machine::profileValue(config.name, "time_scale", "1");
  char* end = nullptr;
  const double value = std::strtod(scale.c_str(), &end);
  if (end != scale.c_str() && value > 0) settings.timeScale = value;
  settings.pendingRequests = config.pendingRequests;
  settings.failReset = config.fault == KsFault::reset;
  if (config.packageDevice) {
    settings.unplugAfter =
        milliseconds(zw::sim::endpoint::machine::profileValue("device.faults", "unplug_after_ms"));
    settings.stallAfter =
        milliseconds(zw::sim::endpoint::machine::profileValue("device.faults", "stall_after_ms"));
    const std::string stallPin = zw::sim::endpoint::machine::profileValue("device.faults", "stall_pin");
    if (!stallPin.empty() && parseNumber(stallPin, ~0ul) != pinId) settings.stallAfter.reset();
  }
  return settings;
}

std::vector<KsFilterConfig> ksFiltersFromProfile() {
  std::vector<KsFilterConfig> filters;
  unsigned otherIndex = 0;
  for (const std::string& section : zw::sim::endpoint::machine::profileSections("ks.")) {
    if (yes(section, "present", "yes"))
      filters.push_back(readFilter(section, 0xfff0, 0x0b01, 0x3c4d0000u + otherIndex, "USB Audio Device"));
    ++otherIndex;
  }
  if (!yes("device", "present", "yes") || !yes("device.ks", "present", "yes")) return filters;
  const unsigned vid = static_cast<unsigned>(
      parseNumber(zw::sim::endpoint::machine::profileValue("device", "vid"), ZELVO_USB_VID));
  const unsigned pid = static_cast<unsigned>(
      parseNumber(zw::sim::endpoint::machine::profileValue("device", "pid"), ZELVO_USB_PID1));
  filters.push_back(readFilter("device.ks", vid, pid, 0x2f1e0a7cu, "Zelvo Audio USB DAC"));
  return filters;
}

}  // namespace zw::sim::ks
