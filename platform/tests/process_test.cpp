// Processes: waitable handles, exit codes with STILL_ACTIVE, termination, the command line.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "conformance.h"
#include "platform/win32.h"

namespace {

using conformance::Handle;

TEST(Process, ExitCodeIsStillActiveUntilTerminated) {
  auto child = conformance::startChild("ProcessChild.DISABLED_WaitsForTermination", "none");
  ASSERT_TRUE(child.process);
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeProcess(child.process.get(), &code));
  EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));
  EXPECT_EQ(WaitForSingleObject(child.process.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));

  ASSERT_TRUE(TerminateProcess(child.process.get(), 7));
  EXPECT_EQ(conformance::exitCodeAfterWait(child.process.get()), 7u);
  EXPECT_EQ(WaitForSingleObject(child.thread.get(), 60000), static_cast<DWORD>(WAIT_OBJECT_0));
}

// Waits to be terminated; ends by itself after two minutes so a failed parent leaves nothing behind.
TEST(ProcessChild, DISABLED_WaitsForTermination) {
  Sleep(120000);
}

TEST(Process, ExitProcessCodeReachesTheParent) {
  auto child = conformance::startChild("ProcessChild.DISABLED_ExitsWithCode", "42");
  ASSERT_TRUE(child.process);
  EXPECT_EQ(conformance::exitCodeAfterWait(child.process.get()), 42u);
}

TEST(ProcessChild, DISABLED_ExitsWithCode) {
  ExitProcess(static_cast<UINT>(std::stoul(conformance::childArgument())));
}

// The child writes its GetCommandLineA into a mapping the parent names: it must be the very
// line the parent passed.
TEST(Process, ChildSeesTheExactCommandLine) {
  const std::string name = "Local\\ZelvoConformance.CommandLine." + std::to_string(GetCurrentProcessId());
  Handle mapping(CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, name.c_str()));
  ASSERT_TRUE(mapping);
  auto* text = static_cast<char*>(MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 0, 0));
  ASSERT_NE(text, nullptr);

  std::string line =
      "\"" + conformance::programPath() +
      "\"  --gtest_also_run_disabled_tests --gtest_filter=ProcessChild.DISABLED_ReportsCommandLine " +
      conformance::kArgumentFlag + name + " \"quoted  argument\" tail\\";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  ASSERT_TRUE(
      CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info));
  Handle process(info.hProcess);
  Handle thread(info.hThread);
  EXPECT_EQ(conformance::exitCodeAfterWait(process.get()), 0u);
  EXPECT_EQ(std::string(text), line);
  EXPECT_TRUE(UnmapViewOfFile(text));
}

TEST(ProcessChild, DISABLED_ReportsCommandLine) {
  Handle mapping(OpenFileMappingA(FILE_MAP_WRITE, FALSE, conformance::childArgument().c_str()));
  ASSERT_TRUE(mapping);
  auto* text = static_cast<char*>(MapViewOfFile(mapping.get(), FILE_MAP_WRITE, 0, 0, 0));
  ASSERT_NE(text, nullptr);
  const char* line = GetCommandLineA();
  ASSERT_LT(std::strlen(line), 4096u);
  std::strcpy(text, line);
  EXPECT_TRUE(UnmapViewOfFile(text));
}

TEST(Process, MissingProgramIsFileNotFound) {
  std::string line = "\"" + conformance::programDirectory() + "\\no-such-program.exe\" argument";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  EXPECT_FALSE(
      CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST(Process, CurrentProcessIsStillActive) {
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeProcess(GetCurrentProcess(), &code));
  EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));
  EXPECT_EQ(GetProcessId(GetCurrentProcess()), GetCurrentProcessId());
}

}  // namespace
