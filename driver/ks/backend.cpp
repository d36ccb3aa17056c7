// The kernel-streaming back end's side of the core's back-end operations.
#include "driver/core/backend.h"

#include "driver/core/asio_sample.h"
#include "driver/core/thread_join.h"
#include "driver/ks/filter_discovery.h"
#include "driver/ks/ks_filter.h"

namespace {

template <typename Visit>
void forEachPacket(CAsioSample& driver, Visit visit) {
  for (auto& direction : driver.rateTables)
    for (KsRateRecord& record : direction)
      for (PinSlot& slot : record.pinSlots)
        for (StreamPacket& packet : slot.packets) visit(packet);
}

}  // namespace

namespace backend {

HRESULT creationProbe(CAsioSample& driver, REFCLSID clsid) {
  return probeKsFilters(driver, clsid);
}

HRESULT openStreamingDevice(CAsioSample& driver) {
  return openStreamingFilter(driver);
}

void createSlotEvents(CAsioSample& driver) {
  forEachPacket(driver, [](StreamPacket& packet) {
    packet.overlapped.hEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  });
  // Without it the streaming thread copies the half itself at once, as for a host that never calls.
  driver.streamState.outputReadyEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
}

HRESULT buildRateTable(CAsioSample& driver, int direction) {
  return buildPinTable(driver, direction, driver.rateTables[direction]);
}

bool streamsThirtyTwoBits(CAsioSample& driver, UINT rate) {
  return pinsTakeThirtyTwoBits(driver, rate);
}

void describeChannel(const CAsioSample& driver, int direction, LONG channel, ASIOBool& isActive,
                     LONG& channelGroup) {
  const KsRateRecord* record = driver.currentRecord[direction];
  const KsChannelSlot& slot = record->channelSlots[channel];
  const PinSlot* pinSlot = slot.pinSlot;
  isActive = slot.active && pinSlot != nullptr && pinSlot->open ? ASIOTrue : ASIOFalse;
  channelGroup = pinSlot != nullptr && pinSlot->pin != nullptr ? static_cast<LONG>(pinSlot->pin->PinId()) : 0;
}

void releaseDeviceResources(CAsioSample& driver) {
  forEachPacket(driver, [](StreamPacket& packet) { closeAndClear(packet.overlapped.hEvent); });
  closeAndClear(driver.streamState.outputReadyEvent);
  delete driver.backendDevices.renderFilter;
  driver.backendDevices.renderFilter = nullptr;
  delete driver.backendDevices.captureFilter;
  driver.backendDevices.captureFilter = nullptr;
}

}  // namespace backend
