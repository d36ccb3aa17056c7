// The copy loops of the period path, shared by both back ends: one ASIO channel half, or the halves of
// two neighbouring channels, into their places in the device's interleaved buffer. One loop per sample
// width (2, 3 or 4 bytes), so the compiler sees a fixed sample size; the benchmarks in bench/ measure
// each against memcpy of the same bytes.
//
// Source: the channel's half, `width` bytes per sample, consecutive. Destination: the channel's first
// sample in the endpoint buffer, `stride` bytes from one frame to the next. Nothing here allocates,
// locks or calls the system.
//
// The vector loops use the compiler's generic vectors, so they need no instruction set beyond the
// target's: 16-byte vectors are SSE2 on x86-64 and plain integer code where the target has no vector
// unit (the i686 build). The interleaving loops also come in 64-byte vectors, taken when the processor
// reports AVX-512 with byte and word lanes; there one shuffle interleaves 64 bytes, where 16-byte
// vectors need four shuffles and four stores.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

namespace sample_copy {

// DoP marker bytes; 0x05 and 0xFA are each other's complement, 0xAA is its own.
inline constexpr std::uint8_t dopMarkerEven = 0x05;
inline constexpr std::uint8_t dopMarkerOdd = 0xFA;
inline constexpr std::uint8_t dopMarkerIdle = 0xAA;

inline constexpr bool isDopMarker(std::uint8_t byte) {
  return byte == dopMarkerEven || byte == dopMarkerOdd || byte == dopMarkerIdle;
}

inline constexpr std::uint8_t complementMarker(std::uint8_t marker) {
  return marker == dopMarkerIdle ? marker : static_cast<std::uint8_t>(0xFF - marker);
}

// The DSD idle pattern written in place of silent halves at the start of a native DSD stream.
inline constexpr std::uint32_t dsdIdleSample = 0xA6A6A6A6;
inline constexpr std::uint8_t dsdIdleByte = 0xA6;  // every byte of dsdIdleSample

// What the DoP test found in one half.
struct DopScan {
  bool isDop;                   // every sample carried the expected marker
  bool tested;                  // sample 0 carried a marker, so expectedMarker means something
  std::uint8_t expectedMarker;  // the marker expected for the last sample tested
};

namespace detail {

inline constexpr std::size_t vectorBytes = 16;
inline constexpr std::size_t wideVectorBytes = 64;

// A vector of `bytes` bytes in lanes of Lane.
template <typename Lane, std::size_t bytes>
struct VectorOf {
  typedef Lane type __attribute__((vector_size(bytes)));
};
using Bytes16 = VectorOf<std::uint8_t, vectorBytes>::type;
using Qwords2 = VectorOf<std::uint64_t, vectorBytes>::type;

inline bool isZero(const Bytes16& bytes) {
  const Qwords2 halves = (Qwords2)bytes;
  return (halves[0] | halves[1]) == 0;
}

// Whether the processor has AVX-512 with byte and word lanes and the system keeps their registers, as
// the compiler's start-up code found out: a load and a test per call, no system call.
inline bool hasWideVectors() {
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
}

// The marker test of one half as far as samples 0 and 1 decide it: the verdict when they settle it
// (no marker at sample 0, or a single sample), otherwise the pattern every later sample must follow.
struct MarkerTest {
  bool decided;
  DopScan verdict;     // when decided
  std::uint8_t first;  // sample 0's marker
  std::uint8_t other;  // its complement
  unsigned shift;      // 0: markers alternate per sample, 1: per pair

