// Whole passes of Deployer on a Windows 10 machine with the package's device plugged in.
#include <fstream>
#include <sstream>

#include "deployer_machine.h"

namespace installer_test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

const std::string kPackage = kPackageFolder;
const std::string kAudioInterfaceKey = [] {
  char id[64];
  std::snprintf(id, sizeof(id), "VID_%04X&PID_%04X&MI_01", ZELVO_USB_VID, ZELVO_USB_PID1);
  return std::string("SYSTEM\\CurrentControlSet\\Enum\\USB\\") + id;
}();

std::string fileText(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The certificate's entries of a store, as the certificate tool leaves them.
std::size_t certificatesIn(const char* store) {
  HKEY key = nullptr;
  const std::string name =
      std::string("SOFTWARE\\Microsoft\\SystemCertificates\\") + store + "\\Certificates";
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, name.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return 0;
  DWORD count = 0;
  RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr, nullptr, nullptr,
                   nullptr, nullptr);
  RegCloseKey(key);
  return count;
}

std::vector<std::string> setupRecords(const char* kind) {
  std::vector<std::string> records;
  for (const std::string& line : DeployerMachine::log("setupapi"))
    if (line.rfind(std::string(kind) + "\t", 0) == 0) records.push_back(line);
  return records;
}

class InstallFlow : public DeployerMachine {};

TEST_F(InstallFlow, InstallTrustsCertificateRegistersDriversAndCleansUpAfterItself) {
  writeConfiguration(kCertInst | kDrvInst | kAsioDll | kAutoRun);
  runDeployer();

  EXPECT_THAT(log("programs"),
              ElementsAre(runas(kPackage + "CertMgr.EXE",
                                "-add \"" + kPackage + "NewCert.cer\" -s -r localmachine root"),
                          runas(kPackage + "CertMgr.EXE",
                                "-add \"" + kPackage + "NewCert.cer\" -s -r localmachine trustedpublisher"),
                          runas(kRegSvr32, "\"" + kPackage + "ZelvoAudioASIOW.dll\" /s"),
                          runas(kRegSvr32, "\"" + kPackage + "x64\\ZelvoAudioASIOW.dll\" /s"),
                          runas(kCmd, " /C del \"" + kPackage + "CertMgr.EXE\""),
                          runas(kCmd, " /C del \"" + kPackage + "NewCert.cer\"")));
  // Every tool did its work: the certificate is trusted, both DLLs registered, both files gone.
  EXPECT_EQ(certificatesIn("ROOT"), 1u);
  EXPECT_EQ(certificatesIn("TrustedPublisher"), 1u);
  EXPECT_EQ(readDword(kRegisteredKey, (windowsPathOf(host(kPackage + "ZelvoAudioASIOW.dll"))).c_str()), 1u);
  EXPECT_EQ(readDword(kRegisteredKey, (windowsPathOf(host(kPackage + "x64\\ZelvoAudioASIOW.dll"))).c_str()),
            1u);
  EXPECT_FALSE(exists(kPackage + "CertMgr.EXE"));
  EXPECT_FALSE(exists(kPackage + "NewCert.cer"));

  EXPECT_EQ(readString(kCurrentVersionKey, "DevicePath"),
            "C:\\PROGRAM FILES\\ZELVO\\ZELVO AUDIO\\DRIVERPROJ;" + std::string(kSystemInfFolder));
  EXPECT_EQ(readDword(kSigningKey, "AllSigningEqual"), 1u);
  EXPECT_EQ(readString(kRunKey, "ZelvoAudioACPLUI"), autoRunCommand(kPackage + "ZelvoAudioACPLUI.exe"));
  EXPECT_EQ(readDword(kNativeKey, "CoInstallStatus"), 80u);

  // The two INF packages went into the INF store in order, and the rescan bound the device to them.
  EXPECT_THAT(setupRecords("copy-oem-inf"),
              ElementsAre("copy-oem-inf\t" + kPackage + "DriverProj\\ZelvoAuUAC.inf\toem0.inf",
                          "copy-oem-inf\t" + kPackage + "DriverProj\\ZelvoAuCtl.inf\toem1.inf"));
  EXPECT_EQ(fileText(host("C:\\Windows\\inf\\oem0.inf")),
            fileText(host(kPackage + "DriverProj\\ZelvoAuUAC.inf")));
  EXPECT_TRUE(exists("C:\\Windows\\system32\\drivers\\ZelvoAuUAC.sys"));
  EXPECT_TRUE(exists("C:\\Windows\\system32\\drivers\\ZelvoAuCtl.sys"));
  EXPECT_EQ(setupRecords("install-device").size(), 2u);

  EXPECT_THAT(log("debug"), ElementsAre("Win10 inf path", "Win10 (bCoInstFlagDrvInst|| bCoInstFlagiAPInst)"));
}

