// The channel slots of either back end: their description when a stream slot is found, the first
// phase of a buffer request (each requested channel of the direction gets its two zeroed halves,
// and the stream slot that carries it learns how many channels it must be opened with) and the
// release of every half.
//
// Channel slots have `present`, `active`, `channelIndex`, `bufferFrames` and `buffers[2]`; stream slots (an
// endpoint or a pin) have `hasActiveChannel` and `channelsUsed`; `carrier` is the channel slot's
// pointer to the stream slot of the same record that carries it.
#pragma once

#include <cstring>
#include <span>

#include "driver/core/asio_sample.h"
#include "driver/core/asio_tables.h"

namespace channel_slots {

// New channel slots, carried by `slot` in frame order, without halves.
template <typename Channel, typename Carrier>
void describe(std::span<Channel> channels, Carrier* Channel::*carrier, Carrier& slot) {
  for (std::size_t c = 0; c < channels.size(); ++c) {
    Channel& channel = channels[c];
    channel.present = 1;
    channel.active = 0;
    channel.channelIndex = static_cast<UINT>(c);
    channel.*carrier = &slot;
    channel.bufferFrames = 0;
    channel.buffers[0] = nullptr;
    channel.buffers[1] = nullptr;
  }
}

// Frames of one ASIO half in the stream of `format` (the back end's stream state): B, or B / 32
// carrier samples at a native DSD rate.
template <typename Format>
UINT framesPerHalf(const Format& format, LONG bufferSize) {
  const UINT samples = static_cast<UINT>(bufferSize);
  return format.nativeDsd ? samples / dsdBitsPerCarrierSample : samples;
}

// Bytes of one channel's ASIO half: B samples of the container, or B bits at a native DSD rate. The
// product is taken in 64 bits: B may be large enough to overflow 32.
template <typename Format>
ULONGLONG halfBytes(const Format& format, LONG bufferSize) {
  const ULONGLONG bitsPerSample = format.nativeDsd ? 1 : ULONGLONG{format.containerBytes} * 8;
  return static_cast<ULONGLONG>(bufferSize) * bitsPerSample / 8;
}

// One host entry: the channel's two halves, which the entry receives as well. A channel the record
// does not have, or one that already has halves (a second entry for it), is refused: its halves keep
// their one owner. Halves allocated before a failure stay in the slot for release.
template <typename Channel, typename Carrier>
ASIOError allocate(std::span<Channel> channels, Carrier* Channel::*carrier, ASIOBufferInfo& entry,
                   ULONGLONG bytes, UINT frames) {
  if (entry.channelNum < 0 || static_cast<std::size_t>(entry.channelNum) >= channels.size())
    return ASE_InvalidParameter;
  Channel& channel = channels[static_cast<std::size_t>(entry.channelNum)];
  if (channel.buffers[0] != nullptr || channel.buffers[1] != nullptr || channel.*carrier == nullptr)
    return ASE_InvalidParameter;
  if (bytes > ~SIZE_T{0}) return ASE_NoMemory;
  for (int half = 0; half < 2; ++half) {
    channel.buffers[half] = LocalAlloc(LPTR, static_cast<SIZE_T>(bytes));
    entry.buffers[half] = channel.buffers[half];
  }
  channel.bufferFrames = frames;
  channel.active = 1;
  if (channel.buffers[0] == nullptr || channel.buffers[1] == nullptr) return ASE_NoMemory;
  Carrier& slot = *(channel.*carrier);
  slot.hasActiveChannel = 1;
  if (slot.channelsUsed < channel.channelIndex + 1) slot.channelsUsed = channel.channelIndex + 1;
  return ASE_OK;
}

// The first phase for one direction: halves of B samples in the stream's `format` for every entry of
// it; a request without entries uses every stream slot with one channel (a stream that runs without
// host channels).
template <typename Channel, typename Carrier, typename Format>
ASIOError claim(std::span<Channel> channels, Carrier* Channel::*carrier, std::span<Carrier> carriers,
                bool inputs, std::span<ASIOBufferInfo> entries, const Format& format, LONG bufferSize) {
  if (entries.empty()) {
    for (Carrier& slot : carriers) {
      slot.hasActiveChannel = 1;
      slot.channelsUsed = 1;
    }
    return ASE_OK;
  }
  const ULONGLONG bytes = halfBytes(format, bufferSize);
  const UINT frames = framesPerHalf(format, bufferSize);
  for (ASIOBufferInfo& entry : entries) {
    if ((entry.isInput != 0) != inputs) continue;
    const ASIOError result = allocate(channels, carrier, entry, bytes, frames);
    if (result != ASE_OK) return result;
  }
  return ASE_OK;
}

// Zeroes both halves of every channel that has them, as they were when they were made.
template <typename Channel, typename Format>
void silence(std::span<Channel> channels, const Format& format, LONG bufferSize) {
  const ULONGLONG bytes = halfBytes(format, bufferSize);
  for (Channel& channel : channels)
    for (void* half : channel.buffers)
      if (half != nullptr) std::memset(half, 0, static_cast<std::size_t>(bytes));
}

// Frees every half and clears the slots' buffer fields.
template <typename Channel>
void release(std::span<Channel> channels) {
  for (Channel& channel : channels) {
    for (void*& half : channel.buffers) {
      if (half != nullptr) (void)LocalFree(half);  // a block of ours: LocalFree does not fail on it
      half = nullptr;
    }
    channel.bufferFrames = 0;
    channel.active = 0;
  }
}

}  // namespace channel_slots
