// The device clock's thread.
#include "sim/devices/endpoint_clock.h"

#include <system_error>

#include "sim/devices/endpoint_machine.h"

namespace zw::sim::endpoint {

bool DeviceClock::start(std::chrono::duration<double> period, Step step, void* context) {
  stop();
  {
    std::lock_guard lock(mutex);
    stopRequested = false;
  }
  try {
    thread = std::thread(&DeviceClock::run, this, period, step, context);
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void DeviceClock::stop() {
  if (!thread.joinable()) return;
  {
    std::lock_guard lock(mutex);
    stopRequested = true;
  }
  wake.notify_all();
  thread.join();
}

void DeviceClock::run(std::chrono::duration<double> period, Step step, void* context) {
  machine::raiseClockThread();  // the hardware's clock runs above the drivers' threads
  using Clock = std::chrono::steady_clock;
  const auto late = std::chrono::duration_cast<Clock::duration>(period / 2);
  Clock::time_point origin = Clock::now();
  for (unsigned long long periods = 1;; ++periods) {
    const Clock::time_point due =
        origin + std::chrono::duration_cast<Clock::duration>(period * static_cast<double>(periods));
    {
      std::unique_lock lock(mutex);
      if (wake.wait_until(lock, due, [this] { return stopRequested; })) return;
    }
    if (const Clock::time_point now = Clock::now(); now - due > late) {
      origin = now;
      periods = 0;
    }
    if (!step(context)) return;
  }
}

}  // namespace zw::sim::endpoint
