#include "tests/tools/played_stream.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/support/client_periods.h"

namespace zelvo::test {
namespace {

std::optional<zw::sim::record::StreamRecord> onlyStream() {
  const std::vector<zw::sim::record::StreamRecord> streams = zw::sim::record::recordedStreams();
  EXPECT_EQ(streams.size(), 1u);
  if (streams.size() != 1) return std::nullopt;
  EXPECT_TRUE(streams.front().closed);
  return streams.front();
}

// Splits the played bytes (glitches removed) after the lead-in.
bool split(const zw::sim::record::StreamRecord& stream, const std::vector<std::uint8_t>& played,
           std::size_t bytesPerFrame, std::uint64_t leadInPeriods, std::vector<std::uint8_t>& leadIn,
           std::vector<std::uint8_t>& content) {
  const std::vector<std::uint8_t> kept = clientPeriods(stream, played, bytesPerFrame);
  const std::size_t leadBytes = leadInPeriods * stream.format.periodFrames * bytesPerFrame;
  EXPECT_GE(kept.size(), leadBytes) << "the device played less than its lead-in (" << glitchSummary(stream)
                                    << ")";
  if (kept.size() < leadBytes) return false;
  leadIn.assign(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(leadBytes));
  content.assign(kept.begin() + static_cast<std::ptrdiff_t>(leadBytes), kept.end());
  return true;
}

// A signed value of `from` bits at `to` bits, as asio-host writes it into a driver's samples.
std::int64_t scaled(std::int32_t value, unsigned from, unsigned to) {
  return to >= from ? std::int64_t{value} * (std::int64_t{1} << (to - from)) : value >> (from - to);
}

}  // namespace

std::optional<PlayedPcm> playedPcm(std::uint64_t leadInPeriods) {
  const std::optional<zw::sim::record::StreamRecord> stream = onlyStream();
  if (!stream) return std::nullopt;
  media::Result<media::PcmAudio> played = zw::sim::record::loadPlayed(*stream);
  EXPECT_TRUE(played.ok()) << played.error();
  if (!played) return std::nullopt;
  PlayedPcm result{*stream, played.value().format, {}, media::PcmAudio{played.value().format, {}}};
  if (!split(*stream, played.value().frames, result.format.blockAlign(), leadInPeriods, result.leadIn,
             result.content.frames))
    return std::nullopt;
  return result;
}

std::optional<PlayedDsd> playedDsd(unsigned channel, std::uint64_t leadInPeriods) {
  const std::optional<zw::sim::record::StreamRecord> stream = onlyStream();
  if (!stream) return std::nullopt;
  media::Result<std::vector<std::uint8_t>> bits = zw::sim::record::loadDsdChannel(*stream, channel);
  EXPECT_TRUE(bits.ok()) << bits.error();
  if (!bits) return std::nullopt;
  PlayedDsd result;
  // A DSD-mode stream carries 32 bits, four bytes, per sample of each channel.
  if (!split(*stream, bits.value(), 4, leadInPeriods, result.leadIn, result.content)) return std::nullopt;
  return result;
}

void expectPlayedPcm(const PlayedPcm& played, const media::PcmAudio& source) {
  EXPECT_EQ(std::count(played.leadIn.begin(), played.leadIn.end(), 0),
            static_cast<long>(played.leadIn.size()))
      << "the lead-in is silent";
  ASSERT_EQ(played.format.channels, source.format.channels);
  ASSERT_GE(played.content.frameCount(), source.frameCount()) << "the device played all of it";
  std::size_t mismatches = 0;
  for (std::uint64_t frame = 0; frame < source.frameCount(); ++frame)
    for (std::uint16_t channel = 0; channel < source.format.channels; ++channel) {
      const std::int64_t expected =
          scaled(source.sample(frame, channel), source.format.validBits, played.format.validBits);
      const std::int32_t actual = played.content.sample(frame, channel);
      if (actual != expected && mismatches++ < 5)
        ADD_FAILURE() << "frame " << frame << " channel " << channel << ": played " << actual << ", expected "
                      << expected;
    }
  EXPECT_EQ(mismatches, 0u);
}

void expectPlayedDsd(const media::DsdStream& stream, std::uint64_t leadInPeriods) {
  for (unsigned channel = 0; channel < stream.channels.size(); ++channel) {
    const std::optional<PlayedDsd> played = playedDsd(channel, leadInPeriods);
    ASSERT_TRUE(played);
    EXPECT_EQ(std::count(played->leadIn.begin(), played->leadIn.end(), media::kDsdIdleByteMsbFirst),
              static_cast<long>(played->leadIn.size()))
        << "the lead-in carries the DSD idle pattern";
    const std::vector<std::uint8_t>& expected = stream.channels[channel];
    ASSERT_GE(played->content.size(), expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), played->content.begin()))
        << "channel " << channel;
  }
}

}  // namespace zelvo::test
