// Who a signal releases: an auto-reset object releases one of its waiters, whatever the shape of
// their waits; a signal or a due time of one object does not end a wait on another.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "kernel_test_support.h"
#include "platform/win32.h"

using kerneltest::LambdaThread;
using kerneltest::makeEvent;
using kerneltest::Stopwatch;
using kerneltest::UniqueHandle;

namespace {

constexpr DWORD kStillWaiting = 100;  // ms a released thread gets to end before it counts as waiting

bool stillWaiting(const LambdaThread& thread) {
  return WaitForSingleObject(thread.handle(), kStillWaiting) == static_cast<DWORD>(WAIT_TIMEOUT);
}

DWORD exitCodeOf(const LambdaThread& thread) {
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(thread.handle(), &code));
  return code;
}

// How the second thread waits for the shared auto-reset event.
enum class Shape { Single, AnyAtIndexOne, AllWithASetEvent };

struct ShapeCase {
  const char* name;
  Shape shape;
  DWORD released;  // the second thread's wait result once the event reaches it
};

constexpr ShapeCase kShapes[] = {
    {"Single", Shape::Single, WAIT_OBJECT_0},
    {"AnyAtIndexOne", Shape::AnyAtIndexOne, WAIT_OBJECT_0 + 1},
    {"AllWithASetEvent", Shape::AllWithASetEvent, WAIT_OBJECT_0},
};

class AutoResetWaiters : public testing::TestWithParam<ShapeCase> {};

