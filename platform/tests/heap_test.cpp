// Heaps: private and process heaps, zero-filled and resized blocks, bounded heaps, LocalAlloc.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <span>

#include "kernel_test_support.h"
#include "platform/win32.h"

namespace {

bool allBytesAre(const void* memory, std::size_t bytes, BYTE value) {
  const std::span<const BYTE> span(static_cast<const BYTE*>(memory), bytes);
  return std::ranges::all_of(span, [value](BYTE b) { return b == value; });
}

// A growable private heap, destroyed with everything it still holds.
class PrivateHeap : public testing::Test {
 protected:
  PrivateHeap() : heap(HeapCreate(0, 0, 0)) {}
  ~PrivateHeap() override {
    if (heap) {
      EXPECT_TRUE(HeapDestroy(heap));
    }
  }
  HANDLE heap;
};

TEST_F(PrivateHeap, ZeroFilledBlockOfTheRequestedSize) {
  ASSERT_NE(heap, nullptr);
  void* block = HeapAlloc(heap, HEAP_ZERO_MEMORY, 1000);
  ASSERT_NE(block, nullptr);
  EXPECT_TRUE(allBytesAre(block, 1000, 0));
  EXPECT_EQ(HeapSize(heap, 0, block), SIZE_T{1000});
  std::memset(block, 0xA5, 1000);
  EXPECT_TRUE(HeapFree(heap, 0, block));
}

TEST_F(PrivateHeap, ReAllocKeepsTheContentAndZeroFillsTheGrowth) {
  auto* block = static_cast<BYTE*>(HeapAlloc(heap, 0, 64));
  ASSERT_NE(block, nullptr);
  std::memset(block, 0x5A, 64);
  auto* grown = static_cast<BYTE*>(HeapReAlloc(heap, HEAP_ZERO_MEMORY, block, 100000));
  ASSERT_NE(grown, nullptr);
  EXPECT_EQ(HeapSize(heap, 0, grown), SIZE_T{100000});
  EXPECT_TRUE(allBytesAre(grown, 64, 0x5A));
  EXPECT_TRUE(allBytesAre(grown + 64, 100000 - 64, 0));
  auto* shrunk = static_cast<BYTE*>(HeapReAlloc(heap, HEAP_REALLOC_IN_PLACE_ONLY, grown, 32));
  EXPECT_EQ(shrunk, grown);  // shrinking in place always works
  EXPECT_EQ(HeapSize(heap, 0, shrunk), SIZE_T{32});
  EXPECT_TRUE(allBytesAre(shrunk, 32, 0x5A));
  EXPECT_TRUE(HeapFree(heap, 0, shrunk));
}

TEST_F(PrivateHeap, DestroyTakesTheBlocksStillAllocated) {
  for (int i = 0; i < 100; ++i) ASSERT_NE(HeapAlloc(heap, 0, 128), nullptr);
  EXPECT_TRUE(HeapDestroy(heap));
  heap = nullptr;
}

TEST_F(PrivateHeap, ThreadsAllocateConcurrently) {
  constexpr int kThreads = 4;
  std::array<std::unique_ptr<kerneltest::LambdaThread>, kThreads> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads[t] = std::make_unique<kerneltest::LambdaThread>([this, t]() -> DWORD {
      const BYTE mark = static_cast<BYTE>(t + 1);
      for (int i = 0; i < 2000; ++i) {
        void* block = HeapAlloc(heap, 0, 48);
        if (!block) return 1;
        std::memset(block, mark, 48);
        if (!allBytesAre(block, 48, mark) || !HeapFree(heap, 0, block)) return 2;
      }
      return 0;
    });
  }
  for (auto& thread : threads) {
    ASSERT_EQ(WaitForSingleObject(thread->handle(), 30000), static_cast<DWORD>(WAIT_OBJECT_0));
    DWORD code = 9;
    ASSERT_TRUE(GetExitCodeThread(thread->handle(), &code));
    EXPECT_EQ(code, 0u);
  }
}

TEST(BoundedHeap, RefusesWhatExceedsItsMaximum) {
  HANDLE heap = HeapCreate(0, 0, 64 * 1024);
  ASSERT_NE(heap, nullptr);
  EXPECT_EQ(HeapAlloc(heap, 0, 200 * 1024), nullptr);
  void* first = HeapAlloc(heap, 0, 30000);
  void* second = HeapAlloc(heap, 0, 30000);
  EXPECT_NE(first, nullptr);
  EXPECT_NE(second, nullptr);
  EXPECT_EQ(HeapAlloc(heap, 0, 30000), nullptr);
  EXPECT_TRUE(HeapFree(heap, 0, second));
  EXPECT_NE(HeapAlloc(heap, 0, 30000), nullptr);  // room again
  EXPECT_TRUE(HeapDestroy(heap));
}

TEST(ProcessHeap, AllocatesAndCannotBeDestroyed) {
  HANDLE heap = GetProcessHeap();
  ASSERT_NE(heap, nullptr);
  EXPECT_EQ(GetProcessHeap(), heap);
  void* block = HeapAlloc(heap, HEAP_ZERO_MEMORY, 256);
  ASSERT_NE(block, nullptr);
  EXPECT_TRUE(allBytesAre(block, 256, 0));
  EXPECT_TRUE(HeapFree(heap, 0, block));
  EXPECT_FALSE(HeapDestroy(heap));
}

TEST(LocalMemory, FixedZeroedBlocks) {
  HLOCAL block = LocalAlloc(LPTR, 512);
  ASSERT_NE(block, nullptr);
  EXPECT_TRUE(allBytesAre(block, 512, 0));
  std::memset(block, 0x33, 512);
  EXPECT_EQ(LocalFree(block), nullptr);
  EXPECT_EQ(LocalFree(nullptr), nullptr);
}

}  // namespace
