// The copy loops of the period path, shared by both back ends: one ASIO channel half into its
// place in the device's interleaved buffer. One loop per sample width (2, 3 or 4 bytes), so the compiler sees
// a fixed sample size; the benchmarks in bench/ measure each against memcpy of the same bytes.
//
// Source: the channel's half, `width` bytes per sample, consecutive. Destination: the channel's first
// sample in the endpoint buffer, `stride` bytes from one frame to the next. Nothing here allocates,
// locks or calls the system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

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

// What the DoP test found in one half.
struct DopScan {
  bool isDop;                   // every sample carried the expected marker
  bool tested;                  // sample 0 carried a marker, so expectedMarker means something
  std::uint8_t expectedMarker;  // the marker expected for the last sample tested
};

// Tests the marker bytes (the most significant byte of each little-endian sample) of a half.
// Sample 0 sets the expected marker; when sample 1's marker differs, markers alternate from sample
// to sample, otherwise from pair to pair. Every later sample must carry the expected marker; the
// test stops at the first that does not. A half of a single sample is never DoP: one marker shows
// no pattern, and ordinary PCM would pass for DoP one time in 85.
template <std::size_t width>
inline DopScan scanDopMarkers(const std::uint8_t* source, std::size_t samples) {
  constexpr std::size_t markerByte = width - 1;
  if (samples == 0 || !isDopMarker(source[markerByte])) return {false, false, 0};
  const std::uint8_t first = source[markerByte];
  const std::uint8_t other = complementMarker(first);
  if (samples == 1) return {false, true, first};
  // Per sample: expected marker at k is `other` for odd k. Per pair: for odd k / 2.
  const unsigned shift = source[width + markerByte] != first ? 0 : 1;
  for (std::size_t k = 1; k < samples; ++k) {
    const std::uint8_t expected = ((k >> shift) & 1) != 0 ? other : first;
    if (source[k * width + markerByte] != expected) return {false, true, expected};
  }
  const std::uint8_t last = (((samples - 1) >> shift) & 1) != 0 ? other : first;
  return {true, true, last};
}

// The DoP scan copy: copies exactly as plainCopy does and tests the markers of the source.
template <std::size_t width>
inline DopScan dopScanCopy(std::uint8_t* destination, std::size_t stride, const std::uint8_t* source,
                           std::size_t samples) {
  plainCopy<width>(destination, stride, source, samples);
  return scanDopMarkers<width>(source, samples);
}

// Writes the DSD idle pattern into every destination sample of one channel (4-byte samples).
inline void dsdIdleFill(std::uint8_t* destination, std::size_t stride, std::size_t samples) {
  for (std::size_t k = 0; k < samples; ++k) {
    std::memcpy(destination, &dsdIdleSample, sizeof(dsdIdleSample));
    destination += stride;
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
