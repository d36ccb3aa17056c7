// SetupAPI's device-interface calls on the simulated HID interfaces: enumeration order and end,
// the detail record's size query and its size-field check.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "device_record.h"
#include "platform/win32.h"

namespace {

constexpr DWORD kFixedPartSize = sizeof(void*) == 8 ? 8 : 5;
constexpr DWORD kOtherBitnessFixedPartSize = sizeof(void*) == 8 ? 5 : 8;

std::string packageInterfacePath() {
  char path[160];
  std::snprintf(path, sizeof(path), "\\\\?\\hid#vid_%04x&pid_%04x&mi_06#7&1a2b3c4d&0&0000#{%s}",
                ZELVO_USB_VID, ZELVO_USB_PID1, "4d1e55b2-f16f-11cf-88cb-001111000030");
  return path;
}

GUID hidGuid() {
  GUID guid{};
  HidD_GetHidGuid(&guid);
  return guid;
}

// A set of the present HID interfaces: one other HID device, then the package's device.
class HidInterfaceSet : public testing::Test {
 protected:
  void SetUp() override {
    hidtest::configureMachine({{"hid.0", "vid", "0x1234"}, {"hid.0", "pid", "0x0001"}});
    const GUID guid = hidGuid();
    set = SetupDiGetClassDevsA(&guid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    ASSERT_NE(set, INVALID_HANDLE_VALUE);
  }
  void TearDown() override {
    if (set != INVALID_HANDLE_VALUE) {
      EXPECT_TRUE(SetupDiDestroyDeviceInfoList(set));
    }
  }

  SP_DEVICE_INTERFACE_DATA interfaceAt(DWORD index) {
    SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = sizeof(data);
    const GUID guid = hidGuid();
    EXPECT_TRUE(SetupDiEnumDeviceInterfaces(set, nullptr, &guid, index, &data)) << "error " << GetLastError();
    return data;
  }

  // The record size the size query reports for an interface.
  DWORD requiredSizeOf(SP_DEVICE_INTERFACE_DATA data) {
    DWORD required = 0;
    EXPECT_FALSE(SetupDiGetDeviceInterfaceDetailA(set, &data, nullptr, 0, &required, nullptr));
    return required;
  }

  // The device path of an interface, read with a record of exactly the size the query reports.
  std::string pathOf(SP_DEVICE_INTERFACE_DATA data) {
    const DWORD required = requiredSizeOf(data);
    std::vector<BYTE> buffer(required);
    auto* detail = reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_A>(buffer.data());
    detail->cbSize = kFixedPartSize;
    EXPECT_TRUE(SetupDiGetDeviceInterfaceDetailA(set, &data, detail, required, nullptr, nullptr));
    return detail->DevicePath;
  }

  HDEVINFO set = INVALID_HANDLE_VALUE;
};

TEST_F(HidInterfaceSet, ListsTheInterfacesInOrderThenNoMoreItems) {
  const SP_DEVICE_INTERFACE_DATA first = interfaceAt(0);
  EXPECT_TRUE(IsEqualGUID(first.InterfaceClassGuid, hidGuid()));
  EXPECT_NE(first.Flags & SPINT_ACTIVE, 0u);
  EXPECT_TRUE(pathOf(first).starts_with("\\\\?\\hid#vid_1234&pid_0001#"));
  EXPECT_EQ(pathOf(interfaceAt(1)), packageInterfacePath());

  SP_DEVICE_INTERFACE_DATA data{};
  data.cbSize = sizeof(data);
  const GUID guid = hidGuid();
  SetLastError(ERROR_SUCCESS);
  EXPECT_FALSE(SetupDiEnumDeviceInterfaces(set, nullptr, &guid, 2, &data));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_ITEMS));
}

TEST_F(HidInterfaceSet, SizeQueryReportsFixedPartPlusPath) {
  SP_DEVICE_INTERFACE_DATA data = interfaceAt(1);
  DWORD required = 0;
  SetLastError(ERROR_SUCCESS);
  EXPECT_FALSE(SetupDiGetDeviceInterfaceDetailA(set, &data, nullptr, 0, &required, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(required,
            offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath) + packageInterfacePath().size() + 1);
}

TEST_F(HidInterfaceSet, RecordTooSmallForThePathIsRefused) {
  SP_DEVICE_INTERFACE_DATA data = interfaceAt(1);
  const DWORD required = requiredSizeOf(data);
  std::vector<BYTE> buffer(required, 0x5A);
  auto* detail = reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_A>(buffer.data());
  detail->cbSize = kFixedPartSize;
  DWORD reported = 0;
  SetLastError(ERROR_SUCCESS);
  EXPECT_FALSE(SetupDiGetDeviceInterfaceDetailA(set, &data, detail, required - 1, &reported, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(reported, required);
  EXPECT_EQ(buffer.back(), 0x5A);  // nothing written past the size given
}

TEST_F(HidInterfaceSet, NoRecordWithANonZeroSizeIsRefused) {
  SP_DEVICE_INTERFACE_DATA data = interfaceAt(1);
  DWORD required = 0;
  SetLastError(ERROR_SUCCESS);
  EXPECT_FALSE(SetupDiGetDeviceInterfaceDetailA(set, &data, nullptr, 200, &required, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_USER_BUFFER));
}

// Only the size of the fixed part is accepted in the record's size field, whatever the buffer size.
TEST_F(HidInterfaceSet, SizeFieldMustBeTheFixedPart) {
  SP_DEVICE_INTERFACE_DATA data = interfaceAt(1);
  const DWORD required = requiredSizeOf(data);
  std::vector<BYTE> buffer(required);
  auto* detail = reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_A>(buffer.data());
  for (const DWORD cbSize : {DWORD{0}, DWORD{4}, kOtherBitnessFixedPartSize, kFixedPartSize + 1, required}) {
    detail->cbSize = cbSize;
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(SetupDiGetDeviceInterfaceDetailA(set, &data, detail, required, nullptr, nullptr)) << cbSize;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_USER_BUFFER)) << cbSize;
  }
  detail->cbSize = kFixedPartSize;
  EXPECT_TRUE(SetupDiGetDeviceInterfaceDetailA(set, &data, detail, required, nullptr, nullptr));
  EXPECT_EQ(std::string(detail->DevicePath), packageInterfacePath());
}

TEST_F(HidInterfaceSet, InterfaceRecordWithWrongSizeIsRefused) {
  SP_DEVICE_INTERFACE_DATA data{};
  data.cbSize = sizeof(data) - 1;
  const GUID guid = hidGuid();
  SetLastError(ERROR_SUCCESS);
  EXPECT_FALSE(SetupDiEnumDeviceInterfaces(set, nullptr, &guid, 0, &data));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_USER_BUFFER));
}

TEST(DeviceInterfaceSet, OtherClassHasNoHidInterfaces) {
  constexpr GUID otherClass = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
  HDEVINFO set = SetupDiGetClassDevsA(&otherClass, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  ASSERT_NE(set, INVALID_HANDLE_VALUE);
  SP_DEVICE_INTERFACE_DATA data{};
  data.cbSize = sizeof(data);
  SetLastError(ERROR_SUCCESS);
  EXPECT_FALSE(SetupDiEnumDeviceInterfaces(set, nullptr, &otherClass, 0, &data));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_ITEMS));
  EXPECT_TRUE(SetupDiDestroyDeviceInfoList(set));
}

}  // namespace
