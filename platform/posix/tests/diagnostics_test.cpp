// The layer's leak counters and recorded thread settings follow what programs create and release.
#include <gtest/gtest.h>

#include "platform/win32.h"
#include "zwsim/diagnostics.h"

namespace {

DWORD WINAPI returnParameter(LPVOID parameter) {
  return static_cast<DWORD>(reinterpret_cast<UINT_PTR>(parameter));
}

DWORD WINAPI waitForEvent(LPVOID event) {
  return WaitForSingleObject(static_cast<HANDLE>(event), INFINITE);
}

// Everything the counters report, to compare before and after.
struct Counts {
  std::size_t handles = zw::diag::openHandleCount();
  std::size_t threads = zw::diag::liveThreadCount();
  std::size_t heaps = zw::diag::liveHeapCount();
  std::size_t heapBlocks = zw::diag::liveHeapBlockCount();
  std::size_t processBlocks = zw::diag::processHeapBlockCount();
  long timerPeriods = zw::diag::timerPeriodBalance();
  bool operator==(const Counts&) const = default;
};

TEST(Diagnostics, HandlesAreCountedUntilClosed) {
  const auto before = zw::diag::openHandleCount();
  HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  HANDLE timer = CreateWaitableTimerA(nullptr, FALSE, nullptr);
  EXPECT_EQ(zw::diag::openHandleCount(), before + 2);
  EXPECT_TRUE(CloseHandle(event));
  EXPECT_FALSE(CloseHandle(event));
  EXPECT_EQ(zw::diag::openHandleCount(), before + 1);
  EXPECT_TRUE(CloseHandle(timer));
  EXPECT_EQ(zw::diag::openHandleCount(), before);
}

TEST(Diagnostics, ThreadIsLiveFromCreationUntilItEnds) {
  const auto before = zw::diag::liveThreadCount();
  HANDLE release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE thread = CreateThread(nullptr, 0, waitForEvent, release, CREATE_SUSPENDED, nullptr);
  ASSERT_NE(thread, nullptr);
  EXPECT_EQ(zw::diag::liveThreadCount(), before + 1);  // suspended threads count too
  ResumeThread(thread);
  EXPECT_EQ(zw::diag::liveThreadCount(), before + 1);
  SetEvent(release);
  ASSERT_EQ(WaitForSingleObject(thread, 10000), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_EQ(zw::diag::liveThreadCount(), before);  // already when its handle is signalled
  CloseHandle(thread);
  CloseHandle(release);
}

TEST(Diagnostics, HeapBlocksAreCountedAndDestroyReleasesThem) {
  const Counts before;
  HANDLE heap = HeapCreate(0, 0, 0);
  void* first = HeapAlloc(heap, 0, 16);
  void* second = HeapAlloc(heap, HEAP_ZERO_MEMORY, 32);
  ASSERT_NE(HeapAlloc(heap, 0, 64), nullptr);
  EXPECT_EQ(zw::diag::liveHeapCount(), before.heaps + 1);
  EXPECT_EQ(zw::diag::liveHeapBlockCount(), before.heapBlocks + 3);
  ASSERT_NE(HeapReAlloc(heap, 0, second, 4096), nullptr);  // moved, still one block
  EXPECT_EQ(zw::diag::liveHeapBlockCount(), before.heapBlocks + 3);
  EXPECT_TRUE(HeapFree(heap, 0, first));
  EXPECT_FALSE(HeapFree(heap, 0, first));  // no longer a block of the heap
  EXPECT_EQ(zw::diag::liveHeapBlockCount(), before.heapBlocks + 2);
  EXPECT_EQ(zw::diag::processHeapBlockCount(), before.processBlocks);
  EXPECT_TRUE(HeapDestroy(heap));
  EXPECT_FALSE(HeapDestroy(heap));
  EXPECT_EQ(Counts(), before);
}

TEST(Diagnostics, ProcessHeapAndLocalBlocksAreCountedApart) {
  const Counts before;
  HLOCAL local = LocalAlloc(LPTR, 100);
  void* block = HeapAlloc(GetProcessHeap(), 0, 100);
  EXPECT_EQ(zw::diag::processHeapBlockCount(), before.processBlocks + 2);
  EXPECT_EQ(zw::diag::liveHeapBlockCount(), before.heapBlocks);
  EXPECT_EQ(LocalFree(local), nullptr);
  EXPECT_EQ(LocalFree(local), local);  // freed already: handed back as a failure
  EXPECT_TRUE(HeapFree(GetProcessHeap(), 0, block));
  EXPECT_EQ(Counts(), before);
}

TEST(Diagnostics, ThreadSettingsAreRecorded) {
  HANDLE thread = CreateThread(nullptr, 0, returnParameter, nullptr, CREATE_SUSPENDED, nullptr);
  DWORD_PTR processMask = 0, systemMask = 0;
  ASSERT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &processMask, &systemMask));
  auto settings = zw::diag::threadSettings(thread);
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->priority, THREAD_PRIORITY_NORMAL);
  EXPECT_FALSE(settings->priorityBoostOff);
  EXPECT_EQ(settings->affinityMask, processMask);

  const DWORD_PTR lowest = processMask & (~processMask + 1);
  ASSERT_NE(SetThreadAffinityMask(thread, lowest), 0u);
  ASSERT_TRUE(SetThreadPriority(thread, THREAD_PRIORITY_TIME_CRITICAL));
  ASSERT_TRUE(SetThreadPriorityBoost(thread, TRUE));
  settings = zw::diag::threadSettings(thread);
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->priority, THREAD_PRIORITY_TIME_CRITICAL);
  EXPECT_TRUE(settings->priorityBoostOff);
  EXPECT_EQ(settings->affinityMask, lowest);

  ResumeThread(thread);
  ASSERT_EQ(WaitForSingleObject(thread, 10000), static_cast<DWORD>(WAIT_OBJECT_0));
  CloseHandle(thread);
  EXPECT_FALSE(zw::diag::threadSettings(thread));
  EXPECT_TRUE(zw::diag::threadSettings(GetCurrentThread()));
}

