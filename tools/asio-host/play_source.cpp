#include "tools/asio-host/play_source.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "asio/asio_names.h"
#include "tools/media/dop.h"
#include "tools/media/dsf.h"
#include "tools/media/signals.h"
#include "tools/media/wav.h"

namespace zelvo::tools {
namespace {

using media::Error;
using media::Result;

constexpr double kToneAmplitude = 0.5;                               // -6 dBFS
constexpr std::uint64_t kMaxPreparedBytes = std::uint64_t{1} << 30;  // what play holds in memory

std::string formatName(const OutputFormat& format) {
  return asio::sampleTypeName(format.type);
}

std::uint64_t samplesFor(std::optional<double> seconds, std::uint32_t rate, std::uint64_t available) {
  if (!seconds) return available;
  return std::min<std::uint64_t>(available, static_cast<std::uint64_t>(std::llround(*seconds * rate)));
}

Result<PreparedStream> allocate(std::size_t channels, std::uint64_t samples, unsigned bitsPerSample) {
  const std::uint64_t bytes = (samples * bitsPerSample + 7) / 8;
  if (bytes * channels > kMaxPreparedBytes)
    return Error{"the stream needs " + std::to_string(bytes * channels >> 20) +
                 " MiB, more than play holds (1024 MiB); play a part of it with --seconds"};
  PreparedStream stream;
  stream.channels.assign(channels, std::vector<std::uint8_t>(static_cast<std::size_t>(bytes)));
  stream.bitsPerSample = bitsPerSample;
  stream.samples = samples;
  return stream;
}

Result<PreparedStream> preparePcm(const media::PcmAudio& audio, const OutputFormat& format, long outputs,
                                  std::optional<double> seconds) {
  if (format.kind == SampleKind::dsd)
    return Error{"the driver expects " + formatName(format) + " samples, not PCM"};
  if (audio.format.channels > outputs)
    return Error{"the stream has " + std::to_string(audio.format.channels) + " channels, the driver " +
                 std::to_string(outputs) + " outputs"};
  Result<PreparedStream> stream =
      allocate(audio.format.channels, samplesFor(seconds, audio.format.sampleRate, audio.frameCount()),
               format.bytes * 8u);
  if (!stream) return stream;
  for (std::uint16_t channel = 0; channel < audio.format.channels; ++channel)
    writePcmChannel(audio, channel, format, stream.value().channels[channel]);
  return stream;
}

// The stream cut to `bits` bits per channel.
media::DsdStream cut(media::DsdStream stream, std::uint64_t bits) {
  stream.bitsPerChannel = std::min(stream.bitsPerChannel, bits);
  for (std::vector<std::uint8_t>& channel : stream.channels)
    channel.resize(static_cast<std::size_t>(media::dsdBytesFor(stream.bitsPerChannel)));
  media::clearUnusedBits(stream);
  return stream;
}

Result<PreparedStream> prepareDop(const media::DsdStream& dsd, const OutputFormat& format, long outputs,
                                  std::optional<double> seconds) {
  if (format.type != ASIOSTInt24LSB && format.type != ASIOSTInt32LSB)
    return Error{"DoP needs ASIOSTInt24LSB or ASIOSTInt32LSB samples; the driver offers " +
                 formatName(format)};
  Result<media::PcmAudio> packed =
      media::packDop(cut(dsd, samplesFor(seconds, dsd.rate, dsd.bitsPerChannel)), format.bytes);
  if (!packed) return Error{packed.error()};
  return preparePcm(packed.value(), format, outputs, std::nullopt);
}

Result<PreparedStream> prepareDsd(media::DsdStream dsd, const OutputFormat& format, long outputs,
                                  std::optional<double> seconds) {
  if (format.kind != SampleKind::dsd)
    return Error{"native DSD needs a DSD sample type; the driver offers " + formatName(format) +
                 " (try --dop)"};
  if (static_cast<long>(dsd.channels.size()) > outputs)
    return Error{"the stream has " + std::to_string(dsd.channels.size()) + " channels, the driver " +
                 std::to_string(outputs) + " outputs"};
  const std::uint64_t bits = samplesFor(seconds, dsd.rate, dsd.bitsPerChannel);
  dsd = cut(std::move(dsd), bits);
  media::setBitOrder(dsd, format.dsdOrder);
  Result<PreparedStream> stream = allocate(dsd.channels.size(), dsd.bitsPerChannel, 1);
  if (!stream) return stream;
  for (std::size_t channel = 0; channel < dsd.channels.size(); ++channel)
    stream.value().channels[channel] = std::move(dsd.channels[channel]);
  return stream;
}

Result<PreparedStream> prepareTone(const Tone& tone, std::uint32_t rate, const OutputFormat& format,
                                   long outputs, std::optional<double> seconds) {
  if (format.kind == SampleKind::dsd)
    return Error{"the driver expects " + formatName(format) + " samples at " + std::to_string(rate) +
                 " Hz, not PCM"};
  const auto frames = static_cast<std::uint64_t>(std::llround(seconds.value_or(kDefaultToneSeconds) * rate));
  // The same sine on every output (as many as a PCM stream holds).
  const auto channels = static_cast<std::uint16_t>(std::min<long>(outputs, media::kMaxPcmChannels));
  const media::PcmFormat pcm = nativePcmFormat(format, rate, channels);
  if (frames * pcm.blockAlign() > kMaxPreparedBytes)
    return Error{"the tone is too long to hold; give fewer --seconds"};
  Result<media::PcmAudio> audio = media::makeSine(pcm, frames, tone.hz, kToneAmplitude);
  if (!audio) return Error{audio.error()};
  return preparePcm(audio.value(), format, outputs, std::nullopt);
}

std::string describe(const media::PcmAudio& audio) {
  return std::to_string(audio.format.sampleRate) + " Hz, " + std::to_string(audio.format.validBits) +
         "-bit, " + std::to_string(audio.format.channels) + " channels, " +
         std::to_string(audio.frameCount()) + " frames";
}

std::string describe(const media::DsdStream& stream) {
  return "DSD " + std::to_string(stream.rate) + " Hz, " + std::to_string(stream.channels.size()) +
         " channels, " + std::to_string(stream.bitsPerChannel) + " bits per channel";
}

}  // namespace

Result<Source> loadSource(const PlayOptions& options, bool& usage) {
  usage = false;
  switch (options.source) {
    case SourceKind::tone: {
      const std::uint32_t rate = options.rate.value_or(kDefaultToneRate);
      if (!(options.toneHz < rate / 2.0)) {
        usage = true;
        return Error{"play: a " + std::to_string(rate) + " Hz stream carries tones below " +
                     std::to_string(rate / 2) + " Hz only"};
      }
      char text[64];
      std::snprintf(text, sizeof(text), "tone %g Hz", options.toneHz);
      return Source{Tone{options.toneHz}, false, rate, text};
    }
    case SourceKind::wav: {
      Result<media::PcmAudio> audio = media::readWavFile(options.path);
      if (!audio) return Error{audio.error()};
      const std::uint32_t rate = audio.value().format.sampleRate;
      std::string text = options.path + ": " + describe(audio.value());
      return Source{std::move(audio).value(), false, rate, std::move(text)};
    }
    case SourceKind::dsf: {
      Result<media::DsdStream> stream = media::readDsfFile(options.path, media::DsdBitOrder::msbFirst);
      if (!stream) return Error{stream.error()};
      const std::uint32_t dsdRate = stream.value().rate;
      const std::uint32_t rate = options.dop ? media::dopRateFor(dsdRate) : dsdRate;
      if (rate == 0)
        return Error{"DoP carries DSD64 to DSD256; " + std::to_string(dsdRate) + " Hz is beyond it"};
      std::string text = options.path + ": " + describe(stream.value()) +
                         (options.dop ? ", as DoP at " + std::to_string(rate) + " Hz" : "");
      return Source{std::move(stream).value(), options.dop, rate, std::move(text)};
    }
  }
  return Error{"play: nothing to play"};
}

Result<PreparedStream> prepareStream(const Source& source, const OutputFormat& format, long outputs,
                                     std::optional<double> seconds) {
  return media::guarded("play", [&]() -> Result<PreparedStream> {
    if (const auto* tone = std::get_if<Tone>(&source.content))
      return prepareTone(*tone, source.rate, format, outputs, seconds);
    if (const auto* audio = std::get_if<media::PcmAudio>(&source.content))
      return preparePcm(*audio, format, outputs, seconds);
    const auto& dsd = std::get<media::DsdStream>(source.content);
    return source.dop ? prepareDop(dsd, format, outputs, seconds) : prepareDsd(dsd, format, outputs, seconds);
  });
}

}  // namespace zelvo::tools
