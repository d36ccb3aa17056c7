// Valid media built for the tests: files to round-trip, damage and fuzz, and a scratch folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "tools/media/dsd.h"
#include "tools/media/dsf.h"
#include "tools/media/pcm.h"
#include "tools/media/wav.h"

namespace zelvo::media::testing {

// A stream of pseudo-random bits (the same for the same arguments); unused bits of the last byte are 0.
DsdStream sampleDsdStream(uint32_t rate, size_t channels, uint64_t bitsPerChannel, DsdBitOrder order);

// A WAV file holding the test pattern.
std::vector<uint8_t> sampleWavFile(const PcmFormat& format, WavHeader header, uint64_t frames);

// A DSF file holding sampleDsdStream.
std::vector<uint8_t> sampleDsfFile(size_t channels, uint64_t bitsPerChannel, DsfBitsPerSample bits);

// A fresh empty folder, removed with its contents at the end of the test.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace zelvo::media::testing