TEST(Diagnostics, TimerPeriodBalanceCountsBeginsAgainstEnds) {
  const long before = zw::diag::timerPeriodBalance();
  timeBeginPeriod(1);
  timeBeginPeriod(5);
  EXPECT_EQ(zw::diag::timerPeriodBalance(), before + 2);
  timeEndPeriod(1);
  timeEndPeriod(5);
  EXPECT_EQ(zw::diag::timerPeriodBalance(), before);
  timeEndPeriod(1);  // unmatched: shows as a deficit
  EXPECT_EQ(zw::diag::timerPeriodBalance(), before - 1);
  timeBeginPeriod(0);  // out of range: not counted
  EXPECT_EQ(zw::diag::timerPeriodBalance(), before - 1);
  timeBeginPeriod(1);
}

// The shape of a driver's create/stream/release cycle, repeated: nothing may accumulate.
TEST(Diagnostics, RepeatedCyclesLeaveNothingBehind) {
  const Counts before;
  for (int cycle = 0; cycle < 200; ++cycle) {
    HANDLE heap = HeapCreate(0, 0, 0);
    HANDLE events[4];
    for (HANDLE& event : events) event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    HANDLE timer = CreateWaitableTimerA(nullptr, TRUE, nullptr);
    ASSERT_NE(HeapAlloc(heap, HEAP_ZERO_MEMORY, 512), nullptr);
    HLOCAL buffer = LocalAlloc(LPTR, 1024);
    timeBeginPeriod(1);
    HANDLE thread = CreateThread(nullptr, 0, waitForEvent, events[0], CREATE_SUSPENDED, nullptr);
    ResumeThread(thread);
    SetEvent(events[0]);
    ASSERT_EQ(WaitForSingleObject(thread, 10000), static_cast<DWORD>(WAIT_OBJECT_0));
    CloseHandle(thread);
    timeEndPeriod(1);
    LocalFree(buffer);
    CloseHandle(timer);
    for (HANDLE event : events) CloseHandle(event);
    HeapDestroy(heap);
  }
  EXPECT_EQ(Counts(), before);
}

}  // namespace
