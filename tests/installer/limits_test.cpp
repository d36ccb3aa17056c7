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
  EXPECT_EQ(exitStatus, kDriverStepFailed) << "the first step that failed";
}

TEST_F(Limits, ACommandLineThatDoesNotFitEndsThePass) {
  writeConfiguration(kAutoRun);
  runDeployer("/U " + std::string(300, 'x'));
  EXPECT_EQ(exitStatus, kCommandLineTooLong);
  EXPECT_FALSE(readDword(kNativeKey, "CoInstallStatus"));
}

TEST_F(Limits, AStringLongerThanTheBufferCountsAsMissing) {
  writeConfiguration(kAutoRun);
  setConfigString(kNativeKey, "AutoRunRegKeyName", std::string(300, 'n'));
  runDeployer();
  EXPECT_EQ(exitStatus, kNotConfigured);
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

TEST_F(Limits, DllNamesThatCouldChangeTheRegistrationCommandAreNotRegistered) {
  // A quote would end the path; an empty name leaves a path ending in "\", whose closing quote
  // reads as an escaped quote and takes the "/s" into the path.
  for (const char* name : {"x.dll\" /i:evil \"y.dll", ""}) {
    writeConfiguration(kAsioDll);
    setConfigString(kNativeKey, "AsioWDllFileName", name);
    runDeployer();
    EXPECT_EQ(exitStatus, kDllStepFailed) << name;
    EXPECT_EQ(readDword(kNativeKey, "CoInstallStatus"), 80u) << "the pass goes on after the step";
  }
  EXPECT_THAT(log("programs"), IsEmpty());
}

struct StoredStringCase {
  const char* name;
  std::string data;  // the value's bytes as stored
  bool used;
};

void PrintTo(const StoredStringCase& c, std::ostream* out) {
  *out << c.name;
}

const StoredStringCase kStoredStringCases[] = {
    {"TerminatedFillsTheBuffer", std::string(259, 'n') + '\0', true},
    {"UnterminatedOneShort", std::string(259, 'n'), true},
    {"UnterminatedFillsTheBuffer", std::string(260, 'n'), false},
};

class StoredString : public DeployerMachine, public ::testing::WithParamInterface<StoredStringCase> {};

// 259 characters fit the 260-byte buffer with a terminator; a string that needs more is missing,
// never cut short.
TEST_P(StoredString, IsUsedWholeOrCountsAsMissing) {
  const StoredStringCase& c = GetParam();
  writeConfiguration(kAutoRun);
  writeValue(kNativeKey, "AutoRunRegKeyName", REG_SZ, c.data);
  runDeployer();
  EXPECT_EQ(exitStatus, c.used ? kDone : kNotConfigured);
  EXPECT_EQ(readString(kRunKey, std::string(259, 'n').c_str()).has_value(), c.used);
  EXPECT_EQ(readDword(kNativeKey, "CoInstallStatus").has_value(), c.used);
}

INSTANTIATE_TEST_SUITE_P(Cases, StoredString, ::testing::ValuesIn(kStoredStringCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace installer_test
