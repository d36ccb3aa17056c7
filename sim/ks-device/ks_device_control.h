// The private requests between the test KS render device (ZelvoSimKs.sys, a kernel driver loaded by
// wine) and its user-mode side: the device host that configures it from the machine profile and
// records what it plays, and the test-only KsCreatePin. Plain layouts only: the kernel build and the
// Windows programs both include this header.
#pragma once

#include <stdint.h>

namespace zw::sim::ksdevice {

// The private interface class through which the device host finds the device to configure it.
// {3C0E2B41-8A57-4F7E-9D1A-6B2F0C4E7A15}
inline constexpr uint32_t controlInterfaceData1 = 0x3C0E2B41;
inline constexpr uint16_t controlInterfaceData2 = 0x8A57;
inline constexpr uint16_t controlInterfaceData3 = 0x4F7E;
inline constexpr uint8_t controlInterfaceData4[8] = {0x9D, 0x1A, 0x6B, 0x2F, 0x0C, 0x4E, 0x7A, 0x15};

// The control interface class as the includer's GUID type (the kernel's or the Windows headers').
template <typename Guid>
constexpr Guid controlInterfaceAs() {
  const uint8_t* d = controlInterfaceData4;
  return Guid{controlInterfaceData1,
              controlInterfaceData2,
              controlInterfaceData3,
              {d[0], d[1], d[2], d[3], d[4], d[5], d[6], d[7]}};
}

// Private device type (vendor range) with buffered requests.
constexpr uint32_t controlCode(uint32_t function) {
  return (0x8F5Au << 16) | (0u << 14) | (function << 2) | 0u;  // FILE_ANY_ACCESS, METHOD_BUFFERED
}
// Input: KsDeviceConfig. The filter answers from it from now on; pins take their stream settings
// from it when they are created. The first one enables the filter's audio and render interfaces.
inline constexpr uint32_t ioctlConfigure = controlCode(0x801);
// Output: record events (sim/kernel/record_events.h), as many whole ones as fit; pends until there is one.
inline constexpr uint32_t ioctlReadRecord = controlCode(0x802);
// Output: the NUL-terminated UTF-16 device path of the filter's KSCATEGORY_AUDIO interface.
inline constexpr uint32_t ioctlFilterPath = controlCode(0x803);
// Input: the KSPIN_CONNECT and KSDATAFORMAT bytes of a pin creation, laid out for the caller's
// bitness. The file it is sent on becomes the pin.
inline constexpr uint32_t ioctlCreatePin = controlCode(0x804);

inline constexpr uint32_t maxPins = 8;
inline constexpr uint32_t maxRangesPerPin = 8;
inline constexpr uint32_t rangeBytes = 88;  // sizeof(KSDATARANGE_AUDIO), 8-byte aligned
inline constexpr uint32_t maxRefusedChannels = 8;
inline constexpr int64_t noTime = -1;

enum class Fault : uint32_t { none, open, pins, reset, shortRanges };

struct PinConfig {
  uint32_t dataFlow;       // KSPIN_DATAFLOW
  uint32_t communication;  // KSPIN_COMMUNICATION
  uint32_t rangeCount;
  uint8_t ranges[maxRangesPerPin][rangeBytes];  // KSDATARANGE_AUDIO records
};

struct KsDeviceConfig {
  uint32_t size;  // sizeof(KsDeviceConfig)
  uint32_t pinCount;
  PinConfig pins[maxPins];
  Fault fault;
  uint32_t refusedChannelCount;
  uint32_t refusedChannels[maxRefusedChannels];
  uint32_t timeScaleThousandths;  // the device clock's speed-up, 1000 = real time
  int64_t unplugAfterMs;          // after a pin's first run; noTime: never
  int64_t stallAfterMs;
  uint32_t stallPin;         // the pin factory a stall applies to; ~0u: every one
  uint32_t pendingRequests;  // 1: property and reset requests complete after the call returns
};

// RecordEvent kinds (sim/kernel/record_events.h); source is the device's serial number of the pin.
enum class RecordKind : uint32_t {
  pinCreated,  // payload: the pin's WAVEFORMATEXTENSIBLE (40 bytes); value 1 when it was extensible
  state,       // value: from << 8 | to (KSSTATE)
  streamOpen,  // the first packet: value = frames of a period
  played,      // payload: one period's bytes
  glitch,      // value: the pin's glitch count
  reset,       // KSRESET_BEGIN
  unplugged,
  stalled,
  pinClosed,
};

}  // namespace zw::sim::ksdevice
