// Translating the profile's filter into the device's configuration and identity.
#include "sim/ks-device/host/device_config.h"

#include <cstring>

#include "sim/devices/endpoint_machine.h"
#include "sim/devices/profile_number.h"

namespace zw::sim::ksdevice {
namespace {

int64_t milliseconds(const std::optional<std::chrono::milliseconds>& time) {
  return time ? static_cast<int64_t>(time->count()) : noTime;
}

}  // namespace

std::optional<zw::sim::ks::KsFilterConfig> packageFilter() {
  for (zw::sim::ks::KsFilterConfig& filter : zw::sim::ks::ksFiltersFromProfile())
    if (filter.packageDevice) return std::move(filter);
  return std::nullopt;
}

KsDeviceConfig deviceConfig(const zw::sim::ks::KsFilterConfig& filter) {
  KsDeviceConfig config{};
  config.size = sizeof(config);
  for (const zw::sim::ks::KsPinConfig& pin : filter.pins) {
    if (config.pinCount == maxPins) break;
    PinConfig& out = config.pins[config.pinCount++];
    out.dataFlow = pin.dataFlow;
    out.communication = pin.communication;
    for (const KSDATARANGE_AUDIO& range : pin.ranges) {
      if (out.rangeCount == maxRangesPerPin) break;
      static_assert(sizeof(KSDATARANGE_AUDIO) <= rangeBytes);
      std::memcpy(out.ranges[out.rangeCount++], &range, sizeof(range));
    }
  }
  config.fault = static_cast<Fault>(filter.fault);
  for (const ULONG channels : filter.refusedChannels)
    if (config.refusedChannelCount < maxRefusedChannels)
      config.refusedChannels[config.refusedChannelCount++] = channels;
  const std::string stallPin = zw::sim::endpoint::machine::profileValue("device.faults", "stall_pin");
  config.stallPin = stallPin.empty() ? ~0u : static_cast<uint32_t>(zw::sim::parseNumber(stallPin, ~0ul));
  const zw::sim::ks::KsStreamSettings settings =
      zw::sim::ks::ksStreamSettings(filter, config.stallPin == ~0u ? 0 : config.stallPin);
  config.timeScaleThousandths = static_cast<uint32_t>(settings.timeScale * 1000 + 0.5);
  config.unplugAfterMs = milliseconds(settings.unplugAfter);
  config.stallAfterMs = milliseconds(settings.stallAfter);
  config.pendingRequests = filter.pendingRequests ? 1 : 0;
  return config;
}

zw::sim::kernel::RootDevice rootDevice(const zw::sim::ks::KsFilterConfig& filter) {
  const std::string ids = zw::sim::kernel::deviceIds(filter.devicePath, "usb");
  return {"ROOT\\" + ids + "\\0000", "ZelvoSim\\KsRender", serviceName, "Zelvo test KS render device"};
}

}  // namespace zw::sim::ksdevice
