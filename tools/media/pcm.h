// Interleaved integer PCM audio as WAV files and ASIO buffers hold it: little-endian samples, the valid
// bits in the most significant bits of the container (24 valid bits in 32 leave the low byte 0).
#pragma once

#include <cstdint>
#include <vector>

#include "tools/media/result.h"

namespace zelvo::media {

inline constexpr uint16_t kMaxPcmChannels = 64;

struct PcmFormat {
  uint32_t sampleRate = 0;      // frames per second
  uint16_t channels = 0;        // 1 .. kMaxPcmChannels
  uint16_t containerBytes = 0;  // 2, 3 or 4 bytes per sample
  uint16_t validBits = 0;       // 16, 24 or 32; 24 also in a 4-byte container
  uint32_t channelMask = 0;     // speaker positions of an extensible WAV header; 0 = none given

  uint32_t blockAlign() const { return uint32_t{channels} * containerBytes; }
  bool operator==(const PcmFormat&) const = default;
};

// Accepts the forms this library handles: 16, 24 and 32-bit samples, 24 valid bits in 32, 1 to 64
// channels, a non-zero rate. `context` starts the message ("WAV", "sine").
Status validatePcmFormat(const PcmFormat& format, const char* context);

struct PcmAudio {
  PcmFormat format;
  std::vector<uint8_t> frames;  // interleaved frames, format.blockAlign() bytes each

  uint64_t frameCount() const { return format.blockAlign() ? frames.size() / format.blockAlign() : 0; }

  // The sample as a signed value of format.validBits bits; frame and channel must be in range.
  int32_t sample(uint64_t frame, uint16_t channel) const;
  // Stores a signed value of format.validBits bits (low bits of a 24-in-32 container become 0).
  void setSample(uint64_t frame, uint16_t channel, int32_t value);
  // The container bits of one sample exactly as stored, zero-extended, and their store.
  uint32_t rawSample(uint64_t frame, uint16_t channel) const;
  void setRawSample(uint64_t frame, uint16_t channel, uint32_t raw);

 private:
  size_t offsetOf(uint64_t frame, uint16_t channel) const;
};

}  // namespace zelvo::media
