// The copy kernels of the period path on their own: the copies put exactly the source's bytes into
// their channel's places and nothing anywhere else, the DoP marker test gives the verdict and the
// last expected marker of a plain sample-by-sample test, and the idle fills touch only their channels.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "driver/core/sample_copy.h"

namespace {

using sample_copy::DopScan;

constexpr std::uint8_t untouched = 0xEE;
// Counts around the vector widths and the 16-sample marker blocks, and a whole period.
constexpr std::size_t sampleCounts[] = {0,  1,  2,  3,  4,  5,  7,  8,  9,  15,  16,
                                        17, 31, 33, 47, 48, 49, 63, 64, 65, 511, 512};
constexpr std::size_t guardBytes = 16;  // past the last frame, and before a misaligned start

// An endpoint buffer of `frames` frames of `channels` samples, starting `offset` bytes into its
// storage, with guard bytes on both sides.
struct Endpoint {
  Endpoint(std::size_t frames, std::size_t channels, std::size_t width, std::size_t offset)
      : storage(guardBytes + offset + frames * channels * width + guardBytes, untouched),
        start(guardBytes + offset),
        stride(channels * width) {}
  std::uint8_t* sample(std::size_t channel, std::size_t width) {
    return storage.data() + start + channel * width;
  }
  std::vector<std::uint8_t> storage;
  std::size_t start;
  std::size_t stride;
};

// A half of `samples` samples at `offset` bytes into its storage, every byte distinct from its
// neighbours and from the other channel's.
std::vector<std::uint8_t> halfStorage(std::size_t samples, std::size_t width, std::size_t offset,
                                      std::uint8_t seed) {
  std::vector<std::uint8_t> storage(offset + samples * width + guardBytes);
  for (std::size_t k = 0; k < storage.size(); ++k) storage[k] = static_cast<std::uint8_t>(seed + k * 7);
  return storage;
}

// What a sample-by-sample copy of channel `channel` gives.
void referenceCopy(Endpoint& endpoint, std::size_t channel, std::size_t width, const std::uint8_t* source,
                   std::size_t samples) {
  for (std::size_t k = 0; k < samples; ++k)
    for (std::size_t b = 0; b < width; ++b)
      endpoint.storage[endpoint.start + k * endpoint.stride + channel * width + b] = source[k * width + b];
}

struct Layout {
  std::size_t width;     // bytes per sample
  std::size_t channels;  // samples per endpoint frame
  std::size_t first;     // the channel copied first; the pair copies it and the next
  std::size_t offset;    // misalignment of the endpoint buffer and the halves
};

std::string layoutName(const ::testing::TestParamInfo<Layout>& info) {
  const Layout& l = info.param;
  return "Width" + std::to_string(l.width) + "Of" + std::to_string(l.channels) + "AtChannel" +
         std::to_string(l.first) + "Offset" + std::to_string(l.offset);
}

class CopyLayoutTest : public ::testing::TestWithParam<Layout> {};

TEST_P(CopyLayoutTest, SingleChannelAndPairMatchASampleBySampleCopy) {
  const Layout& l = GetParam();
  for (const std::size_t samples : sampleCounts) {
    SCOPED_TRACE("samples " + std::to_string(samples));
    const auto first = halfStorage(samples, l.width, l.offset, 0x10);
    const auto second = halfStorage(samples, l.width, l.offset + 1, 0x80);
    const std::uint8_t* a = first.data() + l.offset;
    const std::uint8_t* b = second.data() + l.offset + 1;

    Endpoint expected(samples, l.channels, l.width, l.offset);
    referenceCopy(expected, l.first, l.width, a, samples);
    Endpoint single(samples, l.channels, l.width, l.offset);
    sample_copy::plainCopy(l.width, single.sample(l.first, l.width), single.stride, a, samples);
    EXPECT_EQ(single.storage, expected.storage) << "plainCopy";

    if (l.first + 1 >= l.channels) continue;
    referenceCopy(expected, l.first + 1, l.width, b, samples);
    Endpoint pair(samples, l.channels, l.width, l.offset);
    sample_copy::plainCopyPair(l.width, pair.sample(l.first, l.width), pair.stride, a, b, samples);
    EXPECT_EQ(pair.storage, expected.storage) << "plainCopyPair";
  }
}

// Frames of two (the interleaving loops), wider frames (sample by sample), the pair at the start, in
// the middle and at the end of a frame, aligned and not.
INSTANTIATE_TEST_SUITE_P(Layouts, CopyLayoutTest,
                         ::testing::Values(Layout{2, 2, 0, 0}, Layout{2, 2, 0, 1}, Layout{3, 2, 0, 0},
                                           Layout{3, 2, 0, 3}, Layout{4, 2, 0, 0}, Layout{4, 2, 0, 1},
                                           Layout{2, 1, 0, 0}, Layout{3, 1, 0, 1}, Layout{4, 1, 0, 2},
                                           Layout{2, 3, 1, 0}, Layout{3, 3, 0, 1}, Layout{3, 4, 2, 0},
                                           Layout{4, 3, 1, 3}, Layout{4, 4, 1, 0}),
                         layoutName);

TEST(CopyWidths, OtherWidthsCopyNothing) {
  const std::vector<std::uint8_t> source(64, 0x42);
  std::vector<std::uint8_t> destination(128, untouched);
  for (const std::size_t width : {0u, 1u, 5u, 8u}) {
    sample_copy::plainCopy(width, destination.data(), 2 * width, source.data(), 4);
    sample_copy::plainCopyPair(width, destination.data(), 2 * width, source.data(), source.data(), 4);
  }
  EXPECT_EQ(destination, std::vector<std::uint8_t>(128, untouched));
}

// The DoP test done the plain way: sample 0 sets the marker, sample 1 the alternation, and the first
// sample off the pattern ends it.
template <std::size_t width>
DopScan referenceScan(const std::uint8_t* source, std::size_t samples) {
  const auto marker = [&](std::size_t k) { return source[k * width + width - 1]; };
  if (samples == 0 || !sample_copy::isDopMarker(marker(0))) return {false, false, 0};
  if (samples == 1) return {false, true, marker(0)};
  const bool perSample = marker(1) != marker(0);
  std::uint8_t expected = marker(0);
  for (std::size_t k = 1; k < samples; ++k) {
    if (perSample || k % 2 == 0) expected = sample_copy::complementMarker(expected);
    if (marker(k) != expected) return {false, true, expected};
  }
  return {true, true, expected};
}

enum class Pattern { perSample, perSampleFromOdd, perPair, perPairFromOdd, idle };
constexpr Pattern patterns[] = {Pattern::perSample, Pattern::perSampleFromOdd, Pattern::perPair,
                                Pattern::perPairFromOdd, Pattern::idle};

// What replaces the marker at the broken sample.
enum class Break { none, complement, notAMarker, idleMarker };
constexpr Break breaks[] = {Break::none, Break::complement, Break::notAMarker, Break::idleMarker};

template <std::size_t width>
void writeMarkers(std::uint8_t* source, std::size_t samples, Pattern pattern, Break broken, std::size_t at) {
  std::uint8_t marker = pattern == Pattern::idle                                                     ? 0xAA
                        : pattern == Pattern::perSampleFromOdd || pattern == Pattern::perPairFromOdd ? 0xFA
                                                                                                     : 0x05;
  const bool perPair = pattern == Pattern::perPair || pattern == Pattern::perPairFromOdd;
  for (std::size_t k = 0; k < samples; ++k) {
    if (k > 0 && (!perPair || k % 2 == 0)) marker = sample_copy::complementMarker(marker);
    source[k * width + width - 1] = marker;
  }
  if (broken == Break::none || at >= samples) return;
  std::uint8_t& target = source[at * width + width - 1];
  switch (broken) {
    case Break::complement:
      target = target == 0xAA ? 0x05 : sample_copy::complementMarker(target);
      break;
    case Break::notAMarker:
      target = 0x12;
      break;
    default:
      target = target == 0xAA ? 0xFA : 0xAA;
      break;
  }
}

void expectSameScan(const DopScan& actual, const DopScan& expected, const char* kernel) {
  EXPECT_EQ(actual.isDop, expected.isDop) << kernel;
  EXPECT_EQ(actual.tested, expected.tested) << kernel;
  if (expected.tested) {
    EXPECT_EQ(actual.expectedMarker, expected.expectedMarker) << kernel;
  }
}

// The broken sample: at each position within a pair, a vector and a block of 16 samples, at the end,
// and past it (no break).
std::vector<std::size_t> breakPositions(std::size_t samples) {
  std::vector<std::size_t> positions = {0, 1, 2, 3, 4, 5, 6, 7, 15, 16, 17, 31, 32};
  if (samples > 0) positions.insert(positions.end(), {samples - 1, samples / 2});
  if (samples > 1) positions.push_back(samples - 2);
  return positions;
}

template <std::size_t width>
void scanEveryPattern(std::size_t offset) {
  for (const std::size_t samples : sampleCounts)
    for (const Pattern pattern : patterns)
      for (const Break broken : breaks)
        for (const std::size_t at : breakPositions(samples)) {
          SCOPED_TRACE("samples " + std::to_string(samples) + " pattern " +
                       std::to_string(static_cast<int>(pattern)) + " break " +
                       std::to_string(static_cast<int>(broken)) + " at " + std::to_string(at));
          auto first = halfStorage(samples, width, offset, 0x10);
          auto second = halfStorage(samples, width, offset, 0x80);
          std::uint8_t* a = first.data() + offset;
          std::uint8_t* b = second.data() + offset;
          writeMarkers<width>(a, samples, pattern, broken, at);
          // The neighbour is clean DoP or broken elsewhere, so the pair's verdicts must not mix.
          writeMarkers<width>(b, samples, Pattern::perPair, broken, samples - 1 - at % (samples + 1));
          const DopScan expectedFirst = referenceScan<width>(a, samples);
          const DopScan expectedSecond = referenceScan<width>(b, samples);

          expectSameScan(sample_copy::scanDopMarkers<width>(a, samples), expectedFirst, "scanDopMarkers");
          Endpoint expected(samples, 2, width, offset);
          referenceCopy(expected, 0, width, a, samples);
          Endpoint single(samples, 2, width, offset);
          expectSameScan(sample_copy::dopScanCopy<width>(single.sample(0, width), single.stride, a, samples),
                         expectedFirst, "dopScanCopy");
          EXPECT_EQ(single.storage, expected.storage) << "dopScanCopy copies as plainCopy";

          referenceCopy(expected, 1, width, b, samples);
          Endpoint pair(samples, 2, width, offset);
          const auto scans =
              sample_copy::dopScanCopyPair<width>(pair.sample(0, width), pair.stride, a, b, samples);
          expectSameScan(scans[0], expectedFirst, "dopScanCopyPair, first");
          expectSameScan(scans[1], expectedSecond, "dopScanCopyPair, second");
          EXPECT_EQ(pair.storage, expected.storage) << "dopScanCopyPair copies as plainCopyPair";
          if (::testing::Test::HasFailure()) return;
        }
}

TEST(DopScanKernels, MatchTheSampleBySampleTestThreeByte) {
  scanEveryPattern<3>(0);
}
TEST(DopScanKernels, MatchTheSampleBySampleTestThreeByteUnaligned) {
  scanEveryPattern<3>(1);
}
TEST(DopScanKernels, MatchTheSampleBySampleTestFourByte) {
  scanEveryPattern<4>(0);
}
TEST(DopScanKernels, MatchTheSampleBySampleTestFourByteUnaligned) {
  scanEveryPattern<4>(3);
}

TEST(DopScanKernels, PairInWideFramesScansEachChannel) {
  constexpr std::size_t samples = 40;
  auto first = halfStorage(samples, 4, 0, 0x10);
  auto second = halfStorage(samples, 4, 0, 0x80);
  writeMarkers<4>(first.data(), samples, Pattern::idle, Break::none, 0);
  writeMarkers<4>(second.data(), samples, Pattern::perSample, Break::notAMarker, 21);
  Endpoint endpoint(samples, 3, 4, 0);
  const auto scans = sample_copy::dopScanCopyPair<4>(endpoint.sample(1, 4), endpoint.stride, first.data(),
                                                     second.data(), samples);
  expectSameScan(scans[0], {true, true, 0xAA}, "first");
  expectSameScan(scans[1], {false, true, 0xFA}, "second");
}

// The interleaving loops of both vector sizes (the 64-byte one only where the processor has it, the
// 16-byte one is what every other x86-64 processor takes): whole vectors copied, the rest left to the
// sample-by-sample loop, and with the fused marker test a mismatch flagged exactly when a sample of the
// whole vectors is off its pattern.
template <std::size_t width, bool testMarkers, std::size_t bytes>
std::size_t interleaveLoopOfSize(std::uint8_t* destination, const std::uint8_t* first,
                                 const std::uint8_t* second, std::size_t frames,
                                 const sample_copy::detail::MarkerTest* expected, bool* mismatch) {
  if constexpr (bytes == sample_copy::detail::wideVectorBytes)
    return sample_copy::detail::interleaveWide<width, testMarkers>(destination, first, second, frames,
                                                                   expected, mismatch);
  else if constexpr (bytes == sample_copy::detail::middleVectorBytes)
    return sample_copy::detail::interleaveMiddle<width, testMarkers>(destination, first, second, frames,
                                                                     expected, mismatch);
  else
    return sample_copy::detail::interleaveLoop<width, testMarkers, bytes>(destination, first, second, frames,
                                                                          expected, mismatch);
}

template <std::size_t width, std::size_t bytes>
void checkInterleaveLoop() {
  constexpr std::size_t perVector = bytes / width;
  for (const std::size_t frames : sampleCounts) {
    SCOPED_TRACE(std::to_string(bytes) + "-byte vectors, " + std::to_string(frames) + " frames");
    auto first = halfStorage(frames, width, 1, 0x10);
    auto second = halfStorage(frames, width, 2, 0x80);
    const std::uint8_t* a = first.data() + 1;
    const std::uint8_t* b = second.data() + 2;
    const std::size_t whole = frames - frames % perVector;
    Endpoint expected(frames, 2, width, 1);
    referenceCopy(expected, 0, width, a, whole);
    referenceCopy(expected, 1, width, b, whole);
    Endpoint endpoint(frames, 2, width, 1);
    EXPECT_EQ((interleaveLoopOfSize<width, false, bytes>(endpoint.sample(0, width), a, b, frames, nullptr,
                                                         nullptr)),
              whole);
    EXPECT_EQ(endpoint.storage, expected.storage);
  }
}

// The fused marker test of an interleaving loop over `frames` frames against a sample-by-sample
// reference: the first channel broken (a complement marker) at every position in each pattern, the
// second clean. A mismatch is flagged exactly when a sample of the frames done is off its pattern,
// exactly those frames are copied, and expectDone(done) checks how many they are.
template <std::size_t width, typename Loop, typename ExpectDone>
void checkFusedMarkers(const std::string& name, std::size_t frames, Loop&& loop, ExpectDone&& expectDone) {
  for (const Pattern pattern : patterns)
    for (std::size_t at = 0; at <= frames; ++at) {
      SCOPED_TRACE(name + " vectors, pattern " + std::to_string(static_cast<int>(pattern)) + ", break at " +
                   std::to_string(at));
      auto first = halfStorage(frames, width, 0, 0x10);
      auto second = halfStorage(frames, width, 0, 0x80);
      writeMarkers<width>(first.data(), frames, pattern, Break::complement, at);
      writeMarkers<width>(second.data(), frames, Pattern::perPair, Break::none, 0);
      sample_copy::detail::MarkerTest tests[2];
      sample_copy::detail::beginMarkerTest<width>(first.data(), frames, tests[0]);
      sample_copy::detail::beginMarkerTest<width>(second.data(), frames, tests[1]);
      Endpoint endpoint(frames, 2, width, 0);
      bool mismatch[2] = {false, true};
      const std::size_t done =
          loop(endpoint.sample(0, width), first.data(), second.data(), frames, tests, mismatch);
      expectDone(done);
      EXPECT_EQ(mismatch[0], !referenceScan<width>(first.data(), done).isDop);
      EXPECT_FALSE(mismatch[1]);
      Endpoint expected(frames, 2, width, 0);
      referenceCopy(expected, 0, width, first.data(), done);
      referenceCopy(expected, 1, width, second.data(), done);
      EXPECT_EQ(endpoint.storage, expected.storage);
      if (::testing::Test::HasFailure()) return;
    }
}

template <std::size_t bytes>
void checkFusedMarkerTest() {
  constexpr std::size_t perVector = bytes / 4;
  constexpr std::size_t frames = 8 * perVector + 3;
  checkFusedMarkers<4>(std::to_string(bytes) + "-byte", frames, &interleaveLoopOfSize<4, true, bytes>,
                       [](std::size_t done) { EXPECT_EQ(done, frames - frames % perVector); });
}

TEST(InterleaveLoops, SixteenByteVectors) {
  checkInterleaveLoop<2, sample_copy::detail::vectorBytes>();
  checkInterleaveLoop<4, sample_copy::detail::vectorBytes>();
  checkFusedMarkerTest<sample_copy::detail::vectorBytes>();
}

TEST(InterleaveLoops, MiddleVectors) {
  if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "the processor has no AVX2";
  checkInterleaveLoop<2, sample_copy::detail::middleVectorBytes>();
  checkInterleaveLoop<4, sample_copy::detail::middleVectorBytes>();
  checkFusedMarkerTest<sample_copy::detail::middleVectorBytes>();
}

TEST(InterleaveLoops, WideVectors) {
  if (!sample_copy::detail::hasWideVectors())
    GTEST_SKIP() << "the processor has no AVX-512 with byte and word lanes";
  checkInterleaveLoop<2, sample_copy::detail::wideVectorBytes>();
  checkInterleaveLoop<4, sample_copy::detail::wideVectorBytes>();
  checkFusedMarkerTest<sample_copy::detail::wideVectorBytes>();
}

// The three-byte steps in each vector size the processor has: frame 0 and whole steps from frame
// 1, the last one overlapping, so that between three and six frames are left (none done when not a
// single step fits); exactly those frames copied and nothing else touched; with the fused marker
// test a mismatch flagged exactly when a sample of the frames done is off its pattern.
using ThreeByteLoop = std::size_t (*)(std::uint8_t*, const std::uint8_t*, const std::uint8_t*, std::size_t,
                                      const sample_copy::detail::MarkerTest*, bool*);

struct ThreeByteVariant {
  const char* name;
  const char* feature;  // what the processor must report, for the skip message
  bool supported;
  std::size_t stepFrames;
  ThreeByteLoop copy;
  ThreeByteLoop copyTestingMarkers;
};

std::ostream& operator<<(std::ostream& os, const ThreeByteVariant& variant) {
  return os << variant.name << " vectors";
}

std::vector<ThreeByteVariant> threeByteVariants() {
  using namespace sample_copy::detail;
  return {
      {"16-byte", "SSSE3", __builtin_cpu_supports("ssse3") != 0, three_byte::Step<1>::frames,
       &interleaveThreeByteNarrow<false>, &interleaveThreeByteNarrow<true>},
      {"32-byte", "AVX2", __builtin_cpu_supports("avx2") != 0, three_byte::Step<2>::frames,
       &interleaveThreeByteMiddle<false>, &interleaveThreeByteMiddle<true>},
      {"64-byte", "AVX-512 with byte and word lanes", hasWideVectors(), three_byte::Step<4>::frames,
       &interleaveThreeByteWide<false>, &interleaveThreeByteWide<true>},
  };
}

void checkThreeByteCopy(const ThreeByteVariant& variant) {
  std::vector<std::size_t> counts(2 * variant.stepFrames + 12);
  for (std::size_t k = 0; k < counts.size(); ++k) counts[k] = k;
  counts.insert(counts.end(), {511, 512});
  for (const std::size_t frames : counts) {
    SCOPED_TRACE(std::string(variant.name) + " vectors, " + std::to_string(frames) + " frames");
    auto first = halfStorage(frames, 3, 1, 0x10);
    auto second = halfStorage(frames, 3, 2, 0x80);
    const std::uint8_t* a = first.data() + 1;
    const std::uint8_t* b = second.data() + 2;
    Endpoint endpoint(frames, 2, 3, 1);
    const std::size_t done = variant.copy(endpoint.sample(0, 3), a, b, frames, nullptr, nullptr);
    if (frames < variant.stepFrames + 4) {
      EXPECT_EQ(done, 0u);
    } else {
      EXPECT_GE(done, frames - 6);
      EXPECT_LE(done, frames - 3);
    }
    Endpoint expected(frames, 2, 3, 1);
    referenceCopy(expected, 0, 3, a, done);
    referenceCopy(expected, 1, 3, b, done);
    EXPECT_EQ(endpoint.storage, expected.storage);
    if (::testing::Test::HasFailure()) return;
  }
}

void checkThreeByteMarkers(const ThreeByteVariant& variant) {
  // Whole steps and an overlapping last one.
  checkFusedMarkers<3>(variant.name, 2 * variant.stepFrames + 7, variant.copyTestingMarkers,
                       [&](std::size_t done) { EXPECT_GT(done, variant.stepFrames); });
}

class ThreeByteLoopTest : public ::testing::TestWithParam<ThreeByteVariant> {};

TEST_P(ThreeByteLoopTest, CopiesWholeStepsAndTestsTheirMarkers) {
  const ThreeByteVariant& variant = GetParam();
  if (!variant.supported) GTEST_SKIP() << "the processor has no " << variant.feature;
  checkThreeByteCopy(variant);
  checkThreeByteMarkers(variant);
}

INSTANTIATE_TEST_SUITE_P(InterleaveLoops, ThreeByteLoopTest, ::testing::ValuesIn(threeByteVariants()),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
                           return "Vectors" + name;
                         });

