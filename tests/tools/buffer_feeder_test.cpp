// The buffer feeder of asio-host play, called as a driver calls the host: the blocks go into the
// halves in order with silence after the stream, and what a host can tell about lost switches is
// counted from the sample positions, or from the halves when there is no time info.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "tools/asio-host/buffer_feeder.h"

namespace zelvo::tools {
namespace {

constexpr long kBufferSize = 4;  // samples of one byte each

class BufferFeederTest : public ::testing::Test {
 protected:
  BufferFeederTest() {
    stream.bitsPerSample = 8;
    stream.samples = 10;  // two whole blocks and half of a third
    stream.channels = {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {11, 12, 13, 14, 15, 16, 17, 18, 19, 20}};
    for (std::size_t k = 0; k < 2; ++k)
      entries[k] =
          ASIOBufferInfo{ASIOFalse, static_cast<LONG>(k), {halves[k][0].data(), halves[k][1].data()}};
  }

  // A switch with time info at this sample position.
  static ASIOTime at(std::uint64_t position) {
    ASIOTime time = {};
    time.timeInfo.flags = kSamplePositionValid;
    time.timeInfo.samplePosition.hi = static_cast<ULONG>(position >> 32);
    time.timeInfo.samplePosition.lo = static_cast<ULONG>(position);
    return time;
  }

  std::vector<std::uint8_t> half(std::size_t channel, LONG index) const {
    return {halves[channel][index].begin(), halves[channel][index].end()};
  }

  PreparedStream stream;
  std::array<std::array<std::array<std::uint8_t, kBufferSize>, 2>, 2> halves{};
  std::array<ASIOBufferInfo, 2> entries{};
};

TEST_F(BufferFeederTest, CopiesTheBlocksInOrderThenSilence) {
  BufferFeeder feeder(stream, 0x69, entries, kBufferSize, 48000);
  feeder.silenceHalves();
  EXPECT_EQ(half(1, 0), (std::vector<std::uint8_t>(kBufferSize, 0x69)));
  EXPECT_EQ(feeder.blockCount(), 3u);
  const std::vector<std::vector<std::uint8_t>> expected[] = {
      {{1, 2, 3, 4}, {11, 12, 13, 14}},
      {{5, 6, 7, 8}, {15, 16, 17, 18}},
      {{9, 10, 0x69, 0x69}, {19, 20, 0x69, 0x69}},
      {{0x69, 0x69, 0x69, 0x69}, {0x69, 0x69, 0x69, 0x69}},
  };
  for (std::size_t n = 0; n < std::size(expected); ++n) {
    const LONG index = n % 2 == 0 ? 1 : 0;
    const ASIOTime time = at((n + 1) * kBufferSize);
    feeder.onSwitch(index, &time);
    for (std::size_t channel = 0; channel < 2; ++channel)
      EXPECT_EQ(half(channel, index), expected[n][channel]) << "switch " << n << " channel " << channel;
  }
  EXPECT_FALSE(feeder.finished()) << "the tail lets the driver play the last block";
  for (std::uint64_t n = 4; n < feeder.blockCount() + BufferFeeder::kTailSwitches; ++n) {
    const ASIOTime time = at((n + 1) * kBufferSize);
    feeder.onSwitch(n % 2 == 0 ? 1 : 0, &time);
  }
  EXPECT_TRUE(feeder.finished());
  EXPECT_EQ(feeder.missed(), 0u);
}

TEST_F(BufferFeederTest, CountsTheSwitchesThePositionsSkipped) {
  BufferFeeder feeder(stream, 0, entries, kBufferSize, 48000);
  for (const std::uint64_t position : {4, 8, 20, 24, 36}) {  // 12 and 16 missing, then 28 and 32
    const ASIOTime time = at(position);
    feeder.onSwitch(0, &time);
  }
  EXPECT_EQ(feeder.missed(), 4u);
  EXPECT_EQ(feeder.switches(), 5u);
}

TEST_F(BufferFeederTest, WithoutTimeInfoARepeatedHalfIsAMissedSwitch) {
  BufferFeeder feeder(stream, 0, entries, kBufferSize, 48000);
  for (const LONG index : {1, 0, 1, 1, 0, 1}) feeder.onSwitch(index, nullptr);
  EXPECT_EQ(feeder.missed(), 1u);
}

TEST_F(BufferFeederTest, AHalfOutOfRangeIsCountedButNotWritten) {
  BufferFeeder feeder(stream, 0, entries, kBufferSize, 48000);
  feeder.silenceHalves();
  feeder.onSwitch(2, nullptr);
  EXPECT_EQ(feeder.switches(), 1u);
  EXPECT_EQ(half(0, 0), (std::vector<std::uint8_t>(kBufferSize, 0)));
  EXPECT_EQ(half(0, 1), (std::vector<std::uint8_t>(kBufferSize, 0)));
}

}  // namespace
}  // namespace zelvo::tools
