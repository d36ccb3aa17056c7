// Filter discovery and the per-rate pin tables.
#include "driver/ks/filter_discovery.h"

#include <array>
#include <cstdio>
#include <new>

#include "driver/core/asio_tables.h"
#include "driver/core/channel_slots.h"
#include "driver/core/device_ids.h"
#include "driver/core/registry_names.h"
#include "driver/core/text_copy.h"
#include "driver/ks/ks_enum_filters.h"

namespace {

// The probe's depths, with their bits in the depth mask.
struct ProbedDepth {
  WORD bits;
  DWORD maskBit;
};
constexpr std::array<ProbedDepth, 3> probedDepths{{{16, depthBit16}, {24, depthBit24}, {32, depthBit32}}};

// The depths the filter's render pins accept at some rate.
DWORD probeDepthMask(const CKsAudRenFilter& filter) {
  DWORD mask = 0;
  for (const ProbedDepth& depth : probedDepths) {
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.wBitsPerSample = depth.bits;
    if (filter.FindViablePin(format, ksTestBitsPerSample) != nullptr) mask |= depth.maskBit;
  }
  return mask;
}

// The probe's test of one listed filter: its depth mask when it is the device's, else 0.
DWORD testFilter(CAsioSample& driver, const CKsAudRenFilter& listed) {
  char* devicePath = driver.backendDevices.devicePath;
  std::snprintf(devicePath, MAX_PATH, "%s", listed.DevicePath());
  if (FAILED(matchDeviceInstancePath(driver, devicePath))) return 0;
  const char* name = listed.FriendlyName()[0] != '\0' ? listed.FriendlyName() : asioDriverName;
  std::snprintf(driver.driverName, sizeof(driver.driverName), "%s", name);
  HRESULT result = S_OK;
  CKsAudRenFilter* filter =
      new (std::nothrow) CKsAudRenFilter(listed.FriendlyName(), listed.DevicePath(), &result);
  if (filter == nullptr) return 0;
  if (SUCCEEDED(result)) result = filter->Instantiate();
  if (SUCCEEDED(result)) result = filter->EnumeratePins();
  const DWORD mask = SUCCEEDED(result) ? probeDepthMask(*filter) : 0;
  delete filter;
  return mask;
}

// Whether a data range is PCM and covers the bit depth and rate.
bool coversPcm(const KSDATARANGE_AUDIO& range, ULONG bitDepth, ULONG rate) {
  return range.DataRange.SubFormat == KSDATAFORMAT_SUBTYPE_PCM && range.MinimumBitsPerSample <= bitDepth &&
         bitDepth <= range.MaximumBitsPerSample && range.MinimumSampleFrequency <= rate &&
         rate <= range.MaximumSampleFrequency;
}

void clearRecord(KsRateRecord& record, UINT rate) {
  record.supported = 0;
  record.rate = rate;
  record.channelCount = 0;
  record.pinCount = 0;
  record.activePinMask = 0;
  record.channelSlotCount = 0;
}

// Adds render pin pin to record when one of its PCM ranges covers the record's rate at bitDepth.
// A pin beyond the record's three pin slots, and channels beyond its 64 channel slots, are
// dropped: the slot's channel count is what got channel slots.
void addPin(KsRateRecord& record, CKsAudPin* pin, ULONG bitDepth) {
  if (record.pinCount >= pinSlotsPerRecord) return;
  PinSlot& slot = record.pinSlots[record.pinCount];
  slot.present = 0;
  slot.channelCount = 0;
  for (ULONG i = 0; i < pin->DataRangeCount(); ++i) {
    const KSDATARANGE_AUDIO& range = *pin->DataRange(i);
    if (!coversPcm(range, bitDepth, record.rate)) continue;
    slot.present = 1;
    if (range.MaximumChannels > slot.channelCount) slot.channelCount = range.MaximumChannels;
  }
  if (!slot.present) return;
  const UINT room = ksChannelSlotsPerRecord - record.channelSlotCount;
  if (room == 0) {
    slot.present = 0;
    slot.channelCount = 0;
    return;
  }
  if (slot.channelCount > room) slot.channelCount = room;
  slot.pin = pin;
  slot.hasActiveChannel = 0;
  slot.open = 0;
  slot.channelsUsed = 0;
  slot.periodFrames = 0;
  for (StreamPacket& packet : slot.packets) {
    packet.header.Size = sizeof(KSSTREAM_HEADER);
    packet.header.PresentationTime.Numerator = 1;
    packet.header.PresentationTime.Denominator = 1;
    packet.header.FrameExtent = 0;
    packet.header.DataUsed = 0;
    packet.header.Data = nullptr;
  }
  channel_slots::describe(std::span(record.channelSlots + record.channelSlotCount, slot.channelCount),
                          &KsChannelSlot::pinSlot, slot);
  record.supported = 1;
  record.channelCount += slot.channelCount;
  record.channelSlotCount += slot.channelCount;
  ++record.pinCount;
}

}  // namespace

