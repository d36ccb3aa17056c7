// WAV files of integer PCM: reading whole files, writing whole files, and writing incrementally (the
// simulated device records a stream while it plays).
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <span>
#include <vector>

#include "tools/media/pcm.h"
#include "tools/media/result.h"

namespace zelvo::media {

// Reads RIFF/WAVE with a WAVE_FORMAT_PCM or WAVE_FORMAT_EXTENSIBLE (PCM subformat) header; skips unknown
// chunks and honours odd-size padding. Rejects anything inconsistent or running past the end.
Result<PcmAudio> parseWav(std::span<const uint8_t> file);
Result<PcmAudio> readWavFile(const std::filesystem::path& path);

// Which fmt header a written file carries.
enum class WavHeader : uint8_t {
  automatic,   // plain PCM for 16-bit mono or stereo without a channel mask, extensible otherwise
  plainPcm,    // WAVE_FORMAT_PCM (16 bytes); only for formats without spare bits or a channel mask
  extensible,  // WAVE_FORMAT_EXTENSIBLE (40 bytes) with the PCM subformat
};

// The whole file: header followed by the frames.
Result<std::vector<uint8_t>> encodeWav(const PcmAudio& audio, WavHeader header = WavHeader::automatic);
Status writeWavFile(const std::filesystem::path& path, const PcmAudio& audio,
                    WavHeader header = WavHeader::automatic);

// Writes a WAV file frame block by frame block. The sizes in the header are written by finalize; a
// writer destroyed without finalize finalizes itself (and cannot report a failure then).
class WavWriter {
 public:
  static Result<WavWriter> create(const std::filesystem::path& path, const PcmFormat& format,
                                  WavHeader header = WavHeader::automatic);

  WavWriter(WavWriter&&) noexcept = default;
  WavWriter& operator=(WavWriter&& other) noexcept;
  ~WavWriter();

  // Appends whole interleaved frames; a partial frame or growth past 4 GiB is refused.
  Status append(std::span<const uint8_t> frames);
  // Pads an odd data chunk, writes the final sizes and closes the file.
  Status finalize();

  const PcmFormat& format() const { return format_; }
  uint64_t framesWritten() const { return dataBytes_ / format_.blockAlign(); }

 private:
  WavWriter(std::ofstream file, std::filesystem::path path, const PcmFormat& format, size_t headerBytes);
  Status failure(const char* what) const;

  std::ofstream file_;
  std::filesystem::path path_;
  PcmFormat format_;
  size_t headerBytes_ = 0;  // the data chunk's size field is the header's last four bytes
  uint64_t dataBytes_ = 0;
};

}  // namespace zelvo::media
