#include "tools/media/dsd.h"

#include <algorithm>
#include <string>

#include "tools/media/bytes.h"

namespace zelvo::media {
namespace {

// The mask of a byte's bits with the given positions in stream order (0 = oldest).
uint8_t bitMask(DsdBitOrder order, unsigned position) {
  return static_cast<uint8_t>(order == DsdBitOrder::lsbFirst ? 1u << position : 0x80u >> position);
}

Status checkRateAndChannels(uint32_t rate, size_t channels, const std::string& prefix) {
  if (!isDsdRate(rate)) return Error{prefix + std::to_string(rate) + " Hz is not a DSD rate"};
  if (channels == 0) return Error{prefix + "no channels"};
  return success();
}

}  // namespace

bool isDsdRate(uint32_t rate) {
  return std::find(kDsdRates.begin(), kDsdRates.end(), rate) != kDsdRates.end();
}

bool DsdStream::bit(size_t channel, uint64_t index) const {
  return (channels[channel][static_cast<size_t>(index / 8)] & bitMask(order, index % 8)) != 0;
}

void DsdStream::setBit(size_t channel, uint64_t index, bool value) {
  uint8_t& byte = channels[channel][static_cast<size_t>(index / 8)];
  const uint8_t mask = bitMask(order, index % 8);
  byte = static_cast<uint8_t>(value ? byte | mask : byte & ~mask);
}

Result<DsdStream> makeDsdStream(uint32_t rate, DsdBitOrder order, size_t channels, uint64_t bitsPerChannel) {
  return guarded("DSD", [&]() -> Result<DsdStream> {
    if (Status valid = checkRateAndChannels(rate, channels, "DSD: "); !valid) return Error{valid.error()};
    const std::optional<size_t> bytes = toSize(dsdBytesFor(bitsPerChannel));
    if (!bytes || !checkedMultiply(*bytes, channels)) return Error{"DSD: stream too long for memory"};
    return DsdStream{rate, order, bitsPerChannel,
                     std::vector<std::vector<uint8_t>>(channels, std::vector<uint8_t>(*bytes))};
  });
}

Status validateDsdStream(const DsdStream& stream, const char* context) {
  const std::string prefix = std::string(context) + ": ";
  if (Status valid = checkRateAndChannels(stream.rate, stream.channels.size(), prefix); !valid) return valid;
  const uint64_t bytes = dsdBytesFor(stream.bitsPerChannel);
  for (size_t c = 0; c < stream.channels.size(); ++c) {
    if (stream.channels[c].size() != bytes) {
      return Error{prefix + "channel " + std::to_string(c) + " holds " +
                   std::to_string(stream.channels[c].size()) + " bytes, " +
                   std::to_string(stream.bitsPerChannel) + " bits need " + std::to_string(bytes)};
    }
  }
  return success();
}

void setBitOrder(DsdStream& stream, DsdBitOrder order) {
  if (stream.order == order) return;
  for (std::vector<uint8_t>& channel : stream.channels) {
    for (uint8_t& byte : channel) byte = reverseBits(byte);
  }
  stream.order = order;
}

uint8_t lastByteMask(DsdBitOrder order, uint64_t bitsPerChannel) {
  const unsigned used = bitsPerChannel % 8 == 0 ? 8 : static_cast<unsigned>(bitsPerChannel % 8);
  uint8_t keep = 0;
  for (unsigned position = 0; position < used; ++position) keep |= bitMask(order, position);
  return keep;
}

void clearUnusedBits(DsdStream& stream) {
  const uint8_t keep = lastByteMask(stream.order, stream.bitsPerChannel);
  for (std::vector<uint8_t>& channel : stream.channels) {
    if (!channel.empty()) channel.back() &= keep;
  }
}

}  // namespace zelvo::media
