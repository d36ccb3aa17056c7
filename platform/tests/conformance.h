// Helpers of the conformance tests: a handle holder, this program's path, telling wine from
// Windows, and starting this program again as a child process that runs one disabled test.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "platform/win32.h"

namespace conformance {

// Owns a kernel handle (null or INVALID_HANDLE_VALUE when empty).
class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE handle) : handle_(handle) {}
  Handle(Handle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  Handle& operator=(Handle&& other) noexcept {
    std::swap(handle_, other.handle_);
    return *this;
  }
  ~Handle() {
    if (handle_ && handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  HANDLE get() const { return handle_; }
  explicit operator bool() const { return handle_ && handle_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE handle_ = nullptr;
};

// The Windows path of this test program.
inline std::string programPath() {
  char path[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  return std::string(path, length);
}

inline std::string programDirectory() {
  const std::string path = programPath();
  return path.substr(0, path.find_last_of('\\'));
}

// True under wine, for the few places where wine is known to differ from Windows.
inline bool runningOnWine() {
  const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

inline constexpr const char* kArgumentFlag = "--zelvo-argument=";

struct Child {
  Handle process;
  Handle thread;
};

// Starts this program running only the disabled test `test` ("Suite.DISABLED_Name"), with an
// argument the child reads with childArgument(). Empty handles when the start failed.
inline Child startChild(const std::string& test, const std::string& argument) {
  std::string commandLine = "\"" + programPath() +
                            "\" --gtest_also_run_disabled_tests --gtest_filter=" + test + " " +
                            kArgumentFlag + argument;
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &info)) {
    ADD_FAILURE() << "CreateProcessA failed with " << GetLastError();
    return {};
  }
  return {Handle(info.hProcess), Handle(info.hThread)};
}

// The argument the parent passed to this child process (no blanks in it).
inline std::string childArgument() {
  const std::string line = GetCommandLineA();
  const auto start = line.find(kArgumentFlag);
  if (start == std::string::npos) return {};
  const auto value = start + std::string(kArgumentFlag).size();
  return line.substr(value, line.find(' ', value) - value);
}

// Waits for a process to end (a hang fails the wait after a minute instead of blocking the
// run) and returns its exit code.
inline DWORD exitCodeAfterWait(HANDLE process) {
  EXPECT_EQ(WaitForSingleObject(process, 60000), WAIT_OBJECT_0);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(process, &code));
  return code;
}

}  // namespace conformance