  constexpr std::uint8_t expectedAt(std::size_t k) const { return ((k >> shift) & 1) != 0 ? other : first; }
};

template <std::size_t width>
inline MarkerTest beginMarkerTest(const std::uint8_t* source, std::size_t samples) {
  constexpr std::size_t markerByte = width - 1;
  if (samples == 0 || !isDopMarker(source[markerByte])) return {true, {false, false, 0}, 0, 0, 0};
  const std::uint8_t first = source[markerByte];
  if (samples == 1) return {true, {false, true, first}, first, first, 0};
  const unsigned shift = source[width + markerByte] != first ? 0 : 1;
  return {false, {}, first, complementMarker(first), shift};
}

// Tests samples `from` (at least 1) to the end one by one: the first mismatch ends the test.
template <std::size_t width>
inline DopScan finishMarkerTest(const MarkerTest& test, const std::uint8_t* source, std::size_t samples,
                                std::size_t from) {
  for (std::size_t k = from; k < samples; ++k)
    if (source[k * width + width - 1] != test.expectedAt(k)) return {false, true, test.expectedAt(k)};
  return {true, true, test.expectedAt(samples - 1)};
}

// The expected markers repeat every four samples at most, so every block of 16 samples (whole
// vectors: three of 3-byte samples, four of 4-byte ones, each of which repeats the pattern) is
// compared with the same bytes: `want` has the expected marker at each marker byte and 0 elsewhere,
// `keep` selects the marker bytes.
template <std::size_t width>
struct MarkerBlock {
  static_assert(width == 3 || width == 4, "DoP is carried in 3- and 4-byte samples");
  static constexpr std::size_t samples = 16;
  static constexpr std::size_t vectors = samples * width / vectorBytes;
  Bytes16 want[vectors];
  Bytes16 keep[vectors];

