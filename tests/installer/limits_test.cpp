// What Deployer does at its limits: paths and a command line longer than its 260-byte buffers,
// registry strings that fill them, and paths that must not reach the command interpreter.
#include "deployer_machine.h"

namespace installer_test {
namespace {

using ::testing::Each;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

class Limits : public DeployerMachine {};

TEST_F(Limits, PathsThatDoNotFitAreNeitherUsedNorCutShort) {
  const std::string longFolder = "C:\\" + std::string(250, 'p') + "\\";  // fits, but not with more appended
  writeConfiguration(kDrvInst | kAsioDll | kAutoRun);
  setConfigString(kNativeKey, "InstallPath", longFolder);
  runDeployer();
  EXPECT_THAT(log("programs"), IsEmpty());
  EXPECT_EQ(readString(kCurrentVersionKey, "DevicePath"), kSystemInfFolder);
  EXPECT_FALSE(readString(kRunKey, "ZelvoAudioACPLUI"));
  EXPECT_EQ(readDword(kNativeKey, "CoInstallStatus"), 80u) << "the later steps' failures are not fatal";
}

TEST_F(Limits, ACommandLineThatDoesNotFitEndsThePass) {
  writeConfiguration(kAutoRun);
  runDeployer("/U " + std::string(300, 'x'));
  EXPECT_FALSE(readDword(kNativeKey, "CoInstallStatus"));
}

TEST_F(Limits, AStringFillingTheBufferEndsInside) {
  // 260 characters stored without a terminator: the buffer keeps the first 259 and ends there.
  const std::string full = "C:\\" + std::string(256, 'q') + "\\";
  writeConfiguration(kAutoRun);
  writeValue(kNativeKey, "InstallPath", REG_SZ, full);
  setConfigString(kNativeKey, "AcplExecFileName", "");
  runDeployer();
  EXPECT_EQ(readString(kRunKey, "ZelvoAudioACPLUI"), full.substr(0, 259));
}

TEST_F(Limits, AStringLongerThanTheBufferCountsAsMissing) {
  writeConfiguration(kAutoRun);
  setConfigString(kNativeKey, "AutoRunRegKeyName", std::string(300, 'n'));
  runDeployer();
  EXPECT_FALSE(readDword(kNativeKey, "CoInstallStatus"));
}

TEST_F(Limits, PathsThatCouldChangeTheDeleteCommandAreNotPassedOn) {
  for (const char* folder : {"C:\\Zelvo%PATH%\\", "C:\\Zelvo\" & calc & \"\\"}) {
    writeConfiguration(0);
    setConfigString(kNativeKey, "InstallPath", folder);
    runDeployer("/U");
  }
  // Only the driver binaries in the system folder were deleted; no pattern of the package folder.
  const auto programs = log("programs");
  EXPECT_EQ(programs.size(), 8u);
  EXPECT_THAT(programs, Each(HasSubstr(" /C del \"C:\\Windows\\system32\\drivers\\")));
}

TEST_F(Limits, PathsThatCouldEndTheQuotingAreNotRegistered) {
  writeConfiguration(kAsioDll);
  setConfigString(kNativeKey, "AsioWDllFileName", "x.dll\" /i:evil \"y.dll");
  runDeployer();
  EXPECT_THAT(log("programs"), IsEmpty());
}

}  // namespace
}  // namespace installer_test
