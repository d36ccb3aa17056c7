// How many pins of each pin factory a kernel-streaming filter has created. A factory takes at most
// its possible count of pins on the whole machine, in any process and through any filter handle;
// the package device's pins also share the device with its audio endpoint, so a pin is refused
// while the endpoint's exclusive stream holds the device, and holds that stream off while it exists.
#pragma once

#include <atomic>
#include <memory>
#include <utility>
#include <vector>

#include "sim/devices/endpoint_machine.h"
#include "sim/devices/ks_profile.h"

namespace zw::sim::ks {

// The pins one open filter handle has created, per pin factory (KSPROPERTY_PIN_CINSTANCES).
using FilterPinCounts = std::vector<std::atomic<ULONG>>;

// One created pin's place among its factory's instances; giving it up frees the place.
class PinInstance {
 public:
  // The place of a new pin of factory pinId, or null with the Win32 error: ERROR_NO_SYSTEM_RESOURCES
  // (the class driver's STATUS_INSUFFICIENT_RESOURCES) when every place is taken or the device is
  // held by its endpoint.
  static std::unique_ptr<PinInstance> claim(const KsFilterConfig& config, ULONG pinId,
                                            std::shared_ptr<FilterPinCounts> counts, DWORD& error);
  PinInstance(const PinInstance&) = delete;
  PinInstance& operator=(const PinInstance&) = delete;
  ~PinInstance();

 private:
  PinInstance(std::shared_ptr<FilterPinCounts> counts, ULONG pinId)
      : counts(std::move(counts)), pinId(pinId) {}

  zw::sim::endpoint::machine::ExclusiveClaim place;   // devices/exclusive.<filter>.pin<P>.<k>
  zw::sim::endpoint::machine::ExclusiveClaim device;  // shared hold of the package device's endpoint
  std::shared_ptr<FilterPinCounts> counts;
  ULONG pinId;
  bool counted = false;  // the pin is in counts
};

}  // namespace zw::sim::ks
