// The check of what a native DSD stream played: every byte of every channel, up to the first glitch
// (which the end of a stream may bring: a stop can overtake a period), against the byte the test
// expects at that place of that period.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "sim/record/device_record.h"

namespace zelvo::test {

// expected(channel, period, index) is the byte at `index` of `period` (bytesPerPeriod bytes each);
// at least minimumPeriods periods must have played before a glitch.
template <typename Expected>
void expectDsdPlayed(const zw::sim::record::StreamRecord& stream, std::size_t bytesPerPeriod,
                     std::size_t minimumPeriods, Expected expected) {
  for (unsigned channel = 0; channel < stream.format.channels; ++channel) {
    const auto bits = zw::sim::record::loadDsdChannel(stream, channel);
    ASSERT_TRUE(bits.ok());
    const std::vector<std::uint8_t>& played = bits.value();
    const std::size_t bytesPerFrame = stream.format.containerBits / 8;  // one sample of the channel
    std::size_t limit = played.size();
    if (!stream.glitches.empty())
      limit = std::min<std::size_t>(limit, stream.glitches.front().frame * bytesPerFrame);
    ASSERT_GE(limit, minimumPeriods * bytesPerPeriod) << "channel " << channel << " played too little";
    for (std::size_t i = 0; i < limit; ++i) {
      const std::size_t period = i / bytesPerPeriod;
      ASSERT_EQ(played[i], expected(channel, period, i % bytesPerPeriod))
          << "channel " << channel << " byte " << i << " period " << period;
    }
  }
}

}  // namespace zelvo::test
