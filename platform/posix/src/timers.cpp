// Waitable timers. A timer keeps its due time and is evaluated when somebody looks at it: its waiters
// sleep until the earliest due time among the objects they wait on, so no thread runs the timers
// and a timer's due time wakes only its own waiters.
#include <limits>

#include "handles.h"
#include "kernel_time.h"

namespace zw {
namespace {

using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;  // 100 ns units

// Due times further away than this are treated as this far away (a wait that long never ends).
constexpr Ticks kFarFuture = std::chrono::duration_cast<Ticks>(std::chrono::hours(24 * 365 * 100));

struct Timer final : Waitable {
  // A manual-reset timer stays signalled until it is set again.
  explicit Timer(bool manualReset) {
    autoReset = !manualReset;
    selfSignalling = true;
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

// The steady-clock time of a due time: negative is relative, positive an absolute FILETIME value.
Clock::time_point dueTimePoint(LONGLONG dueTime, Clock::time_point now) {
  const Ticks fromNow =
      dueTime < 0 ? Ticks(dueTime == std::numeric_limits<LONGLONG>::min() ? kFarFuture.count() : -dueTime)
                  : Ticks(dueTime) - Ticks(fileTimeNow());
  return now + std::chrono::duration_cast<Clock::duration>(std::min(fromNow, kFarFuture));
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
  zw::WaitLock lock;
  zw::Timer* object = zw::lookupLocked<zw::Timer>(timer);
  if (object == nullptr) return FALSE;
  if (!dueTime || periodMs < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (completionRoutine) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  const auto now = zw::Clock::now();
  const bool wasArmed = object->armed;
  const auto previousDue = object->due;
  object->state = false;
  object->armed = true;
  object->due = zw::dueTimePoint(dueTime->QuadPart, now);
  object->period = std::chrono::milliseconds(periodMs);
  // Waiters sleep until the due time they saw: only an earlier one makes them look again.
  if (!wasArmed || object->due < previousDue) zw::rescheduleWaiters(*object);
  return TRUE;
}

ZW_API BOOL WINAPI CancelWaitableTimer(HANDLE timer) {
  zw::WaitLock lock;
  zw::Timer* object = zw::lookupLocked<zw::Timer>(timer);
  if (object == nullptr) return FALSE;
  // A due time already passed has signalled the timer, waited on or not; the signal stays.
  const auto now = zw::Clock::now();
  object->expire(now);
  object->armed = false;
  if (object->state) zw::wakeWaiters(*object);
  return TRUE;
}
