// WaitForSingleObject and WaitForMultipleObjects: the lowest-index rule, what a wait consumes,
// waiting for all, time-outs and refused arguments.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "kernel_test_support.h"
#include "platform/win32.h"

using kerneltest::LambdaThread;
using kerneltest::makeEvent;
using kerneltest::Stopwatch;
using kerneltest::UniqueHandle;

namespace {

// Four auto-reset events, none set.
class FourEvents : public testing::Test {
 protected:
  FourEvents() {
    for (std::size_t i = 0; i < owned.size(); ++i) {
      owned[i] = makeEvent(false, false);
      handles[i] = owned[i].get();
    }
  }
  DWORD waitAny(DWORD ms = 0) { return WaitForMultipleObjects(4, handles.data(), FALSE, ms); }
  DWORD waitAll(DWORD ms = 0) { return WaitForMultipleObjects(4, handles.data(), TRUE, ms); }

  std::array<UniqueHandle, 4> owned;
  std::array<HANDLE, 4> handles{};
};

TEST_F(FourEvents, WaitAnyReturnsTheLowestSignalledIndexAndConsumesOnlyIt) {
  ASSERT_TRUE(SetEvent(handles[3]));
  ASSERT_TRUE(SetEvent(handles[1]));
  EXPECT_EQ(waitAny(), static_cast<DWORD>(WAIT_OBJECT_0 + 1));
  EXPECT_EQ(waitAny(), static_cast<DWORD>(WAIT_OBJECT_0 + 3));  // 3 was not consumed by the first wait
  EXPECT_EQ(waitAny(), static_cast<DWORD>(WAIT_TIMEOUT));
}

// A thread that waits on the same handles again (a streaming loop) sees the signals given while it
// was not waiting, lowest index first, and none of those reset meanwhile.
TEST_F(FourEvents, WaitingAgainOnTheSameHandlesSeesTheSignalsGivenInBetween) {
  EXPECT_EQ(waitAny(1), static_cast<DWORD>(WAIT_TIMEOUT));  // the thread has blocked on the set
  ASSERT_TRUE(SetEvent(handles[3]));
  ASSERT_TRUE(SetEvent(handles[1]));
  ASSERT_TRUE(SetEvent(handles[2]));
  ASSERT_TRUE(ResetEvent(handles[2]));
  EXPECT_EQ(waitAny(), static_cast<DWORD>(WAIT_OBJECT_0 + 1));
  EXPECT_EQ(waitAny(), static_cast<DWORD>(WAIT_OBJECT_0 + 3));
  EXPECT_EQ(waitAny(1), static_cast<DWORD>(WAIT_TIMEOUT));
  ASSERT_TRUE(SetEvent(handles[2]));
  EXPECT_EQ(waitAny(), static_cast<DWORD>(WAIT_OBJECT_0 + 2));
  for (HANDLE event : handles) ASSERT_TRUE(SetEvent(event));
  EXPECT_EQ(waitAll(), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_EQ(waitAny(), static_cast<DWORD>(WAIT_TIMEOUT));
}

TEST_F(FourEvents, WaitAnyWithAManualResetEventKeepsReturningIt) {
  auto manual = makeEvent(true, true);
  handles[2] = manual.get();
  ASSERT_TRUE(SetEvent(handles[3]));
  EXPECT_EQ(waitAny(), static_cast<DWORD>(WAIT_OBJECT_0 + 2));
  EXPECT_EQ(waitAny(), static_cast<DWORD>(WAIT_OBJECT_0 + 2));
  ASSERT_TRUE(ResetEvent(handles[2]));
  EXPECT_EQ(waitAny(), static_cast<DWORD>(WAIT_OBJECT_0 + 3));
}

TEST_F(FourEvents, WaitAllConsumesNothingUntilEveryObjectIsSignalled) {
  for (int i : {0, 1, 2}) ASSERT_TRUE(SetEvent(handles[i]));
  EXPECT_EQ(waitAll(20), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_EQ(waitAny(), static_cast<DWORD>(WAIT_OBJECT_0));  // still set after the failed wait-all
  ASSERT_TRUE(SetEvent(handles[0]));
  ASSERT_TRUE(SetEvent(handles[3]));
  EXPECT_EQ(waitAll(), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_EQ(waitAny(), static_cast<DWORD>(WAIT_TIMEOUT));  // the satisfied wait-all consumed all four
}

TEST_F(FourEvents, WaitAllWakesWhenTheLastObjectIsSetElsewhere) {
  for (int i : {0, 1, 2}) ASSERT_TRUE(SetEvent(handles[i]));
  LambdaThread setter([&] {
    Sleep(30);
    return SetEvent(handles[3]) ? 0u : 1u;
  });
  EXPECT_EQ(waitAll(10000), static_cast<DWORD>(WAIT_OBJECT_0));
}

TEST_F(FourEvents, WaitAnyWakesWhenAnObjectIsSetElsewhere) {
  LambdaThread setter([&] {
    Sleep(30);
    return SetEvent(handles[2]) ? 0u : 1u;
  });
  EXPECT_EQ(waitAny(INFINITE), static_cast<DWORD>(WAIT_OBJECT_0 + 2));
}

TEST_F(FourEvents, WaitAllRefusesTheSameObjectTwice) {
  if (conformance::runningOnWine())
    GTEST_SKIP() << "wine accepts duplicates in a wait-all; Windows refuses them";
  handles[2] = handles[1];
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(waitAll(), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(Wait, TimesOutAfterItsInterval) {
  auto event = makeEvent(true, false);
  Stopwatch clock;
  EXPECT_EQ(WaitForSingleObject(event.get(), 60), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_GE(clock.elapsedMs(), 45.0);  // tolerant of a coarse system clock
}

TEST(Wait, AllowsMaximumWaitObjects) {
  std::vector<UniqueHandle> owned;
  std::vector<HANDLE> handles;
  for (int i = 0; i < MAXIMUM_WAIT_OBJECTS; ++i) {
    owned.push_back(makeEvent(false, false));
    handles.push_back(owned.back().get());
  }
  ASSERT_TRUE(SetEvent(handles.back()));
  EXPECT_EQ(WaitForMultipleObjects(MAXIMUM_WAIT_OBJECTS, handles.data(), FALSE, 0),
            static_cast<DWORD>(WAIT_OBJECT_0 + MAXIMUM_WAIT_OBJECTS - 1));
}

TEST(Wait, CountOutOfRangeIsRefused) {
  auto event = makeEvent(true, true);
  std::vector<HANDLE> handles(MAXIMUM_WAIT_OBJECTS + 1, event.get());
  for (DWORD count : {DWORD{0}, DWORD{MAXIMUM_WAIT_OBJECTS + 1}}) {
    for (BOOL waitAll : {FALSE, TRUE}) {
      SetLastError(ERROR_SUCCESS);
      EXPECT_EQ(WaitForMultipleObjects(count, handles.data(), waitAll, 0), WAIT_FAILED) << count;
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << count;
    }
  }
}

TEST(Wait, BadHandleAmongGoodOnesFailsTheWait) {
  auto event = makeEvent(true, true);
  auto closed = makeEvent(true, true);
  const HANDLE closedValue = closed.get();
  closed = UniqueHandle();
  for (HANDLE bad : {HANDLE{nullptr}, closedValue}) {
    const HANDLE handles[] = {event.get(), bad};
    for (BOOL waitAll : {FALSE, TRUE}) {
      SetLastError(ERROR_SUCCESS);
      EXPECT_EQ(WaitForMultipleObjects(2, handles, waitAll, 0), WAIT_FAILED);
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    }
  }
}

TEST(Wait, ThreadAndEventInOneWait) {
  auto release = makeEvent(false, false);
  auto never = makeEvent(false, false);
  LambdaThread worker([&] { return WaitForSingleObject(release.get(), 10000); });
  const HANDLE handles[] = {never.get(), worker.handle()};
  EXPECT_EQ(WaitForMultipleObjects(2, handles, FALSE, 20), static_cast<DWORD>(WAIT_TIMEOUT));
  ASSERT_TRUE(SetEvent(release.get()));
  EXPECT_EQ(WaitForMultipleObjects(2, handles, FALSE, 10000), static_cast<DWORD>(WAIT_OBJECT_0 + 1));
}

TEST(Sleep, SleepsAtLeastRoughlyItsInterval) {
  Stopwatch clock;
  Sleep(50);
  EXPECT_GE(clock.elapsedMs(), 35.0);
  Stopwatch clockEx;
  EXPECT_EQ(SleepEx(50, FALSE), 0u);
  EXPECT_GE(clockEx.elapsedMs(), 35.0);
}

}  // namespace
