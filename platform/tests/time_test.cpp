// Clocks and the multimedia timer period.
#include <gtest/gtest.h>

#include "kernel_test_support.h"
#include "platform/win32.h"

namespace {

ULONGLONG fileTimeNow() {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  return (static_cast<ULONGLONG>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
}

TEST(Clock, AllClocksAdvanceWithASleep) {
  LARGE_INTEGER frequency, before, after;
  ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
  ASSERT_GT(frequency.QuadPart, 0);
  ASSERT_TRUE(QueryPerformanceCounter(&before));
  const ULONGLONG ticksBefore = GetTickCount64();
  const DWORD tickBefore = GetTickCount();
  const DWORD timeBefore = timeGetTime();
  const ULONGLONG fileBefore = fileTimeNow();
  Sleep(100);
  ASSERT_TRUE(QueryPerformanceCounter(&after));
  // Lower bounds only, tolerant of the 10-16 ms granularity of tick counts.
  EXPECT_GE((after.QuadPart - before.QuadPart) * 1000 / frequency.QuadPart, 90);
  EXPECT_GE(GetTickCount64() - ticksBefore, 75u);
  EXPECT_GE(GetTickCount() - tickBefore, 75u);
  EXPECT_GE(timeGetTime() - timeBefore, 75u);
  EXPECT_GE(fileTimeNow() - fileBefore, 75u * 10'000u);
}

TEST(Clock, SystemTimeIsOnTheFileTimeScale) {
  // 1 January 2020 and 1 January 2200, in 100 ns units since 1601.
  EXPECT_GT(fileTimeNow(), 132223104000000000ULL);
  EXPECT_LT(fileTimeNow(), 189030240000000000ULL);
}

TEST(TimerPeriod, BeginAndEndInRangeSucceed) {
  EXPECT_EQ(timeBeginPeriod(1), static_cast<MMRESULT>(TIMERR_NOERROR));
  EXPECT_EQ(timeEndPeriod(1), static_cast<MMRESULT>(TIMERR_NOERROR));
  EXPECT_EQ(timeBeginPeriod(0), static_cast<MMRESULT>(TIMERR_NOCANDO));
  EXPECT_EQ(timeEndPeriod(0), static_cast<MMRESULT>(TIMERR_NOCANDO));
}

}  // namespace
