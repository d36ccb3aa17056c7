// The check of what a native DSD stream played: every byte of every channel, with the stream's
// glitches taken out (tests/support/client_periods.h), against the byte the test expects at that
// place of that period.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sim/record/device_record.h"
#include "tests/support/client_periods.h"

namespace zelvo::test {

// expected(channel, period, index) is the byte at `index` of the driver's `period` (bytesPerPeriod
// bytes each); at least minimumPeriods of the driver's periods must have been played.
template <typename Expected>
void expectDsdPlayed(const zw::sim::record::StreamRecord& stream, std::size_t bytesPerPeriod,
                     std::size_t minimumPeriods, Expected expected) {
  for (unsigned channel = 0; channel < stream.format.channels; ++channel) {
    const auto bits = zw::sim::record::loadDsdChannel(stream, channel);
    ASSERT_TRUE(bits.ok());
    const std::size_t bytesPerFrame = stream.format.containerBits / 8;  // one sample of the channel
    const std::vector<std::uint8_t> played = clientPeriods(stream, bits.value(), bytesPerFrame);
    ASSERT_GE(played.size(), minimumPeriods * bytesPerPeriod)
        << "channel " << channel << " played too little (" << glitchSummary(stream) << ")";
    for (std::size_t i = 0; i < played.size(); ++i) {
      const std::size_t period = i / bytesPerPeriod;
      ASSERT_EQ(played[i], expected(channel, period, i % bytesPerPeriod))
          << "channel " << channel << " byte " << i << " period " << period << " (" << glitchSummary(stream)
          << " taken out)";
    }
  }
}

}  // namespace zelvo::test
