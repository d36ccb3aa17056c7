// The active host's callbacks.
#include "tools/host/host_callbacks.h"

#include <algorithm>
#include <atomic>

namespace zelvo::host {
namespace {

constexpr LONG hostAsioVersion = 2;

std::atomic<HostCallbacks*> activeHost{nullptr};

}  // namespace

HostCallbacks::HostCallbacks() {
  activeHost.store(this);
}

HostCallbacks::~HostCallbacks() {
  HostCallbacks* self = this;
  activeHost.compare_exchange_strong(self, nullptr);
}

ASIOCallbacks HostCallbacks::callbacks() {
  return ASIOCallbacks{&bufferSwitch, &sampleRateDidChange, &asioMessage, &bufferSwitchTimeInfo};
}

std::vector<ASIOSampleRate> HostCallbacks::sampleRateChanges() const {
  std::lock_guard lock(mutex);
  return rates;
}

std::vector<AsioMessageCall> HostCallbacks::messages() const {
  std::lock_guard lock(mutex);
  return calls;
}

std::size_t HostCallbacks::messageCount(LONG selector) const {
  std::lock_guard lock(mutex);
  return static_cast<std::size_t>(
      std::count_if(calls.begin(), calls.end(),
                    [selector](const AsioMessageCall& call) { return call.selector == selector; }));
}

LONG HostCallbacks::answer(LONG selector, LONG value) const {
  switch (selector) {
    case kAsioSelectorSupported:
      return value == kAsioEngineVersion || value == kAsioResetRequest || value == kAsioSupportsTimeInfo ||
                     value == kAsioResyncRequest || value == kAsioLatenciesChanged
                 ? 1
                 : 0;
    case kAsioEngineVersion:
      return hostAsioVersion;
    case kAsioResetRequest:
    case kAsioResyncRequest:
    case kAsioLatenciesChanged:
      return 1;  // noted; the host acts on it from its own thread
    case kAsioSupportsTimeInfo:
      return supportsTimeInfo ? 1 : 0;
    default:
      return 0;
  }
}

void ASIOCALLBACKTYPE HostCallbacks::bufferSwitch(LONG half, ASIOBool directProcess) {
  HostCallbacks* host = activeHost.load();
  if (host != nullptr && host->onBufferSwitch) host->onBufferSwitch(half);
}

void ASIOCALLBACKTYPE HostCallbacks::sampleRateDidChange(ASIOSampleRate rate) {
  HostCallbacks* host = activeHost.load();
  if (host == nullptr) return;
  std::lock_guard lock(host->mutex);
  host->rates.push_back(rate);
}

LONG ASIOCALLBACKTYPE HostCallbacks::asioMessage(LONG selector, LONG value, void* message, double* opt) {
  HostCallbacks* host = activeHost.load();
  if (host == nullptr) return 0;
  {
    std::lock_guard lock(host->mutex);
    host->calls.push_back({selector, value});
  }
  return host->answer(selector, value);
}

ASIOTime* ASIOCALLBACKTYPE HostCallbacks::bufferSwitchTimeInfo(ASIOTime* time, LONG half,
                                                               ASIOBool directProcess) {
  HostCallbacks* host = activeHost.load();
  if (host != nullptr && host->onBufferSwitch) host->onBufferSwitch(half);
  return time;
}

}  // namespace zelvo::host
