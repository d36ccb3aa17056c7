#include "tools/media/signals.h"

#include <cmath>
#include <numbers>
#include <string>

#include "tools/media/bytes.h"

namespace zelvo::media {
namespace {

Status checkTone(uint32_t rate, double frequency, double amplitude) {
  if (rate == 0) return Error{"sine: zero sample rate"};
  if (!(frequency > 0 && frequency < rate / 2.0)) {
    return Error{"sine: frequency " + std::to_string(frequency) + " Hz is outside (0, " +
                 std::to_string(rate / 2) + ") Hz"};
  }
  if (!(amplitude >= 0 && amplitude <= 1))
    return Error{"sine: amplitude " + std::to_string(amplitude) + " is outside [0, 1]"};
  return success();
}

// sin(2 pi f n / rate), with the phase reduced exactly enough for long runs.
double sineAt(uint32_t rate, double frequency, uint64_t n) {
  const double cycles = std::fmod(frequency * static_cast<double>(n), static_cast<double>(rate)) / rate;
  return std::sin(2 * std::numbers::pi * cycles);
}

Result<PcmAudio> makeFrames(const PcmFormat& format, uint64_t frames, const char* context) {
  if (Status valid = validatePcmFormat(format, context); !valid) return Error{valid.error()};
  const std::optional<uint64_t> bytes = checkedMultiply(frames, format.blockAlign());
  const std::optional<size_t> size = bytes ? toSize(*bytes) : std::nullopt;
  if (!size)
    return Error{std::string(context) + ": " + std::to_string(frames) + " frames do not fit in memory"};
  return PcmAudio{format, std::vector<uint8_t>(*size)};
}

unsigned channelBits(uint16_t channels) {
  unsigned bits = 0;
  while ((1u << bits) < channels) ++bits;
  return bits;
}

// The low `bits` bits of value in reverse order.
uint64_t reverseLowBits(uint64_t value, unsigned bits) {
  uint64_t reversed = 0;
  for (unsigned i = 0; i < bits; ++i) reversed |= ((value >> i) & 1) << (bits - 1 - i);
  return reversed;
}

}  // namespace

Result<PcmAudio> makeSine(const PcmFormat& format, uint64_t frames, double frequency, double amplitude) {
  return guarded("sine", [&]() -> Result<PcmAudio> {
    if (Status tone = checkTone(format.sampleRate, frequency, amplitude); !tone) return Error{tone.error()};
    Result<PcmAudio> audio = makeFrames(format, frames, "sine");
    if (!audio) return audio;
    const double fullScale = std::ldexp(1.0, format.validBits - 1) - 1;
    for (uint64_t n = 0; n < frames; ++n) {
      const auto value =
          static_cast<int32_t>(std::lround(amplitude * fullScale * sineAt(format.sampleRate, frequency, n)));
      for (uint16_t c = 0; c < format.channels; ++c) audio.value().setSample(n, c, value);
    }
    return audio;
  });
}

Result<std::vector<double>> makeSineSamples(uint32_t rate, uint64_t frames, double frequency,
                                            double amplitude) {
  return guarded("sine", [&]() -> Result<std::vector<double>> {
    if (Status tone = checkTone(rate, frequency, amplitude); !tone) return Error{tone.error()};
    const std::optional<size_t> count = toSize(frames);
    if (!count) return Error{"sine: " + std::to_string(frames) + " samples do not fit in memory"};
    std::vector<double> samples(*count);
    for (size_t n = 0; n < samples.size(); ++n) samples[n] = amplitude * sineAt(rate, frequency, n);
    return samples;
  });
}

uint64_t testPatternPeriod(const PcmFormat& format) {
  return uint64_t{1} << (format.validBits - channelBits(format.channels));
}

uint32_t testPatternSample(const PcmFormat& format, uint64_t frame, uint16_t channel) {
  const unsigned indexBits = channelBits(format.channels);
  const uint64_t counter = reverseLowBits(frame % testPatternPeriod(format), format.validBits - indexBits);
  const uint64_t value = (counter << indexBits) | channel;
  return static_cast<uint32_t>(value << (8 * format.containerBytes - format.validBits));
}

Result<PcmAudio> makeTestPattern(const PcmFormat& format, uint64_t frames) {
  return guarded("test pattern", [&]() -> Result<PcmAudio> {
    Result<PcmAudio> audio = makeFrames(format, frames, "test pattern");
    if (!audio) return audio;
    for (uint64_t n = 0; n < frames; ++n) {
      for (uint16_t c = 0; c < format.channels; ++c)
        audio.value().setRawSample(n, c, testPatternSample(format, n, c));
    }
    return audio;
  });
}

}  // namespace zelvo::media
