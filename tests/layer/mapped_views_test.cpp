// The mapped-view count that leak checks compare before and after a run.
#include <gtest/gtest.h>

#include "platform/win32.h"
#include "zwsim/diagnostics.h"

namespace {

TEST(MappedViews, AreCountedUntilUnmapped) {
  const std::size_t before = zw::diag::mappedViewCount();
  const HANDLE mapping =
      CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 65536, "Counted");
  ASSERT_NE(mapping, nullptr);
  void* first = MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0);
  void* second = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 4096);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(zw::diag::mappedViewCount(), before + 2);
  EXPECT_TRUE(CloseHandle(mapping));
  EXPECT_EQ(zw::diag::mappedViewCount(), before + 2);  // views outlive the handle
  EXPECT_TRUE(UnmapViewOfFile(first));
  EXPECT_FALSE(UnmapViewOfFile(first));
  EXPECT_TRUE(UnmapViewOfFile(second));
  EXPECT_EQ(zw::diag::mappedViewCount(), before);
}

}  // namespace
