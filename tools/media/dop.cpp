#include "tools/media/dop.h"

#include <string>

#include "tools/media/bytes.h"

namespace zelvo::media {
namespace {

constexpr uint32_t kDopRateDivisor = 16;

Status checkContainer(uint16_t containerBytes) {
  if (containerBytes != 3 && containerBytes != 4) {
    return Error{"DoP: " + std::to_string(containerBytes * 8) +
                 "-bit samples cannot carry DoP, use 24 or 32"};
  }
  return success();
}

// The stream's bit at `index` with the first bit as the most significant, past the end the idle pattern.
bool bitOrIdle(const DsdStream& stream, size_t channel, uint64_t index) {
  if (index < stream.bitsPerChannel) return stream.bit(channel, index);
  return (kDsdIdleByteMsbFirst >> (7 - index % 8)) & 1;
}

}  // namespace

uint32_t dopRateFor(uint32_t dsdRate) {
  switch (dsdRate) {
    case 2822400:
    case 5644800:
    case 11289600:
      return dsdRate / kDopRateDivisor;
    default:
      return 0;
  }
}

Result<PcmAudio> packDop(const DsdStream& stream, uint16_t containerBytes) {
  return guarded("DoP", [&]() -> Result<PcmAudio> {
    if (Status container = checkContainer(containerBytes); !container) return Error{container.error()};
    if (Status valid = validateDsdStream(stream, "DoP"); !valid) return Error{valid.error()};
    const uint32_t rate = dopRateFor(stream.rate);
    if (rate == 0) return Error{"DoP: " + std::to_string(stream.rate) + " Hz is not a DSD rate DoP carries"};
    if (stream.channels.size() > kMaxPcmChannels) return Error{"DoP: too many channels"};

    const uint64_t frames =
        stream.bitsPerChannel / kDsdBitsPerDopFrame + (stream.bitsPerChannel % kDsdBitsPerDopFrame != 0);
    const PcmFormat format{rate, static_cast<uint16_t>(stream.channels.size()), containerBytes, 24, 0};
    const std::optional<uint64_t> bytes = checkedMultiply(frames, format.blockAlign());
    const std::optional<size_t> size = bytes ? toSize(*bytes) : std::nullopt;
    if (!size) return Error{"DoP: stream too long for memory"};
    PcmAudio audio{format, std::vector<uint8_t>(*size)};

    const unsigned spareBits = containerBytes * 8 - 24;
    for (uint64_t frame = 0; frame < frames; ++frame) {
      for (uint16_t c = 0; c < format.channels; ++c) {
        uint32_t value = dopMarkerForFrame(frame);
        for (uint32_t k = 0; k < kDsdBitsPerDopFrame; ++k) {
          value = (value << 1) | uint32_t{bitOrIdle(stream, c, frame * kDsdBitsPerDopFrame + k)};
        }
        audio.setRawSample(frame, c, value << spareBits);
      }
    }
    return audio;
  });
}

Result<DsdStream> unpackDop(const PcmAudio& audio, DsdBitOrder order) {
  return guarded("DoP", [&]() -> Result<DsdStream> {
    const PcmFormat& format = audio.format;
    if (Status container = checkContainer(format.containerBytes); !container) return Error{container.error()};
    if (format.channels == 0) return Error{"DoP: zero channels"};
    if (format.sampleRate > UINT32_MAX / kDopRateDivisor ||
        dopRateFor(format.sampleRate * kDopRateDivisor) == 0) {
      return Error{"DoP: " + std::to_string(format.sampleRate) + " Hz is not a DoP rate"};
    }
    const uint64_t frames = audio.frameCount();
    const std::optional<uint64_t> bits = checkedMultiply(frames, kDsdBitsPerDopFrame);
    if (!bits) return Error{"DoP: stream too long"};
    Result<DsdStream> stream =
        makeDsdStream(format.sampleRate * kDopRateDivisor, order, format.channels, *bits);
    if (!stream) return stream;

    const unsigned spareBits = format.containerBytes * 8 - 24;
    const uint8_t firstMarker = frames ? static_cast<uint8_t>(audio.rawSample(0, 0) >> (spareBits + 16)) : 0;
    const size_t phase = firstMarker == kDopMarkers[1] ? 1 : 0;
    for (uint64_t frame = 0; frame < frames; ++frame) {
      const uint8_t expected = dopMarkerForFrame(frame + phase);
      for (uint16_t c = 0; c < format.channels; ++c) {
        const uint32_t value = audio.rawSample(frame, c) >> spareBits;
        const auto marker = static_cast<uint8_t>(value >> 16);
        if (marker != expected) {
          return Error{"DoP: frame " + std::to_string(frame) + " channel " + std::to_string(c) +
                       " has marker " + hexText(marker, 2) + ", expected " + hexText(expected, 2)};
        }
        for (uint32_t k = 0; k < kDsdBitsPerDopFrame; ++k) {
          stream.value().setBit(c, frame * kDsdBitsPerDopFrame + k, (value >> (15 - k)) & 1);
        }
      }
    }
    return stream;
  });
}

}  // namespace zelvo::media
