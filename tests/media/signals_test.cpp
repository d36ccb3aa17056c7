#include <cmath>
#include <limits>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "tools/media/signals.h"

namespace zelvo::media {
namespace {

struct FormatCase {
  const char* name;
  PcmFormat format;
};

const FormatCase kFormats[] = {
    {"Mono16", {48000, 1, 2, 16, 0}},       {"Stereo24", {48000, 2, 3, 24, 0}},
    {"Stereo24In32", {48000, 2, 4, 24, 0}}, {"Surround32", {48000, 6, 4, 32, 0}},
    {"Wide16", {48000, 64, 2, 16, 0}},
};

void PrintTo(const FormatCase& c, std::ostream* out) {
  *out << c.name;
}

class SignalFormats : public ::testing::TestWithParam<FormatCase> {};

TEST_P(SignalFormats, SineHasItsFrequencyAndPeakOnEveryChannel) {
  const PcmFormat& format = GetParam().format;
  const PcmAudio sine = makeSine(format, 4800, 1000, 0.5).value();
  ASSERT_EQ(sine.frameCount(), 4800u);
  const int32_t expectedPeak =
      static_cast<int32_t>(std::lround(0.5 * (std::ldexp(1.0, format.validBits - 1) - 1)));
  int32_t peak = 0;
  int risingCrossings = 0;
  for (uint64_t n = 0; n < sine.frameCount(); ++n) {
    for (uint16_t c = 1; c < format.channels; ++c) ASSERT_EQ(sine.rawSample(n, c), sine.rawSample(n, 0));
    if (format.containerBytes * 8 > format.validBits) {
      ASSERT_EQ(sine.rawSample(n, 0) & 0xFF, 0u);
    }
    peak = std::max(peak, sine.sample(n, 0));
    if (n > 0 && sine.sample(n - 1, 0) < 0 && sine.sample(n, 0) >= 0) ++risingCrossings;
  }
  EXPECT_EQ(peak, expectedPeak);   // 48 samples per cycle hit the crest exactly
  EXPECT_EQ(risingCrossings, 99);  // 100 cycles in 0.1 s; the first starts at sample 0
  EXPECT_EQ(sine.sample(12, 0), expectedPeak);
  EXPECT_EQ(sine.sample(36, 0), -expectedPeak);
}

TEST_P(SignalFormats, TestPatternSamplesAreAllDistinctOverItsPeriod) {
  const PcmFormat& format = GetParam().format;
  const uint64_t period = testPatternPeriod(format);
  const uint64_t frames = std::min<uint64_t>(period, 20000);
  const PcmAudio pattern = makeTestPattern(format, frames + 1).value();
  std::set<uint32_t> seen;
  for (uint64_t n = 0; n < frames; ++n) {
    for (uint16_t c = 0; c < format.channels; ++c) {
      const uint32_t raw = pattern.rawSample(n, c);
      ASSERT_EQ(raw, testPatternSample(format, n, c));
      ASSERT_TRUE(seen.insert(raw).second)
          << "frame " << n << " channel " << c << " repeats an earlier sample";
      if (format.containerBytes * 8 > format.validBits) {
        ASSERT_EQ(raw & 0xFF, 0u);
      }
    }
  }
  // The whole period covers every value of the valid bits that the channel count allows.
  EXPECT_GE(period * format.channels, uint64_t{1} << (format.validBits - 1));
  EXPECT_EQ(testPatternSample(format, period, 0), testPatternSample(format, 0, 0));
}

// The drivers take a channel's half for DoP when the top byte of every sample is a marker (0x05, 0xFA,
// 0xAA) that repeats in pairs or alternates; the pattern must never look like that, from any frame on.
TEST_P(SignalFormats, TestPatternNeverLooksLikeDop) {
  const PcmFormat& format = GetParam().format;
  auto topByte = [&](uint64_t frame, uint16_t channel) {
    return static_cast<uint8_t>(testPatternSample(format, frame, channel) >> (8 * format.containerBytes - 8));
  };
  auto isMarker = [](uint8_t byte) { return byte == 0x05 || byte == 0xFA || byte == 0xAA; };
  for (uint64_t n = 0; n < 5000; ++n) {
    for (uint16_t c = 0; c < format.channels; ++c) {
      ASSERT_NE(topByte(n, c), topByte(n + 2, c)) << "frame " << n << " channel " << c;
      ASSERT_FALSE(isMarker(topByte(n, c)) && isMarker(topByte(n + 1, c)))
          << "frame " << n << " channel " << c;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, SignalFormats, ::testing::ValuesIn(kFormats),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Sine, FullScaleReachesTheLargestValueWithoutWrapping) {
  const PcmAudio sine = makeSine(PcmFormat{44100, 1, 4, 32, 0}, 44100, 11025, 1.0).value();
  EXPECT_EQ(sine.sample(1, 0), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(sine.sample(3, 0), -std::numeric_limits<int32_t>::max());
}

TEST(Sine, RefusesImpossibleTones) {
  const PcmFormat format{48000, 2, 2, 16, 0};
  EXPECT_NE(makeSine(format, 10, 24000, 0.5).error().find("outside"), std::string::npos);
  EXPECT_FALSE(makeSine(format, 10, 0, 0.5));
  EXPECT_FALSE(makeSine(format, 10, std::nan(""), 0.5));
  EXPECT_NE(makeSine(format, 10, 1000, 1.5).error().find("amplitude"), std::string::npos);
  EXPECT_FALSE(makeSine(format, 10, 1000, -0.1));
  EXPECT_NE(makeSine(PcmFormat{48000, 2, 1, 8, 0}, 10, 1000, 0.5).error().find("8-bit"), std::string::npos);
  EXPECT_NE(makeSineSamples(0, 10, 1000, 0.5).error().find("zero sample rate"), std::string::npos);
  EXPECT_NE(makeTestPattern(PcmFormat{48000, 0, 2, 16, 0}, 10).error().find("zero channels"),
            std::string::npos);
}

}  // namespace
}  // namespace zelvo::media
