#include "tools/media/pcm.h"

#include <string>

#include "tools/media/bytes.h"

namespace zelvo::media {

Status validatePcmFormat(const PcmFormat& format, const char* context) {
  const std::string prefix = std::string(context) + ": ";
  if (format.channels == 0) return Error{prefix + "zero channels"};
  if (format.channels > kMaxPcmChannels) {
    return Error{prefix + std::to_string(format.channels) + " channels, at most " +
                 std::to_string(kMaxPcmChannels) + " are supported"};
  }
  if (format.sampleRate == 0) return Error{prefix + "zero sample rate"};
  const uint32_t containerBits = uint32_t{format.containerBytes} * 8;
  if (containerBits != 16 && containerBits != 24 && containerBits != 32) {
    return Error{prefix + std::to_string(containerBits) + "-bit samples are not supported"};
  }
  const bool fullContainer = format.validBits == containerBits;
  const bool packed24In32 = containerBits == 32 && format.validBits == 24;
  if (!fullContainer && !packed24In32) {
    return Error{prefix + std::to_string(format.validBits) + " valid bits in a " +
                 std::to_string(containerBits) + "-bit container are not supported"};
  }
  return success();
}

size_t PcmAudio::offsetOf(uint64_t frame, uint16_t channel) const {
  return static_cast<size_t>(frame * format.blockAlign() + uint64_t{channel} * format.containerBytes);
}

uint32_t PcmAudio::rawSample(uint64_t frame, uint16_t channel) const {
  return loadLeWidth(frames, offsetOf(frame, channel), format.containerBytes);
}

void PcmAudio::setRawSample(uint64_t frame, uint16_t channel, uint32_t raw) {
  storeLeWidth(frames, offsetOf(frame, channel), raw, format.containerBytes);
}

int32_t PcmAudio::sample(uint64_t frame, uint16_t channel) const {
  // Move the valid bits to the top of 32 bits, then shift back arithmetically to extend the sign.
  const uint32_t top = rawSample(frame, channel) << (32 - 8 * format.containerBytes);
  return static_cast<int32_t>(top) >> (32 - format.validBits);
}

void PcmAudio::setSample(uint64_t frame, uint16_t channel, int32_t value) {
  setRawSample(frame, channel,
               static_cast<uint32_t>(value) << (8 * format.containerBytes - format.validBits));
}

}  // namespace zelvo::media
