// Interlocked operations: results as Windows defines them, and atomicity across threads.
#include <gtest/gtest.h>

#include <array>
#include <memory>

#include "kernel_test_support.h"
#include "platform/win32.h"

namespace {

TEST(Interlocked, ResultsOfEachOperation) {
  volatile LONG value = 10;
  EXPECT_EQ(InterlockedIncrement(&value), 11);  // the new value
  EXPECT_EQ(InterlockedDecrement(&value), 10);
  EXPECT_EQ(InterlockedExchange(&value, 5), 10);  // the old value
  EXPECT_EQ(InterlockedExchangeAdd(&value, 3), 5);
  EXPECT_EQ(value, 8);
  EXPECT_EQ(InterlockedCompareExchange(&value, 20, 7), 8);  // no match: unchanged
  EXPECT_EQ(value, 8);
  EXPECT_EQ(InterlockedCompareExchange(&value, 20, 8), 8);
  EXPECT_EQ(value, 20);
}

TEST(Interlocked, PointerForms) {
  int a = 0, b = 0;
  PVOID volatile slot = &a;
  EXPECT_EQ(InterlockedExchangePointer(&slot, &b), &a);
  EXPECT_EQ(InterlockedCompareExchangePointer(&slot, &a, &a), &b);  // no match
  EXPECT_EQ(slot, &b);
  EXPECT_EQ(InterlockedCompareExchangePointer(&slot, &a, &b), &b);
  EXPECT_EQ(slot, &a);
}

TEST(Interlocked, IncrementsFromSeveralThreadsAreNotLost) {
  constexpr int kThreads = 4;
  constexpr int kIncrements = 20000;
  volatile LONG counter = 0;
  std::array<std::unique_ptr<kerneltest::LambdaThread>, kThreads> threads;
  for (auto& thread : threads) {
    thread = std::make_unique<kerneltest::LambdaThread>([&]() -> DWORD {
      for (int i = 0; i < kIncrements; ++i) InterlockedIncrement(&counter);
      return 0;
    });
  }
  for (auto& thread : threads) thread.reset();  // joins
  EXPECT_EQ(counter, kThreads * kIncrements);
}

}  // namespace
