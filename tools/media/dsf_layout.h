// Fixed layout of a DSF file's three leading chunks, shared by the reader and the writer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace zelvo::media::dsf {

inline constexpr size_t kDsdChunkBytes = 28;  // id, chunk size, file size, metadata offset
inline constexpr size_t kFmtChunkOffset = kDsdChunkBytes;
inline constexpr size_t kFmtChunkBytes = 52;
inline constexpr size_t kDataChunkOffset = kFmtChunkOffset + kFmtChunkBytes;
inline constexpr size_t kDataHeaderBytes = 12;  // id, chunk size
inline constexpr size_t kSamplesOffset = kDataChunkOffset + kDataHeaderBytes;

// Offsets inside the fmt chunk.
inline constexpr size_t kFmtVersion = 12;
inline constexpr size_t kFmtFormatId = 16;
inline constexpr size_t kFmtChannelType = 20;
inline constexpr size_t kFmtChannelCount = 24;
inline constexpr size_t kFmtSamplingFrequency = 28;
inline constexpr size_t kFmtBitsPerSample = 32;
inline constexpr size_t kFmtSampleCount = 36;
inline constexpr size_t kFmtBlockSize = 44;

inline constexpr uint32_t kFormatVersion = 1;
inline constexpr uint32_t kFormatRaw = 0;
inline constexpr uint32_t kBlockBytes = 4096;

// Blocks each channel needs for its bytes; the last one is zero-padded.
constexpr uint64_t blocksFor(uint64_t bytesPerChannel) {
  return bytesPerChannel / kBlockBytes + (bytesPerChannel % kBlockBytes != 0);
}

// Offset of a channel's block among the samples: block 0 of every channel, then block 1 of every channel...
constexpr size_t blockOffset(size_t block, size_t channels, size_t channel) {
  return (block * channels + channel) * kBlockBytes;
}

// Channel count of each channel type (index = type; 0 is not a type): mono, stereo, three channels,
// quad, four channels with LFE, five channels, 5.1.
inline constexpr std::array<uint32_t, 8> kChannelsOfType = {0, 1, 2, 3, 4, 4, 5, 6};
// The type a writer gives each channel count (index = count).
inline constexpr std::array<uint32_t, 7> kTypeOfChannels = {0, 1, 2, 3, 4, 6, 7};

}  // namespace zelvo::media::dsf
