// Pin set-up and teardown: the host's buffer halves, one created render pin per used pin slot with
// its eight packets, and the threads that stream them.
#include <array>
#include <atomic>
#include <cstring>

#include "driver/core/asio_tables.h"
#include "driver/core/backend.h"
#include "driver/core/channel_slots.h"
#include "driver/core/sample_copy.h"
#include "driver/core/stream_threads.h"
#include "driver/ks/ks_pin.h"
#include "driver/ks/stream.h"

namespace {

constexpr std::array<UINT, 2> dopRates{176400, 352800};

struct ChannelMaskRow {
  WORD channels;
  DWORD mask;
};

// Speaker positions of the pin's channels; any count not listed is carried as front left and right.
constexpr std::array<ChannelMaskRow, 3> channelMasks{{{4, 0x33}, {6, 0x3F}, {8, 0x63F}}};
constexpr DWORD defaultChannelMask = 0x3;

DWORD channelMaskFor(WORD channels) {
  for (const ChannelMaskRow& row : channelMasks)
    if (row.channels == channels) return row.mask;
  return defaultChannelMask;
}

// The pin created with the given PCM format; it stays in KSSTATE_STOP.
HRESULT openPin(CKsAudPin& pin, WORD channels, WORD bits, UINT rate) {
  WAVEFORMATEXTENSIBLE format{};
  format.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
  format.Format.nChannels = channels;
  format.Format.nSamplesPerSec = rate;
  format.Format.nBlockAlign = static_cast<WORD>(bits / 8 * channels);
  format.Format.nAvgBytesPerSec = format.Format.nBlockAlign * rate;
  format.Format.wBitsPerSample = bits;
  format.Format.cbSize = sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX);
  format.Samples.wValidBitsPerSample = bits;
  format.dwChannelMask = channelMaskFor(channels);
  format.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
  HRESULT result = pin.SetFormat(format);
  if (FAILED(result)) return result;
  result = pin.Instantiate(false);
  if (FAILED(result)) return result;
  result = pin.Reset();
  // A pin that cannot be reset is not used: it must not stay created on the device.
  if (FAILED(result)) pin.ClosePin();
  return result;
}

// Phase 2, the pin of one slot: with channelsUsed channels, or the first larger count up to the
// slot's channel count that the device takes.
bool openSlotPin(const CAsioSample& driver, PinSlot& slot, UINT rate) {
  if (slot.pin == nullptr) return false;
  for (UINT channels = slot.channelsUsed; channels <= slot.channelCount; ++channels) {
    if (SUCCEEDED(openPin(*slot.pin, static_cast<WORD>(channels),
                          static_cast<WORD>(driver.streamState.containerBytes * 8), rate))) {
      slot.channelsUsed = channels;
      return true;
    }
  }
  return false;
}

// Phase 2, the slot's eight packets of one ASIO period each, silent: zeros, or the DSD idle byte at a
// native DSD rate, which the samples of channels without buffers then keep. False when a block is
// missing.
bool allocatePackets(const CAsioSample& driver, PinSlot& slot, LONG bufferSize) {
  const ULONGLONG extent =
      static_cast<ULONGLONG>(channel_slots::framesPerHalf(driver.streamState, bufferSize)) *
      driver.streamState.containerBytes * slot.channelsUsed;
  bool complete = true;
  for (StreamPacket& packet : slot.packets) {
    KSSTREAM_HEADER& header = packet.header;
    header.Size = sizeof(KSSTREAM_HEADER);
    // A period that a packet's 32-bit size cannot describe gets no packet.
    header.FrameExtent = extent <= 0xFFFFFFFFu ? static_cast<ULONG>(extent) : 0;
    header.Data = header.FrameExtent != 0 ? LocalAlloc(LPTR, header.FrameExtent) : nullptr;
    if (header.Data == nullptr) header.FrameExtent = 0;
    if (header.Data != nullptr && driver.streamState.nativeDsd)
      std::memset(header.Data, sample_copy::dsdSilenceByte, header.FrameExtent);
    header.DataUsed = header.FrameExtent;  // output packets go out whole
    if (header.Data == nullptr) complete = false;
  }
  slot.periodFrames = channel_slots::framesPerHalf(driver.streamState, bufferSize);
  return complete;
}

}  // namespace

