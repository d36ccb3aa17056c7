// Threads: suspended creation and resumption, suspend counts, exit codes, ids, priorities,
// priority boost and affinity.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "kernel_test_support.h"
#include "platform/win32.h"

using kerneltest::LambdaThread;
using kerneltest::makeEvent;
using kerneltest::UniqueHandle;

namespace {

DWORD exitCodeOf(HANDLE thread) {
  DWORD code = 0xBAD;
  EXPECT_TRUE(GetExitCodeThread(thread, &code));
  return code;
}

TEST(Thread, CreatedSuspendedRunsOnlyAfterResume) {
  std::atomic<bool> ran{false};
  LambdaThread thread(
      [&]() -> DWORD {
        ran = true;
        return 42;
      },
      CREATE_SUSPENDED);
  ASSERT_NE(thread.handle(), nullptr);
  EXPECT_EQ(WaitForSingleObject(thread.handle(), 100), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_FALSE(ran);
  EXPECT_EQ(exitCodeOf(thread.handle()), static_cast<DWORD>(STILL_ACTIVE));
  EXPECT_EQ(ResumeThread(thread.handle()), 1u);
  ASSERT_EQ(WaitForSingleObject(thread.handle(), 10000), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_TRUE(ran);
  EXPECT_EQ(exitCodeOf(thread.handle()), 42u);
}

TEST(Thread, SuspendAndResumeReturnThePreviousCount) {
  std::atomic<bool> ran{false};
  LambdaThread thread(
      [&]() -> DWORD {
        ran = true;
        return 0;
      },
      CREATE_SUSPENDED);
  EXPECT_EQ(SuspendThread(thread.handle()), 1u);
  EXPECT_EQ(ResumeThread(thread.handle()), 2u);
  EXPECT_EQ(WaitForSingleObject(thread.handle(), 50),
            static_cast<DWORD>(WAIT_TIMEOUT));  // still suspended once
  EXPECT_FALSE(ran);
  EXPECT_EQ(ResumeThread(thread.handle()), 1u);
  ASSERT_EQ(WaitForSingleObject(thread.handle(), 10000), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_TRUE(ran);
  EXPECT_EQ(ResumeThread(thread.handle()), 0u);  // not suspended: nothing changes
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(SuspendThread(thread.handle()), static_cast<DWORD>(-1));  // it has ended
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

TEST(Thread, SuspendStopsARunningThread) {
  std::atomic<bool> stop{false};
  std::atomic<long> progress{0};
  LambdaThread thread([&]() -> DWORD {
    while (!stop) {
      ++progress;
      Sleep(1);
    }
    return 7;
  });
  while (progress < 3) Sleep(1);
  EXPECT_EQ(SuspendThread(thread.handle()), 0u);
  Sleep(50);  // suspension takes effect asynchronously
  const long frozen = progress;
  Sleep(150);
  EXPECT_EQ(progress.load(), frozen);
  stop = true;
  EXPECT_EQ(WaitForSingleObject(thread.handle(), 100), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_EQ(ResumeThread(thread.handle()), 1u);
  ASSERT_EQ(WaitForSingleObject(thread.handle(), 10000), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_EQ(exitCodeOf(thread.handle()), 7u);
}

TEST(Thread, StillActiveUntilItEndsThenSignalled) {
  auto release = makeEvent(true, false);
  LambdaThread thread(
      [&]() -> DWORD { return WaitForSingleObject(release.get(), 10000) == WAIT_OBJECT_0 ? 5 : 6; });
  EXPECT_EQ(exitCodeOf(thread.handle()), static_cast<DWORD>(STILL_ACTIVE));
  EXPECT_EQ(WaitForSingleObject(thread.handle(), 20), static_cast<DWORD>(WAIT_TIMEOUT));
  ASSERT_TRUE(SetEvent(release.get()));
  ASSERT_EQ(WaitForSingleObject(thread.handle(), 10000), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_EQ(WaitForSingleObject(thread.handle(), 0), static_cast<DWORD>(WAIT_OBJECT_0));  // stays signalled
  EXPECT_EQ(exitCodeOf(thread.handle()), 5u);
}

TEST(Thread, ExitThreadEndsItWithTheGivenCode) {
  std::atomic<bool> afterExit{false};
  LambdaThread thread([&]() -> DWORD {
    ExitThread(1234);
    afterExit = true;  // never reached
    return 0;
  });
  ASSERT_EQ(WaitForSingleObject(thread.handle(), 10000), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_EQ(exitCodeOf(thread.handle()), 1234u);
  EXPECT_FALSE(afterExit);
}

// The events a detached thread uses; the thread owns and frees this record before it signals.
struct ReleaseThenSignal {
  HANDLE release;
  HANDLE finished;
};

DWORD WINAPI releaseThenSignal(LPVOID parameter) {
  const ReleaseThenSignal events = *static_cast<ReleaseThenSignal*>(parameter);
  delete static_cast<ReleaseThenSignal*>(parameter);
  WaitForSingleObject(events.release, 10000);
  SetEvent(events.finished);
  return 0;
}

TEST(Thread, ClosingItsHandleLeavesItRunning) {
  auto release = makeEvent(true, false);
  auto finished = makeEvent(true, false);
  UniqueHandle thread(CreateThread(nullptr, 0, releaseThenSignal,
                                   new ReleaseThenSignal{release.get(), finished.get()}, 0, nullptr));
  ASSERT_TRUE(thread);
  thread = UniqueHandle();
  ASSERT_TRUE(SetEvent(release.get()));
  EXPECT_EQ(WaitForSingleObject(finished.get(), 10000), static_cast<DWORD>(WAIT_OBJECT_0));
}

TEST(Thread, IdsAgreeInsideAndOutside) {
  std::atomic<DWORD> inside{0};
  LambdaThread thread([&]() -> DWORD {
    inside = GetCurrentThreadId();
    return 0;
  });
  ASSERT_EQ(WaitForSingleObject(thread.handle(), 10000), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_NE(thread.id(), 0u);
  EXPECT_EQ(inside.load(), thread.id());
  EXPECT_EQ(GetThreadId(thread.handle()), thread.id());
  EXPECT_NE(thread.id(), GetCurrentThreadId());
}

// A thread's own pseudo handle, duplicated, is a real handle others can wait on.
TEST(Thread, DuplicatedPseudoHandleNamesTheThread) {
  HANDLE own = nullptr;
  auto published = makeEvent(true, false);
  auto release = makeEvent(true, false);
  LambdaThread thread([&]() -> DWORD {
    DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &own, 0, FALSE,
                    DUPLICATE_SAME_ACCESS);
    SetEvent(published.get());
    WaitForSingleObject(release.get(), 10000);
    return 9;
  });
  ASSERT_EQ(WaitForSingleObject(published.get(), 10000), static_cast<DWORD>(WAIT_OBJECT_0));
  UniqueHandle duplicate(own);
  ASSERT_TRUE(duplicate);
  EXPECT_EQ(GetThreadId(duplicate.get()), thread.id());
  EXPECT_EQ(WaitForSingleObject(duplicate.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
  ASSERT_TRUE(SetEvent(release.get()));
  EXPECT_EQ(WaitForSingleObject(duplicate.get(), 10000), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_EQ(exitCodeOf(duplicate.get()), 9u);
}

class ThreadPriority : public testing::TestWithParam<int> {};

TEST_P(ThreadPriority, IsAcceptedAndReadBack) {
  LambdaThread thread([] { return DWORD{0}; }, CREATE_SUSPENDED);
  EXPECT_EQ(GetThreadPriority(thread.handle()), THREAD_PRIORITY_NORMAL);
  ASSERT_TRUE(SetThreadPriority(thread.handle(), GetParam()));
  EXPECT_EQ(GetThreadPriority(thread.handle()), GetParam());
}

INSTANTIATE_TEST_SUITE_P(Levels, ThreadPriority,
                         testing::Values(THREAD_PRIORITY_IDLE, THREAD_PRIORITY_LOWEST,
                                         THREAD_PRIORITY_BELOW_NORMAL, THREAD_PRIORITY_NORMAL,
                                         THREAD_PRIORITY_ABOVE_NORMAL, THREAD_PRIORITY_HIGHEST,
                                         THREAD_PRIORITY_TIME_CRITICAL));

TEST(ThreadPriorityErrors, OutOfRangeAndBadHandlesAreRefused) {
  for (int priority : {3, 14, 100, -3}) {
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(SetThreadPriority(GetCurrentThread(), priority)) << priority;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << priority;
  }
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(GetThreadPriority(nullptr), THREAD_PRIORITY_ERROR_RETURN);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  auto event = makeEvent(true, false);
  EXPECT_FALSE(SetThreadPriority(event.get(), THREAD_PRIORITY_HIGHEST));
  EXPECT_EQ(ResumeThread(event.get()), static_cast<DWORD>(-1));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(Thread, PriorityBoostIsReadBack) {
  LambdaThread thread([] { return DWORD{0}; }, CREATE_SUSPENDED);
  BOOL disabled = TRUE;
  ASSERT_TRUE(GetThreadPriorityBoost(thread.handle(), &disabled));
  EXPECT_FALSE(disabled);
  if (conformance::runningOnWine())
    GTEST_SKIP() << "wine does not keep the boost flag; Windows reports it back";
  for (BOOL disable : {TRUE, FALSE}) {
    ASSERT_TRUE(SetThreadPriorityBoost(thread.handle(), disable));
    ASSERT_TRUE(GetThreadPriorityBoost(thread.handle(), &disabled));
    EXPECT_EQ(disabled != FALSE, disable != FALSE);
  }
}

TEST(Affinity, ThreadMaskReturnsThePreviousOneAndStaysInTheProcessMask) {
  DWORD_PTR processMask = 0, systemMask = 0;
  ASSERT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &processMask, &systemMask));
  ASSERT_NE(processMask, 0u);
  EXPECT_EQ(processMask & ~systemMask, 0u);
  const DWORD_PTR lowest = processMask & (~processMask + 1);
  LambdaThread thread([] { return DWORD{0}; }, CREATE_SUSPENDED);
  EXPECT_EQ(SetThreadAffinityMask(thread.handle(), lowest), processMask);  // a new thread has the process's
  EXPECT_EQ(SetThreadAffinityMask(thread.handle(), processMask), lowest);
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(SetThreadAffinityMask(thread.handle(), 0), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  if (~systemMask != 0) {
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(SetThreadAffinityMask(thread.handle(), ~systemMask), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  }
}

TEST(Affinity, ProcessMaskIsSetWithinTheSystemMask) {
  DWORD_PTR processMask = 0, systemMask = 0;
  ASSERT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &processMask, &systemMask));
  const DWORD_PTR lowest = processMask & (~processMask + 1);
  ASSERT_TRUE(SetProcessAffinityMask(GetCurrentProcess(), lowest));
  DWORD_PTR readBack = 0, systemAgain = 0;
  ASSERT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &readBack, &systemAgain));
  EXPECT_EQ(readBack, lowest);
  EXPECT_EQ(systemAgain, systemMask);
  ASSERT_TRUE(SetProcessAffinityMask(GetCurrentProcess(), processMask));
  SetLastError(ERROR_SUCCESS);
  EXPECT_FALSE(SetProcessAffinityMask(GetCurrentProcess(), 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

}  // namespace