// Each SetEvent releases exactly one of two waiting threads; the other goes on waiting until the next.
TEST_P(AutoResetWaiters, EachSetReleasesOneWaiter) {
  auto event = makeEvent(false, false);
  auto never = makeEvent(false, false);
  auto set = makeEvent(true, true);
  LambdaThread first([&] { return WaitForSingleObject(event.get(), 10000); });
  LambdaThread second([&] {
    switch (GetParam().shape) {
      case Shape::Single:
        return WaitForSingleObject(event.get(), 10000);
      case Shape::AnyAtIndexOne: {
        const HANDLE objects[] = {never.get(), event.get()};
        return WaitForMultipleObjects(2, objects, FALSE, 10000);
      }
      case Shape::AllWithASetEvent: {
        const HANDLE objects[] = {set.get(), event.get()};
        return WaitForMultipleObjects(2, objects, TRUE, 10000);
      }
    }
    return static_cast<DWORD>(WAIT_FAILED);
  });
  Sleep(50);  // both are waiting by now (a late one finds the event consumed: same outcome)
  ASSERT_TRUE(SetEvent(event.get()));
  const HANDLE threads[] = {first.handle(), second.handle()};
  const DWORD ended = WaitForMultipleObjects(2, threads, FALSE, 5000);
  ASSERT_LT(ended, static_cast<DWORD>(WAIT_OBJECT_0 + 2));
  const LambdaThread& other = ended == WAIT_OBJECT_0 ? second : first;
  EXPECT_TRUE(stillWaiting(other));
  EXPECT_EQ(WaitForSingleObject(event.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));  // the set was taken
  ASSERT_TRUE(SetEvent(event.get()));
  ASSERT_EQ(WaitForMultipleObjects(2, threads, TRUE, 5000), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_EQ(exitCodeOf(first), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_EQ(exitCodeOf(second), GetParam().released);
  EXPECT_EQ(WaitForSingleObject(event.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));  // nothing left over
}

INSTANTIATE_TEST_SUITE_P(Shapes, AutoResetWaiters, testing::ValuesIn(kShapes),
                         [](const auto& info) { return std::string(info.param.name); });

// Signals of A, taken by A's own waiter, neither end nor satisfy a wait on B before its time-out.
TEST(Wake, SignalsOfOneObjectDoNotEndAWaitOnAnother) {
  auto a = makeEvent(false, false);
  auto b = makeEvent(false, false);
  std::atomic<int> taken{0};
  LambdaThread waiterOfA([&] {
    while (WaitForSingleObject(a.get(), 2000) == WAIT_OBJECT_0)
      if (++taken == 20) return 0u;
    return 1u;
  });
  Stopwatch sinceStart;
  LambdaThread waiterOfB([&] { return WaitForSingleObject(b.get(), 300); });
  for (int i = 0; i < 20; ++i) {
    Sleep(5);
    ASSERT_TRUE(SetEvent(a.get()));
    while (taken.load() <= i &&
           WaitForSingleObject(waiterOfA.handle(), 1) == static_cast<DWORD>(WAIT_TIMEOUT)) {
    }
  }
  ASSERT_EQ(WaitForSingleObject(waiterOfB.handle(), 5000), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_EQ(exitCodeOf(waiterOfB), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_GE(sinceStart.elapsedMs(), 290.0);  // the time-out, not an earlier wake, ended it
  ASSERT_EQ(WaitForSingleObject(waiterOfA.handle(), 5000), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_EQ(exitCodeOf(waiterOfA), 0u);
  EXPECT_EQ(taken.load(), 20);
}

LARGE_INTEGER dueIn(LONGLONG ms) {
  LARGE_INTEGER due;
  due.QuadPart = -ms * 10000;
  return due;
}

// A synchronization timer's due time releases one of its two waiters; a wait on a later timer sees
// neither that due time nor its own before its time-out.
TEST(Wake, TimerDueTimeReleasesOneOfItsWaitersAndNoOtherWait) {
  UniqueHandle soon(CreateWaitableTimerA(nullptr, FALSE, nullptr));
  UniqueHandle later(CreateWaitableTimerA(nullptr, FALSE, nullptr));
  ASSERT_TRUE(soon && later);
  const LARGE_INTEGER soonDue = dueIn(50);
  const LARGE_INTEGER laterDue = dueIn(60000);
  ASSERT_TRUE(SetWaitableTimer(soon.get(), &soonDue, 0, nullptr, nullptr, FALSE));
  ASSERT_TRUE(SetWaitableTimer(later.get(), &laterDue, 0, nullptr, nullptr, FALSE));
  LambdaThread first([&] { return WaitForSingleObject(soon.get(), 1000); });
  LambdaThread second([&] { return WaitForSingleObject(soon.get(), 1000); });
  LambdaThread onLater([&] { return WaitForSingleObject(later.get(), 400); });
  const HANDLE threads[] = {first.handle(), second.handle(), onLater.handle()};
  ASSERT_EQ(WaitForMultipleObjects(3, threads, TRUE, 5000), static_cast<DWORD>(WAIT_OBJECT_0));
  const DWORD results[] = {exitCodeOf(first), exitCodeOf(second)};
  EXPECT_EQ((results[0] == WAIT_OBJECT_0) + (results[1] == WAIT_OBJECT_0), 1);
  EXPECT_EQ((results[0] == WAIT_TIMEOUT) + (results[1] == WAIT_TIMEOUT), 1);
  EXPECT_EQ(exitCodeOf(onLater), static_cast<DWORD>(WAIT_TIMEOUT));
}

// A timer set earlier while a wait already sleeps on it wakes that wait at the new due time.
TEST(Wake, TimerSetEarlierWakesAWaitAlreadySleeping) {
  UniqueHandle timer(CreateWaitableTimerA(nullptr, TRUE, nullptr));
  ASSERT_TRUE(timer);
  const LARGE_INTEGER farDue = dueIn(60000);
  ASSERT_TRUE(SetWaitableTimer(timer.get(), &farDue, 0, nullptr, nullptr, FALSE));
  LambdaThread waiter([&] { return WaitForSingleObject(timer.get(), 10000); });
  Sleep(50);
  const LARGE_INTEGER soonDue = dueIn(30);
  ASSERT_TRUE(SetWaitableTimer(timer.get(), &soonDue, 0, nullptr, nullptr, FALSE));
  ASSERT_EQ(WaitForSingleObject(waiter.handle(), 5000), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_EQ(exitCodeOf(waiter), static_cast<DWORD>(WAIT_OBJECT_0));
}

}  // namespace

namespace {

// A thread that waits on the same handles again finds one of them closed meanwhile, whether its
// first wait was satisfied at once or blocked, and while another handle keeps the object open.
TEST(Wake, AHandleClosedSinceTheLastWaitOnItIsRefused) {
  for (const bool firstWaitBlocks : {false, true}) {
    SCOPED_TRACE(firstWaitBlocks ? "the first wait blocked" : "the first wait was satisfied at once");
    auto kept = makeEvent(true, !firstWaitBlocks);
    HANDLE closed = CreateEventA(nullptr, TRUE, !firstWaitBlocks, "wake-test-closed-handle");
    ASSERT_NE(closed, nullptr);
    const UniqueHandle otherHandle(OpenEventA(SYNCHRONIZE, FALSE, "wake-test-closed-handle"));
    ASSERT_NE(otherHandle.get(), nullptr);
    const HANDLE objects[] = {kept.get(), closed};
    ASSERT_EQ(WaitForMultipleObjects(2, objects, TRUE, firstWaitBlocks ? 1 : 0),
              static_cast<DWORD>(firstWaitBlocks ? WAIT_TIMEOUT : WAIT_OBJECT_0));
    ASSERT_TRUE(CloseHandle(closed));
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(WaitForMultipleObjects(2, objects, TRUE, 0), static_cast<DWORD>(WAIT_FAILED));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  }
}

}  // namespace
