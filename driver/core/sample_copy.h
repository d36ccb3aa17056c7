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
// vectors need four shuffles and four stores. Three-byte samples need byte shuffles, which only
// SSSE3 and later have: their loop comes in 16-, 32- and 64-byte vectors for SSSE3, AVX2 and
// AVX-512, the widest the processor reports taken at run time, and frame by frame without them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

// The loops compiled for a vector instruction set realign the stack on entry in the i686 build, whose
// callers keep only 4-byte alignment: their vector spills then stay aligned.
#if defined(__i386__)
#define SAMPLE_COPY_REALIGNED __attribute__((force_align_arg_pointer))
#else
#define SAMPLE_COPY_REALIGNED
#endif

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
// The DSD idle byte of primed periods and of the channels a host gave no buffers.
inline constexpr std::uint8_t dsdSilenceByte = 0x69;

// What the DoP test found in one half.
struct DopScan {
  bool isDop;                   // every sample carried the expected marker
  bool tested;                  // sample 0 carried a marker, so expectedMarker means something
  std::uint8_t expectedMarker;  // the marker expected for the last sample tested
};

namespace detail {

inline constexpr std::size_t vectorBytes = 16;
inline constexpr std::size_t middleVectorBytes = 32;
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

// Fills `test` field by field: callers keep the tests of both channels side by side, and a copy of
// the whole record right after its fields were stored one by one would wait for every store.
template <std::size_t width>
inline void beginMarkerTest(const std::uint8_t* source, std::size_t samples, MarkerTest& test) {
  constexpr std::size_t markerByte = width - 1;
  const bool marked = samples != 0 && isDopMarker(source[markerByte]);
  const std::uint8_t first = marked ? source[markerByte] : 0;
  test.decided = samples < 2 || !marked;
  test.verdict = {false, marked, first};
  test.first = first;
  test.other = test.decided ? first : complementMarker(first);
  test.shift = samples >= 2 && marked && source[width + markerByte] == first ? 1 : 0;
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
  const auto step = [&](std::size_t frame) [[gnu::always_inline]] {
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
  };
  // Two vectors of each channel per pass while they last, so the loop's own count and branch are
  // spread over twice the samples; then at most one more.
  std::size_t frame = 0;
  for (; frame + 2 * perVector <= frames; frame += 2 * perVector) {
    step(frame);
    step(frame + perVector);
  }
  if (frame + perVector <= frames) {
    step(frame);
    frame += perVector;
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
__attribute__((target("avx512f,avx512bw"))) SAMPLE_COPY_REALIGNED inline std::size_t interleaveWide(
    std::uint8_t* destination, const std::uint8_t* first, const std::uint8_t* second, std::size_t frames,
    const MarkerTest* expected, bool* mismatch) {
  return interleaveLoop<width, testMarkers, wideVectorBytes>(destination, first, second, frames, expected,
                                                             mismatch);
}

template <std::size_t width, bool testMarkers>
__attribute__((target("avx2"))) SAMPLE_COPY_REALIGNED inline std::size_t interleaveMiddle(
    std::uint8_t* destination, const std::uint8_t* first, const std::uint8_t* second, std::size_t frames,
    const MarkerTest* expected, bool* mismatch) {
  return interleaveLoop<width, testMarkers, middleVectorBytes>(destination, first, second, frames, expected,
                                                               mismatch);
}

// Two channels of 3-byte samples into 6-byte frames. Each 16-byte lane of the output takes its bytes
// from a 16-byte window of each channel, and one two-source byte shuffle puts them in place: 16
// output bytes hold 8 bytes of each channel, so the windows of output lanes g and g + 2 lie exactly
// 16 bytes apart (at 8g - 1, which holds every byte lane g needs of either channel). One load of a
// channel thus gives the windows of every other lane: vector A holds output lanes g, g + 2, ...,
// vector B the lanes between, and their lanes are put back in order before the stores. The shuffle
// pattern repeats every three lanes, so a step is three such pairs.
namespace three_byte {

inline constexpr std::size_t laneBytes = 16;

template <std::size_t lanes>
struct Step {
  static constexpr std::size_t vectorBytes = lanes * laneBytes;
  static constexpr std::size_t pairLanes = 2 * lanes;
  static constexpr std::size_t frames = 3 * pairLanes * laneBytes / 6;
  // Windows reach from one byte before the step to 7 bytes beyond its own 3 * frames bytes.
  static constexpr std::size_t framesAfter = 3;
};

// For output byte `i` of the vector holding output lanes first, first + 2, ...: the channel it comes
// from, and its index in that channel's windows for the vector.
struct ShuffleSource {
  std::size_t channel;
  int index;
};

constexpr ShuffleSource shuffleSource(std::size_t first, std::size_t i) {
  const std::size_t vectorLane = i / laneBytes;
  const std::size_t lane = first + 2 * vectorLane;
  const std::size_t byte = laneBytes * lane + i % laneBytes;
  const std::size_t sourceByte = byte / 6 * 3 + byte % 3;
  return {byte % 6 / 3, static_cast<int>(vectorLane * laneBytes + sourceByte + 1 - 8 * lane)};
}

// The byte shuffle of `channel`'s windows, undefined where the other channel's bytes go.
template <std::size_t lanes, std::size_t first, std::size_t channel, typename Vector, std::size_t... i>
[[gnu::always_inline]] inline void shuffleChannel(const Vector& windows, Vector& shuffled,
                                                  std::index_sequence<i...>) {
  shuffled = __builtin_shufflevector(
      windows, windows, (shuffleSource(first, i).channel == channel ? shuffleSource(first, i).index : -1)...);
}

// Both channels' bytes in one vector. In 64-byte vectors it is spelt as an in-lane shuffle of each
// channel and a blend: without byte permutes across lanes the compiler would build the two-source
// form from word permutes, several times slower; in narrower vectors it finds shuffles and an OR.
template <std::size_t lanes, std::size_t first, typename Vector, std::size_t... i>
[[gnu::always_inline]] inline void shuffleWindows(const Vector& a, const Vector& b, Vector& shuffled,
                                                  std::index_sequence<i...> all) {
  constexpr std::size_t n = sizeof...(i);
  if constexpr (lanes == 4) {
    Vector fromA, fromB;
    shuffleChannel<lanes, first, 0>(a, fromA, all);
    shuffleChannel<lanes, first, 1>(b, fromB, all);
    shuffled = __builtin_shufflevector(fromA, fromB, (shuffleSource(first, i).channel == 0 ? i : n + i)...);
  } else {
    shuffled = __builtin_shufflevector(
        a, b, (static_cast<int>(shuffleSource(first, i).channel * n) + shuffleSource(first, i).index)...);
  }
}

// The lanes of A (even output lanes) and B (odd ones) in output order: the first half into `low`.
template <typename Qwords, std::size_t... k>
[[gnu::always_inline]] inline void orderLanes(const Qwords& a, const Qwords& b, Qwords& low, Qwords& high,
                                              std::index_sequence<k...>) {
  constexpr std::size_t n = sizeof...(k);  // qwords per vector, two per lane
  constexpr auto pick = [](std::size_t q) { return (q / 2 % 2) * n + q / 4 * 2 + q % 2; };
  low = __builtin_shufflevector(a, b, pick(k)...);
  high = __builtin_shufflevector(a, b, pick(n + k)...);
}

// The marker bytes of a step's six stored vectors (steps start at a frame one past a multiple of
// four, and the markers repeat every four frames): per channel which bytes are its markers, and per
// channel and pattern (alternating per sample or per pair) where it expects sample 0's marker and
// where its complement.
template <std::size_t lanes>
struct MarkerMasks {
  static constexpr std::size_t vectors = 6;
  std::uint8_t keep[2][vectors][Step<lanes>::vectorBytes] = {};
  std::uint8_t expects[2][2][2][vectors][Step<lanes>::vectorBytes] = {};  // [channel][shift][other]
};

template <std::size_t lanes>
constexpr MarkerMasks<lanes> markerMasks() {
  MarkerMasks<lanes> masks;
  for (std::size_t v = 0; v < MarkerMasks<lanes>::vectors; ++v) {
    for (std::size_t i = 0; i < Step<lanes>::vectorBytes; ++i) {
      const std::size_t byte = v * Step<lanes>::vectorBytes + i;
      if (byte % 3 != 2) continue;
      const std::size_t channel = byte % 6 / 3;
      const std::size_t frame = 1 + byte / 6;
      masks.keep[channel][v][i] = 0xFF;
      for (std::size_t shift = 0; shift < 2; ++shift)
        masks.expects[channel][shift][(frame >> shift) & 1][v][i] = 0xFF;
    }
  }
  return masks;
}

template <std::size_t lanes>
inline constexpr MarkerMasks<lanes> markerMasksOf = markerMasks<lanes>();

template <std::size_t lanes>
using StepQwords = typename VectorOf<std::uint64_t, Step<lanes>::vectorBytes>::type;

template <std::size_t lanes>
[[gnu::always_inline]] inline void loadMask(const std::uint8_t* bytes, StepQwords<lanes>& mask) {
  std::memcpy(&mask, bytes, sizeof mask);
}

// The markers the two channels' tests expect in a step's stored vectors, and what differed so far.
template <std::size_t lanes>
struct StepMarkers {
  static constexpr std::uint64_t bytesOf = 0x0101010101010101u;  // times a byte: it in every byte

  StepQwords<lanes> want[MarkerMasks<lanes>::vectors];
  StepQwords<lanes> differ[MarkerMasks<lanes>::vectors];

  [[gnu::always_inline]] explicit StepMarkers(const MarkerTest* tests) {
    const MarkerMasks<lanes>& masks = markerMasksOf<lanes>;
#pragma GCC unroll 6  // whole, so that the vectors stay in registers
    for (std::size_t v = 0; v < MarkerMasks<lanes>::vectors; ++v) {
      want[v] = differ[v] = StepQwords<lanes>{};
      for (std::size_t c = 0; c < 2; ++c) {
        StepQwords<lanes> atFirst, atOther;
        loadMask<lanes>(masks.expects[c][tests[c].shift][0][v], atFirst);
        loadMask<lanes>(masks.expects[c][tests[c].shift][1][v], atOther);
        want[v] |= (atFirst & (bytesOf * tests[c].first)) | (atOther & (bytesOf * tests[c].other));
      }
    }
  }

  // Whether any marker byte of `channel` differed.
  [[gnu::always_inline]] bool mismatched(std::size_t channel) const {
    StepQwords<lanes> any{};
#pragma GCC unroll 6
    for (std::size_t v = 0; v < MarkerMasks<lanes>::vectors; ++v) {
      StepQwords<lanes> keep;
      loadMask<lanes>(markerMasksOf<lanes>.keep[channel][v], keep);
      any |= differ[v] & keep;
    }
    std::uint64_t bits = 0;
    for (std::size_t q = 0; q < sizeof any / 8; ++q) bits |= any[q];
    return bits != 0;
  }
};

// One step: three pairs of vectors, each pair two loads of each channel, two shuffles, the lanes put
// in order and two stores; with markers, the stored vectors are compared as well.
template <std::size_t lanes, bool testMarkers, typename Markers>
[[gnu::always_inline]] inline void copyStep(std::uint8_t* destination, const std::uint8_t* first,
                                            const std::uint8_t* second, Markers& markers) {
  using S = Step<lanes>;
  using Bytes = typename VectorOf<std::uint8_t, S::vectorBytes>::type;
  using Qwords = StepQwords<lanes>;
  [&]<std::size_t... p>(std::index_sequence<p...>) {
    (
        (void)[&] {
          constexpr std::size_t lane = p * S::pairLanes;  // the pair's first output lane
          Bytes windows[2][2];                            // [A or B][channel]
          for (std::size_t v = 0; v < 2; ++v) {
            std::memcpy(&windows[v][0], first + 8 * (lane + v) - 1, S::vectorBytes);
            std::memcpy(&windows[v][1], second + 8 * (lane + v) - 1, S::vectorBytes);
          }
          Bytes a, b;
          shuffleWindows<lanes, lane>(windows[0][0], windows[0][1], a,
                                      std::make_index_sequence<S::vectorBytes>{});
          shuffleWindows<lanes, lane + 1>(windows[1][0], windows[1][1], b,
                                          std::make_index_sequence<S::vectorBytes>{});
          Qwords low, high;
          if constexpr (lanes == 1) {
            low = (Qwords)a;
            high = (Qwords)b;
          } else {
            orderLanes((Qwords)a, (Qwords)b, low, high, std::make_index_sequence<S::vectorBytes / 8>{});
          }
          std::memcpy(destination + lane * laneBytes, &low, S::vectorBytes);
          std::memcpy(destination + lane * laneBytes + S::vectorBytes, &high, S::vectorBytes);
          if constexpr (testMarkers) {
            markers.differ[2 * p] |= low ^ markers.want[2 * p];
            markers.differ[2 * p + 1] |= high ^ markers.want[2 * p + 1];
          }
        }(),
        ...);
  }
  (std::make_index_sequence<3>{});
}

// Frame 0 is copied alone (its windows would start before the channels' samples); then whole steps
// from frame 1, and a last step, starting one past a multiple of four as every step does, that
// overlaps the one before so that at most six frames are left. Returns the frames done from frame
// 0, none when not a single step fits. With testMarkers, `mismatch` tells per channel whether any
// marker of the frames done differed from what `expected` holds.
template <std::size_t lanes, bool testMarkers>
[[gnu::always_inline]] inline std::size_t interleaveLoop(std::uint8_t* destination, const std::uint8_t* first,
                                                         const std::uint8_t* second, std::size_t frames,
                                                         const MarkerTest* expected, bool* mismatch) {
  using S = Step<lanes>;
  if (frames < 1 + S::frames + S::framesAfter) return 0;
  struct NoMarkers {
    explicit NoMarkers(const MarkerTest*) {}
  };
  std::conditional_t<testMarkers, StepMarkers<lanes>, NoMarkers> markers(expected);
  std::memcpy(destination, first, 3);
  std::memcpy(destination + 3, second, 3);
  std::size_t last = frames - S::framesAfter - S::frames;
  last -= (last - 1) % 4;
  for (std::size_t frame = 1;; frame += S::frames) {
    if (frame > last) frame = last;
    copyStep<lanes, testMarkers>(destination + frame * 6, first + frame * 3, second + frame * 3, markers);
    if (frame == last) break;
  }
  if constexpr (testMarkers)
    for (std::size_t c = 0; c < 2; ++c) mismatch[c] = markers.mismatched(c);
  return last + S::frames;
}

}  // namespace three_byte

// The three-byte steps in 16-, 32- and 64-byte vectors, each compiled for the instruction set whose
// byte shuffles it needs.
template <bool testMarkers>
__attribute__((target("ssse3"))) SAMPLE_COPY_REALIGNED inline std::size_t interleaveThreeByteNarrow(
    std::uint8_t* destination, const std::uint8_t* first, const std::uint8_t* second, std::size_t frames,
    const MarkerTest* expected, bool* mismatch) {
  return three_byte::interleaveLoop<1, testMarkers>(destination, first, second, frames, expected, mismatch);
}

template <bool testMarkers>
__attribute__((target("avx2"))) SAMPLE_COPY_REALIGNED inline std::size_t interleaveThreeByteMiddle(
    std::uint8_t* destination, const std::uint8_t* first, const std::uint8_t* second, std::size_t frames,
    const MarkerTest* expected, bool* mismatch) {
  return three_byte::interleaveLoop<2, testMarkers>(destination, first, second, frames, expected, mismatch);
}

template <bool testMarkers>
__attribute__((target("avx512f,avx512bw"))) SAMPLE_COPY_REALIGNED inline std::size_t interleaveThreeByteWide(
    std::uint8_t* destination, const std::uint8_t* first, const std::uint8_t* second, std::size_t frames,
    const MarkerTest* expected, bool* mismatch) {
  return three_byte::interleaveLoop<4, testMarkers>(destination, first, second, frames, expected, mismatch);
}

// The interleaving loop for the width, in the widest vectors the processor has; the frames done.
template <std::size_t width, bool testMarkers>
inline std::size_t interleaveVectors(std::uint8_t* destination, const std::uint8_t* first,
                                     const std::uint8_t* second, std::size_t frames,
                                     const MarkerTest* expected, bool* mismatch) {
  if constexpr (width == 3) {
    if (hasWideVectors())
      return interleaveThreeByteWide<testMarkers>(destination, first, second, frames, expected, mismatch);
    if (__builtin_cpu_supports("avx2"))
      return interleaveThreeByteMiddle<testMarkers>(destination, first, second, frames, expected, mismatch);
    if (__builtin_cpu_supports("ssse3"))
      return interleaveThreeByteNarrow<testMarkers>(destination, first, second, frames, expected, mismatch);
    return 0;
  } else {
    if (hasWideVectors())
      return interleaveWide<width, testMarkers>(destination, first, second, frames, expected, mismatch);
    if (__builtin_cpu_supports("avx2"))
      return interleaveMiddle<width, testMarkers>(destination, first, second, frames, expected, mismatch);
    return interleaveLoop<width, testMarkers, vectorBytes>(destination, first, second, frames, expected,
                                                           mismatch);
  }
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
  const std::size_t done =
      interleaveVectors<width, false>(destination, first, second, frames, nullptr, nullptr);
  if constexpr (width == 3)
    return done + interleaveThreeByteFrames(destination + done * 6, first + done * 3, second + done * 3,
                                            frames - done);
  else
    return done;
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
  detail::MarkerTest test;
  detail::beginMarkerTest<width>(source, samples, test);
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
// channel. In frames of just these two channels, the markers are compared in the copy's own pass.
template <std::size_t width>
inline std::array<DopScan, 2> dopScanCopyPair(std::uint8_t* destination, std::size_t stride,
                                              const std::uint8_t* first, const std::uint8_t* second,
                                              std::size_t frames) {
  if (stride == 2 * width) {
    detail::MarkerTest tests[2];
    detail::beginMarkerTest<width>(first, frames, tests[0]);
    detail::beginMarkerTest<width>(second, frames, tests[1]);
    bool mismatch[2] = {true, true};
    const std::size_t done =
        detail::interleaveVectors<width, true>(destination, first, second, frames, tests, mismatch);
    if (done > 0) {
      plainCopyPair<width>(destination + done * stride, stride, first + done * width, second + done * width,
                           frames - done);
      std::array<DopScan, 2> scans;
      const std::uint8_t* sources[2] = {first, second};
      for (std::size_t c = 0; c < 2; ++c) {
        // A mismatch somewhere in the vectors: the test is repeated sample by sample to find it.
        const std::size_t from = mismatch[c] ? 1 : done;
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

// The plain copy of a run at one width, for callers that choose the width once per stream and then
// call the loop straight through the pointer plainRunCopy gives.
using RunCopy = void (*)(const ChannelRun& run);

template <std::size_t width>
void plainCopyRun(const ChannelRun& run) {
  if (run.sources[1] != nullptr)
    plainCopyPair<width>(run.destination, run.stride, run.sources[0], run.sources[1], run.frames);
  else
    plainCopy<width>(run.destination, run.stride, run.sources[0], run.frames);
}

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
  plainCopyRun<width>(run);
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

// The plain copy for 2-, 3- or 4-byte samples; null for any other width.
inline RunCopy plainRunCopy(std::size_t width) {
  switch (width) {
    case 2:
      return plainCopyRun<2>;
    case 3:
      return plainCopyRun<3>;
    case 4:
      return plainCopyRun<4>;
    default:
      return nullptr;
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

#undef SAMPLE_COPY_REALIGNED