TEST_F(InstallFlow, UninstallUndoesTheInstallationAndDeletesTheDriverFiles) {
  writeConfiguration(kDrvInst | kAsioDll | kAutoRun);
  runDeployer();
  ASSERT_EQ(setupRecords("install-device").size(), 2u);
  const auto launchedByInstall = log("programs").size();

  runDeployer("/U");

  const auto programs = log("programs");
  const std::vector<std::string> uninstallLaunches(programs.begin() + launchedByInstall, programs.end());
  const std::string drivers = "C:\\Windows\\system32\\drivers\\";
  EXPECT_THAT(uninstallLaunches,
              ElementsAre(runas(kRegSvr32, "/u \"" + kPackage + "ZelvoAudioASIOW.dll\" /s"),
                          runas(kRegSvr32, "/u \"" + kPackage + "x64\\ZelvoAudioASIOW.dll\" /s"),
                          runas(kCmd, " /C del \"" + kPackage + "DriverProj\\*.pnf\""),
                          runas(kCmd, " /C del \"" + kPackage + "DriverProj\\Inf*.*\""),
                          runas(kCmd, " /C del \"" + drivers + "ZelvoAuUAC.sys\""),
                          runas(kCmd, " /C del \"" + drivers + "ZelvoAuUAC.sys\""),
                          runas(kCmd, " /C del \"" + drivers + "ZelvoAuCtl.sys\""),
                          runas(kCmd, " /C del \"" + drivers + "ZelvoAuCtl.sys\"")));
  EXPECT_FALSE(exists(drivers + "ZelvoAuUAC.sys"));
  EXPECT_FALSE(exists(drivers + "ZelvoAuCtl.sys"));
  EXPECT_FALSE(readDword(kRegisteredKey, (windowsPathOf(host(kPackage + "ZelvoAudioASIOW.dll"))).c_str()));
  EXPECT_EQ(readString(kCurrentVersionKey, "DevicePath"), kSystemInfFolder);
  EXPECT_EQ(readDword(kSigningKey, "AllSigningEqual"), 0u);
  EXPECT_FALSE(readString(kRunKey, "ZelvoAudioACPLUI"));
  EXPECT_EQ(readDword(kNativeKey, "CoInstallStatus"), 80u);

  // Both bound devices and their OEM INFs were removed; the rescan found the device again, driverless.
  EXPECT_THAT(setupRecords("uninstall-oem-inf"),
              ElementsAre("uninstall-oem-inf\toem0.inf", "uninstall-oem-inf\toem1.inf"));
  EXPECT_FALSE(exists("C:\\Windows\\inf\\oem0.inf"));
  EXPECT_FALSE(exists("C:\\Windows\\inf\\oem1.inf"));
  EXPECT_TRUE(keyExists(kAudioInterfaceKey.c_str()));
  EXPECT_EQ(setupRecords("install-device").size(), 2u) << "nothing was installed again";
  EXPECT_THAT(log("debug"), ElementsAre("Win10 inf path", "Win10 (bCoInstFlagDrvInst|| bCoInstFlagiAPInst)",
                                        "Win10 inf path", "Win10 (bCoInstFlagDrvInst|| bCoInstFlagiAPInst)",
                                        "Win10 bSwUninstall", "Win10 pszFilePath"));
}

