// Windows paths map into the machine in one place: C: is drive_c (existing components found
// case-insensitively), Z: is the host's "/", both separators work, relative paths start at the
// current directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/win32.h"
#include "zwsim/machine.h"

namespace fs = std::filesystem;

namespace {

fs::path drive() {
  return zw::machine::root() / "drive_c";
}

struct Mapping {
  const char* windows;
  fs::path host;  // empty: no mapped drive
};

TEST(PathMapping, WindowsPathsLandOnTheirDrive) {
  std::ofstream(drive() / "Windows" / "INF" / "oem3.inf") << "x";
  const Mapping cases[] = {
      {"C:\\Windows\\system32\\x.dll", drive() / "Windows/system32/x.dll"},
      {"c:/windows/inf/OEM3.INF", drive() / "Windows/INF/oem3.inf"},  // existing names keep their case
      {"C:\\WINDOWS\\NewFolder\\New.txt", drive() / "Windows/NewFolder/New.txt"},  // new names as given
      {"C:\\Windows\\..\\ProgramData\\.\\a", drive() / "ProgramData/a"},
      {"\\\\?\\C:\\Windows", drive() / "Windows"},
      {"Z:\\work\\main\\build\\host\\lib\\x.so", "/work/main/build/host/lib/x.so"},
      {"D:\\x", {}},
      {"\\\\server\\share\\x", {}},
      {"\\\\?\\hid#vid_fff7", {}},
  };
  for (const Mapping& c : cases) EXPECT_EQ(zw::machine::hostPath(c.windows), c.host) << c.windows;
}

TEST(PathMapping, RelativePathsStartAtTheCurrentDirectory) {
  ASSERT_TRUE(SetCurrentDirectoryA("C:\\Windows"));
  EXPECT_EQ(zw::machine::hostPath("INF\\a.inf"), drive() / "Windows/INF/a.inf");
  EXPECT_EQ(zw::machine::hostPath("..\\Users"), drive() / "Users");
  EXPECT_EQ(zw::machine::hostPath("\\ProgramData"), drive() / "ProgramData");
  char buffer[MAX_PATH];
  EXPECT_EQ(GetCurrentDirectoryA(sizeof buffer, buffer), 10u);
  EXPECT_STREQ(buffer, "C:\\Windows");
  EXPECT_FALSE(SetCurrentDirectoryA("C:\\Missing"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST(PathMapping, HostPathsHaveAWindowsForm) {
  EXPECT_EQ(zw::machine::windowsPath(drive() / "Windows" / "INF"), "C:\\Windows\\INF");
  EXPECT_EQ(zw::machine::windowsPath(drive()), "C:\\");
  EXPECT_EQ(zw::machine::windowsPath("/work/main/build"), "Z:\\work\\main\\build");
  EXPECT_EQ(zw::machine::hostPath(zw::machine::windowsPath("/usr/lib")), fs::path("/usr/lib"));
}

TEST(PathMapping, WellKnownDirectoriesComeFromTheProfile) {
  ASSERT_TRUE(zw::machine::setProfileValue("machine", "system_directory", "C:\\Win\\sys"));
  char buffer[MAX_PATH];
  EXPECT_EQ(GetSystemDirectoryA(buffer, sizeof buffer), 10u);
  EXPECT_STREQ(buffer, "C:\\Win\\sys");
  EXPECT_EQ(GetSystemDirectoryA(buffer, 4), 11u);  // too small: the size needed, terminator included
  EXPECT_GT(GetSystemWow64DirectoryA(buffer, sizeof buffer), 0u);
  ASSERT_TRUE(zw::machine::setProfileValue("machine", "processor_architecture", "x86"));
  EXPECT_EQ(GetSystemWow64DirectoryA(buffer, sizeof buffer), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CALL_NOT_IMPLEMENTED));
}

}  // namespace
