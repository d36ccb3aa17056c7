// The host's side of ASIOCallbacks. ASIO callbacks carry no context, so one HostCallbacks object
// at a time is the active host (as a host process has one driver loaded); it records what the
// driver called and answers asioMessage as a host that supports time info and the engine version.
// Records are safe to read from the host's thread while the driver's threads call back.
#pragma once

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

  // Called on the driver's streaming thread for every buffer switch (with time info or without).
  std::function<void(LONG half)> onBufferSwitch;
  // The answer to kAsioSupportsTimeInfo (1 = call bufferSwitchTimeInfo).
  bool supportsTimeInfo = true;

 private:
  static void ASIOCALLBACKTYPE bufferSwitch(LONG half, ASIOBool directProcess);
  static void ASIOCALLBACKTYPE sampleRateDidChange(ASIOSampleRate rate);
  static LONG ASIOCALLBACKTYPE asioMessage(LONG selector, LONG value, void* message, double* opt);
  static ASIOTime* ASIOCALLBACKTYPE bufferSwitchTimeInfo(ASIOTime* time, LONG half, ASIOBool directProcess);
  LONG answer(LONG selector, LONG value) const;

  mutable std::mutex mutex;
  std::vector<ASIOSampleRate> rates;
  std::vector<AsioMessageCall> calls;
};

}  // namespace zelvo::host
