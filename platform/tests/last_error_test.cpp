// Last error is kept per thread.
#include <gtest/gtest.h>

#include <thread>

#include "platform/win32.h"

TEST(LastError, IsPerThread) {
  DWORD seenByOther = 1;
  std::thread other([&] {
    seenByOther = GetLastError();
    SetLastError(ERROR_FILE_NOT_FOUND);
  });
  SetLastError(ERROR_MORE_DATA);
  const DWORD seenHere = GetLastError();
  other.join();
  EXPECT_EQ(seenByOther, static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(seenHere, static_cast<DWORD>(ERROR_MORE_DATA));
}
