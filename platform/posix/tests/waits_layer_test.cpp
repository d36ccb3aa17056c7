// What the layer does where Windows leaves the outcome undefined: the last handle of an object is
// closed while a wait on it is blocked. The wait goes on for its other objects, and nothing of the
// closed object is touched again.
#include <gtest/gtest.h>

#include "platform/win32.h"
#include "zwsim/diagnostics.h"

namespace {

struct Objects {
  HANDLE closedDuringTheWait = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  HANDLE setAfterwards = CreateEventA(nullptr, FALSE, FALSE, nullptr);
};

DWORD WINAPI waitForBoth(LPVOID argument) {
  auto& objects = *static_cast<Objects*>(argument);
  const HANDLE handles[] = {objects.closedDuringTheWait, objects.setAfterwards};
  return WaitForMultipleObjects(2, handles, FALSE, 10000);
}

TEST(WaitLayer, ClosingTheLastHandleOfAWaitedObjectLeavesTheWaitOnTheOthers) {
  const auto handlesBefore = zw::diag::openHandleCount();
  Objects objects;
  HANDLE thread = CreateThread(nullptr, 0, waitForBoth, &objects, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  Sleep(50);  // the thread is blocked by now (if not, it finds the handle closed: exit code differs)
  ASSERT_TRUE(CloseHandle(objects.closedDuringTheWait));
  EXPECT_EQ(WaitForSingleObject(thread, 100), static_cast<DWORD>(WAIT_TIMEOUT));
  ASSERT_TRUE(SetEvent(objects.setAfterwards));
  ASSERT_EQ(WaitForSingleObject(thread, 5000), static_cast<DWORD>(WAIT_OBJECT_0));
  DWORD result = 0;
  ASSERT_TRUE(GetExitCodeThread(thread, &result));
  EXPECT_EQ(result, static_cast<DWORD>(WAIT_OBJECT_0 + 1));
  EXPECT_TRUE(CloseHandle(thread));
  EXPECT_TRUE(CloseHandle(objects.setAfterwards));
  EXPECT_EQ(zw::diag::openHandleCount(), handlesBefore);
}

}  // namespace