struct ScanCase {
  const char* name;
  std::vector<std::uint8_t> markers;  // one per sample
  bool isDop;
  bool tested;
  std::uint8_t expectedMarker;
};

class DopScanTest : public ::testing::TestWithParam<ScanCase> {};

template <std::size_t width>
DopScan scanMarkers(const std::vector<std::uint8_t>& markers) {
  std::vector<std::uint8_t> source = halfStorage(markers.size(), width, 0, 1);
  for (std::size_t k = 0; k < markers.size(); ++k) source[k * width + width - 1] = markers[k];
  return sample_copy::scanDopMarkers<width>(source.data(), markers.size());
}

TEST_P(DopScanTest, InThreeAndFourByteSamples) {
  const ScanCase& c = GetParam();
  for (const DopScan scan : {scanMarkers<3>(c.markers), scanMarkers<4>(c.markers)})
    expectSameScan(scan, {c.isDop, c.tested, c.expectedMarker}, c.name);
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

struct RunCase {
  const char* name;
  std::size_t width;
  sample_copy::CopyMode mode;
  bool filled;   // the idle pattern instead of the host's samples
  bool scanned;  // verdicts come back
};

class CopyRunTest : public ::testing::TestWithParam<RunCase> {};

TEST_P(CopyRunTest, CopiesOrFillsBothChannelsOfThePair) {
  const RunCase& c = GetParam();
  constexpr std::size_t frames = 37;
  auto first = halfStorage(frames, c.width, 0, 0x10);
  auto second = halfStorage(frames, c.width, 0, 0x80);
  if (c.width == 3) writeMarkers<3>(first.data(), frames, Pattern::idle, Break::none, 0);
  if (c.width == 4) writeMarkers<4>(first.data(), frames, Pattern::idle, Break::none, 0);
  Endpoint expected(frames, 2, c.width, 0);
  referenceCopy(expected, 0, c.width, first.data(), frames);
  referenceCopy(expected, 1, c.width, second.data(), frames);
  if (c.filled) std::fill_n(expected.storage.begin() + expected.start, frames * expected.stride, 0xA6);
  Endpoint endpoint(frames, 2, c.width, 0);
  const auto scans = sample_copy::copyRun(
      c.width, c.mode, {endpoint.sample(0, c.width), endpoint.stride, {first.data(), second.data()}, frames});
  EXPECT_EQ(endpoint.storage, expected.storage);
  EXPECT_EQ(scans[0].tested, c.scanned);
  EXPECT_EQ(scans[0].isDop, c.scanned) << "the first channel carries idle markers";
}

INSTANTIATE_TEST_SUITE_P(
    Modes, CopyRunTest,
    ::testing::Values(RunCase{"Plain16", 2, sample_copy::CopyMode::plain, false, false},
                      RunCase{"DopScanOf16IsPlain", 2, sample_copy::CopyMode::dopScan, false, false},
                      RunCase{"DopScan24", 3, sample_copy::CopyMode::dopScan, false, true},
                      RunCase{"IdleFillOf24IsPlain", 3, sample_copy::CopyMode::dsdIdleFill, false, false},
                      RunCase{"DopScan32", 4, sample_copy::CopyMode::dopScan, false, true},
                      RunCase{"IdleFill32", 4, sample_copy::CopyMode::dsdIdleFill, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DsdIdleFill, WritesThePatternIntoItsChannelsOnly) {
  for (const std::size_t channels : {2u, 3u})
    for (const std::size_t frames : {0u, 1u, 3u, 17u}) {
      SCOPED_TRACE(std::to_string(channels) + " channels, " + std::to_string(frames) + " frames");
      const auto idleAt = [&](std::size_t channel, const std::vector<std::size_t>& filled) {
        return std::find(filled.begin(), filled.end(), channel) != filled.end();
      };
      const auto check = [&](Endpoint& endpoint, const std::vector<std::size_t>& filled) {
        Endpoint expected(frames, channels, 4, 0);
        for (std::size_t frame = 0; frame < frames; ++frame)
          for (std::size_t channel = 0; channel < channels; ++channel)
            if (idleAt(channel, filled))
              for (std::size_t b = 0; b < 4; ++b)
                expected.storage[expected.start + frame * expected.stride + channel * 4 + b] = 0xA6;
        EXPECT_EQ(endpoint.storage, expected.storage);
      };
      Endpoint single(frames, channels, 4, 0);
      sample_copy::dsdIdleFill(single.sample(1, 4), single.stride, frames);
      check(single, {1});
      Endpoint pair(frames, channels, 4, 0);
      sample_copy::dsdIdleFillPair(pair.sample(channels - 2, 4), pair.stride, frames);
      check(pair, {channels - 2, channels - 1});
    }
}

}  // namespace
