// The host's side of ASIOCallbacks. ASIO callbacks carry no context, so one HostCallbacks object
// at a time is the active host (as a host process has one driver loaded). It answers asioMessage
// as configured (engine version, whether it takes bufferSwitchTimeInfo), hands every buffer switch
// to the hooks with the driver's time info when there is one, and records the rate changes and
// messages. Records are safe to read from the host's thread while the driver's threads call back.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <vector>

#include "asio/asio.h"

namespace zelvo::host {

struct AsioMessageCall {
  LONG selector;
  LONG value;
};

class HostCallbacks {
 public:
  HostCallbacks();  // becomes the active host
  HostCallbacks(const HostCallbacks&) = delete;
  HostCallbacks& operator=(const HostCallbacks&) = delete;
  ~HostCallbacks();

  // The four functions to hand to createBuffers; they reach the active host.
  static ASIOCallbacks callbacks();

  // What the driver called so far.
  std::vector<ASIOSampleRate> sampleRateChanges() const;
  std::vector<AsioMessageCall> messages() const;
  // asioMessage calls with this selector.
  std::size_t messageCount(LONG selector) const;
  // Waits until at least n asioMessage calls with the selector arrived (false after the time-out).
  bool waitForMessages(LONG selector, std::size_t n, std::chrono::milliseconds timeout);

  // Called on the driver's streaming thread for every buffer switch, first onSwitch, then
  // onBufferSwitch. onSwitch gets the driver's time info from bufferSwitchTimeInfo, null from
  // bufferSwitch; hosts that need only the half use onBufferSwitch. Set both before createBuffers.
  std::function<void(LONG half, const ASIOTime* time)> onSwitch;
  std::function<void(LONG half)> onBufferSwitch;

  // Called on the driver's thread for every asioMessage, before it is answered (a slow host's
  // answer, say). Set before createBuffers.
  std::function<void(LONG selector)> onMessage;
  // Called on the driver's thread for every sampleRateDidChange, once it is recorded.
  std::function<void(ASIOSampleRate rate)> onRateChange;
  // The answers to kAsioEngineVersion and kAsioSupportsTimeInfo (1 = call bufferSwitchTimeInfo).
  LONG engineVersion = 2;
  LONG timeInfoAnswer = 1;

 private:
  static void ASIOCALLBACKTYPE bufferSwitch(LONG half, ASIOBool directProcess);
  static void ASIOCALLBACKTYPE sampleRateDidChange(ASIOSampleRate rate);
  static LONG ASIOCALLBACKTYPE asioMessage(LONG selector, LONG value, void* message, double* opt);
  static ASIOTime* ASIOCALLBACKTYPE bufferSwitchTimeInfo(ASIOTime* time, LONG half, ASIOBool directProcess);
  void switched(LONG half, const ASIOTime* time) const;
  LONG answer(LONG selector, LONG value) const;
  std::size_t countLocked(LONG selector) const;

  mutable std::mutex mutex;
  std::condition_variable messageArrived;
  std::vector<ASIOSampleRate> rates;
  std::vector<AsioMessageCall> calls;
};

}  // namespace zelvo::host
