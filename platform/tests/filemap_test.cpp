// Named file mappings: shared between processes, ERROR_ALREADY_EXISTS, the name alive while a
// handle is open and the memory while a view is mapped.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "conformance.h"
#include "platform/win32.h"

namespace {

using conformance::Handle;

constexpr DWORD kSize = 64 * 1024;
constexpr char kParentText[] = "written by the parent";
constexpr char kChildText[] = "written by the child";
constexpr DWORD kChildOffset = 4096;

// A name no other run of these tests uses at the same time.
std::string uniqueName(const char* what) {
  return std::string("Local\\ZelvoConformance.") + what + "." + std::to_string(GetCurrentProcessId());
}

// Owns a mapped view.
class View {
 public:
  View(HANDLE mapping, DWORD access) : base_(static_cast<char*>(MapViewOfFile(mapping, access, 0, 0, 0))) {}
  ~View() {
    if (base_) UnmapViewOfFile(base_);
  }
  View(const View&) = delete;
  View& operator=(const View&) = delete;
  char* get() const { return base_; }

 private:
  char* base_;
};

bool allZero(const char* bytes, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    if (bytes[i] != 0) return false;
  }
  return true;
}

TEST(FileMapping, IsSharedWithAChildProcess) {
  const std::string name = uniqueName("Shared");
  SetLastError(ERROR_INVALID_DATA);
  Handle mapping(CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kSize, name.c_str()));
  ASSERT_TRUE(mapping);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));  // a new mapping clears the last error
  View view(mapping.get(), FILE_MAP_ALL_ACCESS);
  ASSERT_NE(view.get(), nullptr);
  EXPECT_TRUE(allZero(view.get(), kSize));
  std::memcpy(view.get(), kParentText, sizeof kParentText);

  auto child = conformance::startChild("FileMappingChild.DISABLED_SeesParentAndWritesBack", name);
  ASSERT_TRUE(child.process);
  EXPECT_EQ(conformance::exitCodeAfterWait(child.process.get()), 0u);
  EXPECT_STREQ(view.get() + kChildOffset, kChildText);
}

// Runs in the child process that IsSharedWithAChildProcess starts.
TEST(FileMappingChild, DISABLED_SeesParentAndWritesBack) {
  const std::string name = conformance::childArgument();
  ASSERT_FALSE(name.empty());
  Handle mapping(CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kSize, name.c_str()));
  ASSERT_TRUE(mapping);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  View view(mapping.get(), FILE_MAP_WRITE);
  ASSERT_NE(view.get(), nullptr);
  EXPECT_STREQ(view.get(), kParentText);
  std::memcpy(view.get() + kChildOffset, kChildText, sizeof kChildText);
  EXPECT_TRUE(FlushViewOfFile(view.get(), 0));
}

TEST(FileMapping, SecondCreateInOneProcessOpensTheSameBlock) {
  const std::string name = uniqueName("Twice");
  Handle first(CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kSize, name.c_str()));
  ASSERT_TRUE(first);
  Handle second(CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kSize, name.c_str()));
  ASSERT_TRUE(second);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_NE(first.get(), second.get());
  View written(first.get(), FILE_MAP_WRITE);
  View read(second.get(), FILE_MAP_READ);
  ASSERT_TRUE(written.get() && read.get());
  written.get()[100] = 42;
  EXPECT_EQ(read.get()[100], 42);
}

// The name lives while a handle is open; a view keeps only the memory.
TEST(FileMapping, NameLivesWithItsHandlesAndMemoryWithItsViews) {
  const std::string name = uniqueName("Lifetime");
  Handle created(CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kSize, name.c_str()));
  ASSERT_TRUE(created);
  View view(created.get(), FILE_MAP_WRITE);
  ASSERT_NE(view.get(), nullptr);
  view.get()[0] = 7;
  Handle opened(OpenFileMappingA(FILE_MAP_READ, FALSE, name.c_str()));
  ASSERT_TRUE(opened);
  created = Handle();
  EXPECT_TRUE(Handle(OpenFileMappingA(FILE_MAP_READ, FALSE, name.c_str())));  // still named by `opened`
  opened = Handle();

  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(OpenFileMappingA(FILE_MAP_READ, FALSE, name.c_str()), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(view.get()[0], 7);  // the view still holds the memory

  // Created again after the last handle closed, it is a new zeroed block.
  Handle again(CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kSize, name.c_str()));
  ASSERT_TRUE(again);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  View fresh(again.get(), FILE_MAP_READ);
  ASSERT_NE(fresh.get(), nullptr);
  EXPECT_TRUE(allZero(fresh.get(), kSize));
  EXPECT_EQ(view.get()[0], 7);
}

// A process that ends without closing its handle (killed, or crashed) takes its hold on the name
// with it: the next creator is the only holder again.
TEST(FileMapping, NameGoesWithAProcessThatEndsHoldingIt) {
  const std::string name = uniqueName("Abandoned");
  auto child = conformance::startChild("FileMappingChild.DISABLED_EndsHoldingIt", name);
  ASSERT_TRUE(child.process);
  ASSERT_EQ(conformance::exitCodeAfterWait(child.process.get()), 3u) << "2: the child could not create it";
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(OpenFileMappingA(FILE_MAP_READ, FALSE, name.c_str()), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  Handle again(CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 1, name.c_str()));
  ASSERT_TRUE(again);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
}

// Runs in the child process that NameGoesWithAProcessThatEndsHoldingIt starts.
TEST(FileMappingChild, DISABLED_EndsHoldingIt) {
  const HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 1,
                                            conformance::childArgument().c_str());
  if (mapping == nullptr || GetLastError() != ERROR_SUCCESS) ExitProcess(2);
  (void)TerminateProcess(GetCurrentProcess(), 3);  // the handle is never closed
}

TEST(FileMapping, RefusesWhatTheHandleOrLayoutDoesNotAllow) {
  const std::string name = uniqueName("Refusals");
  Handle mapping(
      CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 2 * kSize, name.c_str()));
  ASSERT_TRUE(mapping);
  Handle readOnly(OpenFileMappingA(FILE_MAP_READ, FALSE, name.c_str()));
  ASSERT_TRUE(readOnly);

  EXPECT_EQ(MapViewOfFile(readOnly.get(), FILE_MAP_WRITE, 0, 0, 0), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 4096, 0), nullptr);  // not on a 64 KiB boundary
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MAPPED_ALIGNMENT));

  void* second = MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, kSize, 0);  // the second 64 KiB
  EXPECT_NE(second, nullptr);
  EXPECT_TRUE(UnmapViewOfFile(second));

  int notAView = 0;
  EXPECT_FALSE(UnmapViewOfFile(&notAView));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_ADDRESS));
  EXPECT_EQ(OpenFileMappingA(FILE_MAP_READ, FALSE, (name + ".missing").c_str()), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

}  // namespace
