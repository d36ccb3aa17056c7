// Reading an endpoint's stream keys from the machine profile.
#include "sim/devices/endpoint_stream_settings.h"

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>

#include "sim/devices/endpoint_machine.h"

namespace zw::sim::endpoint {
namespace {

// Turns the profile's text values for one endpoint into a StreamSettings. streamSettings looks up
// each key and parses it with helpers built on positiveNumber, and a rounding, alignment or scale
// that does not parse leaves the struct's default. Fault keys that do not parse mean no fault.
constexpr std::array<std::pair<std::string_view, FrameRounding>, 3> roundingNames{{
    {"nearest", FrameRounding::nearest},
    {"down", FrameRounding::down},
    {"up", FrameRounding::up},
}};

// A finite positive number, or nothing for an empty or malformed value.
std::optional<double> positiveNumber(const std::string& text) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  // strtod sets errno on a range error but does not clear it, so an old error would reject a good
  // number.
  errno = 0;
  const double value = std::strtod(text.c_str(), &end);
  // Refuses trailing text such as "10ms", overflow such as "1e999", and the "inf" and "nan" that
  // strtod accepts.
  if (errno != 0 || end != text.c_str() + text.size() || !std::isfinite(value) || value <= 0)
    return std::nullopt;
  return value;
}

std::optional<std::chrono::milliseconds> milliseconds(const std::string& text) {
  const std::optional<double> value = positiveNumber(text);
  // Zero means at once and no value means never, so "0", which positiveNumber refuses, is let
  // through here.
  if (!value) return text == "0" ? std::optional{std::chrono::milliseconds{0}} : std::nullopt;
  return std::chrono::milliseconds{static_cast<long long>(*value)};
}

// A count of periods for the fault keys: a positive whole number up to a million, otherwise 0 (never).
unsigned periodCount(const std::string& text) {
  const std::optional<double> value = positiveNumber(text);
  // The limit is tested before the cast, so the value fits an unsigned.
  return value && *value <= 1e6 ? static_cast<unsigned>(*value) : 0;
}

}  // namespace

StreamSettings streamSettings(const EndpointConfig& config) {
  StreamSettings settings;
  const std::string rounding = machine::profileValue(config.name, "frame_rounding", "up");
  // An unknown name matches nothing and leaves the default, up.
  for (const auto& [name, value] : roundingNames)
    if (name == rounding) settings.rounding = value;
  // An alignment above 1,048,576 is ignored rather than capped, leaving 1.
  if (const auto alignment = positiveNumber(machine::profileValue(config.name, "frame_alignment"));
      alignment && *alignment <= 1u << 20)
    settings.frameAlignment = static_cast<UINT32>(*alignment);
  if (const auto scale = positiveNumber(machine::profileValue(config.name, "time_scale")))
    settings.timeScale = *scale;
  // Other endpoints keep the defaults and run without faults.
  if (config.name == "device.endpoint") {
    settings.unplugAfter = milliseconds(machine::profileValue("device.faults", "unplug_after_ms"));
    settings.stallAfter = milliseconds(machine::profileValue("device.faults", "stall_after_ms"));
    settings.lateClockEvery = periodCount(machine::profileValue("device.faults", "late_clock_every"));
    settings.repeatEventEvery = periodCount(machine::profileValue("device.faults", "repeat_event_every"));
    settings.bufferErrorEvery = periodCount(machine::profileValue("device.faults", "buffer_error_every"));
  }
  return settings;
}

}  // namespace zw::sim::endpoint
