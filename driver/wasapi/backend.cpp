// The WASAPI back end's side of the core's back-end operations.
#include "driver/core/backend.h"

#include "driver/core/asio_sample.h"
#include "driver/core/thread_join.h"
#include "driver/wasapi/endpoint_discovery.h"
#include "driver/wasapi/endpoint_list.h"
#include "driver/wasapi/format_probe.h"

namespace {

template <typename Visit>
void forEachEndpointSlot(CAsioSample& driver, Visit visit) {
  for (auto& direction : driver.rateTables)
    for (RateRecord& record : direction)
      for (EndpointSlot& slot : record.endpointSlots) visit(slot);
}

template <typename Interface>
void releaseAndClear(Interface*& pointer) {
  if (pointer != nullptr) (void)pointer->Release();  // the count left is of no interest
  pointer = nullptr;
}

}  // namespace

namespace backend {

HRESULT creationProbe(CAsioSample& driver, REFCLSID clsid) {
  return probeEndpoints(driver, clsid);
}

HRESULT openStreamingDevice(CAsioSample& driver) {
  return openStreamingEndpoints(driver);
}

void createSlotEvents(CAsioSample& driver) {
  forEachEndpointSlot(driver,
                      [](EndpointSlot& slot) { slot.event = CreateEventA(nullptr, FALSE, FALSE, nullptr); });
}

HRESULT buildRateTable(CAsioSample& driver, int direction) {
  return ::buildRateTable(driver, direction, driver.rateTables[direction]);
}

bool streamsThirtyTwoBits(CAsioSample& driver, UINT rate) {
  return renderEndpointTakesThirtyTwoBits(driver, rate);
}

void describeChannel(const CAsioSample& driver, int direction, LONG channel, ASIOBool& isActive,
                     LONG& channelGroup) {
  const RateRecord* record = driver.currentRecord[direction];
  const ChannelSlot& slot = record->channelSlots[channel];
  isActive =
      slot.active && slot.endpointSlot != nullptr && slot.endpointSlot->streaming ? ASIOTrue : ASIOFalse;
  channelGroup = 0;
}

// The streaming thread copies output on the device's period events, so there is nothing to do here.
ASIOError outputReady(CAsioSample& driver) {
  return ASE_OK;
}

void releaseDeviceResources(CAsioSample& driver) {
  forEachEndpointSlot(driver, [](EndpointSlot& slot) {
    closeAndClear(slot.event);
    releaseAndClear(slot.renderClient);
    releaseAndClear(slot.audioClient);
  });
  releaseEndpointList(driver.backendDevices.renderEndpoints);
  releaseEndpointList(driver.backendDevices.captureEndpoints);
}

}  // namespace backend
