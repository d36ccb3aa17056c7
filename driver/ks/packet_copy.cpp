// outputReady's copy: one ASIO half of every active channel into its place in a packet, and the DoP
// verdict of each channel's half.
#include "driver/core/sample_copy.h"
#include "driver/core/stream_threads.h"
#include "driver/ks/stream.h"

using sample_copy::ChannelRun;
using sample_copy::CopyMode;
using stream_threads::loadShared;
using stream_threads::storeShared;

namespace {

constexpr DWORD dsd128DopRate = 352800;

// The DoP verdict of one channel's half: the vendor command once per stream, and the block's DSD
// signal and DSD128 (DoP at 352800 Hz, the rate of the stream) fields.
void dopBookkeeping(CAsioSample& driver, UINT streamRate, bool isDop) {
  if (isDop && !loadShared(driver.dopCommandSent)) {
    storeShared(driver.dopCommandSent, BOOL{1});
    driver.setDopMode(true);
  }
  if (!driver.isBlockOwned()) return;
  SharedStatusBlock& block = *driver.statusBlock;
  bool wrote = false;
  const auto set = [&](DWORD& field, DWORD value) {
    blockStore(field, value);
    wrote = true;
  };
  if (isDop) {
    if (blockLoad(block.dsdSignalPresent) == 0) set(block.dsdSignalPresent, 1);
    const bool dsd128 = streamRate == dsd128DopRate;
    if (dsd128 && blockLoad(block.dsd128) == 0) set(block.dsd128, 1);
    if (!dsd128 && blockLoad(block.dsd128) != 0) set(block.dsd128, 0);
  } else if (blockLoad(block.dsdSignalPresent) == 1) {
    set(block.dsdSignalPresent, 0);
    set(block.dsd128, 0);
  }
  if (wrote) setChangeFlag(block);
}

CopyMode copyModeOf(const CAsioSample& driver, std::size_t width) {
  if (width == 2) return CopyMode::plain;
  // The object's own stream format: the block may show another driver's stream.
  if (width == 4 && driver.streamState.nativeDsd) return CopyMode::plain;
  return driver.streamState.dopRate ? CopyMode::dopScan : CopyMode::plain;
}

// A channel's half goes into the packet of its pin when the pin is open, the packet has a block and
// the channel has that half.
bool copied(const KsChannelSlot& channel, UINT packetIndex, UINT half) {
  const PinSlot* slot = channel.pinSlot;
  if (slot == nullptr || !slot->open || channel.buffers[half] == nullptr) return false;
  const KSSTREAM_HEADER& header = slot->packets[packetIndex].header;
  return header.FrameExtent != 0 && header.Data != nullptr && channel.channelIndex < slot->channelsUsed;
}

}  // namespace

void copyOutputHalf(CAsioSample& driver, KsRateRecord& record, UINT packetIndex, UINT half) {
  const std::size_t width = driver.streamState.containerBytes;
  if (width < 2 || width > 4 || packetIndex >= packetsPerPin || half > 1) return;
  const CopyMode mode = copyModeOf(driver, width);
  for (UINT k = 0; k < record.channelSlotCount; ++k) {
    const KsChannelSlot& channel = record.channelSlots[k];
    if (!copied(channel, packetIndex, half)) continue;
    const PinSlot& slot = *channel.pinSlot;
    const KSSTREAM_HEADER& header = slot.packets[packetIndex].header;
    const std::size_t stride = slot.channelsUsed * width;
    ChannelRun run{static_cast<BYTE*>(header.Data) + channel.channelIndex * width,
                   stride,
                   {static_cast<const BYTE*>(channel.buffers[half]), nullptr},
                   header.FrameExtent / stride};
    // The next channel, when it is the next sample of the same frame, is copied in the same pass.
    if (k + 1 < record.channelSlotCount) {
      const KsChannelSlot& next = record.channelSlots[k + 1];
      if (next.pinSlot == &slot && next.channelIndex == channel.channelIndex + 1 &&
          copied(next, packetIndex, half)) {
        run.sources[1] = static_cast<const BYTE*>(next.buffers[half]);
        ++k;
      }
    }
    const std::array<sample_copy::DopScan, 2> scans = sample_copy::copyRun(width, mode, run);
    if (mode != CopyMode::dopScan) continue;
    for (std::size_t c = 0; c < (run.sources[1] != nullptr ? 2u : 1u); ++c)
      dopBookkeeping(driver, record.rate, scans[c].isDop);
  }
}

void copySwitchHalf(CAsioSample& driver, KsRateRecord& record) {
  const ULONGLONG bufferSize = static_cast<ULONGLONG>(driver.hostBufferSize);
  if (bufferSize == 0) return;
  const ULONGLONG n = loadShared(driver.publishedSamplePosition) / bufferSize;
  copyOutputHalf(driver, record, static_cast<UINT>((driver.bufferCount + n) % packetsPerPin),
                 static_cast<UINT>(n % 2));
}
