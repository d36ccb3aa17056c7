// Where Deployer finds its configuration, what it requires, and how it reads its mode.
#include "deployer_machine.h"

namespace installer_test {
namespace {

using ::testing::IsEmpty;

class Configuration : public DeployerMachine {};

TEST_F(Configuration, WithoutAConfigurationKeyNothingHappens) {
  runDeployer();
  EXPECT_THAT(log("programs"), IsEmpty());
  EXPECT_FALSE(keyExists(kNativeKey));
  EXPECT_FALSE(keyExists(kFallbackKey));
}

TEST_F(Configuration, TheFallbackKeyServesWhenTheNativeKeyIsMissing) {
  writeConfiguration(kAutoRun, kFallbackKey);
  runDeployer();
  EXPECT_EQ(readString(kRunKey, "ZelvoAudioACPLUI"),
            autoRunCommand(std::string(kPackageFolder) + "ZelvoAudioACPLUI.exe"));
  EXPECT_EQ(readDword(kFallbackKey, "CoInstallStatus"), 80u) << "the marker goes where the key is";
  EXPECT_FALSE(keyExists(kNativeKey));
}

struct MissingValueCase {
  const char* name;
  DWORD flags;
  const char* missingValue;
  bool inFallback;  // the value is then given in the fallback key only
  bool runs;        // the pass completes
};

void PrintTo(const MissingValueCase& c, std::ostream* out) {
  *out << c.name;
}

const MissingValueCase kMissingValueCases[] = {
    {"InstallPath", kAutoRun, "InstallPath", false, false},
    {"CoInstallFlags", kAutoRun, "CoInstallFlags", false, false},
    {"InstallPathInFallbackOnly", kAutoRun, "InstallPath", true, true},
    {"DllNameForDllStep", kAsioDll | kAutoRun, "AsioWDllFileName", false, false},
    {"DllNameInFallbackOnly", kAsioDll | kAutoRun, "AsioWDllFileName", true, true},
    {"DllNameUnused", kAutoRun, "AsioWDllFileName", false, true},
    {"ProgramForAutoRun", kAutoRun, "AcplExecFileName", false, false},
    {"ProgramForTheProgramFlagAlone", kAcplExec, "AcplExecFileName", false, false},
    {"ValueNameForAutoRun", kAutoRun, "AutoRunRegKeyName", false, false},
    {"ValueNameUnused", kAcplExec, "AutoRunRegKeyName", false, true},
};

class MissingValue : public DeployerMachine, public ::testing::WithParamInterface<MissingValueCase> {};

TEST_P(MissingValue, EndsWithoutChangesOnlyWhenTheFlagsNeedTheValue) {
  const MissingValueCase& c = GetParam();
  writeConfiguration(c.flags);
  if (c.inFallback) writeConfiguration(c.flags, kFallbackKey);
  deleteValue(kNativeKey, c.missingValue);
  runDeployer();
  EXPECT_EQ(readDword(kNativeKey, "CoInstallStatus").has_value(), c.runs);
  EXPECT_EQ(readString(kRunKey, "ZelvoAudioACPLUI").has_value(), c.runs && (c.flags & kAutoRun));
  if (!c.runs) {
    EXPECT_THAT(log("programs"), IsEmpty());
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, MissingValue, ::testing::ValuesIn(kMissingValueCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct ModeCase {
  const char* name;
  const char* arguments;
  bool uninstall;
};

void PrintTo(const ModeCase& c, std::ostream* out) {
  *out << c.name;
}

const ModeCase kModeCases[] = {
    {"NoArguments", "", false},   {"UpperCase", "/U", true},
    {"LowerCase", "/u", true},    {"InsideAWord", "-x/unattended", true},
    {"OtherSwitch", "/S", false}, {"QuietUninstall", "/S /U", true},
};

class Mode : public DeployerMachine, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(Mode, UninstallsWhenSlashUStandsAnywhereInTheArguments) {
  writeConfiguration(kAutoRun);
  writeValue(kRunKey, "ZelvoAudioACPLUI", REG_SZ, std::string("old entry") + '\0');
  runDeployer(GetParam().arguments);
  const auto entry = readString(kRunKey, "ZelvoAudioACPLUI");
  if (GetParam().uninstall) {
    EXPECT_FALSE(entry);
    EXPECT_EQ(log("programs").size(), 6u) << "the driver file clean-up of an uninstall";
  } else {
    EXPECT_EQ(entry, autoRunCommand(std::string(kPackageFolder) + "ZelvoAudioACPLUI.exe"));
    EXPECT_THAT(log("programs"), IsEmpty());
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, Mode, ::testing::ValuesIn(kModeCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace installer_test
