// The kernel-streaming audio filters the machine profile plugs in: [ks.N] sections (other filters,
// listed first, in file order), then the package device's filter from [device.ks] (docs/machine.md).
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/win32.h"

namespace zw::sim::ks {

// The step of using a filter that it refuses or answers wrongly.
enum class KsFault {
  none,
  open,         // CreateFileA on the filter fails
  pins,         // every pin property request fails
  reset,        // IOCTL_KS_RESET_STATE on its pins fails
  shortRanges,  // the data ranges answer is a KSMULTIPLE_ITEM whose Size is below its own header
};

struct KsPinConfig {
  KSPIN_DATAFLOW dataFlow;
  KSPIN_COMMUNICATION communication;
  std::vector<KSDATARANGE_AUDIO> ranges;  // in the order the pin reports them
  ULONG possibleInstances;                // pins of this factory the device can have at once
};

struct KsFilterConfig {
  std::string name;               // the record's name of the filter: "ks.0", "device.ks"
  std::string devicePath;         // "\\?\usb#vid_fff7&pid_0a01&mi_01#8&2f1e0a7c&0&0000#{6994ad04-...}\global"
  std::string renderAlias;        // the same interface in KSCATEGORY_RENDER; empty without the alias
  std::string friendlyName;       // the interface key's FriendlyName value; empty: the key has none
  std::vector<KsPinConfig> pins;  // by pin ID
  KsFault fault;
  std::vector<ULONG> refusedChannels;  // channel counts KsCreatePin refuses whatever the ranges say
  bool packageDevice;                  // the package's filter: [device.faults] apply to its pins
  bool pendingRequests;                // property and reset requests complete after the call returns
};

// True until the unplug fault has taken the package device away (devices/endpoint.unplugged).
bool packageDevicePresent();
// True while the filter is plugged in: only the package device's filter goes away.
bool filterPresent(const KsFilterConfig& config);

// How a pin of a filter streams, read anew for every pin created (docs/machine.md).
struct KsStreamSettings {
  double timeScale = 1.0;                                // the device clock's speed-up
  std::optional<std::chrono::milliseconds> unplugAfter;  // after the pin's first run
  std::optional<std::chrono::milliseconds> stallAfter;
  bool pendingRequests = false;  // the filter's pendingRequests
  bool failReset = false;        // the filter's reset fault
  bool packageDevice = false;    // the filter's packageDevice: the pin goes away with the device
};
// pinId: the pin factory of the new pin; a stall may be limited to one factory's pins.
KsStreamSettings ksStreamSettings(const KsFilterConfig& config, ULONG pinId);

// Reads the profile: the filters in enumeration order; absent ones are left out.
std::vector<KsFilterConfig> ksFiltersFromProfile();

}  // namespace zw::sim::ks
