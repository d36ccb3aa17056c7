// Waitable timers. A timer keeps its due time and is evaluated when somebody looks at it: its waiters
// sleep until the earliest due time among the objects they wait on, so no thread runs the timers
// and a timer's due time wakes only its own waiters.
#include <algorithm>

#include "handles.h"
#include "kernel_time.h"

namespace zw {
namespace {

using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;  // 100 ns units

// Due times further away than this are treated as this far away (a wait that long never ends).
constexpr Ticks kFarFuture = std::chrono::duration_cast<Ticks>(std::chrono::hours(24 * 365 * 100));

struct Timer final : Waitable {
  static constexpr WaitableKind kKind = WaitableKind::timer;
  // A manual-reset timer stays signalled until it is set again.
  explicit Timer(bool manualReset) : Waitable(kKind) {
    autoReset = !manualReset;
    selfSignalling = true;
  }

  // Arms the timer and resets its state. True when its waiters have to look again: they sleep until
  // the due time they saw, so only an earlier one (or a first one) changes anything for them.
  bool set(Clock::time_point newDue, Clock::duration newPeriod) {
    const bool earlier = !armed || newDue < due;
    state = false;
    armed = true;
    due = newDue;
    period = newPeriod;
    return earlier;
  }

  bool nextDeadline(Clock::time_point& when) override {
    if (!armed) return false;
    when = due;
    return true;
  }

  // Signals the timer once its due time has passed; a periodic timer moves on to its next due
  // time after now (expiries missed meanwhile fold into one signal).
  void expire(Clock::time_point now) override {
    if (!armed || now < due) return;
    state = true;
    if (period == Clock::duration::zero()) {
      armed = false;
      return;
    }
    due += period * ((now - due) / period + 1);
  }

  // Guarded by waitMutex().
  bool armed = false;
  Clock::time_point due;
  Clock::duration period{};
};

// The Clock time of a due time: negative is relative, positive an absolute FILETIME value.
Clock::time_point dueTimePoint(LONGLONG dueTime, Clock::time_point now) {
  // One comparison caps a relative due time and spares the smallest value, which cannot be negated.
  const Ticks fromNow = dueTime < 0 ? (dueTime < -kFarFuture.count() ? kFarFuture : Ticks(-dueTime))
                                    : std::min(Ticks(dueTime) - Ticks(fileTimeNow()), kFarFuture);
  return now + std::chrono::duration_cast<Clock::duration>(fromNow);
}

// A SetWaitableTimer call with arguments it refuses fails with their error, unless its handle names
// no timer: that error comes first.
BOOL refuseSet(HANDLE timer, DWORD error) {
  WaitLock lock;
  if (lookupLocked<Timer>(timer) != nullptr) SetLastError(error);
  return FALSE;
}

HANDLE createTimer(LPCSTR name, bool manualReset) {
  return createObject<Timer>(name, [&] { return makeWaitable<Timer>(manualReset); });
}

}  // namespace
}  // namespace zw

ZW_API HANDLE WINAPI CreateWaitableTimerA(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, LPCSTR name) {
  return zw::createTimer(name, manualReset != FALSE);
}

ZW_API HANDLE WINAPI CreateWaitableTimerExA(LPSECURITY_ATTRIBUTES attributes, LPCSTR name, DWORD flags,
                                            DWORD desiredAccess) {
  constexpr DWORD known = CREATE_WAITABLE_TIMER_MANUAL_RESET | CREATE_WAITABLE_TIMER_HIGH_RESOLUTION;
  if (flags & ~known) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return zw::createTimer(name, (flags & CREATE_WAITABLE_TIMER_MANUAL_RESET) != 0);
}

ZW_API BOOL WINAPI SetWaitableTimer(HANDLE timer, const LARGE_INTEGER* dueTime, LONG periodMs,
                                    PTIMERAPCROUTINE completionRoutine, LPVOID completionArgument,
                                    BOOL resume) {
  if (!dueTime || periodMs < 0) return zw::refuseSet(timer, ERROR_INVALID_PARAMETER);
  if (completionRoutine) return zw::refuseSet(timer, ERROR_NOT_SUPPORTED);
  zw::WaitLock lock;
  zw::Timer* object = zw::lookupLocked<zw::Timer>(timer);
  if (object == nullptr) return FALSE;
  const auto due = zw::dueTimePoint(dueTime->QuadPart, zw::clockNow());
  if (object->set(due, std::chrono::milliseconds(periodMs))) zw::rescheduleWaiters(*object);
  return TRUE;
}

ZW_API BOOL WINAPI CancelWaitableTimer(HANDLE timer) {
  zw::WaitLock lock;
  zw::Timer* object = zw::lookupLocked<zw::Timer>(timer);
  if (object == nullptr) return FALSE;
  // A due time already passed has signalled the timer, waited on or not; the signal stays.
  const auto now = zw::clockNow();
  object->expire(now);
  object->armed = false;
  if (object->state) zw::wakeWaiters(*object);
  return TRUE;
}
