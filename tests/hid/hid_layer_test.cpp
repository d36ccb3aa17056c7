// The HID class functions of the layer on the simulated collections: attributes and caps as the
// device describes itself, preparsed data that is checked and freed exactly once.
#include <gtest/gtest.h>

#include <string>

#include "device_record.h"
#include "platform/win32.h"
#include "zwsim/hid_collection.h"

namespace {

// The package device's interface path as the simulated device lists it by default.
std::string packageInterfacePath() {
  char path[160];
  std::snprintf(path, sizeof(path), "\\\\?\\hid#vid_%04x&pid_%04x&mi_06#7&1a2b3c4d&0&0000#{%s}",
                ZELVO_USB_VID, ZELVO_USB_PID1, "4d1e55b2-f16f-11cf-88cb-001111000030");
  return path;
}

class HidCollection : public testing::Test {
 protected:
  void SetUp() override {
    hidtest::configureMachine({{"device.hid", "input_report_length", "17"},
                               {"device.hid", "output_report_length", "65"},
                               {"device.hid", "version", "0x0203"}});
    handle = CreateFileA(packageInterfacePath().c_str(), GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE) << "error " << GetLastError();
  }
  void TearDown() override {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
  HANDLE handle = INVALID_HANDLE_VALUE;
};

TEST_F(HidCollection, AttributesAndCapsDescribeTheDevice) {
  HIDD_ATTRIBUTES attributes{};
  attributes.Size = sizeof(attributes);
  ASSERT_TRUE(HidD_GetAttributes(handle, &attributes));
  EXPECT_EQ(attributes.VendorID, ZELVO_USB_VID);
  EXPECT_EQ(attributes.ProductID, ZELVO_USB_PID1);
  EXPECT_EQ(attributes.VersionNumber, 0x0203);

  PHIDP_PREPARSED_DATA preparsed = nullptr;
  ASSERT_TRUE(HidD_GetPreparsedData(handle, &preparsed));
  HIDP_CAPS caps{};
  EXPECT_EQ(HidP_GetCaps(preparsed, &caps), HIDP_STATUS_SUCCESS);
  EXPECT_EQ(caps.InputReportByteLength, 17);
  EXPECT_EQ(caps.OutputReportByteLength, 65);
  EXPECT_EQ(zw::hid::outstandingPreparsedData(), 1u);
  EXPECT_TRUE(HidD_FreePreparsedData(preparsed));
  EXPECT_EQ(zw::hid::outstandingPreparsedData(), 0u);
}

TEST_F(HidCollection, FreedPreparsedDataIsRefused) {
  PHIDP_PREPARSED_DATA preparsed = nullptr;
  ASSERT_TRUE(HidD_GetPreparsedData(handle, &preparsed));
  ASSERT_TRUE(HidD_FreePreparsedData(preparsed));
  HIDP_CAPS caps{};
  EXPECT_EQ(HidP_GetCaps(preparsed, &caps), HIDP_STATUS_INVALID_PREPARSED_DATA);
  EXPECT_FALSE(HidD_FreePreparsedData(preparsed));
}

// The overlapped open reaches the same collection.
TEST_F(HidCollection, OverlappedOpenReachesTheSameCollection) {
  HANDLE overlapped =
      CreateFileA(packageInterfacePath().c_str(), GENERIC_READ | GENERIC_WRITE,
                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
  ASSERT_NE(overlapped, INVALID_HANDLE_VALUE);
  HIDD_ATTRIBUTES attributes{};
  attributes.Size = sizeof(attributes);
  EXPECT_TRUE(HidD_GetAttributes(overlapped, &attributes));
  EXPECT_EQ(attributes.ProductID, ZELVO_USB_PID1);
  EXPECT_TRUE(CloseHandle(overlapped));
}

// Writes of any other length than the output report length are refused, and recorded as refused.
TEST_F(HidCollection, WriteOfAnotherLengthIsRefused) {
  BYTE report[64] = {};
  DWORD written = 7;
  SetLastError(ERROR_SUCCESS);
  EXPECT_FALSE(WriteFile(handle, report, sizeof(report), &written, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(hidtest::hidRecord(), std::vector<std::string>{"hid-refused device.hid 64"});
}

TEST(HidLayer, NonHidHandleHasNoAttributes) {
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  HIDD_ATTRIBUTES attributes{};
  attributes.Size = sizeof(attributes);
  EXPECT_FALSE(HidD_GetAttributes(event, &attributes));
  PHIDP_PREPARSED_DATA preparsed = nullptr;
  EXPECT_FALSE(HidD_GetPreparsedData(event, &preparsed));
  CloseHandle(event);
}

TEST(HidLayer, UnknownDevicePathIsNotFound) {
  SetLastError(ERROR_SUCCESS);
  HANDLE handle = CreateFileA(
      "\\\\?\\hid#vid_0000&pid_0000#0&0&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}",
      GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(handle, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

}  // namespace
