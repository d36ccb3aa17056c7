// The clock of waits and timers: due times, time-outs and futex deadlines are all on it.
#pragma once

#include <time.h>

#include <chrono>
#include <type_traits>

namespace zw {

using Clock = std::chrono::steady_clock;
static_assert(std::is_same_v<Clock::duration, std::chrono::nanoseconds>);

// Now on Clock, read from CLOCK_MONOTONIC (the clock steady_clock reads, and the one futex
// deadlines are measured on) without the library's out-of-line wrapper: timer re-arms and waits
// read it on every call.
inline Clock::time_point clockNow() {
  timespec now{};
  (void)clock_gettime(CLOCK_MONOTONIC, &now);  // fails only for an unknown clock
  return Clock::time_point(std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec));
}

}  // namespace zw
