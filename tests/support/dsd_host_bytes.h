// The DSD bytes a test host writes into its halves: zero for the first silentSwitches switches, then
// bytes that differ from channel to channel, switch to switch and place to place, so that a played
// byte tells where it came from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "asio/asio.h"

namespace zelvo::test {

struct DsdHostBytes {
  std::size_t silentSwitches;
  std::size_t bytesPerHalf;

  // Byte `index` of the channel's half written at switch n.
  std::uint8_t at(std::size_t channel, std::size_t n, std::size_t index) const {
    if (n < silentSwitches) return 0;
    return static_cast<std::uint8_t>(n * 131 + index * 7 + channel * 59 + 1);
  }

  // Fills half `half` of every entry (entry k is channel k) as at switch n.
  void write(std::size_t n, LONG half, const std::vector<ASIOBufferInfo>& entries) const {
    for (std::size_t channel = 0; channel < entries.size(); ++channel) {
      auto* bytes = static_cast<std::uint8_t*>(entries[channel].buffers[half]);
      for (std::size_t i = 0; i < bytesPerHalf; ++i) bytes[i] = at(channel, n, i);
    }
  }
};

}  // namespace zelvo::test
