// The fuzzer's host callbacks.
#include "tests/fuzz/fuzz_host.h"

#include <cstring>
#include <utility>

#include "asio/asio_names.h"

namespace zelvo::fuzz {
namespace {

constexpr std::size_t actionSwitch = 2;  // the once-only actions happen at the third switch of a run

}  // namespace

// The callback captures this, so the host must outlive any stream that can still call it.
FuzzHost::FuzzHost(CallbackAction action, bool takesTimeInfo) : action(action) {
  timeInfoAnswer = takesTimeInfo ? 1 : 0;
  HostCallbacks::onSwitch = [this](LONG half, const ASIOTime* time) { switched(half, time); };
}

// Without the reset, a stream that starts again at 0 would be reported as a position going back.
void FuzzHost::newRun() {
  lastPosition.store(0);
  actionDue.store(true);
}

// newRun leaves this count alone, so a wait for further switches needs a target of the count read
// beforehand plus the number wanted.
std::size_t FuzzHost::switchCount() const {
  std::lock_guard lock(mutex);
  return switches;
}

bool FuzzHost::waitForSwitchCount(std::size_t n, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex);
  // The predicate is tested under the lock before any waiting, so a count already reached returns
  // at once.
  return counted.wait_for(lock, timeout, [&] { return switches >= n; });
}

std::vector<std::string> FuzzHost::takeViolations() {
  std::lock_guard lock(mutex);
  return std::exchange(violations, {});
}

// Takes the mutex, which is not recursive: no caller may hold it. That is why switched locks only
// in short blocks.
void FuzzHost::violation(std::string what) {
  std::lock_guard lock(mutex);
  violations.push_back(std::move(what));
}

void FuzzHost::switched(LONG half, const ASIOTime* time) {
  ++inCallback;
  // The early exit touches no buffer, since the live set may be gone by now, and leaves the switch
  // uncounted. It still has to lower inCallback.
  if (!switchesAllowed.load()) {
    violation("a buffer switch (half " + std::to_string(half) + ") came while none may come");
    --inCallback;
    return;
  }
  if (half != 0 && half != 1) violation("a buffer switch to half " + std::to_string(half));
  if (time != nullptr) {
    const std::uint64_t position =
        (std::uint64_t{time->timeInfo.samplePosition.hi} << 32) | time->timeInfo.samplePosition.lo;
    // The exchange stores the new position and yields the previous one; an equal position passes.
    if (position < lastPosition.exchange(position))
      violation("the sample position went back to " + std::to_string(position));
  }
  // Every byte of the half, as the host's sample type says: the driver's half must hold it.
  const std::size_t bytes = halfBytes.load();
  // The half is tested again because a bad one was only reported above and would index outside
  // buffers. The entries are read without a lock, so they must not change while a stream can run.
  for (const ASIOBufferInfo& entry : entries)
    if (entry.isInput == ASIOFalse && (half == 0 || half == 1) && entry.buffers[half] != nullptr)
      std::memset(entry.buffers[half], 0x5A, bytes);
  std::size_t n = 0;
  {
    std::lock_guard lock(mutex);
    n = switches;
  }
  // Called without the lock, because the action may record a violation or sleep. The count rises
  // only afterwards, so whoever sees it knows that this switch's action is finished.
  if (IASIO* driver = asio.load()) act(*driver, n);
  {
    std::lock_guard lock(mutex);
    ++switches;
  }
  counted.notify_all();
  --inCallback;
}

void FuzzHost::act(IASIO& driver, std::size_t n) {
  // Any error counts as a refusal; the particular code is not checked.
  auto refused = [this](const char* call, ASIOError result) {
    if (result == ASE_OK)
      violation(std::string(call) +
                " from inside the buffer switch returned ASE_OK; the driver's own thread "
                "would wait for itself");
  };
  switch (action) {
    case CallbackAction::samplePosition: {
      ASIOSamples position{};
      ASIOTimeStamp stamp{};
      const ASIOError result = driver.getSamplePosition(&position, &stamp);
      if (result != ASE_OK)
        violation("getSamplePosition inside the buffer switch returned " + asio::errorName(result));
      return;
    }
    case CallbackAction::outputReady: {
      const ASIOError result = driver.outputReady();
      if (result != ASE_OK)
        violation("outputReady inside the buffer switch returned " + asio::errorName(result));
      return;
    }
    default:
      break;
  }
  // The count is tested first, so an early switch does not use up the due flag. The exchange then
  // lets one switch through until newRun sets the flag again.
  if (n < actionSwitch || !actionDue.exchange(false)) return;
  switch (action) {
    case CallbackAction::startInside:
      refused("start", driver.start());
      break;
    case CallbackAction::stopInside:
      refused("stop", driver.stop());
      break;
    case CallbackAction::disposeInside:
      refused("disposeBuffers", driver.disposeBuffers());
      break;
    case CallbackAction::createInside: {
      // A plausible request with valid callbacks, so its arguments give no reason for a refusal.
      ASIOBufferInfo inside[1] = {{ASIOFalse, 0, {nullptr, nullptr}}};
      ASIOCallbacks callbacks = HostCallbacks::callbacks();
      LONG minimum = 0, maximum = 0, preferred = 0, granularity = 0;
      (void)driver.getBufferSize(&minimum, &maximum, &preferred, &granularity);  // any size will do
      refused("createBuffers", driver.createBuffers(inside, 1, preferred > 0 ? preferred : 256, &callbacks));
      break;
    }
    case CallbackAction::holdUp:
      // Whole milliseconds: a period of 10 sleeps 16, a period of 1 sleeps 2.
      Sleep(periodMs.load() * 3 / 2 + 1);
      break;
    case CallbackAction::referencePair:
      (void)driver.AddRef();
      (void)driver.Release();  // the runner's reference keeps the object
      break;
    default:
      break;
  }
}

}  // namespace zelvo::fuzz
