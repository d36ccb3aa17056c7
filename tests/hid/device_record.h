// The simulated machine as the HID tests see it: profile settings made before the first device use,
// and the device's record (the "device" log) read back line by line.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace hidtest {

// A parameterised test's case: its name names the test and is what a failure prints.
struct NamedCase {
  const char* name;
};
std::ostream& operator<<(std::ostream& os, const NamedCase& c);

// The test-name generator of INSTANTIATE_TEST_SUITE_P for NamedCase cases.
struct CaseName {
  template <typename Case>
  std::string operator()(const testing::TestParamInfo<Case>& info) const {
    return info.param.name;
  }
};

struct ProfileSetting {
  std::string_view section;
  std::string_view key;
  std::string_view value;
};

// Applies the settings to this test's machine; fails the test when the profile cannot be written.
void configureMachine(std::initializer_list<ProfileSetting> settings);

// Every line of the device record so far.
std::vector<std::string> deviceRecord();

// The HID lines of the record ("hid-..." reports and refusals, "mode ...", "dop ...").
std::vector<std::string> hidRecord();

// "hid-report <interface> <bytes in lower-case hex>", the line the device records for a report.
std::string reportLine(std::string_view interfaceName, std::span<const std::uint8_t> bytes);

// The bytes of a command report of the given length: 00, the four command bytes, then zeros.
std::vector<std::uint8_t> commandReport(std::initializer_list<std::uint8_t> commandBytes, std::size_t length);

}  // namespace hidtest
