// What passes between the test HID device's kernel driver (ZelvoSimHid.sys, a HID minidriver under
// wine's hidclass.sys) and its user-mode side, the device's firmware (plain layouts: kernel and
// Windows builds). The configuration is stored as the binary value "Config" in the service's
// Parameters key before the service starts, since hidclass asks for the descriptors as soon as the
// device starts. Every output report then waits in the driver until the firmware has taken it and
// answered, so a write completes only once the device is in the mode it asked for.
#pragma once

#include <stdint.h>

namespace zw::sim::hiddevice {

enum class OpenFault : uint16_t { none, open, overlappedOpen };

struct HidDeviceConfig {
  uint32_t size;  // sizeof(HidDeviceConfig)
  uint16_t vendorId;
  uint16_t productId;
  uint16_t versionNumber;
  uint16_t inputReportLength;   // report ID byte included, as HIDP_CAPS counts
  uint16_t outputReportLength;  // report ID byte included; 1 or less: no output report
  OpenFault openFault;          // opens of the HID interface the device refuses
};

inline constexpr const wchar_t* configValueName = L"Config";

// The private interface class of the firmware's channel to the driver, on the root device, as the
// including build's GUID type: {6A4F1C93-2D7B-4B0E-A8C5-3E91D2F7B604}.
template <typename Guid>
constexpr Guid firmwareInterface() {
  return Guid{0x6A4F1C93, 0x2D7B, 0x4B0E, {0xA8, 0xC5, 0x3E, 0x91, 0xD2, 0xF7, 0xB6, 0x04}};
}

// Private device type (vendor range) with buffered requests.
constexpr uint32_t firmwareCode(uint32_t function) {
  return (0x8F5Bu << 16) | (function << 2);  // FILE_ANY_ACCESS, METHOD_BUFFERED
}
// Output: the next output report written to the device, report ID byte first; pends until there is
// one. The report waits for its answer.
inline constexpr uint32_t ioctlNextReport = firmwareCode(0x801);
// Input: FirmwareAnswer for the oldest report taken and not yet answered; the write completes with it.
inline constexpr uint32_t ioctlAnswerReport = firmwareCode(0x802);

struct FirmwareAnswer {
  uint32_t accepted;  // 0: the write fails as a device gone would (STATUS_DEVICE_NOT_CONNECTED)
};

inline constexpr uint32_t maxReportBytes = 1024;

}  // namespace zw::sim::hiddevice
