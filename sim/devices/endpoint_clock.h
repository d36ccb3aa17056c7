// The device clock of one stream: a thread that wakes once per period, in real time at the stream's
// rate (sped up by the profile's time scale), and runs the stream's period step. The first step
// comes one period after start. Deadlines are absolute, so periods do not drift; a step that is
// late by more than half a period (the rig's thread was held up) restarts the count from now,
// so the client always gets a whole period after each event.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace zw::sim::endpoint {

class DeviceClock {
 public:
  // Runs the next period; false ends the clock (a fault stopped the device).
  using Step = bool (*)(void* context);

  DeviceClock() = default;
  DeviceClock(const DeviceClock&) = delete;
  DeviceClock& operator=(const DeviceClock&) = delete;
  ~DeviceClock() { stop(); }

  // Starts the thread; the clock must be stopped. False when the thread could not be started.
  bool start(std::chrono::duration<double> period, Step step, void* context);
  // Ends the thread and waits for it; the step running now completes first. Nothing when stopped.
  void stop();

 private:
  void run(std::chrono::duration<double> period, Step step, void* context);

  std::mutex mutex;
  std::condition_variable wake;
  bool stopRequested = false;  // guarded by mutex
  std::thread thread;          // touched only by start and stop, which the stream serialises
};

}  // namespace zw::sim::endpoint
