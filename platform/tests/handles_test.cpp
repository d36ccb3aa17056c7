// Handles: closing, refusing bad handles without crashing, duplicating, pseudo handles.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel_test_support.h"
#include "platform/win32.h"

using kerneltest::makeEvent;
using kerneltest::UniqueHandle;

namespace {

HANDLE closedHandle() {
  HANDLE event = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  EXPECT_TRUE(CloseHandle(event));
  return event;
}

TEST(Handle, BadHandlesAreRefusedEverywhere) {
  // Null, closed, never opened, no multiple of 4, and far beyond any handle opened.
  const HANDLE badHandles[] = {nullptr, closedHandle(),
                               reinterpret_cast<HANDLE>(static_cast<UINT_PTR>(0x12344)),
                               reinterpret_cast<HANDLE>(static_cast<UINT_PTR>(0x12347)),
                               reinterpret_cast<HANDLE>(static_cast<UINT_PTR>(0x7ffffff0))};
  for (HANDLE bad : badHandles) {
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(CloseHandle(bad)) << bad;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE)) << bad;
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(WaitForSingleObject(bad, 0), WAIT_FAILED) << bad;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE)) << bad;
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(SetEvent(bad)) << bad;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE)) << bad;
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(ResetEvent(bad)) << bad;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE)) << bad;
    DWORD code = 0;
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(GetExitCodeThread(bad, &code)) << bad;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE)) << bad;
  }
}

TEST(Handle, ClosedTwiceIsRefusedTheSecondTime) {
  HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  EXPECT_TRUE(CloseHandle(event));
  SetLastError(ERROR_SUCCESS);
  EXPECT_FALSE(CloseHandle(event));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(Handle, PseudoHandlesNeedNoClosing) {
  EXPECT_TRUE(CloseHandle(GetCurrentProcess()));
  EXPECT_TRUE(CloseHandle(GetCurrentThread()));
  EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_NORMAL);  // still usable
}

TEST(Handle, DuplicateReachesTheSameObjectAndOutlivesTheOriginal) {
  auto original = makeEvent(true, false);
  HANDLE raw = nullptr;
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), original.get(), GetCurrentProcess(), &raw, 0, FALSE,
                              DUPLICATE_SAME_ACCESS));
  UniqueHandle duplicate(raw);
  ASSERT_NE(duplicate.get(), original.get());
  ASSERT_TRUE(SetEvent(original.get()));
  EXPECT_EQ(WaitForSingleObject(duplicate.get(), 0), static_cast<DWORD>(WAIT_OBJECT_0));
  original = UniqueHandle();
  ASSERT_TRUE(ResetEvent(duplicate.get()));
  EXPECT_EQ(WaitForSingleObject(duplicate.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
}

// The named object dies with the duplicate, so no other handle (the source) was left open.
TEST(Handle, DuplicateCanCloseItsSource) {
  const std::string name = "zelvo-test-close-source-" + std::to_string(GetCurrentProcessId());
  HANDLE source = CreateEventA(nullptr, TRUE, TRUE, name.c_str());
  ASSERT_NE(source, nullptr);
  HANDLE raw = nullptr;
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), source, GetCurrentProcess(), &raw, 0, FALSE,
                              DUPLICATE_SAME_ACCESS | DUPLICATE_CLOSE_SOURCE));
  UniqueHandle duplicate(raw);
  EXPECT_EQ(WaitForSingleObject(duplicate.get(), 0), static_cast<DWORD>(WAIT_OBJECT_0));
  duplicate = UniqueHandle();
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(OpenEventA(EVENT_ALL_ACCESS, FALSE, name.c_str()), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST(Handle, DuplicateOfABadHandleFails) {
  HANDLE raw = nullptr;
  SetLastError(ERROR_SUCCESS);
  EXPECT_FALSE(DuplicateHandle(GetCurrentProcess(), closedHandle(), GetCurrentProcess(), &raw, 0, FALSE,
                               DUPLICATE_SAME_ACCESS));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

// Handles are recycled by the system; many open and closed in a row must keep working.
TEST(Handle, ManyCreatedAndClosed) {
  for (int round = 0; round < 3; ++round) {
    std::vector<UniqueHandle> events;
    for (int i = 0; i < 1000; ++i) {
      events.push_back(makeEvent(false, i % 2 == 0));
      ASSERT_TRUE(events.back());
    }
    for (int i = 0; i < 1000; ++i) {
      EXPECT_EQ(WaitForSingleObject(events[i].get(), 0),
                i % 2 == 0 ? WAIT_OBJECT_0 : static_cast<DWORD>(WAIT_TIMEOUT));
    }
  }
}

}  // namespace
