// Exclusive-mode format tests and the per-rate records built from them.
#include "driver/wasapi/format_probe.h"

#include "driver/core/channel_slots.h"
#include "driver/core/com_ref.h"

namespace {

constexpr WORD probeChannels = 2;

WAVEFORMATEXTENSIBLE stereoPcmFormat(UINT rate, WORD containerBits, WORD validBits) {
  WAVEFORMATEXTENSIBLE format{};
  format.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
  format.Format.nChannels = probeChannels;
  format.Format.nSamplesPerSec = rate;
  format.Format.wBitsPerSample = containerBits;
  format.Format.nBlockAlign = static_cast<WORD>(containerBits / 8 * probeChannels);
  format.Format.nAvgBytesPerSec = format.Format.nBlockAlign * rate;
  format.Format.cbSize = sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX);
  format.Samples.wValidBitsPerSample = validBits;
  format.dwChannelMask = SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT;
  format.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
  return format;
}

void resetRecord(RateRecord& record, UINT rate) {
  record.supported = 0;
  record.rate = rate;
  record.channelCount = 0;
  record.endpointCount = 0;
  record.channelSlotCount = 0;
}

// Adds the endpoint's two channels to the record as one more endpoint slot.
void addStereoEndpoint(RateRecord& record, IMMDevice* endpoint) {
  EndpointSlot& slot = record.endpointSlots[record.endpointCount];
  slot.present = 1;
  slot.hasActiveChannel = 0;
  slot.streaming = 0;
  slot.endpoint = endpoint;
  slot.channelCount = 2;
  slot.channelsUsed = 0;
  slot.periodFrames = 0;
  channel_slots::describe(std::span(record.channelSlots + record.channelSlotCount, slot.channelCount),
                          &ChannelSlot::endpointSlot, slot);
  record.supported = 1;
  record.endpointCount += 1;
  record.channelCount += 2;
  record.channelSlotCount += 2;
}

}  // namespace

HRESULT probeExclusiveFormat(IMMDevice* endpoint, UINT rate, WORD containerBits, WORD validBits) {
  if (endpoint == nullptr) return E_FAIL;
  ComRef<IAudioClient> client;
  const HRESULT activated =
      endpoint->Activate(__uuidof(IAudioClient), CLSCTX_INPROC_SERVER, nullptr, client.putVoid());
  if (FAILED(activated)) return activated;
  if (!client) return E_FAIL;
  const WAVEFORMATEXTENSIBLE format = stereoPcmFormat(rate, containerBits, validBits);
  return client->IsFormatSupported(AUDCLNT_SHAREMODE_EXCLUSIVE, &format.Format, nullptr);
}

bool renderEndpointTakesThirtyTwoBits(const CAsioSample& driver, UINT rate) {
  const EndpointList& list = driver.backendDevices.renderEndpoints;
  constexpr WORD thirtyTwoBits = 32;
  return list.count != 0 &&
         SUCCEEDED(probeExclusiveFormat(list.endpoints[0], rate, thirtyTwoBits, thirtyTwoBits));
}

HRESULT buildRateTable(CAsioSample& driver, int direction, RateRecord* records) {
  const EndpointList& list = direction == outputDirection ? driver.backendDevices.renderEndpoints
                                                          : driver.backendDevices.captureEndpoints;
  // No capture endpoint is ever kept: every input record is supported with no channels.
  if (direction == inputDirection && list.count == 0) {
    for (std::size_t k = 0; k < SampleRateTable.size(); ++k) {
      resetRecord(records[k], SampleRateTable[k]);
      records[k].supported = 1;
      records[k].activeEndpointMask = 0;
    }
    return S_OK;
  }
  const bool wideContainer = driver.container24In32 && driver.bitDepth == 24;
  const WORD validBits = static_cast<WORD>(driver.bitDepth);
  const WORD containerBits = wideContainer ? WORD{32} : validBits;
  HRESULT result = E_FAIL;
  for (std::size_t k = 0; k < SampleRateTable.size(); ++k) {
    RateRecord& record = records[k];
    resetRecord(record, SampleRateTable[k]);
    if (list.count == 0) continue;
    IMMDevice* endpoint = list.endpoints[0];  // only the first endpoint is considered
    if (FAILED(probeExclusiveFormat(endpoint, record.rate, containerBits, validBits))) continue;
    addStereoEndpoint(record, endpoint);
    result = S_OK;
  }
  return result;
}