TEST_F(InstallFlow, InstallingAgainReplacesTheBoundDevicesAndKeepsDevicePathOnce) {
  writeConfiguration(kIapInst);
  runDeployer();
  runDeployer();
  EXPECT_EQ(readString(kCurrentVersionKey, "DevicePath"),
            "C:\\PROGRAM FILES\\ZELVO\\ZELVO AUDIO\\DRIVERPROJ;" + std::string(kSystemInfFolder));
  EXPECT_EQ(setupRecords("remove-device").size(), 2u);
  EXPECT_EQ(setupRecords("uninstall-oem-inf").size(), 2u);
  EXPECT_EQ(setupRecords("install-device").size(), 4u);
  EXPECT_TRUE(exists("C:\\Windows\\inf\\oem0.inf"));
  EXPECT_TRUE(exists("C:\\Windows\\inf\\oem1.inf"));
  EXPECT_FALSE(exists("C:\\Windows\\inf\\oem2.inf"));
}

struct StatusCase {
  const char* name;
  DWORD flags;
  const char* arguments;
  const char* breaks;  // what the case spoils before the run
  DWORD status;
};

void PrintTo(const StatusCase& c, std::ostream* out) {
  *out << c.name;
}

const StatusCase kStatusCases[] = {
    {"Done", kAsioDll | kAutoRun, "", "", kDone},
    {"NoStepToInstall", kAcplExec, "", "", kNothingToDo},
    {"UninstallAlwaysCleansUp", 0, "/U", "", kDone},
    {"DriverStepWithoutDevicePath", kDrvInst | kAutoRun, "", "DevicePath", kDriverStepFailed},
    {"AutostartCommandTooLong", kAutoRun, "", "AcplExecFileName", kAutoRunStepFailed},
    {"FirstFailedStepIsReported", kDrvInst | kAutoRun, "", "DevicePath AcplExecFileName", kDriverStepFailed},
};

class ExitStatus : public DeployerMachine, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(ExitStatus, TellsDoneNothingToDoOrTheFirstFailedStep) {
  const StatusCase& c = GetParam();
  writeConfiguration(c.flags);
  const std::string breaks = c.breaks;
  if (breaks.find("DevicePath") != std::string::npos) deleteValue(kCurrentVersionKey, "DevicePath");
  // The program path fits, its quoted command with the argument does not.
  if (breaks.find("AcplExecFileName") != std::string::npos)
    setConfigString(kNativeKey, "AcplExecFileName", std::string(259 - kPackage.size(), 'a'));
  runDeployer(c.arguments);
  EXPECT_EQ(exitStatus, c.status);
  EXPECT_EQ(readDword(kNativeKey, "CoInstallStatus"), 80u) << "the marker is written as before";
}

INSTANTIATE_TEST_SUITE_P(Cases, ExitStatus, ::testing::ValuesIn(kStatusCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(InstallFlow, NoFlagsChangeNothingButTheMarker) {
  writeConfiguration(0);
  runDeployer();
  EXPECT_THAT(log("programs"), IsEmpty());
  EXPECT_EQ(readString(kCurrentVersionKey, "DevicePath"), kSystemInfFolder);
  EXPECT_FALSE(keyExists(kSigningKey));
  EXPECT_EQ(readDword(kNativeKey, "CoInstallStatus"), 80u);
}

TEST_F(InstallFlow, UninstallWithoutFlagsStillCleansUpTheDriverFiles) {
  writeConfiguration(0);
  runDeployer("/U");
  EXPECT_EQ(log("programs").size(), 6u);  // two INF leftovers, each binary once per list entry
  EXPECT_FALSE(keyExists(kSigningKey));
  EXPECT_EQ(readDword(kNativeKey, "CoInstallStatus"), 80u);
}

}  // namespace
}  // namespace installer_test
