// One-bit DSD streams, one bit sequence per channel packed eight bits to a byte, in either of the two
// byte orders an ASIO host uses for DSD buffers.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "tools/media/result.h"

namespace zelvo::media {

// Where the oldest of a byte's eight bits sits.
enum class DsdBitOrder : uint8_t {
  lsbFirst,  // first bit in the least significant bit, as ASIOSTDSDInt8LSB1
  msbFirst,  // first bit in the most significant bit, as ASIOSTDSDInt8MSB1
};

inline constexpr std::array<uint32_t, 4> kDsdRates = {2822400, 5644800, 11289600, 22579200};
bool isDsdRate(uint32_t rate);

// The idle pattern of a DSD stream (as many ones as zeros), as a byte with the first bit in the MSB.
inline constexpr uint8_t kDsdIdleByteMsbFirst = 0x69;

struct DsdStream {
  uint32_t rate = 0;  // bits per second per channel, one of kDsdRates
  DsdBitOrder order = DsdBitOrder::msbFirst;
  uint64_t bitsPerChannel = 0;
  // One entry per channel of dsdBytesFor(bitsPerChannel) bytes; bits past the end of the last byte are 0.
  std::vector<std::vector<uint8_t>> channels;

  bool bit(size_t channel, uint64_t index) const;
  void setBit(size_t channel, uint64_t index, bool value);
};

constexpr uint64_t dsdBytesFor(uint64_t bits) {
  return bits / 8 + (bits % 8 != 0);
}

// A zero-filled stream (all bits 0) with room for `bitsPerChannel` bits in each channel.
Result<DsdStream> makeDsdStream(uint32_t rate, DsdBitOrder order, size_t channels, uint64_t bitsPerChannel);

// Checks the rate, that there is a channel, and that every channel holds exactly the bytes for its bits.
Status validateDsdStream(const DsdStream& stream, const char* context);

constexpr uint8_t reverseBits(uint8_t value) {
  uint8_t reversed = 0;
  for (int i = 0; i < 8; ++i) reversed |= static_cast<uint8_t>(((value >> i) & 1) << (7 - i));
  return reversed;
}

// Rewrites the bytes of every channel for `order`.
void setBitOrder(DsdStream& stream, DsdBitOrder order);

// The mask of the bits of a channel's last byte that belong to the stream (0xFF when all eight do).
uint8_t lastByteMask(DsdBitOrder order, uint64_t bitsPerChannel);

// Clears the bits past bitsPerChannel in each channel's last byte.
void clearUnusedBits(DsdStream& stream);

}  // namespace zelvo::media
