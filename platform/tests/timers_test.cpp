// Waitable timers: relative and absolute due times, manual-reset and synchronization kinds,
// periods, cancelling and re-arming.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "kernel_test_support.h"
#include "platform/win32.h"

using kerneltest::makeEvent;
using kerneltest::Stopwatch;
using kerneltest::UniqueHandle;

namespace {

constexpr LONGLONG kTicksPerMs = 10'000;  // due times count 100 ns units

LARGE_INTEGER relativeDue(LONGLONG ms) {
  LARGE_INTEGER due;
  due.QuadPart = -ms * kTicksPerMs;
  return due;
}

LARGE_INTEGER absoluteDue(LONGLONG msFromNow) {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  LARGE_INTEGER due;
  due.QuadPart =
      static_cast<LONGLONG>((static_cast<ULONGLONG>(now.dwHighDateTime) << 32) | now.dwLowDateTime) +
      msFromNow * kTicksPerMs;
  return due;
}

bool arm(HANDLE timer, const LARGE_INTEGER& due, LONG periodMs = 0) {
  return SetWaitableTimer(timer, &due, periodMs, nullptr, nullptr, FALSE) != FALSE;
}

struct KindCase {
  const char* name;
  bool extendedCreate;  // CreateWaitableTimerExA instead of CreateWaitableTimerA
  bool manualReset;
};

constexpr KindCase kKinds[] = {
    {"Synchronization", false, false},
    {"ManualReset", false, true},
    {"SynchronizationEx", true, false},
    {"ManualResetEx", true, true},
};

UniqueHandle makeTimer(const KindCase& kind) {
  if (kind.extendedCreate) {
    const DWORD flags = kind.manualReset ? CREATE_WAITABLE_TIMER_MANUAL_RESET : 0;
    return UniqueHandle(CreateWaitableTimerExA(nullptr, nullptr, flags, TIMER_ALL_ACCESS));
  }
  return UniqueHandle(CreateWaitableTimerA(nullptr, kind.manualReset ? TRUE : FALSE, nullptr));
}

class TimerKind : public testing::TestWithParam<KindCase> {};

TEST_P(TimerKind, RelativeDueTimeFiresOnceAndStaysSignalledOnlyWhenManual) {
  auto timer = makeTimer(GetParam());
  ASSERT_TRUE(timer);
  EXPECT_EQ(WaitForSingleObject(timer.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));  // inactive
  Stopwatch clock;
  ASSERT_TRUE(arm(timer.get(), relativeDue(60)));
  EXPECT_EQ(WaitForSingleObject(timer.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
  ASSERT_EQ(WaitForSingleObject(timer.get(), 10000), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_GE(clock.elapsedMs(), 45.0);  // tolerant of a coarse system clock
  const DWORD expectedNext = GetParam().manualReset ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
  EXPECT_EQ(WaitForSingleObject(timer.get(), 100), expectedNext);  // no period: it fires once
}

TEST_P(TimerKind, SettingAgainMakesItUnsignalledUntilTheNewDueTime) {
  auto timer = makeTimer(GetParam());
  ASSERT_TRUE(arm(timer.get(), relativeDue(1)));
  ASSERT_EQ(WaitForSingleObject(timer.get(), 10000), static_cast<DWORD>(WAIT_OBJECT_0));
  ASSERT_TRUE(arm(timer.get(), relativeDue(60)));
  EXPECT_EQ(WaitForSingleObject(timer.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_EQ(WaitForSingleObject(timer.get(), 10000), static_cast<DWORD>(WAIT_OBJECT_0));
}

INSTANTIATE_TEST_SUITE_P(Kinds, TimerKind, testing::ValuesIn(kKinds),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Timer, AbsoluteDueTimeFollowsTheSystemTime) {
  UniqueHandle timer(CreateWaitableTimerA(nullptr, FALSE, nullptr));
  Stopwatch clock;
  ASSERT_TRUE(arm(timer.get(), absoluteDue(80)));
  EXPECT_EQ(WaitForSingleObject(timer.get(), 20), static_cast<DWORD>(WAIT_TIMEOUT));
  ASSERT_EQ(WaitForSingleObject(timer.get(), 10000), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_GE(clock.elapsedMs(), 60.0);
}

TEST(Timer, AbsoluteDueTimeInThePastFiresAtOnce) {
  UniqueHandle timer(CreateWaitableTimerA(nullptr, TRUE, nullptr));
  ASSERT_TRUE(arm(timer.get(), absoluteDue(-1000)));
  EXPECT_EQ(WaitForSingleObject(timer.get(), 1000), static_cast<DWORD>(WAIT_OBJECT_0));
}

TEST(Timer, PeriodicSynchronizationTimerSignalsEveryPeriod) {
  UniqueHandle timer(CreateWaitableTimerA(nullptr, FALSE, nullptr));
  Stopwatch clock;
  ASSERT_TRUE(arm(timer.get(), relativeDue(20), 30));
  for (int expiry = 0; expiry < 4; ++expiry) {
    ASSERT_EQ(WaitForSingleObject(timer.get(), 10000), static_cast<DWORD>(WAIT_OBJECT_0))
        << "expiry " << expiry;
  }
  EXPECT_GE(clock.elapsedMs(), 20.0 + 3 * 30.0 - 20.0);  // the first expiry, then three periods
  ASSERT_TRUE(CancelWaitableTimer(timer.get()));
  EXPECT_EQ(WaitForSingleObject(timer.get(), 150), static_cast<DWORD>(WAIT_TIMEOUT));
}

TEST(Timer, CancelStopsAPendingTimer) {
  UniqueHandle timer(CreateWaitableTimerA(nullptr, TRUE, nullptr));
  ASSERT_TRUE(arm(timer.get(), relativeDue(50)));
  ASSERT_TRUE(CancelWaitableTimer(timer.get()));
  EXPECT_EQ(WaitForSingleObject(timer.get(), 200), static_cast<DWORD>(WAIT_TIMEOUT));
}

TEST(Timer, CancelLeavesASignalledTimerSignalled) {
  UniqueHandle timer(CreateWaitableTimerA(nullptr, TRUE, nullptr));
  ASSERT_TRUE(arm(timer.get(), relativeDue(1)));
  ASSERT_EQ(WaitForSingleObject(timer.get(), 10000), static_cast<DWORD>(WAIT_OBJECT_0));
  ASSERT_TRUE(CancelWaitableTimer(timer.get()));
  EXPECT_EQ(WaitForSingleObject(timer.get(), 0), static_cast<DWORD>(WAIT_OBJECT_0));
}

// The timer fires at its due time whether or not anyone waits on it; a later cancel keeps the signal.
TEST(Timer, CancelAfterAnUnwatchedDueTimeLeavesItSignalled) {
  UniqueHandle timer(CreateWaitableTimerA(nullptr, FALSE, nullptr));
  ASSERT_TRUE(arm(timer.get(), relativeDue(1)));
  Sleep(50);
  ASSERT_TRUE(CancelWaitableTimer(timer.get()));
  EXPECT_EQ(WaitForSingleObject(timer.get(), 0), static_cast<DWORD>(WAIT_OBJECT_0));
}

// A waiter already blocked on the timer and an event wakes at the timer's due time.
TEST(Timer, WakesAWaitOnSeveralObjects) {
  UniqueHandle timer(CreateWaitableTimerA(nullptr, FALSE, nullptr));
  auto event = makeEvent(false, false);
  const HANDLE objects[] = {event.get(), timer.get()};
  ASSERT_TRUE(arm(timer.get(), relativeDue(50)));
  EXPECT_EQ(WaitForMultipleObjects(2, objects, FALSE, 10000), static_cast<DWORD>(WAIT_OBJECT_0 + 1));
  // Re-armed while a wait (without a time-out) already sleeps.
  ASSERT_TRUE(arm(timer.get(), relativeDue(100000)));
  kerneltest::LambdaThread rearm([&] {
    Sleep(30);
    return arm(timer.get(), relativeDue(20)) ? 0u : 1u;
  });
  EXPECT_EQ(WaitForMultipleObjects(2, objects, FALSE, INFINITE), static_cast<DWORD>(WAIT_OBJECT_0 + 1));
}

// Re-armed to a later due time again and again while a wait on it and an event sleeps, as a
// streaming thread re-arms its watchdog's timer: the wait ends no sooner than the due time of the
// last re-arm made before it ended, never at an earlier due time it saw.
TEST(Timer, ReArmingLaterKeepsAWaitGoingPastTheEarlierDueTime) {
  constexpr LONGLONG kDueMs = 1000;  // far longer than any pause between two re-arms
  UniqueHandle timer(CreateWaitableTimerA(nullptr, FALSE, nullptr));
  auto event = makeEvent(false, false);
  const HANDLE objects[] = {event.get(), timer.get()};
  Stopwatch clock;
  ASSERT_TRUE(arm(timer.get(), relativeDue(kDueMs)));
  std::atomic<double> endedMs{0.0};
  kerneltest::LambdaThread waiter([&] {
    const DWORD result = WaitForMultipleObjects(2, objects, FALSE, INFINITE);
    endedMs = clock.elapsedMs();
    return result;
  });
  struct ReArm {
    double startMs;
    double endMs;
  };
  std::vector<ReArm> reArms;
  for (int i = 0; i < 20; ++i) {
    Sleep(20);
    const double startMs = clock.elapsedMs();
    ASSERT_TRUE(arm(timer.get(), relativeDue(kDueMs)));
    reArms.push_back({startMs, clock.elapsedMs()});
  }
  ASSERT_EQ(WaitForSingleObject(waiter.handle(), 10000 + kDueMs), static_cast<DWORD>(WAIT_OBJECT_0));
  DWORD result = 0;
  ASSERT_TRUE(GetExitCodeThread(waiter.handle(), &result));
  EXPECT_EQ(result, static_cast<DWORD>(WAIT_OBJECT_0 + 1));
  double lastStartMs = 0.0;
  for (const ReArm& reArm : reArms) {
    if (reArm.endMs < endedMs) lastStartMs = reArm.startMs;
  }
  EXPECT_GT(lastStartMs, 0.0);                      // the re-arms came while the wait slept
  EXPECT_GE(endedMs, lastStartMs + kDueMs - 15.0);  // tolerant of a coarse system clock
}

TEST(Timer, BadArgumentsAreRefused) {
  UniqueHandle timer(CreateWaitableTimerA(nullptr, FALSE, nullptr));
  const auto due = relativeDue(10);
  auto event = makeEvent(true, false);
  SetLastError(ERROR_SUCCESS);
  EXPECT_FALSE(arm(event.get(), due));  // not a timer
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(CancelWaitableTimer(event.get()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(SetEvent(timer.get()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  if (conformance::runningOnWine()) {
    GTEST_SKIP() << "wine accepts a negative period, which Windows documents as a failure";
  }
  EXPECT_FALSE(arm(timer.get(), due, -1));
}

}  // namespace
