// Exclusive stream set-up and teardown: the host's buffer halves, one render stream per endpoint
// slot, the streaming and watchdog threads, and the questions to the host about its callbacks.
#include <array>

#include "driver/core/asio_tables.h"
#include "driver/core/backend.h"
#include "driver/core/channel_slots.h"
#include "driver/core/stream_threads.h"
#include "driver/core/thread_join.h"
#include "driver/wasapi/stream.h"

namespace {

constexpr ULONGLONG hundredNanosecondsPerSecond = 10000000;
constexpr std::array<UINT, 3> dopRates{176400, 352800, 705600};

template <typename Interface>
void releaseAndClear(Interface*& pointer) {
  if (pointer != nullptr) (void)pointer->Release();  // the count left is of no interest
  pointer = nullptr;
}

// The wire format of the streams: 32-bit samples at a native DSD rate; otherwise the bit depth,
// in a 32-bit container when 24-bit samples travel so.
void chooseStreamFormat(CAsioSample& driver, const RateRecord& record) {
  StreamState& format = driver.streamState;
  format.nativeDsd = findNativeDsdRate(driver.hostSampleRate, thisDriverBuild) != nullptr;
  format.validBits = format.nativeDsd ? 32 : driver.bitDepth;
  format.containerBytes = (driver.container24In32 && format.validBits == 24 ? 32 : format.validBits) / 8;
  format.rate = record.rate;
  format.dopRate = FALSE;
  for (const UINT rate : dopRates)
    if (record.rate == rate) format.dopRate = TRUE;
}

// Phase 2 for one endpoint slot: the stream with as many channels as the highest one asked for, or
// with more when the endpoint refuses that count.
bool openSlotStream(const CAsioSample& driver, EndpointSlot& slot, UINT rate, LONG bufferSize) {
  const StreamState& format = driver.streamState;
  slot.periodFrames = channel_slots::framesPerHalf(format, bufferSize);
  for (UINT channels = slot.channelsUsed; channels <= slot.channelCount; ++channels) {
    if (SUCCEEDED(openRenderStream(slot.endpoint, &slot.audioClient, &slot.renderClient, slot.event, rate,
                                   static_cast<WORD>(format.containerBytes * 8),
                                   static_cast<WORD>(format.validBits), static_cast<WORD>(channels),
                                   slot.periodFrames))) {
      slot.channelsUsed = channels;
      return true;
    }
  }
  return false;
}

}  // namespace

DWORD channelMaskFor(WORD channels) {
  switch (channels) {
    case 4:
      return 0x33;
    case 6:
      return 0x3F;
    case 8:
      return 0x63F;
    default:
      return 0x3;
  }
}

