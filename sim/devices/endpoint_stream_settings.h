// The profile keys of an endpoint's stream (docs/machine.md, "Streams of the device's endpoint"):
// how the buffer size follows from the requested duration, the device clock's time scale, and the
// faults of [device.faults] for the package device's endpoint.
#pragma once

#include <chrono>
#include <optional>

#include "sim/devices/endpoint_profile.h"

namespace zw::sim::endpoint {

// How duration × rate / 10^7 becomes a frame count. Initialize documents a buffer "at least" as
// long as the duration asked for: up.
enum class FrameRounding { nearest, down, up };

struct StreamSettings {
  FrameRounding rounding = FrameRounding::up;
  UINT32 frameAlignment = 1;  // buffer sizes that are not a multiple are refused as unaligned
  double timeScale = 1.0;     // the device clock runs this many times faster than real time
  std::optional<std::chrono::milliseconds> unplugAfter;  // after the stream's first start
  std::optional<std::chrono::milliseconds> stallAfter;
  unsigned lateClockEvery = 0;  // every this many periods the clock's step runs late; 0: never
  // Every this many released periods the event is signalled once more at the release; 0: never.
  unsigned repeatEventEvery = 0;
  // Every this many GetBuffer calls of a running stream fail with AUDCLNT_E_BUFFER_ERROR; 0: never.
  unsigned bufferErrorEvery = 0;
};

// How late a step of a late clock runs, in periods: less than the half period after which the
// clock restarts its count.
inline constexpr double lateClockPeriods = 0.45;

// Read anew for every stream, so an edit of the profile shows in the next Initialize.
StreamSettings streamSettings(const EndpointConfig& config);

}  // namespace zw::sim::endpoint
