// Which device nodes the driver step removes, with or without their OEM INF.
#include <fstream>
#include <set>

#include "deployer_machine.h"

namespace installer_test {
namespace {

std::string deviceId(WORD productId, const char* rest) {
  char id[64];
  std::snprintf(id, sizeof(id), "USB\\VID_%04X&PID_%04X%s", ZELVO_USB_VID, productId, rest);
  return id;
}

struct NodeCase {
  const char* section;
  std::string hardwareIds;
  std::vector<std::pair<const char*, const char*>> keys;  // further profile keys of the node
  bool removed;
  const char* inf;  // the node's OEM INF, null for none
  bool infRemoved;
};

std::vector<NodeCase> nodeCases() {
  const WORD pid = ZELVO_USB_PID2;
  return {
      {"usb.1",
       deviceId(pid, "&REV_0100&MI_01") + ", " + deviceId(pid, "&MI_01"),
       {{"inf", "oem10.inf"}, {"inf_section", "ZelvoAuUAC"}},
       true,
       "oem10.inf",
       true},
      {"usb.2",
       deviceId(pid, "&MI_06"),
       {{"inf", "oem11.inf"}, {"inf_section", "ZelvoAuCtl"}},
       false,
       "oem11.inf",
       false},
      {"usb.3",
       deviceId(pid, "&REV_0100"),
       {{"inf", "oem12.inf"}, {"inf_section", "ZelvoAuUAC"}},
       false,
       "oem12.inf",
       false},
      {"usb.4", deviceId(pid, "&REV_0100&MI_06"), {{"driver", "yes"}}, false, nullptr, false},
      {"usb.5",
       deviceId(pid, "&REV_0200&MI_01"),
       {{"inf", "oem13.inf"}, {"inf_file", "no"}},
       false,
       nullptr,
       false},
      {"usb.6", deviceId(pid, "&REV_0300&MI_01"), {{"inf", "oem14.inf"}}, true, "oem14.inf", false},
      {"usb.7",
       deviceId(pid, "&REV_0400&MI_06"),
       {{"inf", "oem15.inf"}, {"inf_section", "ZelvoAuCtl"}, {"present", "no"}},
       true,
       "oem15.inf",
       true},
      {"usb.8",
       "USB\\VID_1234&PID_5678&REV_0100&MI_01",
       {{"inf", "oem16.inf"}, {"inf_section", "ZelvoAuUAC"}},
       false,
       "oem16.inf",
       false},
  };
}

std::set<std::string> removedDevices() {
  std::set<std::string> removed;
  for (const std::string& line : DeployerMachine::log("setupapi"))
    if (line.rfind("remove-device\t", 0) == 0) removed.insert(line.substr(14));
  return removed;
}

class DeviceRemoval : public DeployerMachine {};

TEST_F(DeviceRemoval, RemovesOnlyBoundDevicesOfThePackageIdsWithReadableInfs) {
  const auto cases = nodeCases();
  for (const NodeCase& c : cases) {
    setProfile(c.section, "hardware_ids", c.hardwareIds);
    for (const auto& [key, value] : c.keys) setProfile(c.section, key, value);
  }
  writeConfiguration(kDrvInst);
  runDeployer("/U");

  const auto removed = removedDevices();
  for (const NodeCase& c : cases) {
    const std::string instance = std::string("USB\\SIM_") + (c.section + 4) + "\\1";
    EXPECT_EQ(removed.count(instance), c.removed ? 1u : 0u) << c.section;
    if (c.inf) {
      EXPECT_EQ(exists(std::string("C:\\Windows\\inf\\") + c.inf), !c.infRemoved) << c.section;
    }
  }
  // The phantom node stays removed: the rescan brings back plugged-in devices only.
  EXPECT_FALSE(keyExists("SYSTEM\\CurrentControlSet\\Enum\\USB\\SIM_7\\1"));
  EXPECT_TRUE(keyExists("SYSTEM\\CurrentControlSet\\Enum\\USB\\SIM_1\\1"));
}

// The INF as a UTF-16LE file with its byte-order mark.
void writeUtf16Inf(const std::filesystem::path& file, const std::string& text) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary);
  out << '\xFF' << '\xFE';
  for (const char c : text) out << c << '\0';
}

struct Utf16InfCase {
  const char* name;
  const char* section;  // the install section the INF names
  bool infRemoved;
};

void PrintTo(const Utf16InfCase& c, std::ostream* out) {
  *out << c.name;
}

const Utf16InfCase kUtf16InfCases[] = {
    {"NamingTheDriver", "ZelvoAuUAC", true},
    {"NamingNeitherDriver", "OtherAudio", false},
};

class Utf16Inf : public DeployerMachine, public ::testing::WithParamInterface<Utf16InfCase> {};

TEST_P(Utf16Inf, IsReadLikeAnAnsiInf) {
  const Utf16InfCase& c = GetParam();
  writeUtf16Inf(host("C:\\Windows\\inf\\oem30.inf"),
                std::string("[Version]\r\nSignature=\"$Windows NT$\"\r\n\r\n[") + c.section +
                    "]\r\nCopyFiles=Files\r\n");
  setProfile("usb.1", "hardware_ids", deviceId(ZELVO_USB_PID2, "&REV_0100&MI_01"));
  setProfile("usb.1", "inf", "oem30.inf");
  writeConfiguration(kDrvInst);
  runDeployer("/U");
  EXPECT_EQ(removedDevices(), std::set<std::string>{"USB\\SIM_1\\1"});
  EXPECT_EQ(exists("C:\\Windows\\inf\\oem30.inf"), !c.infRemoved);
}

INSTANTIATE_TEST_SUITE_P(Cases, Utf16Inf, ::testing::ValuesIn(kUtf16InfCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DeviceRemoval, CollectsAtMostSixtyFourDevices) {
  constexpr int kNodes = 66;
  for (int n = 1; n <= kNodes; ++n) {
    const std::string section = "usb." + std::to_string(n);
    char revision[32];
    std::snprintf(revision, sizeof(revision), "&REV_%04d&MI_01", n);
    setProfile(section.c_str(), "hardware_ids", deviceId(ZELVO_USB_PID2, revision));
    setProfile(section.c_str(), "present", "no");
    setProfile(section.c_str(), "inf", "oem20.inf");
    setProfile(section.c_str(), "inf_section", "ZelvoAuUAC");
  }
  writeConfiguration(kDrvInst);
  runDeployer("/U");
  EXPECT_EQ(removedDevices().size(), 64u);
  EXPECT_FALSE(exists("C:\\Windows\\inf\\oem20.inf")) << "the shared INF goes with the first device";
}

}  // namespace
}  // namespace installer_test
