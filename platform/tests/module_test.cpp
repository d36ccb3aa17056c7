// Modules: LoadLibraryA with DllMain attach and detach, reference counts, exports, file names.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "conformance.h"
#include "platform/win32.h"
#include "test_module/test_module.h"

namespace {

std::string testModulePath() {
  return conformance::programDirectory() + "\\" + ZELVO_TEST_MODULE_FILE;
}

template <typename Function>
Function exportOf(HMODULE module, const char* name) {
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

bool endsWithNoCase(const std::string& text, const std::string& end) {
  if (text.size() < end.size()) return false;
  return std::equal(end.begin(), end.end(), text.end() - end.size(),
                    [](char a, char b) { return std::tolower(a) == std::tolower(b); });
}

TEST(Module, DllMainSeesAttachOnceAndDetachAtTheLastFree) {
  const std::string path = testModulePath();
  LONG detaches = 0;
  const HMODULE module = LoadLibraryA(path.c_str());
  ASSERT_NE(module, nullptr) << path << " error " << GetLastError();
  auto attachCount = exportOf<TestAttachCountFunction>(module, "TestAttachCount");
  auto watchDetach = exportOf<TestWatchDetachFunction>(module, "TestWatchDetach");
  ASSERT_TRUE(attachCount && watchDetach);
  watchDetach(&detaches);
  EXPECT_EQ(attachCount(), 1);

  EXPECT_EQ(LoadLibraryA(path.c_str()), module);  // counted, not attached again
  EXPECT_EQ(attachCount(), 1);
  EXPECT_EQ(GetModuleHandleA(ZELVO_TEST_MODULE_FILE), module);
  EXPECT_TRUE(FreeLibrary(module));
  EXPECT_EQ(detaches, 0);
  EXPECT_EQ(GetModuleHandleA(ZELVO_TEST_MODULE_FILE), module);

  EXPECT_TRUE(FreeLibrary(module));
  EXPECT_EQ(detaches, 1);
  EXPECT_EQ(GetModuleHandleA(ZELVO_TEST_MODULE_FILE), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

// A thread running the library's own code drops its last reference and ends without returning into
// it: the library is detached and unloaded, and the thread's exit code is the one it gave.
TEST(Module, FreeLibraryAndExitThreadUnloadsTheLibraryUnderItsOwnThread) {
  LONG detaches = 0;
  const HMODULE module = LoadLibraryA(testModulePath().c_str());
  ASSERT_NE(module, nullptr) << GetLastError();
  auto watchDetach = exportOf<TestWatchDetachFunction>(module, "TestWatchDetach");
  auto startUnloading = exportOf<TestStartUnloadingThreadFunction>(module, "TestStartUnloadingThread");
  ASSERT_TRUE(watchDetach && startUnloading);
  watchDetach(&detaches);
  const HANDLE thread = startUnloading(module, 42);
  ASSERT_NE(thread, nullptr);
  EXPECT_EQ(ResumeThread(thread), 1u);
  EXPECT_EQ(WaitForSingleObject(thread, 10000), WAIT_OBJECT_0);
  DWORD exitCode = 0;
  EXPECT_TRUE(GetExitCodeThread(thread, &exitCode));
  EXPECT_EQ(exitCode, 42u);
  CloseHandle(thread);
  EXPECT_EQ(detaches, 1);
  EXPECT_EQ(GetModuleHandleA(ZELVO_TEST_MODULE_FILE), nullptr);
}

TEST(Module, InstanceAndFileNameInsideTheLibraryMatchTheCaller) {
  const HMODULE module = LoadLibraryA(testModulePath().c_str());
  ASSERT_NE(module, nullptr);
  auto instance = exportOf<TestInstanceFunction>(module, "TestInstance");
  auto fileName = exportOf<TestFileNameFunction>(module, "TestFileName");
  ASSERT_TRUE(instance && fileName);
  EXPECT_EQ(reinterpret_cast<HMODULE>(instance()), module);

  char outside[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameA(module, outside, MAX_PATH);
  EXPECT_EQ(length, std::strlen(outside));
  EXPECT_STREQ(fileName(), outside);
  EXPECT_TRUE(endsWithNoCase(outside, std::string("\\") + ZELVO_TEST_MODULE_FILE)) << outside;
  EXPECT_EQ(outside[1], ':') << "a Windows path with a drive letter: " << outside;
  EXPECT_TRUE(FreeLibrary(module));
}

TEST(Module, GetModuleFileNameTruncatesToTheBuffer) {
  const std::string full = conformance::programPath();
  ASSERT_GT(full.size(), 8u);
  char small[8];
  std::memset(small, 'x', sizeof small);
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(GetModuleFileNameA(nullptr, small, sizeof small), static_cast<DWORD>(sizeof small));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(std::string(small, sizeof small - 1), full.substr(0, sizeof small - 1));
  // Windows since Vista ends the cut path with a terminator; wine copies the buffer's size of
  // characters without one, as Windows XP did.
  if (!conformance::runningOnWine()) {
    EXPECT_EQ(small[sizeof small - 1], '\0');
  }

  std::string exact(full.size() + 1, 'x');
  EXPECT_EQ(GetModuleFileNameA(nullptr, exact.data(), static_cast<DWORD>(exact.size())), full.size());
  EXPECT_STREQ(exact.c_str(), full.c_str());
}

TEST(Module, MissingLibrariesAndExportsAreReported) {
  const std::string missing = conformance::programDirectory() + "\\no-such-library.dll";
  EXPECT_EQ(LoadLibraryA(missing.c_str()), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));

  const HMODULE module = LoadLibraryA(testModulePath().c_str());
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(GetProcAddress(module, "NoSuchExport"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
  // The library calls GetModuleFileNameA, but does not export it.
  EXPECT_EQ(GetProcAddress(module, "GetModuleFileNameA"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
  EXPECT_TRUE(FreeLibrary(module));
}

}  // namespace
