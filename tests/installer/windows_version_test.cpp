// Every row of the version classification, seen through what depends on it: the driver folder,
// how tools are started, whether the INF packages are installed and how many DLLs are registered.
#include "deployer_machine.h"

namespace installer_test {
namespace {

enum class Launch { open, runas, none };

struct VersionCase {
  const char* name;
  const char* version;
  const char* productType;
  const char* architecture;
  const char* driverFolder;  // null: the pass ends before any step
  Launch launch;
  int registrations;  // 2 on a 64-bit system, else 1
};

void PrintTo(const VersionCase& c, std::ostream* out) {
  *out << c.name;
}

const VersionCase kVersionCases[] = {
    {"WindowsXP", "5.1", "workstation", "x86", "DRIVERXP", Launch::open, 1},
    {"WindowsXPx64", "5.2", "workstation", "amd64", "DRIVERXP", Launch::open, 1},
    {"Server2003", "5.2", "server", "amd64", "DRIVER", Launch::open, 1},
    {"Vista", "6.0", "workstation", "amd64", "DRIVER", Launch::runas, 2},
    {"Server2008", "6.0", "server", "x86", "DRIVER", Launch::runas, 1},
    {"Windows7", "6.1", "workstation", "x86", "DRIVER", Launch::runas, 1},
    {"Server2008R2", "6.1", "domain_controller", "amd64", "DRIVER", Launch::runas, 2},
    {"Windows8", "6.2", "workstation", "amd64", "DRIVER", Launch::runas, 2},
    {"Windows81", "6.3", "workstation", "amd64", "DRIVER", Launch::runas, 2},
    {"Server2012", "6.2", "server", "amd64", "DRIVER", Launch::runas, 2},
    {"Server2012R2", "6.3", "server", "amd64", "DRIVER", Launch::runas, 2},
    {"Windows10", "10.0", "workstation", "amd64", "DRIVERPROJ", Launch::runas, 2},
    {"Windows10x86", "10.0", "workstation", "x86", "DRIVERPROJ", Launch::runas, 1},
    {"Windows10Itanium", "10.0", "workstation", "ia64", "DRIVERPROJ", Launch::runas, 2},
    {"Windows10Arm", "10.0", "workstation", "arm64", "DRIVERPROJ", Launch::runas, 1},
    {"Server2016", "10.0", "server", "amd64", "DRIVER", Launch::runas, 2},
    {"Windows2000", "5.0", "workstation", "x86", "DRIVER", Launch::none, 1},
    {"Minor64", "6.4", "workstation", "amd64", "DRIVER", Launch::none, 2},
    {"Major7", "7.0", "workstation", "amd64", "DRIVER", Launch::none, 2},
    {"Minor10_1", "10.1", "workstation", "amd64", "DRIVER", Launch::none, 2},
    {"Major11", "11.0", "workstation", "amd64", "DRIVER", Launch::none, 2},
    {"NT4", "4.0", "workstation", "x86", nullptr, Launch::none, 0},
};

class WindowsVersion : public DeployerMachine, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(WindowsVersion, ChoosesFolderLaunchAndRegistrations) {
  const VersionCase& c = GetParam();
  setProfile("machine", "version", c.version);
  setProfile("machine", "product_type", c.productType);
  setProfile("machine", "processor_architecture", c.architecture);
  writeConfiguration(kDrvInst | kAsioDll);
  runDeployer();

  // Without a classified version no tool starts, and the registration step reports that.
  EXPECT_EQ(exitStatus, !c.driverFolder            ? kUnknownWindows
                        : c.launch == Launch::none ? kDllStepFailed
                                                   : kDone);
  if (!c.driverFolder) {
    EXPECT_FALSE(readDword(kNativeKey, "CoInstallStatus"));
    EXPECT_EQ(readString(kCurrentVersionKey, "DevicePath"), kSystemInfFolder);
    return;
  }
  EXPECT_EQ(readDword(kNativeKey, "CoInstallStatus"), 80u);
  EXPECT_EQ(readString(kCurrentVersionKey, "DevicePath"),
            std::string("C:\\PROGRAM FILES\\ZELVO\\ZELVO AUDIO\\") + c.driverFolder + ";" + kSystemInfFolder);
  EXPECT_EQ(readDword(kSigningKey, "AllSigningEqual"), 1u) << "registry steps run on every version";

  std::vector<std::string> expected;
  const std::string dll = std::string(kPackageFolder) + "ZelvoAudioASIOW.dll";
  const std::string wideDll = std::string(kPackageFolder) + "x64\\ZelvoAudioASIOW.dll";
  if (c.launch != Launch::none) {
    const auto line = [&](const std::string& path) {
      return c.launch == Launch::open ? started("ShellExecuteA", "open", kRegSvr32, "\"" + path + "\" /s")
                                      : runas(kRegSvr32, "\"" + path + "\" /s");
    };
    expected.push_back(line(dll));
    if (c.registrations == 2) expected.push_back(line(wideDll));
  }
  EXPECT_EQ(log("programs"), expected);

  // INF packages are installed from Vista to Windows 10 only; the rescan runs everywhere.
  std::size_t copies = 0, rescans = 0;
  for (const std::string& record : log("setupapi")) {
    copies += record.rfind("copy-oem-inf\t", 0) == 0;
    rescans += record == "rescan";
  }
  EXPECT_EQ(copies, c.launch == Launch::runas ? 2u : 0u);
  EXPECT_EQ(rescans, 1u);
}

INSTANTIATE_TEST_SUITE_P(Rows, WindowsVersion, ::testing::ValuesIn(kVersionCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace installer_test
