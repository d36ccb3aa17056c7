// Joining and leaving MMCSS tasks, as the streaming threads do.
#include <gtest/gtest.h>

#include <thread>

#include "platform/win32.h"
#include "zwsim/mmcss.h"

namespace {

TEST(Mmcss, ThreadJoinsAndLeavesATask) {
  const std::size_t before = zw::diag::liveMmcssTaskCount();
  DWORD index = 0;
  const HANDLE task = AvSetMmThreadCharacteristicsA("Pro Audio", &index);
  ASSERT_NE(task, nullptr);
  EXPECT_NE(index, 0u);
  EXPECT_EQ(zw::diag::mmcssTaskOf(GetCurrentThreadId()), "Pro Audio");
  DWORD otherThread = 0;
  std::thread([&] { otherThread = GetCurrentThreadId(); }).join();
  EXPECT_EQ(zw::diag::mmcssTaskOf(otherThread), "") << "membership is per thread";
  EXPECT_EQ(zw::diag::liveMmcssTaskCount(), before + 1);

  EXPECT_TRUE(AvRevertMmThreadCharacteristics(task));
  EXPECT_EQ(zw::diag::mmcssTaskOf(GetCurrentThreadId()), "");
  EXPECT_EQ(zw::diag::liveMmcssTaskCount(), before);
  SetLastError(0);
  EXPECT_FALSE(AvRevertMmThreadCharacteristics(task)) << "a task is left once";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(Mmcss, UnknownTaskIsRefused) {
  DWORD index = 0;
  SetLastError(0);
  EXPECT_EQ(AvSetMmThreadCharacteristicsA("Studio", &index), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_TASK_NAME));
  EXPECT_EQ(AvSetMmThreadCharacteristicsA("Pro Audio", nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

}  // namespace
