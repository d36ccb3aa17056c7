// The profile file: reading with defaults, editing that keeps the rest of the file.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "zwsim/machine.h"

namespace {

std::string profileText() {
  std::ifstream in(zw::machine::root() / "profile.ini");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void writeProfile(const std::string& text) {
  std::ofstream(zw::machine::root() / "profile.ini") << text;
}

TEST(Profile, DefaultProfileHasTheWorkstationAndTheDevice) {
  EXPECT_EQ(zw::machine::profileValue("machine", "version"), "10.0");
  EXPECT_EQ(zw::machine::profileValue("machine", "build"), "19045");
  EXPECT_EQ(zw::machine::profileValue("Machine", "PRODUCT_TYPE"), "workstation");
  EXPECT_EQ(zw::machine::profileValue("device", "present"), "yes");
  EXPECT_EQ(zw::machine::profileValue("device", "vid"), "0xFFF7");
  EXPECT_EQ(zw::machine::profileValue("device", "missing", "fallback"), "fallback");
}

TEST(Profile, EditsKeepCommentsOrderAndOtherSections) {
  writeProfile("; top comment\n[device]\npresent = yes\n; keep me\nvid = 0x1\n\n[other]\nkey = 1\n");
  ASSERT_TRUE(zw::machine::setProfileValue("device", "present", "no"));
  ASSERT_TRUE(zw::machine::setProfileValue("device", "pid", "0x2"));
  ASSERT_TRUE(zw::machine::setProfileValue("device.faults", "unplug_after_ms", "2000"));
  ASSERT_TRUE(zw::machine::unsetProfileValue("other", "key"));
  EXPECT_EQ(profileText(),
            "; top comment\n[device]\npresent = no\n; keep me\nvid = 0x1\npid = 0x2\n\n[other]\n\n"
            "[device.faults]\nunplug_after_ms = 2000\n");
  EXPECT_EQ(zw::machine::profileValue("device", "present"), "no");
  EXPECT_EQ(zw::machine::profileValue("device.faults", "unplug_after_ms"), "2000");
  EXPECT_EQ(zw::machine::profileSections("device"), (std::vector<std::string>{"device", "device.faults"}));
}

TEST(Profile, MachineKeysFallBackToDefaultsOtherSectionsDoNot) {
  writeProfile("[machine]\nbuild = 22631\n");
  EXPECT_EQ(zw::machine::profileValue("machine", "build"), "22631");
  EXPECT_EQ(zw::machine::profileValue("machine", "version"), "10.0");
  EXPECT_EQ(zw::machine::profileValue("device", "present"), "");
  EXPECT_TRUE(zw::machine::profileSections("device").empty());
  // Without an [environment] section the default environment applies.
  EXPECT_FALSE(zw::machine::profileEntries("environment").empty());
}

TEST(Profile, ValuesThatWouldBreakTheFormatAreRefused) {
  const std::string before = profileText();
  EXPECT_FALSE(zw::machine::setProfileValue("device", "key", "two\nlines"));
  EXPECT_FALSE(zw::machine::setProfileValue("device", "a=b", "x"));
  EXPECT_FALSE(zw::machine::setProfileValue("dev]ice", "key", "x"));
  EXPECT_FALSE(zw::machine::setProfileValue("", "key", "x"));
  EXPECT_EQ(profileText(), before);
}

}  // namespace
