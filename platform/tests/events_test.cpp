// Events: manual and auto reset, initial state, waking waiters, named events.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "kernel_test_support.h"
#include "platform/win32.h"

using kerneltest::LambdaThread;
using kerneltest::makeEvent;
using kerneltest::UniqueHandle;

namespace {

struct ResetCase {
  const char* name;
  bool manualReset;
  bool initialState;
  DWORD firstWait;   // a wait right after creation
  DWORD secondWait;  // the next wait, after SetEvent and one satisfied wait
};

constexpr ResetCase kResetCases[] = {
    {"AutoResetUnset", false, false, WAIT_TIMEOUT, WAIT_TIMEOUT},
    {"AutoResetInitiallySet", false, true, WAIT_OBJECT_0, WAIT_TIMEOUT},
    {"ManualResetUnset", true, false, WAIT_TIMEOUT, WAIT_OBJECT_0},
    {"ManualResetInitiallySet", true, true, WAIT_OBJECT_0, WAIT_OBJECT_0},
};

class EventReset : public testing::TestWithParam<ResetCase> {};

TEST_P(EventReset, ConsumedByAWaitOnlyWhenAutoReset) {
  const auto& c = GetParam();
  auto event = makeEvent(c.manualReset, c.initialState);
  ASSERT_TRUE(event);
  EXPECT_EQ(WaitForSingleObject(event.get(), 0), c.firstWait);
  ASSERT_TRUE(SetEvent(event.get()));
  EXPECT_EQ(WaitForSingleObject(event.get(), 0), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_EQ(WaitForSingleObject(event.get(), 0), c.secondWait);
  ASSERT_TRUE(ResetEvent(event.get()));
  EXPECT_EQ(WaitForSingleObject(event.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
}

INSTANTIATE_TEST_SUITE_P(Kinds, EventReset, testing::ValuesIn(kResetCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Event, SetFromAnotherThreadWakesTheWaiterPromptly) {
  auto event = makeEvent(false, false);
  kerneltest::Stopwatch sinceSet;
  LambdaThread setter([&] {
    Sleep(50);
    sinceSet = kerneltest::Stopwatch();
    return SetEvent(event.get()) ? 0u : 1u;
  });
  EXPECT_EQ(WaitForSingleObject(event.get(), 10000), static_cast<DWORD>(WAIT_OBJECT_0));
  // Generous: a waiter that polled with long sleeps would miss it.
  EXPECT_LT(sinceSet.elapsedMs(), 500.0);
}

// One SetEvent of an auto-reset event releases exactly one of the threads waiting on it.
TEST(Event, AutoResetReleasesOneWaiterPerSet) {
  auto event = makeEvent(false, false);
  auto done = makeEvent(true, false);
  std::atomic<int> released{0};
  auto waiter = [&]() -> DWORD {
    const DWORD result = WaitForSingleObject(event.get(), 10000);
    ++released;
    return result;
  };
  LambdaThread first(waiter);
  LambdaThread second(waiter);
  Sleep(50);  // both are waiting by now (a late one finds the event consumed: same outcome)
  ASSERT_TRUE(SetEvent(event.get()));
  Sleep(200);
  EXPECT_EQ(released.load(), 1);
  ASSERT_TRUE(SetEvent(event.get()));
  const HANDLE threads[] = {first.handle(), second.handle()};
  ASSERT_EQ(WaitForMultipleObjects(2, threads, TRUE, 10000), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_EQ(released.load(), 2);
  for (HANDLE thread : threads) {
    DWORD code = 1;
    ASSERT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, static_cast<DWORD>(WAIT_OBJECT_0));
  }
}

std::string uniqueName(const char* what) {
  return std::string("zelvo-test-") + what + "-" + std::to_string(GetCurrentProcessId());
}

TEST(NamedEvent, SecondCreationOpensTheSameEvent) {
  const auto name = uniqueName("event");
  SetLastError(ERROR_INVALID_DATA);
  UniqueHandle first(CreateEventA(nullptr, TRUE, FALSE, name.c_str()));
  ASSERT_TRUE(first);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  UniqueHandle second(CreateEventA(nullptr, TRUE, FALSE, name.c_str()));
  ASSERT_TRUE(second);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  UniqueHandle opened(OpenEventA(EVENT_ALL_ACCESS, FALSE, name.c_str()));
  ASSERT_TRUE(opened);
  ASSERT_TRUE(SetEvent(first.get()));
  EXPECT_EQ(WaitForSingleObject(second.get(), 0), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_EQ(WaitForSingleObject(opened.get(), 0), static_cast<DWORD>(WAIT_OBJECT_0));
}

TEST(NamedEvent, NameIsFreedWithItsLastHandle) {
  const auto name = uniqueName("freed");
  UniqueHandle event(CreateEventA(nullptr, TRUE, TRUE, name.c_str()));
  ASSERT_TRUE(event);
  event = UniqueHandle();
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(OpenEventA(EVENT_ALL_ACCESS, FALSE, name.c_str()), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  UniqueHandle fresh(CreateEventA(nullptr, TRUE, FALSE, name.c_str()));
  ASSERT_TRUE(fresh);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(WaitForSingleObject(fresh.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
}

TEST(NamedEvent, NameOfAnotherKindOfObjectIsRefused) {
  const auto name = uniqueName("timer");
  UniqueHandle timer(CreateWaitableTimerA(nullptr, TRUE, name.c_str()));
  ASSERT_TRUE(timer);
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(CreateEventA(nullptr, TRUE, FALSE, name.c_str()), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

}  // namespace