void chooseStreamFormat(CAsioSample& driver, const KsRateRecord& record) {
  KsStreamState& format = driver.streamState;
  format.nativeDsd = findNativeDsdRate(driver.hostSampleRate, thisDriverBuild) != nullptr;
  // A native DSD stream carries 32 DSD bits per sample whatever depth PCM would use: the front
  // switches bitDepth to 32 only when the host reads a channel's description.
  format.containerBytes = format.nativeDsd ? 4 : driver.bitDepth / 8;
  format.dopRate = FALSE;
  std::atomic_ref<BOOL>(format.outputReadySeen).store(FALSE, std::memory_order_release);
  for (const UINT rate : dopRates)
    if (record.rate == rate) format.dopRate = TRUE;
}

namespace backend {

ASIOError prepareDirection(CAsioSample& driver, int direction, ASIOBufferInfo* bufferInfos, UINT count,
                           LONG bufferSize, BackendRateRecord* record) {
  if (record == nullptr) return ASE_InvalidParameter;
  chooseStreamFormat(driver, *record);
  if (const ASIOError claimed = channel_slots::claim(
          std::span(record->channelSlots, record->channelSlotCount), &KsChannelSlot::pinSlot,
          std::span(record->pinSlots, record->pinCount), direction == inputDirection,
          std::span(bufferInfos, count), driver.streamState, bufferSize);
      claimed != ASE_OK)
    return claimed;

  ASIOError result = ASE_OK;
  bool pinTried = false;
  for (UINT i = 0; i < record->pinCount; ++i) {
    PinSlot& slot = record->pinSlots[i];
    if (!slot.hasActiveChannel || slot.channelsUsed == 0) continue;
    pinTried = true;
    // A pin that opens with no count stays closed; the stream then runs without it.
    if (openSlotPin(driver, slot, record->rate)) {
      slot.open = 1;
      record->activePinMask |= 1u << i;
    }
    if (!allocatePackets(driver, slot, bufferSize)) result = ASE_NoMemory;
  }
  // Without any open pin nothing would ever play: the host hears of it now, not from the watchdog.
  if (result == ASE_OK && pinTried && record->activePinMask == 0) result = ASE_InvalidParameter;
  return result;
}

ASIOError releaseDirection(CAsioSample& driver, int direction, BackendRateRecord* record) {
  for (UINT i = 0; i < record->pinCount; ++i) {
    PinSlot& slot = record->pinSlots[i];
    if (!slot.hasActiveChannel) continue;
    for (StreamPacket& packet : slot.packets) {
      KSSTREAM_HEADER& header = packet.header;
      if (header.Data != nullptr) (void)LocalFree(header.Data);  // a block of ours: LocalFree does not fail
      header.Data = nullptr;
      header.FrameExtent = 0;
      header.DataUsed = 0;
    }
    slot.channelsUsed = 0;
    slot.periodFrames = 0;
    if (slot.open && slot.pin != nullptr) slot.pin->ClosePin();
    slot.open = 0;
    slot.hasActiveChannel = 0;
    record->activePinMask &= ~(1u << i);
  }
  channel_slots::release(std::span(record->channelSlots, record->channelSlotCount));
  return 0;
}

ASIOError outputReady(CAsioSample& driver) {
  std::atomic_ref<BOOL>(driver.streamState.outputReadySeen).store(1, std::memory_order_release);
  KsRateRecord* record = driver.activeRecord[outputDirection];
  const ULONGLONG bufferSize = static_cast<ULONGLONG>(driver.hostBufferSize);
  if (std::atomic_ref<DWORD>(driver.state).load(std::memory_order_acquire) != 4 || record == nullptr ||
      bufferSize == 0)
    return ASE_OK;
  // Only the switch under way has a packet to fill; its copy is made once.
  LONG open = outputCopyOpen;
  if (!std::atomic_ref<LONG>(driver.streamState.outputCopy)
           .compare_exchange_strong(open, outputCopyTaken, std::memory_order_acq_rel))
    return ASE_OK;
  copySwitchHalf(driver, *record);
  std::atomic_ref<LONG>(driver.streamState.outputCopy).store(outputCopyDone, std::memory_order_release);
  (void)SetEvent(driver.streamState.outputReadyEvent);  // without it the thread waits out its deadline
  return ASE_OK;
}

}  // namespace backend
