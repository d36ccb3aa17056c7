// The registry is one per machine: what one process writes, another reads, and processes writing
// at the same time lose nothing. A registry file that cannot be read is reported, not replaced.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/win32.h"
#include "zwsim/machine.h"

namespace {

constexpr const char* testKey = "Software\\ZelvoMachineTest";

// Runs body in a child process; its exit status is 0 when body returned true.
pid_t spawn(const std::function<bool()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(body() ? 0 : 1);
  return pid;
}

int waitFor(pid_t pid) {
  int status = -1;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool writeValue(const std::string& name, DWORD value) {
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, testKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr))
    return false;
  const LONG result =
      RegSetValueExA(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4);
  RegCloseKey(key);
  return result == ERROR_SUCCESS;
}

LONG readValue(const std::string& name, DWORD& value) {
  DWORD size = sizeof value;
  return RegGetValueA(HKEY_LOCAL_MACHINE, testKey, name.c_str(), RRF_RT_REG_DWORD, nullptr, &value, &size);
}

TEST(RegistryProcesses, AnotherProcessSeesWhatOneWrote) {
  ASSERT_TRUE(writeValue("first", 1));
  DWORD value = 0;
  ASSERT_EQ(readValue("first", value), ERROR_SUCCESS);  // this process has the registry cached now
  ASSERT_EQ(waitFor(spawn([] {
              DWORD seen = 0;
              return readValue("first", seen) == ERROR_SUCCESS && seen == 1 && writeValue("first", 2);
            })),
            0);
  ASSERT_EQ(readValue("first", value), ERROR_SUCCESS);
  EXPECT_EQ(value, 2u);
}

TEST(RegistryProcesses, ConcurrentWritersLoseNothing) {
  constexpr int writers = 3, valuesEach = 40;
  ASSERT_TRUE(writeValue("start", 0));  // the machine exists before the children share it
  std::vector<pid_t> children;
  for (int w = 0; w < writers; ++w)
    children.push_back(spawn([w] {
      for (int i = 0; i < valuesEach; ++i)
        if (!writeValue("w" + std::to_string(w) + "_" + std::to_string(i), static_cast<DWORD>(i)))
          return false;
      return true;
    }));
  for (const pid_t child : children) EXPECT_EQ(waitFor(child), 0);
  for (int w = 0; w < writers; ++w)
    for (int i = 0; i < valuesEach; ++i) {
      DWORD value = 0xFFFF;
      ASSERT_EQ(readValue("w" + std::to_string(w) + "_" + std::to_string(i), value), ERROR_SUCCESS);
      EXPECT_EQ(value, static_cast<DWORD>(i));
    }
}

TEST(RegistryProcesses, UnreadableFileIsReportedAndKept) {
  ASSERT_TRUE(writeValue("kept", 7));
  const auto file = zw::machine::root() / "registry.txt";
  std::ofstream(file, std::ios::app) << "this line is no registry\n";
  DWORD value = 0;
  EXPECT_EQ(readValue("kept", value), static_cast<LONG>(ERROR_REGISTRY_CORRUPT));
  EXPECT_NE(writeValue("other", 1), true);
  std::ifstream in(file);
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(content.find("this line is no registry"), std::string::npos);
  std::filesystem::remove(file);  // a missing file is an empty registry again
}

TEST(RegistryProcesses, FileHoldsValuesAsWrittenBytes) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Odd]Name%", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &key, nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExA(key, "quote\"back\\slash", 0, REG_SZ, reinterpret_cast<const BYTE*>("ab"), 2),
            ERROR_SUCCESS);
  RegCloseKey(key);
  std::ifstream in(zw::machine::root() / "registry.txt");
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(
      content.find(
          "[HKEY_CURRENT_USER\\Software\\Odd%5dName%25]\n\"quote\\\"back\\\\slash\" = REG_SZ/ansi 61 62\n"),
      std::string::npos)
      << content;
  // A fresh process parses the escapes back.
  EXPECT_EQ(waitFor(spawn([] {
              char data[8] = {};
              DWORD size = sizeof data;
              return RegGetValueA(HKEY_CURRENT_USER, "Software\\odd]name%", "QUOTE\"BACK\\SLASH",
                                  RRF_RT_REG_SZ, nullptr, data, &size) == ERROR_SUCCESS &&
                     std::string(data) == "ab";
            })),
            0);
}

}  // namespace