HRESULT openRenderStream(IMMDevice* endpoint, IAudioClient** audioClient, IAudioRenderClient** renderClient,
                         HANDLE event, UINT rate, WORD containerBits, WORD validBits, WORD channels,
                         UINT periodFrames) {
  if (endpoint == nullptr || audioClient == nullptr || renderClient == nullptr || !isOpenHandle(event) ||
      rate == 0)
    return E_FAIL;
  HRESULT result = endpoint->Activate(__uuidof(IAudioClient), CLSCTX_INPROC_SERVER, nullptr,
                                      reinterpret_cast<void**>(audioClient));
  if (SUCCEEDED(result) && *audioClient == nullptr) result = E_FAIL;
  WAVEFORMATEX* mixFormat = nullptr;
  if (SUCCEEDED(result)) result = (*audioClient)->GetMixFormat(&mixFormat);
  // The format is rewritten in place, so it must be a whole extensible record.
  if (SUCCEEDED(result) && (mixFormat == nullptr || mixFormat->wFormatTag != WAVE_FORMAT_EXTENSIBLE ||
                            mixFormat->cbSize < sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX)))
    result = E_FAIL;
  if (SUCCEEDED(result)) {
    auto* format = reinterpret_cast<WAVEFORMATEXTENSIBLE*>(mixFormat);
    format->Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    format->Format.nChannels = channels;
    format->Format.nSamplesPerSec = rate;
    format->Format.wBitsPerSample = containerBits;
    format->Format.nBlockAlign = static_cast<WORD>(containerBits / 8 * channels);
    format->Format.nAvgBytesPerSec = format->Format.nBlockAlign * rate;
    format->Format.cbSize = sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX);
    format->Samples.wValidBitsPerSample = validBits;
    format->dwChannelMask = channelMaskFor(channels);
    format->SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
    result = (*audioClient)->IsFormatSupported(AUDCLNT_SHAREMODE_EXCLUSIVE, mixFormat, nullptr);
  }
  if (SUCCEEDED(result)) {
    const auto duration = static_cast<REFERENCE_TIME>(static_cast<ULONGLONG>(periodFrames) *
                                                      hundredNanosecondsPerSecond / rate);
    // No re-aligned second attempt: a refused period (AUDCLNT_E_BUFFER_SIZE_NOT_ALIGNED) fails the open.
    result = (*audioClient)
                 ->Initialize(AUDCLNT_SHAREMODE_EXCLUSIVE, AUDCLNT_STREAMFLAGS_EVENTCALLBACK, duration,
                              duration, mixFormat, nullptr);
  }
  UINT32 bufferFrames = 0;
  if (SUCCEEDED(result)) result = (*audioClient)->GetBufferSize(&bufferFrames);
  if (SUCCEEDED(result) && bufferFrames != periodFrames) result = E_FAIL;
  if (SUCCEEDED(result)) result = (*audioClient)->SetEventHandle(event);
  if (SUCCEEDED(result)) result = (*audioClient)->Reset();
  if (SUCCEEDED(result))
    result = (*audioClient)->GetService(__uuidof(IAudioRenderClient), reinterpret_cast<void**>(renderClient));
  if (SUCCEEDED(result) && *renderClient == nullptr) result = E_FAIL;
  CoTaskMemFree(mixFormat);
  if (FAILED(result)) {
    releaseAndClear(*renderClient);
    releaseAndClear(*audioClient);
  }
  return result;
}

namespace backend {

ASIOError prepareDirection(CAsioSample& driver, int direction, ASIOBufferInfo* bufferInfos, UINT count,
                           LONG bufferSize, BackendRateRecord* record) {
  chooseStreamFormat(driver, *record);
  if (const ASIOError claimed = channel_slots::claim(
          std::span(record->channelSlots, record->channelSlotCount), &ChannelSlot::endpointSlot,
          std::span(record->endpointSlots, record->endpointCount), direction == inputDirection,
          std::span(bufferInfos, count), driver.streamState, bufferSize);
      claimed != ASE_OK)
    return claimed;

  ASIOError result = ASE_OK;
  for (UINT i = 0; i < record->endpointCount; ++i) {
    EndpointSlot& slot = record->endpointSlots[i];
    if (!slot.hasActiveChannel || slot.channelsUsed == 0) continue;
    if (!openSlotStream(driver, slot, record->rate, bufferSize)) {
      result = ASE_InvalidParameter;  // the other slots are still tried; createBuffers disposes all
      continue;
    }
    slot.streaming = 1;
    record->activeEndpointMask |= 1u << i;
  }
  return result;
}

ASIOError releaseDirection(CAsioSample& driver, int direction, BackendRateRecord* record) {
  for (UINT i = 0; i < record->endpointCount; ++i) {
    EndpointSlot& slot = record->endpointSlots[i];
    if (!slot.hasActiveChannel) continue;
    slot.channelsUsed = 0;
    slot.periodFrames = 0;
    if (slot.streaming) {
      releaseAndClear(slot.renderClient);
      releaseAndClear(slot.audioClient);
    }
    slot.streaming = 0;
    slot.hasActiveChannel = 0;
  }
  channel_slots::release(std::span(record->channelSlots, record->channelSlotCount));
  return 0;
}

}  // namespace backend
