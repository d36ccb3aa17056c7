// The playback check itself on recorded streams made up by hand: a glitch costs a test nothing, but a
// period lost, repeated or replaced by silence around it is reported.
#include <gtest/gtest-spi.h>

#include "tests/driver/streaming_host.h"

namespace zelvo::test {
namespace {

constexpr std::uint64_t periodFrames = 4;
constexpr std::uint64_t blocks = 4;
const media::PcmFormat format{48000, 1, 2, 16, 0};

struct CheckCase {
  const char* name;
  std::vector<int> periods;             // what each played period holds: a block number, or -1 silence
  std::vector<std::uint64_t> glitches;  // the periods the record lists as glitches
  bool reported;
};

std::ostream& operator<<(std::ostream& os, const CheckCase& c) {
  return os << c.name;
}

class PlayedCheckTest : public ::testing::TestWithParam<CheckCase> {};

media::PcmAudio blockSequence(const std::vector<int>& periods) {
  media::PcmAudio audio{format, {}};
  audio.frames.resize(periods.size() * periodFrames * format.blockAlign());
  for (std::size_t p = 0; p < periods.size(); ++p)
    for (std::uint64_t frame = 0; frame < periodFrames; ++frame)
      audio.setRawSample(
          p * periodFrames + frame, 0,
          periods[p] < 0 ? 0 : static_cast<std::uint32_t>(periods[p] * periodFrames + frame + 1));
  return audio;
}

TEST_P(PlayedCheckTest, ReportsOnlyWhatTheDriverCouldHaveAvoided) {
  const CheckCase& c = GetParam();
  zw::sim::record::StreamRecord stream;
  stream.format.periodFrames = periodFrames;
  for (std::size_t i = 0; i < c.glitches.size(); ++i)
    stream.glitches.push_back({i + 1, c.glitches[i] * periodFrames});
  std::vector<int> written(blocks);
  for (std::size_t n = 0; n < blocks; ++n) written[n] = static_cast<int>(n);

  ::testing::TestPartResultArray failures;
  {
    ::testing::ScopedFakeTestPartResultReporter reporter(
        ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
    // One silent lead-in period, at least three of the host's blocks.
    expectPlayedAsWritten(blockSequence(c.periods), 0, blockSequence(written), 0, periodFrames, stream, 3, 1);
  }
  EXPECT_EQ(failures.size() > 0, c.reported);
}

INSTANTIATE_TEST_SUITE_P(
    Records, PlayedCheckTest,
    ::testing::Values(CheckCase{"NoGlitch", {-1, 0, 1, 2, 3}, {}, false},
                      CheckCase{"ResumesAfterGlitches", {-1, 0, -1, -1, 1, 2, -1, 3}, {2, 3, 6}, false},
                      CheckCase{"GlitchInTheLeadIn", {-1, -1, 0, 1, 2}, {0}, false},
                      CheckCase{"EndsEarlyAfterTheLastBlockNeeded", {-1, 0, 1, -1, 2}, {3}, false},
                      CheckCase{"BlockLostAtTheGlitch", {-1, 0, -1, 2, 3}, {2}, true},
                      CheckCase{"BlockRepeatedAfterTheGlitch", {-1, 0, -1, 0, 1, 2}, {2}, true},
                      CheckCase{"BlocksSwapped", {-1, 0, 2, 1, 3}, {}, true},
                      CheckCase{"SilenceTheRecordDoesNotExplain", {-1, 0, -1, 1, 2, 3}, {}, true},
                      CheckCase{"TooFewBlocksAroundGlitches", {-1, 0, -1, 1, -1}, {2, 4}, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zelvo::test