HRESULT probeKsFilters(CAsioSample& driver, REFCLSID ownerClsid) {
  driver.state = 1;
  driver.claimStatusBlock(ownerClsid);
  driver.ownerClsid = ownerClsid;
  driver.backendDevices.captureFilter = nullptr;
  CKsEnumFilters* enumerator = new (std::nothrow) CKsEnumFilters;
  if (enumerator == nullptr) return E_FAIL;
  const GUID renderCategories[] = {KSCATEGORY_AUDIO, KSCATEGORY_RENDER};
  DWORD depthMask = 0;
  if (SUCCEEDED(enumerator->EnumFilters(renderCategories, 2))) {
    const KsList<CKsAudRenFilter>& filters = enumerator->Filters();
    for (unsigned i = 0; i < filters.size() && depthMask == 0; ++i)
      depthMask = testFilter(driver, *filters[i]);
  }
  delete enumerator;
  if (depthMask == 0) return E_FAIL;
  driver.capabilityMask = (driver.capabilityMask & ~0xFFu) | depthMask;
  driver.beginTimerResolution();  // the driver object's destruction ends it if it began
  if (driver.isBlockOwned()) {
    copyTruncated(driver.statusBlock->deviceName, sizeof(driver.statusBlock->deviceName), driver.driverName);
    setChangeFlag(*driver.statusBlock);
  }
  return S_OK;
}

HRESULT openStreamingFilter(CAsioSample& driver) {
  BackendDevices& devices = driver.backendDevices;
  delete devices.renderFilter;  // a second open replaces the first filter object
  HRESULT result = S_OK;
  devices.renderFilter = new (std::nothrow) CKsAudRenFilter(driver.driverName, devices.devicePath, &result);
  if (devices.renderFilter == nullptr) return E_FAIL;
  if (FAILED(result)) return result;
  result = devices.renderFilter->Instantiate();
  if (SUCCEEDED(result)) result = devices.renderFilter->EnumerateNodes();
  if (SUCCEEDED(result)) result = devices.renderFilter->EnumeratePins();
  return result;
}

bool pinsTakeThirtyTwoBits(const CAsioSample& driver, UINT rate) {
  constexpr ULONG thirtyTwoBits = 32;
  for (const KsRateRecord& record : driver.rateTables[outputDirection]) {
    if (record.rate != rate) continue;
    for (UINT i = 0; i < record.pinCount; ++i) {
      const CKsAudPin* pin = record.pinSlots[i].pin;
      if (pin == nullptr) continue;
      for (ULONG k = 0; k < pin->DataRangeCount(); ++k)
        if (coversPcm(*pin->DataRange(k), thirtyTwoBits, rate)) return true;
    }
  }
  return false;
}

HRESULT buildPinTable(CAsioSample& driver, int direction, KsRateRecord* records) {
  const CKsAudRenFilter* filter = driver.backendDevices.renderFilter;
  for (std::size_t k = 0; k < KsSampleRateTable.size(); ++k) {
    KsRateRecord& record = records[k];
    clearRecord(record, KsSampleRateTable[k]);
    if (direction == inputDirection || filter == nullptr) {
      // Output only: the input records read supported with no channels.
      record.supported = direction == inputDirection ? 1 : 0;
      continue;
    }
    for (unsigned i = 0; i < filter->RenderPinCount(); ++i)
      addPin(record, filter->RenderPin(i), driver.bitDepth);
  }
  return 0;
}