  explicit MarkerBlock(const MarkerTest& test) {
    std::uint8_t wantBytes[samples * width] = {};
    std::uint8_t keepBytes[samples * width] = {};
    for (std::size_t k = 0; k < samples; ++k) {
      wantBytes[k * width + width - 1] = test.expectedAt(k);
      keepBytes[k * width + width - 1] = 0xFF;
    }
    std::memcpy(want, wantBytes, sizeof want);
    std::memcpy(keep, keepBytes, sizeof keep);
  }
};

// The number of samples from sample 0 that whole blocks cover with matching markers.
template <std::size_t width>
inline std::size_t matchingBlocks(const MarkerTest& test, const std::uint8_t* source, std::size_t samples) {
  using Block = MarkerBlock<width>;
  const Block block(test);
  std::size_t k = 0;
  for (; k + Block::samples <= samples; k += Block::samples) {
    Bytes16 differ{};
#pragma GCC unroll 4
    for (std::size_t v = 0; v < Block::vectors; ++v) {
      Bytes16 bytes;
      std::memcpy(&bytes, source + k * width + v * vectorBytes, vectorBytes);
      differ |= (bytes & block.keep[v]) ^ block.want[v];
    }
    if (!isZero(differ)) break;
  }
  return k;
}

// The lanes of `first` and `second` taken in turn: the low halves into `low`, the high ones into
// `high`. Out-parameters, so that no vector crosses a call boundary (its ABI depends on the target).
template <typename Vector, std::size_t... lane>
[[gnu::always_inline]] inline void interleaveLanes(const Vector& first, const Vector& second, Vector& low,
                                                   Vector& high, std::index_sequence<lane...>) {
  constexpr std::size_t lanes = sizeof...(lane);
  low = __builtin_shufflevector(first, second, (lane % 2 == 0 ? lane / 2 : lanes + lane / 2)...);
  high = __builtin_shufflevector(first, second,
                                 (lane % 2 == 0 ? lanes / 2 + lane / 2 : lanes + lanes / 2 + lane / 2)...);
}

// Two channels of 2- or 4-byte samples into frames of exactly these two samples, one vector of
// `bytes` bytes of each channel per step. With testMarkers (4-byte samples), the marker byte of every
// sample loaded is compared as well, with the markers `expected` holds for four samples, which a
// vector repeats; `mismatch` then tells per channel whether any differed. Returns the frames done.
template <std::size_t width, bool testMarkers, std::size_t bytes>
[[gnu::always_inline]] inline std::size_t interleaveLoop(std::uint8_t* destination, const std::uint8_t* first,
                                                         const std::uint8_t* second, std::size_t frames,
                                                         const MarkerTest* expected, bool* mismatch) {
  static_assert(width == 2 || width == 4, "lanes of 2 or 4 bytes");
  static_assert(!testMarkers || width == 4, "the fused marker test is for 4-byte samples");
  using Lane = std::conditional_t<width == 2, std::uint16_t, std::uint32_t>;
  using Vector = typename VectorOf<Lane, bytes>::type;
  constexpr std::size_t perVector = bytes / width;
  constexpr Lane markerLane = Lane{0xFF} << (8 * (width - 1));
  Vector want[2] = {}, differ[2] = {};
  if constexpr (testMarkers)
    for (std::size_t c = 0; c < 2; ++c)
      for (std::size_t lane = 0; lane < perVector; ++lane)
        want[c][lane] = static_cast<Lane>(Lane{expected[c].expectedAt(lane % 4)} << (8 * (width - 1)));
  std::size_t frame = 0;
  for (; frame + perVector <= frames; frame += perVector) {
    Vector a, b, low, high;
    std::memcpy(&a, first + frame * width, bytes);
    std::memcpy(&b, second + frame * width, bytes);
    interleaveLanes(a, b, low, high, std::make_index_sequence<perVector>{});
    std::memcpy(destination + frame * 2 * width, &low, bytes);
    std::memcpy(destination + frame * 2 * width + bytes, &high, bytes);
    if constexpr (testMarkers) {  // only the marker bytes count, so they are selected once at the end
      differ[0] |= a ^ want[0];
      differ[1] |= b ^ want[1];
    }
  }
  if constexpr (testMarkers)
    for (std::size_t c = 0; c < 2; ++c) {
      Lane any = 0;
      for (std::size_t lane = 0; lane < perVector; ++lane) any |= differ[c][lane];
      mismatch[c] = (any & markerLane) != 0;
    }
  return frame;
}

template <std::size_t width, bool testMarkers>
__attribute__((target("avx512f,avx512bw"))) inline std::size_t interleaveWide(
    std::uint8_t* destination, const std::uint8_t* first, const std::uint8_t* second, std::size_t frames,
    const MarkerTest* expected, bool* mismatch) {
  return interleaveLoop<width, testMarkers, wideVectorBytes>(destination, first, second, frames, expected,
                                                             mismatch);
}

template <std::size_t width, bool testMarkers>
inline std::size_t interleaveVectors(std::uint8_t* destination, const std::uint8_t* first,
                                     const std::uint8_t* second, std::size_t frames,
                                     const MarkerTest* expected, bool* mismatch) {
  if (hasWideVectors())
    return interleaveWide<width, testMarkers>(destination, first, second, frames, expected, mismatch);
  return interleaveLoop<width, testMarkers, vectorBytes>(destination, first, second, frames, expected,
                                                         mismatch);
}

// Two channels of 3-byte samples into 6-byte frames: one 8-byte store per frame, whose last two bytes
// the next frame overwrites, so the last frame is left to the caller.
inline std::size_t interleaveThreeByteFrames(std::uint8_t* destination, const std::uint8_t* first,
                                             const std::uint8_t* second, std::size_t frames) {
  std::size_t frame = 0;
  for (; frame + 1 < frames; ++frame) {
    std::uint32_t a, b;
    std::memcpy(&a, first + frame * 3, sizeof a);  // its fourth byte is the next sample's
    std::memcpy(&b, second + frame * 3, sizeof b);
    const std::uint64_t pair = (a & 0xFFFFFFu) | static_cast<std::uint64_t>(b) << 24;
    std::memcpy(destination + frame * 6, &pair, sizeof pair);
  }
  return frame;
}

template <std::size_t width>
inline std::size_t interleaveFrames(std::uint8_t* destination, const std::uint8_t* first,
                                    const std::uint8_t* second, std::size_t frames) {
  if constexpr (width == 3)
    return interleaveThreeByteFrames(destination, first, second, frames);
  else
    return interleaveVectors<width, false>(destination, first, second, frames, nullptr, nullptr);
}

}  // namespace detail

template <std::size_t width>
inline void plainCopy(std::uint8_t* destination, std::size_t stride, const std::uint8_t* source,
                      std::size_t samples) {
  for (std::size_t k = 0; k < samples; ++k) {
    std::memcpy(destination, source, width);
    destination += stride;
    source += width;
  }
}

// Runtime choice of the loop for a width of 2, 3 or 4 bytes; other widths copy nothing.
inline void plainCopy(std::size_t width, std::uint8_t* destination, std::size_t stride,
                      const std::uint8_t* source, std::size_t samples) {
  switch (width) {
    case 2:
      return plainCopy<2>(destination, stride, source, samples);
    case 3:
      return plainCopy<3>(destination, stride, source, samples);
    case 4:
      return plainCopy<4>(destination, stride, source, samples);
    default:
      return;
  }
}

// Two neighbouring channels at once: `first` into the destination's sample, `second` into the one
// after it; the same bytes as plainCopy of each. Frames of just these two channels (stride 2 * width)
// are interleaved in one pass; wider frames are copied sample by sample.
template <std::size_t width>
inline void plainCopyPair(std::uint8_t* destination, std::size_t stride, const std::uint8_t* first,
                          const std::uint8_t* second, std::size_t frames) {
  const std::size_t done =
      stride == 2 * width ? detail::interleaveFrames<width>(destination, first, second, frames) : 0;
  plainCopy<width>(destination + done * stride, stride, first + done * width, frames - done);
  plainCopy<width>(destination + done * stride + width, stride, second + done * width, frames - done);
}

// Runtime choice of the pair loop for a width of 2, 3 or 4 bytes; other widths copy nothing.
inline void plainCopyPair(std::size_t width, std::uint8_t* destination, std::size_t stride,
                          const std::uint8_t* first, const std::uint8_t* second, std::size_t frames) {
  switch (width) {
    case 2:
      return plainCopyPair<2>(destination, stride, first, second, frames);
    case 3:
      return plainCopyPair<3>(destination, stride, first, second, frames);
    case 4:
      return plainCopyPair<4>(destination, stride, first, second, frames);
    default:
      return;
  }
}

// Tests the marker bytes (the most significant byte of each little-endian sample) of a half.
// Sample 0 sets the expected marker; when sample 1's marker differs, markers alternate from sample
// to sample, otherwise from pair to pair. Every later sample must carry the expected marker; the
// test stops at the first that does not. A half of a single sample is never DoP: one marker shows
// no pattern, and ordinary PCM would pass for DoP one time in 85. Whole blocks of samples are
// compared a vector at a time; from the first block with a mismatch on, sample by sample.
template <std::size_t width>
inline DopScan scanDopMarkers(const std::uint8_t* source, std::size_t samples) {
  const detail::MarkerTest test = detail::beginMarkerTest<width>(source, samples);
  if (test.decided) return test.verdict;
  const std::size_t matched = detail::matchingBlocks<width>(test, source, samples);
  return detail::finishMarkerTest<width>(test, source, samples, matched > 0 ? matched : 1);
}

// The DoP scan copy: copies exactly as plainCopy does and tests the markers of the source.
template <std::size_t width>
inline DopScan dopScanCopy(std::uint8_t* destination, std::size_t stride, const std::uint8_t* source,
                           std::size_t samples) {
  plainCopy<width>(destination, stride, source, samples);
  return scanDopMarkers<width>(source, samples);
}

// The DoP scan copy of two neighbouring channels, copied as plainCopyPair does, with one verdict per
// channel. For 4-byte samples in frames of two, the markers are compared in the copy's own pass.
template <std::size_t width>
inline std::array<DopScan, 2> dopScanCopyPair(std::uint8_t* destination, std::size_t stride,
                                              const std::uint8_t* first, const std::uint8_t* second,
                                              std::size_t frames) {
  if constexpr (width == 4) {
    if (stride == 2 * width) {
      const detail::MarkerTest tests[2] = {detail::beginMarkerTest<width>(first, frames),
                                           detail::beginMarkerTest<width>(second, frames)};
      bool mismatch[2] = {true, true};
      const std::size_t done =
          detail::interleaveVectors<width, true>(destination, first, second, frames, tests, mismatch);
      plainCopyPair<width>(destination + done * stride, stride, first + done * width, second + done * width,
                           frames - done);
      std::array<DopScan, 2> scans;
      const std::uint8_t* sources[2] = {first, second};
      for (std::size_t c = 0; c < 2; ++c) {
        // A mismatch somewhere in the vectors: the test is repeated sample by sample to find it.
        const std::size_t from = !mismatch[c] && done > 0 ? done : 1;
        scans[c] = tests[c].decided ? tests[c].verdict
                                    : detail::finishMarkerTest<width>(tests[c], sources[c], frames, from);
      }
      return scans;
    }
  }
  plainCopyPair<width>(destination, stride, first, second, frames);
  return {scanDopMarkers<width>(first, frames), scanDopMarkers<width>(second, frames)};
}

// Writes the DSD idle pattern into every destination sample of one channel (4-byte samples).
inline void dsdIdleFill(std::uint8_t* destination, std::size_t stride, std::size_t samples) {
  for (std::size_t k = 0; k < samples; ++k) {
    std::memcpy(destination, &dsdIdleSample, sizeof(dsdIdleSample));
    destination += stride;
  }
}

// The DSD idle pattern into two neighbouring channels; frames of just these two are filled whole.
inline void dsdIdleFillPair(std::uint8_t* destination, std::size_t stride, std::size_t frames) {
  if (stride == 2 * sizeof(dsdIdleSample)) {
    std::memset(destination, dsdIdleByte, frames * stride);
    return;
  }
  dsdIdleFill(destination, stride, frames);
  dsdIdleFill(destination + sizeof(dsdIdleSample), stride, frames);
}

// How a run of channels is copied in the period path.
enum class CopyMode {
  plain,        // the host's samples
  dopScan,      // the host's samples, with each channel's DoP verdict (3- and 4-byte samples)
  dsdIdleFill,  // the DSD idle pattern in place of the host's samples (4-byte samples)
};

// One channel, or two neighbours whose samples follow each other in the frame.
struct ChannelRun {
  std::uint8_t* destination;       // the first channel's sample in the first frame
  std::size_t stride;              // bytes from one frame to the next
  const std::uint8_t* sources[2];  // the channels' halves; the second is null for a run of one
  std::size_t frames;              // samples per channel
};

namespace detail {

template <std::size_t width>
inline std::array<DopScan, 2> copyRun(CopyMode mode, const ChannelRun& run) {
  const bool pair = run.sources[1] != nullptr;
  if constexpr (width != 2) {
    if (mode == CopyMode::dopScan) {
      if (pair)
        return dopScanCopyPair<width>(run.destination, run.stride, run.sources[0], run.sources[1],
                                      run.frames);
      return {dopScanCopy<width>(run.destination, run.stride, run.sources[0], run.frames), {}};
    }
  }
  if constexpr (width == 4) {
    if (mode == CopyMode::dsdIdleFill) {
      if (pair)
        dsdIdleFillPair(run.destination, run.stride, run.frames);
      else
        dsdIdleFill(run.destination, run.stride, run.frames);
      return {};
    }
  }
  if (pair)
    plainCopyPair<width>(run.destination, run.stride, run.sources[0], run.sources[1], run.frames);
  else
    plainCopy<width>(run.destination, run.stride, run.sources[0], run.frames);
  return {};
}

}  // namespace detail

// Copies a run of 2-, 3- or 4-byte samples (other widths copy nothing) in the given mode; a mode the
// width does not carry copies plainly. In dopScan mode, the verdicts of the run's channels in order.
inline std::array<DopScan, 2> copyRun(std::size_t width, CopyMode mode, const ChannelRun& run) {
  switch (width) {
    case 2:
      return detail::copyRun<2>(mode, run);
    case 3:
      return detail::copyRun<3>(mode, run);
    case 4:
      return detail::copyRun<4>(mode, run);
    default:
      return {};
  }
}

// True when the first 16 bytes of a half (all of it, if shorter) are zero.
inline bool startsSilent(const std::uint8_t* source, std::size_t bytes) {
  const std::size_t tested = bytes < 16 ? bytes : 16;
  for (std::size_t k = 0; k < tested; ++k)
    if (source[k] != 0) return false;
  return true;
}

}  // namespace sample_copy
