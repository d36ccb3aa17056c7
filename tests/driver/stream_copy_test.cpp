// The DoP marker test of the period copy, on its own: which halves count as DoP and which marker it
// expects last, and that the copy it makes is the plain copy.
#include <gtest/gtest.h>

#include <vector>

#include "driver/core/sample_copy.h"

namespace {

struct ScanCase {
  const char* name;
  std::vector<std::uint8_t> markers;  // one per sample
  bool isDop;
  bool tested;
  std::uint8_t expectedMarker;
};

class DopScanTest : public ::testing::TestWithParam<ScanCase> {};

template <std::size_t width>
sample_copy::DopScan scanAndCopy(const std::vector<std::uint8_t>& markers) {
  std::vector<std::uint8_t> source(markers.size() * width);
  for (std::size_t k = 0; k < markers.size(); ++k) {
    for (std::size_t b = 0; b + 1 < width; ++b)
      source[k * width + b] = static_cast<std::uint8_t>(k * 7 + b + 1);
    source[k * width + width - 1] = markers[k];
  }
  constexpr std::size_t channels = 2;
  std::vector<std::uint8_t> destination(markers.size() * width * channels, 0xEE);
  const sample_copy::DopScan scan = sample_copy::dopScanCopy<width>(
      destination.data() + width, width * channels, source.data(), markers.size());
  for (std::size_t k = 0; k < markers.size(); ++k)
    for (std::size_t b = 0; b < width; ++b) {
      EXPECT_EQ(destination[k * width * channels + width + b], source[k * width + b]);
      EXPECT_EQ(destination[k * width * channels + b], 0xEE) << "the other channel is untouched";
    }
  return scan;
}

TEST_P(DopScanTest, InThreeAndFourByteSamples) {
  const ScanCase& c = GetParam();
  for (const sample_copy::DopScan scan : {scanAndCopy<3>(c.markers), scanAndCopy<4>(c.markers)}) {
    EXPECT_EQ(scan.isDop, c.isDop);
    EXPECT_EQ(scan.tested, c.tested);
    if (c.tested) EXPECT_EQ(scan.expectedMarker, c.expectedMarker);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Markers, DopScanTest,
    ::testing::Values(ScanCase{"PerSample", {0x05, 0xFA, 0x05, 0xFA, 0x05}, true, true, 0x05},
                      ScanCase{"PerSampleStartingOdd", {0xFA, 0x05, 0xFA, 0x05}, true, true, 0x05},
                      ScanCase{"PerPair", {0x05, 0x05, 0xFA, 0xFA, 0x05, 0x05}, true, true, 0x05},
                      ScanCase{"PerPairEndingMidPair", {0xFA, 0xFA, 0x05}, true, true, 0x05},
                      ScanCase{"AllIdle", {0xAA, 0xAA, 0xAA, 0xAA}, true, true, 0xAA},
                      ScanCase{"BrokenPerSample", {0x05, 0xFA, 0xFA, 0x05}, false, true, 0x05},
                      ScanCase{"BrokenPerPair", {0x05, 0x05, 0xFA, 0x05}, false, true, 0xFA},
                      ScanCase{"IdleThenOther", {0xAA, 0x05, 0xAA}, false, true, 0xAA},
                      ScanCase{"NoMarkerFirst", {0x12, 0x05, 0xFA}, false, false, 0},
                      ScanCase{"OneSampleIsNotEnough", {0x05}, false, true, 0x05},
                      ScanCase{"Empty", {}, false, false, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DsdIdleFill, WritesThePatternIntoItsChannelOnly) {
  std::vector<std::uint8_t> destination(3 * 8, 0x11);
  sample_copy::dsdIdleFill(destination.data() + 4, 8, 3);
  for (std::size_t frame = 0; frame < 3; ++frame)
    for (std::size_t b = 0; b < 4; ++b) {
      EXPECT_EQ(destination[frame * 8 + b], 0x11);
      EXPECT_EQ(destination[frame * 8 + 4 + b], 0xA6);
    }
}

}  // namespace
