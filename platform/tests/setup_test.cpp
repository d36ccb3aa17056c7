// Device installation, system information and privileges as Windows documents them: device sets,
// INF files and file queues, the version query and token privileges. Runs against the layer and
// under wine.
#include <gtest/gtest.h>

#include <string>

#include "conformance.h"
#include "platform/win32.h"

namespace {

std::string tempFolder() {
  char path[MAX_PATH] = {};
  const DWORD length = GetTempPathA(MAX_PATH, path);
  return std::string(path, length);
}

bool writeText(const std::string& path, const std::string& text) {
  conformance::Handle file(
      CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  DWORD written = 0;
  return file && WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
         written == text.size();
}

TEST(DeviceSets, ListAllClassesOfAnEnumeratorUntilNoMoreItems) {
  const HDEVINFO set = SetupDiGetClassDevsA(nullptr, "USB", nullptr, DIGCF_ALLCLASSES);
  ASSERT_NE(set, INVALID_HANDLE_VALUE);
  SP_DEVINFO_DATA device = {};
  device.cbSize = sizeof(device);
  DWORD index = 0;
  while (SetupDiEnumDeviceInfo(set, index, &device)) ++index;
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_ITEMS));
  device.cbSize = sizeof(device) - 1;
  EXPECT_FALSE(SetupDiEnumDeviceInfo(set, 0, &device));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_USER_BUFFER));
  EXPECT_TRUE(SetupDiDestroyDeviceInfoList(set));
}

TEST(DeviceSets, NeedAClassOrAllClasses) {
  EXPECT_EQ(SetupDiGetClassDevsA(nullptr, nullptr, nullptr, DIGCF_PRESENT), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(ConfigurationManager, LocatesTheRootNode) {
  DEVINST root = 0;
  const CONFIGRET located = CM_Locate_DevNodeA(&root, nullptr, CM_LOCATE_DEVNODE_NORMAL);
  // Wine 8 does not implement locating device nodes (CR_FAILURE); Windows finds the root.
  if (located == CR_FAILURE && conformance::runningOnWine()) GTEST_SKIP() << "wine lacks CM_Locate_DevNodeA";
  ASSERT_EQ(located, static_cast<CONFIGRET>(CR_SUCCESS));
  EXPECT_NE(root, 0u);
  EXPECT_EQ(CM_Locate_DevNodeA(nullptr, nullptr, CM_LOCATE_DEVNODE_NORMAL),
            static_cast<CONFIGRET>(CR_INVALID_POINTER));
}

class InfFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = tempFolder() + "ZelvoInfConformance";
    CreateDirectoryA(folder_.c_str(), nullptr);
    inf_ = folder_ + "\\package.inf";
    source_ = folder_ + "\\payload.txt";
    ASSERT_TRUE(writeText(source_, "payload\n"));
  }
  void TearDown() override {
    DeleteFileA(inf_.c_str());
    DeleteFileA(source_.c_str());
    RemoveDirectoryA(folder_.c_str());
    DeleteFileA(target().c_str());
    RemoveDirectoryA(targetFolder().c_str());
  }
  static std::string targetFolder() {
    char windows[MAX_PATH] = {};
    GetWindowsDirectoryA(windows, MAX_PATH);
    return std::string(windows) + "\\ZelvoInfConformance";
  }
  static std::string target() { return targetFolder() + "\\copied.txt"; }

  std::string folder_, inf_, source_;
};

TEST_F(InfFiles, AWin4InfNeedsItsSignature) {
  ASSERT_TRUE(writeText(inf_, "[Version]\r\nClass=Media\r\n"));
  EXPECT_EQ(SetupOpenInfFileA(inf_.c_str(), nullptr, INF_STYLE_WIN4, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_WRONG_INF_STYLE));
}

TEST_F(InfFiles, AQueueCopiesTheFilesOfASection) {
  ASSERT_TRUE(
      writeText(inf_,
                "[Version]\r\nSignature=\"$Windows NT$\"\r\n\r\n"
                "[DestinationDirs]\r\nDefaultDestDir=10,ZelvoInfConformance\r\n\r\n"
                "[SourceDisksNames]\r\n1=%Disk%\r\n[SourceDisksFiles]\r\npayload.txt=1\r\n\r\n"
                "[Install]\r\nCopyFiles=Install.Files ; the payload\r\n\r\n"
                "[Install.Files]\r\ncopied.txt,payload.txt\r\n\r\n[Strings]\r\nDisk=\"Conformance\"\r\n"));
  const HINF inf = SetupOpenInfFileA(inf_.c_str(), nullptr, INF_STYLE_WIN4, nullptr);
  ASSERT_NE(inf, INVALID_HANDLE_VALUE);
  const HSPFILEQ queue = SetupOpenFileQueue();
  ASSERT_NE(queue, INVALID_HANDLE_VALUE);
  // A section the INF lacks has no files to queue.
  EXPECT_TRUE(SetupInstallFilesFromInfSectionA(inf, nullptr, queue, "Missing", nullptr, SP_COPY_FORCE_NEWER));
  ASSERT_TRUE(SetupInstallFilesFromInfSectionA(inf, nullptr, queue, "Install", nullptr, SP_COPY_FORCE_NEWER));
  PVOID context = SetupInitDefaultQueueCallback(nullptr);
  ASSERT_NE(context, nullptr);
  EXPECT_TRUE(SetupCommitFileQueueA(nullptr, queue, SetupDefaultQueueCallbackA, context));
  SetupTermDefaultQueueCallback(context);
  EXPECT_TRUE(SetupCloseFileQueue(queue));
  SetupCloseInfFile(inf);
  EXPECT_NE(GetFileAttributesA(target().c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST(SystemInformation, TheVersionQueryNeedsTheRecordSize) {
  OSVERSIONINFOEXA version = {};
  version.dwOSVersionInfoSize = 12;
  EXPECT_FALSE(GetVersionExA(reinterpret_cast<LPOSVERSIONINFOA>(&version)));
  version.dwOSVersionInfoSize = sizeof(version);
  ASSERT_TRUE(GetVersionExA(reinterpret_cast<LPOSVERSIONINFOA>(&version)));
  EXPECT_EQ(version.dwPlatformId, static_cast<DWORD>(VER_PLATFORM_WIN32_NT));
  EXPECT_GE(version.dwMajorVersion, 5u);
  SYSTEM_INFO system = {};
  GetNativeSystemInfo(&system);
  EXPECT_GE(system.dwNumberOfProcessors, 1u);
  EXPECT_NE(system.wProcessorArchitecture, PROCESSOR_ARCHITECTURE_UNKNOWN);
}

TEST(Privileges, EnableAHeldPrivilegeAndRefuseUnknownNames) {
  HANDLE token = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token));
  conformance::Handle owned(token);
  LUID shutdown = {};
  ASSERT_TRUE(LookupPrivilegeValueA(nullptr, "SeShutdownPrivilege", &shutdown));
  TOKEN_PRIVILEGES privileges = {};
  privileges.PrivilegeCount = 1;
  privileges.Privileges[0].Luid = shutdown;
  privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  TOKEN_PRIVILEGES previous = {};
  DWORD length = 0;
  ASSERT_TRUE(AdjustTokenPrivileges(token, FALSE, &privileges, sizeof(previous), &previous, &length));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  privileges.Privileges[0].Attributes = 0;
  EXPECT_TRUE(AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr));
  LUID unknown = {};
  EXPECT_FALSE(LookupPrivilegeValueA(nullptr, "SeNoSuchPrivilege", &unknown));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_SUCH_PRIVILEGE));
}

}  // namespace
