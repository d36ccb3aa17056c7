// The layer's fault switches: the armed function succeeds the given number of times, then fails as
// Windows fails it out of memory, holding nothing, until the switch is cleared.
#include <gtest/gtest.h>

#include <vector>

#include "platform/win32.h"
#include "zwsim/diagnostics.h"
#include "zwsim/faults.h"

namespace {

using zw::faults::Call;
using zw::faults::ScopedFault;

DWORD WINAPI returnAtOnce(LPVOID) {
  return 0;
}

TEST(FaultSwitches, HeapAllocFailsAfterTheCallsAllowedUntilCleared) {
  const HANDLE heap = GetProcessHeap();
  const std::size_t blocks = zw::diag::processHeapBlockCount();
  std::vector<void*> allocated;
  {
    ScopedFault fault(Call::heapAlloc, 2);
    for (int n = 0; n < 4; ++n) allocated.push_back(HeapAlloc(heap, 0, 16));
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(LocalAlloc(LPTR, 16), nullptr) << "LocalAlloc allocates through HeapAlloc";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
    EXPECT_EQ(fault.refusals(), 3u);
  }
  EXPECT_NE(allocated[0], nullptr);
  EXPECT_NE(allocated[1], nullptr);
  EXPECT_EQ(allocated[2], nullptr);
  EXPECT_EQ(allocated[3], nullptr);
  EXPECT_EQ(zw::diag::processHeapBlockCount(), blocks + 2);
  void* after = HeapAlloc(heap, 0, 16);
  EXPECT_NE(after, nullptr) << "a cleared switch lets every call succeed";
  allocated.push_back(after);
  for (void* block : allocated) {
    if (block == nullptr) continue;
    EXPECT_TRUE(HeapFree(heap, 0, block));
  }
  EXPECT_EQ(zw::diag::processHeapBlockCount(), blocks);
}

TEST(FaultSwitches, CreateThreadFailsWithNotEnoughMemoryAndHoldsNothing) {
  const std::size_t handles = zw::diag::openHandleCount();
  const std::size_t threads = zw::diag::liveThreadCount();
  {
    ScopedFault fault(Call::createThread, 0);
    DWORD id = 0;
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(CreateThread(nullptr, 0, returnAtOnce, nullptr, 0, &id), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
    EXPECT_EQ(zw::diag::openHandleCount(), handles);
    EXPECT_EQ(zw::diag::liveThreadCount(), threads);
    EXPECT_EQ(fault.refusals(), 1u);
  }
  HANDLE thread = CreateThread(nullptr, 0, returnAtOnce, nullptr, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  EXPECT_TRUE(CloseHandle(thread));
}

TEST(FaultSwitches, SettingASwitchAgainStartsItsCountAnew) {
  ScopedFault first(Call::heapAlloc, 0);
  EXPECT_EQ(HeapAlloc(GetProcessHeap(), 0, 8), nullptr);
  ScopedFault second(Call::heapAlloc, 1);
  EXPECT_EQ(second.refusals(), 0u);
  void* block = HeapAlloc(GetProcessHeap(), 0, 8);
  EXPECT_NE(block, nullptr);
  EXPECT_EQ(HeapAlloc(GetProcessHeap(), 0, 8), nullptr);
  if (block != nullptr) {
    EXPECT_TRUE(HeapFree(GetProcessHeap(), 0, block));
  }
}

}  // namespace
