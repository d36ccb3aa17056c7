// Pin instances: one claim file per possible pin of a factory, held while the pin exists.
#include "sim/devices/ks_instances.h"

#include <new>
#include <string>

namespace zw::sim::ks {
namespace {

using zw::sim::endpoint::machine::ExclusiveClaim;

// The package device's render endpoint, whose exclusive stream uses the same USB stream as its pins.
constexpr std::string_view deviceEndpoint = "device.endpoint";

DWORD refusal(ExclusiveClaim::Result result) {
  return result == ExclusiveClaim::Result::inUse ? ERROR_NO_SYSTEM_RESOURCES : ERROR_GEN_FAILURE;
}

}  // namespace

std::unique_ptr<PinInstance> PinInstance::claim(const KsFilterConfig& config, ULONG pinId,
                                                std::shared_ptr<FilterPinCounts> counts, DWORD& error) {
  std::unique_ptr<PinInstance> instance(new (std::nothrow) PinInstance(std::move(counts), pinId));
  if (!instance) {
    error = ERROR_NOT_ENOUGH_MEMORY;
    return nullptr;
  }
  if (config.packageDevice) {
    const ExclusiveClaim::Result held = instance->device.claim(deviceEndpoint, ExclusiveClaim::Hold::shared);
    if (held != ExclusiveClaim::Result::claimed) {
      error = refusal(held);
      return nullptr;
    }
  }
  const std::string prefix = config.name + ".pin" + std::to_string(pinId) + ".";
  ExclusiveClaim::Result placed = ExclusiveClaim::Result::inUse;
  for (ULONG k = 0; k < config.pins[pinId].possibleInstances && placed == ExclusiveClaim::Result::inUse; ++k)
    placed = instance->place.claim(prefix + std::to_string(k));
  if (placed != ExclusiveClaim::Result::claimed) {
    error = refusal(placed);
    return nullptr;
  }
  ++(*instance->counts)[pinId];
  instance->counted = true;
  error = ERROR_SUCCESS;
  return instance;
}

PinInstance::~PinInstance() {
  if (counted) --(*counts)[pinId];
}

}  // namespace zw::sim::ks
