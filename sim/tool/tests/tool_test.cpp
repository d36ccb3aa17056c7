// The zelvo-machine tool, run as a person or a test script runs it.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <string>

#include "platform/win32.h"
#include "zwsim/machine.h"

namespace fs = std::filesystem;

namespace {

struct Result {
  int status;
  std::string output;
};

// Runs the tool on the machine of this test process with the given arguments.
Result tool(const std::string& arguments) {
  const std::string command = std::string(ZELVO_MACHINE_TOOL) + " --machine '" +
                              zw::machine::root().string() + "' " + arguments + " 2>&1";
  Result result{-1, {}};
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return result;
  std::array<char, 4096> buffer;
  while (const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe))
    result.output.append(buffer.data(), n);
  const int status = ::pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// Each test starts from the default profile, also when the tests share one process.
class MachineTool : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ofstream(zw::machine::root() / "profile.ini") << zw::machine::defaultProfile();
  }
};

TEST_F(MachineTool, SetGetUnsetEditTheProfile) {
  EXPECT_EQ(tool("get device.present").output, "yes\n");
  ASSERT_EQ(tool("set device.present no").status, 0);
  EXPECT_EQ(zw::machine::profileValue("device", "present"), "no");
  ASSERT_EQ(tool("set device.endpoint.refuse_formats 24-bit 32-bit").status, 0);
  EXPECT_EQ(zw::machine::profileValue("device.endpoint", "refuse_formats"), "24-bit 32-bit");
  ASSERT_EQ(tool("unset device.endpoint.refuse_formats").status, 0);
  const Result missing = tool("get device.endpoint.refuse_formats");
  EXPECT_NE(missing.status, 0);
  EXPECT_NE(missing.output.find("not set"), std::string::npos);
  EXPECT_NE(tool("get nodot").status, 0);
}

TEST_F(MachineTool, RegSetWritesOneValueAsAProgramWould) {
  ASSERT_EQ(tool("reg set 'HKCU\\Software\\ASIO\\Zelvo Audio' BitsPerSample dword 24").status, 0);
  ASSERT_EQ(tool("reg set 'HKEY_LOCAL_MACHINE\\SOFTWARE\\Zelvo' Folder sz 'C:\\Program Files'").status, 0);
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\ASIO\\Zelvo Audio", 0, KEY_READ, &key),
            ERROR_SUCCESS);
  DWORD value = 0, type = 0, size = sizeof(value);
  EXPECT_EQ(RegQueryValueExA(key, "BitsPerSample", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size),
            ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
  EXPECT_EQ(value, 24u);
  EXPECT_NE(tool("reg").output.find("\"Folder\" = REG_SZ \"C:\\\\Program Files\"\n"), std::string::npos);
  // Refused: an unknown hive, a bad number, an unknown type.
  for (const char* arguments : {"reg set 'HKEY_USERS\\x' a dword 1", "reg set 'HKCU\\x' a dword 12ab",
                                "reg set 'HKCU\\x' a binary 00"}) {
    const Result refused = tool(arguments);
    EXPECT_EQ(refused.status, 1) << arguments;
    EXPECT_EQ(refused.output.rfind("zelvo-machine: ", 0), 0u) << refused.output;
  }
}

TEST_F(MachineTool, ShowsRegistryAndLogs) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\ASIO\\Sample", 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &key, nullptr),
            ERROR_SUCCESS);
  const DWORD number = 42;
  ASSERT_EQ(RegSetValueExA(key, "Description", 0, REG_SZ, reinterpret_cast<const BYTE*>("Sample"), 7),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExA(key, "Count", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), 4),
            ERROR_SUCCESS);
  RegCloseKey(key);
  zw::machine::appendLog("debug", "first line");
  zw::machine::appendLog("debug", "second line");

  const Result reg = tool("reg");
  EXPECT_EQ(reg.status, 0);
  EXPECT_NE(reg.output.find("[HKEY_LOCAL_MACHINE\\SOFTWARE\\ASIO\\Sample]\n"
                            "  \"Description\" = REG_SZ \"Sample\"\n"
                            "  \"Count\" = REG_DWORD 0x2a (42)\n"),
            std::string::npos)
      << reg.output;
  EXPECT_EQ(tool("log debug").output, "first line\nsecond line\n");
  EXPECT_NE(tool("log ../profile").status, 0);
  const Result shown = tool("show");
  EXPECT_EQ(shown.status, 0);
  EXPECT_NE(shown.output.find("present = yes"), std::string::npos);
  EXPECT_NE(shown.output.find("debug: 2 lines"), std::string::npos);
}

TEST_F(MachineTool, CreateMakesAMachineWithTheDefaultProfile) {
  const fs::path dir = zw::machine::root() / "made";
  const std::string create = std::string(ZELVO_MACHINE_TOOL) + " create '" + dir.string() + "' >/dev/null";
  ASSERT_EQ(std::system(create.c_str()), 0);
  EXPECT_TRUE(fs::is_directory(dir / "drive_c" / "Windows" / "system32"));
  EXPECT_TRUE(fs::is_directory(dir / "logs"));
  EXPECT_TRUE(fs::is_directory(dir / "shm"));
  std::ifstream in(dir / "profile.ini");
  std::string profile((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(profile, zw::machine::defaultProfile());
  const std::string notMachine =
      std::string(ZELVO_MACHINE_TOOL) + " --machine '" + (dir / "drive_c").string() + "' reg >/dev/null 2>&1";
  EXPECT_NE(std::system(notMachine.c_str()), 0);
}

}  // namespace
