#include "device_record.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "zwsim/machine.h"

namespace hidtest {

std::ostream& operator<<(std::ostream& os, const NamedCase& c) {
  return os << c.name;
}

void configureMachine(std::initializer_list<ProfileSetting> settings) {
  for (const ProfileSetting& setting : settings)
    ASSERT_TRUE(zw::machine::setProfileValue(setting.section, setting.key, setting.value))
        << setting.section << "." << setting.key;
}

std::vector<std::string> deviceRecord() {
  std::vector<std::string> lines;
  std::ifstream log(zw::machine::logPath("device"));
  for (std::string line; std::getline(log, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> hidRecord() {
  std::vector<std::string> lines;
  for (std::string& line : deviceRecord()) {
    const std::string_view view = line;
    if (view.starts_with("hid-") || view.starts_with("mode ") || view.starts_with("dop "))
      lines.push_back(std::move(line));
  }
  return lines;
}

std::string reportLine(std::string_view interfaceName, std::span<const std::uint8_t> bytes) {
  std::string line = "hid-report " + std::string(interfaceName);
  char digits[4];
  for (const std::uint8_t b : bytes) {
    std::snprintf(digits, sizeof(digits), " %02x", b);
    line += digits;
  }
  return line;
}

std::vector<std::uint8_t> commandReport(std::initializer_list<std::uint8_t> commandBytes,
                                        std::size_t length) {
  std::vector<std::uint8_t> report(length, 0);
  std::size_t at = 1;
  for (const std::uint8_t b : commandBytes)
    if (at < length) report[at++] = b;
  return report;
}

}  // namespace hidtest
