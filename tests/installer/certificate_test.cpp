// The certificate step either runs whole or ends the pass without leaving anything behind.
#include "deployer_machine.h"

namespace installer_test {
namespace {

namespace fs = std::filesystem;

using ::testing::IsEmpty;

enum class Arrange { none, deployerWithoutTool, unclassifiedVersion };

struct CertificateCase {
  const char* name;
  std::string folder;  // InstallPath, created before the run
  Arrange arrange;
};

void PrintTo(const CertificateCase& c, std::ostream* out) {
  *out << c.name;
}

// "-add \"<folder>NewCert.cer\" -s -r localmachine trustedpublisher" is 12 characters longer than
// the "root" command: a folder of 210 characters lets the first fit and not the second.
std::string folderOfLength(std::size_t length) {
  const std::string base = "C:\\Package ";
  return base + std::string(length - base.size() - 1, 'f') + "\\";
}

const CertificateCase kCertificateCases[] = {
    {"OnlyTheFirstCommandLineFits", folderOfLength(210), Arrange::none},
    {"ToolMissingBesideDeployer", kPackageFolder, Arrange::deployerWithoutTool},
    {"NoToolMayStart", kPackageFolder, Arrange::unclassifiedVersion},
};

class Certificate : public DeployerMachine, public ::testing::WithParamInterface<CertificateCase> {};

TEST_P(Certificate, AStepThatCannotRunWholeEndsThePassWithNothingWritten) {
  const CertificateCase& c = GetParam();
  fs::create_directories(host(c.folder));
  writeConfiguration(kCertInst | kAutoRun);
  setConfigString(kNativeKey, "InstallPath", c.folder);
  if (c.arrange == Arrange::unclassifiedVersion) setProfile("machine", "version", "7.0");
  if (c.arrange == Arrange::deployerWithoutTool) {
    // A copy of Deployer in a folder of its own, without the tool's folder beside it.
    const fs::path lonely = host("C:\\Setup\\Deployer");
    fs::create_directories(lonely.parent_path());
    fs::copy_file(ZELVO_DEPLOYER, lonely);
    runDeployerFrom(lonely);
  } else {
    runDeployer();
  }
  EXPECT_EQ(exitStatus, kCertificateFailed);
  EXPECT_THAT(log("programs"), IsEmpty());
  EXPECT_FALSE(exists(c.folder + "NewCert.cer"));
  EXPECT_FALSE(exists(c.folder + "CertMgr.EXE"));
  EXPECT_FALSE(readString(kRunKey, "ZelvoAudioACPLUI")) << "no step after the certificate runs";
  EXPECT_FALSE(readDword(kNativeKey, "CoInstallStatus"));
}

INSTANTIATE_TEST_SUITE_P(Cases, Certificate, ::testing::ValuesIn(kCertificateCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace installer_test
