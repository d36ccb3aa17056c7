// The active host's callbacks.
#include "tools/host/host_callbacks.h"

#include <algorithm>
#include <atomic>

namespace zelvo::host {
namespace {

std::atomic<HostCallbacks*> activeHost{nullptr};

// The messages this host understands, as it answers kAsioSelectorSupported.
constexpr LONG kSupportedSelectors[] = {kAsioEngineVersion, kAsioResetRequest, kAsioSupportsTimeInfo,
                                        kAsioResyncRequest, kAsioLatenciesChanged};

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

std::size_t HostCallbacks::countLocked(LONG selector) const {
  return static_cast<std::size_t>(
      std::count_if(calls.begin(), calls.end(),
                    [selector](const AsioMessageCall& call) { return call.selector == selector; }));
}

std::size_t HostCallbacks::messageCount(LONG selector) const {
  std::lock_guard lock(mutex);
  return countLocked(selector);
}

bool HostCallbacks::waitForMessages(LONG selector, std::size_t n, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex);
  return messageArrived.wait_for(lock, timeout, [&] { return countLocked(selector) >= n; });
}

LONG HostCallbacks::answer(LONG selector, LONG value) const {
  switch (selector) {
    case kAsioSelectorSupported:
      return std::find(std::begin(kSupportedSelectors), std::end(kSupportedSelectors), value) !=
                     std::end(kSupportedSelectors)
                 ? 1
                 : 0;
    case kAsioEngineVersion:
      return engineVersion;
    case kAsioResetRequest:
    case kAsioResyncRequest:
    case kAsioLatenciesChanged:
      return 1;  // noted; the host acts on it from its own thread
    case kAsioSupportsTimeInfo:
      return timeInfoAnswer;
    default:
      return 0;
  }
}

void HostCallbacks::switched(LONG half, const ASIOTime* time) const {
  if (onSwitch) onSwitch(half, time);
  if (onBufferSwitch) onBufferSwitch(half);
}

void ASIOCALLBACKTYPE HostCallbacks::bufferSwitch(LONG half, ASIOBool) {
  if (const HostCallbacks* host = activeHost.load()) host->switched(half, nullptr);
}

ASIOTime* ASIOCALLBACKTYPE HostCallbacks::bufferSwitchTimeInfo(ASIOTime* time, LONG half, ASIOBool) {
  if (const HostCallbacks* host = activeHost.load()) host->switched(half, time);
  return time;
}

void ASIOCALLBACKTYPE HostCallbacks::sampleRateDidChange(ASIOSampleRate rate) {
  HostCallbacks* host = activeHost.load();
  if (host == nullptr) return;
  {
    std::lock_guard lock(host->mutex);
    host->rates.push_back(rate);
  }
  if (host->onRateChange) host->onRateChange(rate);
}

LONG ASIOCALLBACKTYPE HostCallbacks::asioMessage(LONG selector, LONG value, void*, double*) {
  HostCallbacks* host = activeHost.load();
  if (host == nullptr) return 0;
  {
    std::lock_guard lock(host->mutex);
    host->calls.push_back({selector, value});
  }
  host->messageArrived.notify_all();
  if (host->onMessage) host->onMessage(selector);
  return host->answer(selector, value);
}

}  // namespace zelvo::host
