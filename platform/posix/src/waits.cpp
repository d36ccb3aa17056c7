// Waits on kernel objects: one mutex guards the state of every waitable object and one condition
// variable wakes the waiters whenever an object may have become signalled. A waiter sleeps until
// that wake-up, its time-out or the earliest deadline of a timer it waits on, whichever comes first.
#include <algorithm>
#include <array>
#include <condition_variable>
#include <optional>
#include <span>
#include <thread>

#include "handles.h"

namespace zw {
namespace {

std::condition_variable& waiters() {
  static auto* instance = new std::condition_variable;
  return *instance;
}

using Objects = std::span<const std::shared_ptr<Waitable>>;

// The wait's result when it is satisfied at time now, consuming what it takes.
std::optional<DWORD> trySatisfy(Objects objects, bool waitAll, Clock::time_point now) {
  if (!waitAll) {
    for (std::size_t i = 0; i < objects.size(); ++i) {
      if (objects[i]->signalled(now)) {
        objects[i]->consume();
        return WAIT_OBJECT_0 + static_cast<DWORD>(i);
      }
    }
    return std::nullopt;
  }
  if (!std::ranges::all_of(objects, [&](const auto& object) { return object->signalled(now); })) {
    return std::nullopt;
  }
  for (const auto& object : objects) object->consume();
  return WAIT_OBJECT_0;
}

// The earliest of the time-out and the objects' own deadlines.
std::optional<Clock::time_point> nextWakeUp(Objects objects, std::optional<Clock::time_point> timeout) {
  auto wakeUp = timeout;
  for (const auto& object : objects) {
    Clock::time_point when;
    if (object->nextDeadline(when) && (!wakeUp || when < *wakeUp)) wakeUp = when;
  }
  return wakeUp;
}

bool hasDuplicates(Objects objects) {
  for (std::size_t i = 0; i < objects.size(); ++i) {
    for (std::size_t j = i + 1; j < objects.size(); ++j) {
      if (objects[i] == objects[j]) return true;
    }
  }
  return false;
}

DWORD waitFor(std::span<const HANDLE> handles, bool waitAll, DWORD milliseconds) {
  if (handles.empty() || handles.size() > MAXIMUM_WAIT_OBJECTS) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  // Fixed storage: waits sit on the streaming path, which allocates nothing.
  std::array<std::shared_ptr<Waitable>, MAXIMUM_WAIT_OBJECTS> storage;
  for (std::size_t i = 0; i < handles.size(); ++i) {
    storage[i] = lookupHandleAs<Waitable>(handles[i]);
    if (!storage[i]) return WAIT_FAILED;
  }
  const Objects objects(storage.data(), handles.size());
  // Waiting for all of a set that names one object twice is refused, as Windows does.
  if (waitAll && hasDuplicates(objects)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  std::optional<Clock::time_point> timeout;
  if (milliseconds != INFINITE) timeout = Clock::now() + std::chrono::milliseconds(milliseconds);

  std::unique_lock lock(waitMutex());
  for (;;) {
    const auto now = Clock::now();
    if (const auto result = trySatisfy(objects, waitAll, now)) return *result;
    if (timeout && now >= *timeout) return WAIT_TIMEOUT;
    if (const auto wakeUp = nextWakeUp(objects, timeout)) {
      waiters().wait_until(lock, *wakeUp);
    } else {
      waiters().wait(lock);
    }
  }
}

}  // namespace

std::mutex& waitMutex() {
  static auto* instance = new std::mutex;
  return *instance;
}

void notifyWaiters() {
  waiters().notify_all();
}

}  // namespace zw

ZW_API DWORD WINAPI WaitForSingleObject(HANDLE object, DWORD milliseconds) {
  return zw::waitFor(std::span(&object, 1), false, milliseconds);
}

ZW_API DWORD WINAPI WaitForMultipleObjects(DWORD count, const HANDLE* objects, BOOL waitAll,
                                           DWORD milliseconds) {
  if (!objects && count != 0) {
    SetLastError(ERROR_NOACCESS);
    return WAIT_FAILED;
  }
  return zw::waitFor(std::span(objects, count), waitAll != FALSE, milliseconds);
}

ZW_API void WINAPI Sleep(DWORD milliseconds) {
  (void)SleepEx(milliseconds, FALSE);
}

ZW_API DWORD WINAPI SleepEx(DWORD milliseconds, BOOL alertable) {
  if (milliseconds == 0) {
    std::this_thread::yield();
    return 0;
  }
  if (milliseconds == INFINITE) {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
  return 0;
}

ZW_API BOOL WINAPI SwitchToThread() {
  std::this_thread::yield();
  return TRUE;
}
