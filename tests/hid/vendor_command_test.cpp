// The vendor commands as the device receives them: exact bytes, exact lengths, nothing without a
// device, and the mode changes the device records.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "device_record.h"
#include "driver/core/vendor_hid.h"
#include "platform/win32.h"
#include "zwsim/diagnostics.h"

namespace {

using hidtest::commandReport;
using hidtest::configureMachine;
using hidtest::hidRecord;
using hidtest::reportLine;

constexpr USHORT kVid = ZELVO_USB_VID;
constexpr USHORT kPid = ZELVO_USB_PID1;

struct CommandCase : hidtest::NamedCase {
  VendorCommand command;
  bool enable;
  std::array<std::uint8_t, 4> bytes;  // offsets 1 to 4 of the report
};

constexpr CommandCase kCommandCases[] = {
    {{"Dsd64On"}, VendorCommand::dsd64Mode, true, {0xF5, 0x21, 0x32, 0x2E}},
    {{"Dsd64Off"}, VendorCommand::dsd64Mode, false, {0xF5, 0x21, 0x32, 0x08}},
    {{"Dsd128On"}, VendorCommand::dsd128Mode, true, {0xF6, 0x21, 0x33, 0x2E}},
    {{"Dsd128Off"}, VendorCommand::dsd128Mode, false, {0xF6, 0x21, 0x33, 0x08}},
    {{"Dsd256On"}, VendorCommand::dsd256Mode, true, {0xF7, 0x21, 0x34, 0x2E}},
    {{"Dsd256Off"}, VendorCommand::dsd256Mode, false, {0xF7, 0x21, 0x34, 0x08}},
    {{"Dsd512On"}, VendorCommand::dsd512Mode, true, {0xF7, 0x21, 0x36, 0x2E}},
    {{"Dsd512Off"}, VendorCommand::dsd512Mode, false, {0xF7, 0x21, 0x36, 0x08}},
    {{"DopOn"}, VendorCommand::dopMode, true, {0xF8, 0x21, 0x35, 0x01}},
    {{"DopOff"}, VendorCommand::dopMode, false, {0xF8, 0x21, 0x35, 0x00}},
};

std::vector<std::uint8_t> reportOf(const CommandCase& c, std::size_t length) {
  return commandReport({c.bytes[0], c.bytes[1], c.bytes[2], c.bytes[3]}, length);
}

class CommandBytes : public testing::TestWithParam<CommandCase> {};

// A device with 9-byte output reports receives exactly 00, the four command bytes, four zeros.
TEST_P(CommandBytes, NineByteDeviceReceivesTheCommandExactly) {
  configureMachine({{"device.hid", "output_report_length", "9"}});
  const CommandCase& c = GetParam();
  sendVendorCommand(kVid, kPid, c.command, c.enable);
  const auto record = hidRecord();
  ASSERT_FALSE(record.empty());
  EXPECT_EQ(record.front(), reportLine("device.hid", reportOf(c, 9)));
  EXPECT_EQ(std::count_if(record.begin(), record.end(),
                          [](const std::string& line) { return line.starts_with("hid-"); }),
            1);
}

INSTANTIATE_TEST_SUITE_P(EveryCommand, CommandBytes, testing::ValuesIn(kCommandCases), hidtest::CaseName());

class ReportLength : public testing::TestWithParam<int> {};

// Whatever the output report length, exactly that many bytes arrive: the command, then zeros, also
// beyond the 64 bytes of the report record. Nothing stays open or allocated afterwards.
TEST_P(ReportLength, DeviceReceivesExactlyItsOutputReportLength) {
  const int length = GetParam();
  configureMachine({{"device.hid", "output_report_length", std::to_string(length)}});
  const std::size_t handlesBefore = zw::diag::openHandleCount();
  const std::size_t heapBlocksBefore = zw::diag::processHeapBlockCount();
  sendVendorCommand(kVid, kPid, VendorCommand::dsd512Mode, true);
  EXPECT_EQ(zw::diag::openHandleCount(), handlesBefore);
  EXPECT_EQ(zw::diag::processHeapBlockCount(), heapBlocksBefore);
  const auto record = hidRecord();
  ASSERT_FALSE(record.empty());
  EXPECT_EQ(record.front(), reportLine("device.hid", commandReport({0xF7, 0x21, 0x36, 0x2E}, length)));
}

INSTANTIATE_TEST_SUITE_P(Lengths, ReportLength, testing::Values(5, 9, 64, 65, 300));

TEST(VendorCommand, DeviceWithoutOutputReportsGetsNothing) {
  configureMachine({{"device.hid", "output_report_length", "0"}});
  sendVendorCommand(kVid, kPid, VendorCommand::dsd64Mode, true);
  EXPECT_TRUE(hidRecord().empty());
}

struct AbsenceCase : hidtest::NamedCase {
  const char* section;
};

class AbsentDevice : public testing::TestWithParam<AbsenceCase> {};

// Without the device every command is dropped: nothing is written, nothing stays open.
TEST_P(AbsentDevice, EveryCommandIsDropped) {
  configureMachine({{GetParam().section, "present", "no"}});
  const std::size_t handlesBefore = zw::diag::openHandleCount();
  for (const CommandCase& c : kCommandCases) sendVendorCommand(kVid, kPid, c.command, c.enable);
  EXPECT_TRUE(hidRecord().empty());
  EXPECT_EQ(zw::diag::openHandleCount(), handlesBefore);

  HidDeviceHandles device;
  USHORT inputLength = 1, outputLength = 1;
  EXPECT_FALSE(openVendorHidDevice(device, kVid, kPid, &inputLength, &outputLength));
  EXPECT_EQ(device.synchronousHandle, INVALID_HANDLE_VALUE);
  EXPECT_EQ(device.overlappedHandle, INVALID_HANDLE_VALUE);
  EXPECT_EQ(inputLength, 0);
  EXPECT_EQ(outputLength, 0);
}

INSTANTIATE_TEST_SUITE_P(Unplugged, AbsentDevice,
                         testing::Values(AbsenceCase{{"Device"}, "device"},
                                         AbsenceCase{{"HidInterface"}, "device.hid"}),
                         hidtest::CaseName());

// The device records the mode each command leaves it in; a command for a mode it is not in, or a
// repeated DoP command, changes nothing.
TEST(VendorCommand, DeviceRecordsItsModeChanges) {
  configureMachine({{"device.hid", "output_report_length", "5"}});
  struct Step {
    VendorCommand command;
    bool enable;
    std::array<std::uint8_t, 4> bytes;
    const char* change;  // the line recorded after the report, if any
  };
  const Step steps[] = {
      {VendorCommand::dsd256Mode, true, {0xF7, 0x21, 0x34, 0x2E}, "mode dsd256"},
      {VendorCommand::dsd512Mode, false, {0xF7, 0x21, 0x36, 0x08}, nullptr},
      {VendorCommand::dsd256Mode, false, {0xF7, 0x21, 0x34, 0x08}, "mode pcm"},
      {VendorCommand::dsd512Mode, true, {0xF7, 0x21, 0x36, 0x2E}, "mode dsd512"},
      {VendorCommand::dopMode, true, {0xF8, 0x21, 0x35, 0x01}, "dop on"},
      {VendorCommand::dopMode, true, {0xF8, 0x21, 0x35, 0x01}, nullptr},
      {VendorCommand::dopMode, false, {0xF8, 0x21, 0x35, 0x00}, "dop off"},
      {VendorCommand::dsd512Mode, false, {0xF7, 0x21, 0x36, 0x08}, "mode pcm"},
  };
  std::vector<std::string> expected;
  for (const Step& step : steps) {
    sendVendorCommand(kVid, kPid, step.command, step.enable);
    expected.push_back(reportLine(
        "device.hid", commandReport({step.bytes[0], step.bytes[1], step.bytes[2], step.bytes[3]}, 5)));
    if (step.change) expected.push_back(step.change);
  }
  EXPECT_EQ(hidRecord(), expected);
}

}  // namespace
