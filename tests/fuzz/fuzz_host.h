// The fuzzer's host: the host library's callbacks (tools/host), filling every output half the driver
// switches to with as many bytes as the channel's sample type takes, and doing the sequence's
// callback action. It checks what only the callbacks can see: a buffer switch while the runner has
// not allowed one (before start, after stop, disposeBuffers or Release returned), a half other than
// 0 or 1, a sample position that goes back, and calls the driver must refuse from its own thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "tests/fuzz/call_sequence.h"
#include "tools/host/host_callbacks.h"

namespace zelvo::fuzz {

class FuzzHost : public host::HostCallbacks {
 public:
  FuzzHost(CallbackAction action, bool takesTimeInfo);

  // The driver the callback actions call; null while there is none.
  void setDriver(IASIO* driver) { asio.store(driver); }
  // The entries of the live buffer set (the array handed to createBuffers) and the bytes of one half;
  // set while no stream can run.
  std::vector<ASIOBufferInfo>& liveEntries() { return entries; }
  void setHalfBytes(std::size_t bytes) { halfBytes.store(bytes); }
  // The period in milliseconds, for the hold-up action.
  void setPeriodMs(DWORD ms) { periodMs.store(ms); }

  // Switches may arrive from now on (the runner is about to start, or the stream runs) or not.
  void allowSwitches(bool allowed) { switchesAllowed.store(allowed); }
  // A new run begins: the sample position may start again and the once-only action is due again.
  void newRun();

  std::size_t switchCount() const;
  // Waits until the count of switches reaches n; false at the time-out.
  bool waitForSwitchCount(std::size_t n, std::chrono::milliseconds timeout);
  // Callbacks running right now.
  int callbacksRunning() const { return inCallback.load(); }
  // What the callbacks found wrong since the last call.
  std::vector<std::string> takeViolations();

 private:
  void switched(LONG half, const ASIOTime* time);
  void act(IASIO& driver, std::size_t n);
  void violation(std::string what);

  const CallbackAction action;
  std::atomic<IASIO*> asio{nullptr};
  std::vector<ASIOBufferInfo> entries;
  std::atomic<std::size_t> halfBytes{0};
  std::atomic<DWORD> periodMs{1};
  std::atomic<bool> switchesAllowed{false};
  std::atomic<int> inCallback{0};
  std::atomic<bool> actionDue{true};
  std::atomic<std::uint64_t> lastPosition{0};

  mutable std::mutex mutex;
  std::condition_variable counted;
  std::size_t switches = 0;
  std::vector<std::string> violations;
};

}  // namespace zelvo::fuzz
