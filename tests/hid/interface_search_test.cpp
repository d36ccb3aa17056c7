// Finding the device's HID interface among others and opening it: which interface is used, what is
// skipped, and the contract of openVendorHidDevice for its record and outputs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device_record.h"
#include "driver/core/vendor_hid.h"
#include "platform/win32.h"
#include "zwsim/diagnostics.h"
#include "zwsim/hid_collection.h"

namespace {

using hidtest::commandReport;
using hidtest::configureMachine;
using hidtest::hidRecord;
using hidtest::ProfileSetting;
using hidtest::reportLine;

constexpr USHORT kVid = ZELVO_USB_VID;
constexpr USHORT kPid = ZELVO_USB_PID1;

#define ZW_TEST_TEXT_VALUE(x) #x
#define ZW_TEST_TEXT(x) ZW_TEST_TEXT_VALUE(x)
constexpr const char* kVidText = ZW_TEST_TEXT(ZELVO_USB_VID);
constexpr const char* kPidText = ZW_TEST_TEXT(ZELVO_USB_PID1);

bool isOpen(HANDLE handle) {
  return handle != nullptr && handle != INVALID_HANDLE_VALUE;
}

// The record names the interface that received the one report a DoP-on command sends.
std::vector<std::string> dopOnReceivedBy(std::string_view interfaceName) {
  return {reportLine(interfaceName, commandReport({0xF8, 0x21, 0x35, 0x01}, 9)), "dop on"};
}

TEST(InterfaceSearch, OtherHidDevicesBeforeTheDeviceGetNothing) {
  configureMachine({{"hid.0", "vid", "0x1234"},
                    {"hid.0", "pid", "0x0001"},
                    {"hid.0", "output_report_length", "9"},
                    {"hid.1", "vid", kVidText},
                    {"hid.1", "pid", "0x7777"},
                    {"hid.1", "output_report_length", "9"},
                    {"device.hid", "output_report_length", "9"}});
  sendVendorCommand(kVid, kPid, VendorCommand::dopMode, true);
  EXPECT_EQ(hidRecord(), dopOnReceivedBy("device.hid"));
}

struct SkipCase : hidtest::NamedCase {
  const char* fault;
};

class FaultyInterfaceFirst : public testing::TestWithParam<SkipCase> {};

// An interface with the device's IDs that cannot be opened twice or read is skipped for the next
// one, and what was obtained from it is released.
TEST_P(FaultyInterfaceFirst, IsSkippedAndReleased) {
  configureMachine({{"hid.0", "vid", kVidText},
                    {"hid.0", "pid", kPidText},
                    {"hid.0", "output_report_length", "9"},
                    {"hid.0", "fault", GetParam().fault},
                    {"device.hid", "output_report_length", "9"}});
  const std::size_t handlesBefore = zw::diag::openHandleCount();
  sendVendorCommand(kVid, kPid, VendorCommand::dopMode, true);
  EXPECT_EQ(hidRecord(), dopOnReceivedBy("device.hid"));
  EXPECT_EQ(zw::hid::outstandingPreparsedData(), 0u);
  EXPECT_EQ(zw::diag::openHandleCount(), handlesBefore);
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultyInterfaceFirst,
                         testing::Values(SkipCase{{"Open"}, "open"},
                                         SkipCase{{"OverlappedOpen"}, "overlapped_open"},
                                         SkipCase{{"Attributes"}, "attributes"},
                                         SkipCase{{"PreparsedData"}, "preparsed_data"},
                                         SkipCase{{"Caps"}, "caps"}),
                         hidtest::CaseName());

struct TwoInterfacesCase : hidtest::NamedCase {
  const char* firstFault;
  const char* receiver;
};

class TwoInterfacesWithTheSameIds : public testing::TestWithParam<TwoInterfacesCase> {};

// Of two interfaces with the device's IDs, the first whose two opens succeed is used.
TEST_P(TwoInterfacesWithTheSameIds, FirstThatOpensTwiceIsUsed) {
  configureMachine({{"device.hid", "second_interface", "yes"},
                    {"device.hid", "fault", GetParam().firstFault},
                    {"device.hid", "output_report_length", "9"}});
  sendVendorCommand(kVid, kPid, VendorCommand::dopMode, true);
  EXPECT_EQ(hidRecord(), dopOnReceivedBy(GetParam().receiver));
}

INSTANTIATE_TEST_SUITE_P(Interfaces, TwoInterfacesWithTheSameIds,
                         testing::Values(TwoInterfacesCase{{"BothOpen"}, "none", "device.hid"},
                                         TwoInterfacesCase{
                                             {"FirstRefusesOverlapped"}, "overlapped_open", "device.hid/2"},
                                         TwoInterfacesCase{{"FirstRefusesBoth"}, "open", "device.hid/2"}),
                         hidtest::CaseName());

struct MissingOutputCase : hidtest::NamedCase {
  bool input;
  bool output;
};

class MissingLengthOutput : public testing::TestWithParam<MissingOutputCase> {};

TEST_P(MissingLengthOutput, FailsWithInvalidDataBeforeSearching) {
  const std::size_t handlesBefore = zw::diag::openHandleCount();
  HidDeviceHandles device;
  USHORT inputLength = 0, outputLength = 0;
  SetLastError(ERROR_SUCCESS);
  EXPECT_FALSE(openVendorHidDevice(device, kVid, kPid, GetParam().input ? &inputLength : nullptr,
                                   GetParam().output ? &outputLength : nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
  EXPECT_EQ(device.synchronousHandle, INVALID_HANDLE_VALUE);
  EXPECT_EQ(device.overlappedHandle, INVALID_HANDLE_VALUE);
  EXPECT_EQ(zw::diag::openHandleCount(), handlesBefore);
}

INSTANTIATE_TEST_SUITE_P(Outputs, MissingLengthOutput,
                         testing::Values(MissingOutputCase{{"Input"}, false, true},
                                         MissingOutputCase{{"Output"}, true, false},
                                         MissingOutputCase{{"Both"}, false, false}),
                         hidtest::CaseName());

class OpenedDevice : public testing::Test {
 protected:
  void SetUp() override {
    configureMachine(
        {{"device.hid", "input_report_length", "33"}, {"device.hid", "output_report_length", "9"}});
    ASSERT_TRUE(openVendorHidDevice(device, kVid, kPid, &inputLength, &outputLength));
  }
  void TearDown() override { closeVendorHidDevice(device); }

  HidDeviceHandles device;
  USHORT inputLength = 0;
  USHORT outputLength = 0;
};

TEST_F(OpenedDevice, RecordHoldsTwoHandlesAndTheCapsLengths) {
  EXPECT_TRUE(isOpen(device.synchronousHandle));
  EXPECT_TRUE(isOpen(device.overlappedHandle));
  EXPECT_NE(device.synchronousHandle, device.overlappedHandle);
  EXPECT_EQ(device.inputReportLength, 33);
  EXPECT_EQ(device.outputReportLength, 9);
  EXPECT_EQ(inputLength, 33);
  EXPECT_EQ(outputLength, 9);
}

// A record that already holds two open handles is kept as it is (a search would refill the lengths
// from the caps); the outputs get the record's lengths.
TEST_F(OpenedDevice, RecordWithTwoOpenHandlesIsKept) {
  const HANDLE synchronous = device.synchronousHandle, overlapped = device.overlappedHandle;
  const std::size_t handlesBefore = zw::diag::openHandleCount();
  device.inputReportLength = 1234;
  device.outputReportLength = 4321;
  USHORT in = 0, out = 0;
  EXPECT_TRUE(openVendorHidDevice(device, kVid, kPid, &in, &out));
  EXPECT_EQ(device.synchronousHandle, synchronous);
  EXPECT_EQ(device.overlappedHandle, overlapped);
  EXPECT_EQ(in, 1234);
  EXPECT_EQ(out, 4321);
  EXPECT_EQ(zw::diag::openHandleCount(), handlesBefore);
}

// With one handle closed the record is searched again; the handle it still held is not leaked.
TEST_F(OpenedDevice, RecordWithOneOpenHandleIsReopened) {
  const std::size_t handlesBefore = zw::diag::openHandleCount();
  ASSERT_TRUE(CloseHandle(device.overlappedHandle));
  device.overlappedHandle = INVALID_HANDLE_VALUE;
  device.inputReportLength = device.outputReportLength = 0;
  USHORT in = 0, out = 0;
  EXPECT_TRUE(openVendorHidDevice(device, kVid, kPid, &in, &out));
  EXPECT_TRUE(isOpen(device.synchronousHandle));
  EXPECT_TRUE(isOpen(device.overlappedHandle));
  EXPECT_EQ(in, 33);
  EXPECT_EQ(out, 9);
  EXPECT_EQ(zw::diag::openHandleCount(), handlesBefore);
}

// A search that finds nothing leaves the record closed, closing what it held.
TEST(InterfaceSearch, FailedSearchClosesTheRecord) {
  configureMachine({{"device", "present", "no"}});
  HidDeviceHandles device;
  device.synchronousHandle = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  ASSERT_TRUE(isOpen(device.synchronousHandle));
  device.inputReportLength = device.outputReportLength = 64;
  const std::size_t handlesBefore = zw::diag::openHandleCount();
  USHORT in = 1, out = 1;
  EXPECT_FALSE(openVendorHidDevice(device, kVid, kPid, &in, &out));
  EXPECT_EQ(device.synchronousHandle, INVALID_HANDLE_VALUE);
  EXPECT_EQ(device.overlappedHandle, INVALID_HANDLE_VALUE);
  EXPECT_EQ(device.inputReportLength, 0);
  EXPECT_EQ(device.outputReportLength, 0);
  EXPECT_EQ(in, 0);
  EXPECT_EQ(out, 0);
  EXPECT_EQ(zw::diag::openHandleCount(), handlesBefore - 1);
}

}  // namespace
