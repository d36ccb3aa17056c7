// The Windows build of the simulated endpoint reads the machine profile with its own parser
// (sim/pe-endpoint/profile_text); under wine it must see the profile exactly as the rig's layer does,
// or the playback check would test another device than the rig's tests. Both read the same text here.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "sim/pe-endpoint/profile_text.h"
#include "zwsim/machine.h"

namespace {

constexpr std::string_view profileText =
    "; a comment\r\n"
    "stray = before any section\n"
    "[Device]\n"
    "present = yes\n"
    "# another comment\n"
    "VID = 0x1234\n"
    "vid=0xFFF7\n"
    "not an entry\n"
    "\n"
    "[device.endpoint]\r\n"
    "  formats   =  16 24in32 \t\r\n"
    "path = C:\\a;b = c\n"
    "empty =\n"
    "[endpoint.2]\n"
    "flow = capture\n"
    "[ endpoint.1 ]\n"
    "present = no\n"
    "[ENDPOINT.2]\n"
    "rates = 44100\n"
    "[device.faults]\n";

class ProfileReadingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ofstream(zw::machine::root() / "profile.ini", std::ios::binary) << profileText;
    sections = zw::sim::pe::parseProfile(profileText);
  }
  std::vector<zw::sim::pe::ProfileSection> sections;
};

TEST_F(ProfileReadingTest, ValuesAreTheRigsValues) {
  const std::vector<std::pair<std::string, std::string>> keys{
      {"device", "present"},          {"DEVICE", "Vid"},           {"device", "stray"},
      {"device.endpoint", "formats"}, {"device.endpoint", "path"}, {"device.endpoint", "empty"},
      {"endpoint.2", "flow"},         {"endpoint.2", "rates"},     {"endpoint.1", "present"},
      {"device.faults", "any"},       {"missing", "present"},      {"device", "not an entry"}};
  for (const auto& [section, key] : keys) {
    const std::string rig = zw::machine::profileValue(section, key, "<unset>");
    EXPECT_EQ(zw::sim::pe::profileValueOf(sections, section, key).value_or("<unset>"), rig)
        << section << "." << key;
  }
  EXPECT_EQ(zw::sim::pe::profileValueOf(sections, "device.endpoint", "formats"), "16 24in32");
}

TEST_F(ProfileReadingTest, SectionsAndEntriesAreTheRigs) {
  for (const std::string prefix : {"device", "endpoint.", "Endpoint.", "", "none"})
    EXPECT_EQ(zw::sim::pe::profileSectionsOf(sections, prefix), zw::machine::profileSections(prefix))
        << prefix;
  for (const std::string section : {"device", "device.endpoint", "endpoint.2", "device.faults", "missing"})
    EXPECT_EQ(zw::sim::pe::profileEntriesOf(sections, section), zw::machine::profileEntries(section))
        << section;
  EXPECT_EQ(zw::sim::pe::profileSectionsOf(sections, "endpoint."),
            (std::vector<std::string>{"endpoint.2", "endpoint.1"}));
}

}  // namespace
