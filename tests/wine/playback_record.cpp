// The Linux side of check-playback.sh: writes the media the host plays under wine, and compares what
// the simulated endpoint recorded in the machine ($ZELVO_MACHINE, the folder the Windows build of the
// endpoint wrote into) with the media, bit for bit.
//
//   playback-record wav FILE RATE BITS SECONDS     the test pattern, stereo, 16, 24 or 32 bits
//   playback-record dsf FILE SECONDS [DSD]         DSD64 (or DSD 128, 256, 512) from the sigma-delta
//                                                  modulator, stereo
//   playback-record compare FILE MIN_SECONDS       the machine's last stream against a WAV or DSF file
//
// The recording starts with whatever the driver plays before the host's first buffer (silence, DSD
// idle patterns), so the comparison finds where the file's first bytes begin and compares from there
// to the end of the file or of the recording, whichever comes first; at least MIN_SECONDS of the
// file must have been played. Glitches (periods the device played as silence because the client was
// late) are taken out first and counted in the report.
#include <algorithm>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sim/record/device_record.h"
#include "tools/cli/number_argument.h"
#include "tools/media/dop.h"
#include "tools/media/dsf.h"
#include "tools/media/sigma_delta.h"
#include "tools/media/signals.h"
#include "tools/media/wav.h"

namespace {

namespace media = zelvo::media;
namespace record = zw::sim::record;

constexpr std::size_t channels = 2;
constexpr std::size_t matchWindowBytes = 256;  // enough to place the file's start without doubt
constexpr std::uint32_t dsdModulatorRate = 44100;

int fail(const std::string& message) {
  std::fprintf(stderr, "playback-record: %s\n", message.c_str());
  return 1;
}

int writeWav(const char* file, std::string_view rateText, std::string_view bitsText,
             std::string_view secondsText) {
  std::uint32_t rate = 0;
  std::uint16_t bits = 0;
  std::uint32_t seconds = 0;
  if (!zelvo::cli::parseNumberArgument(rateText, rate) || !zelvo::cli::parseNumberArgument(bitsText, bits) ||
      !zelvo::cli::parseNumberArgument(secondsText, seconds))
    return fail("wav: RATE, BITS and SECONDS are numbers");
  const media::PcmFormat format{rate, channels, static_cast<std::uint16_t>(bits / 8), bits, 0};
  const auto pattern = media::makeTestPattern(format, std::uint64_t{rate} * seconds);
  if (!pattern) return fail(pattern.error());
  const auto written = media::writeWavFile(file, pattern.value());
  return written ? 0 : fail(written.error());
}

// Two tones a little apart on each channel, so that no stretch of the bits repeats.
int writeDsf(const char* file, std::string_view secondsText, std::string_view multipleText) {
  std::uint32_t seconds = 0, multiple = 0;
  if (!zelvo::cli::parseNumberArgument(secondsText, seconds)) return fail("dsf: SECONDS is a number");
  if (!zelvo::cli::parseNumberArgument(multipleText, multiple)) return fail("dsf: DSD is a number");
  const auto rate = std::find(media::kDsdRates.begin(), media::kDsdRates.end(), multiple * 44100u);
  if (rate == media::kDsdRates.end()) return fail("dsf: DSD is 64, 128, 256 or 512");
  const std::uint64_t frames = std::uint64_t{dsdModulatorRate} * seconds;
  std::vector<std::vector<double>> tones;
  for (const auto& [low, high] : {std::pair{997.3, 1499.7}, std::pair{661.1, 2203.9}}) {
    auto first = media::makeSineSamples(dsdModulatorRate, frames, low, 0.25);
    auto second = media::makeSineSamples(dsdModulatorRate, frames, high, 0.25);
    if (!first) return fail(first.error());
    if (!second) return fail(second.error());
    std::vector<double> sum = std::move(first).value();
    for (std::size_t i = 0; i < sum.size(); ++i) sum[i] += second.value()[i];
    tones.push_back(std::move(sum));
  }
  const auto stream = media::modulateToDsd(tones, dsdModulatorRate, *rate, media::DsdBitOrder::msbFirst);
  if (!stream) return fail(stream.error());
  const auto written = media::writeDsfFile(file, stream.value());
  return written ? 0 : fail(written.error());
}

// Where the first bytes of expected start in played, or npos.
std::size_t startOf(std::span<const std::uint8_t> played, std::span<const std::uint8_t> expected,
                    std::size_t step) {
  const std::size_t window = std::min(matchWindowBytes, expected.size());
  if (window == 0) return std::string_view::npos;
  for (std::size_t at = 0; at + window <= played.size(); at += step)
    if (std::equal(expected.begin(), expected.begin() + window, played.begin() + at)) return at;
  return std::string_view::npos;
}

// One byte sequence the host wrote against the one the device played, each unit (frame or 32-bit
// DSD word) of `step` bytes. Returns the bytes compared, or a message.
media::Result<std::size_t> compareBytes(std::span<const std::uint8_t> played,
                                        std::span<const std::uint8_t> expected, std::size_t step,
                                        const std::string& what) {
  const std::size_t start = startOf(played, expected, step);
  if (start == std::string_view::npos)
    return media::Error{what + ": the file's first bytes were never played"};
  const std::size_t length = std::min(played.size() - start, expected.size()) / step * step;
  const auto [differs, _] =
      std::mismatch(expected.begin(), expected.begin() + length, played.begin() + start);
  if (differs != expected.begin() + length) {
    const std::size_t at = static_cast<std::size_t>(differs - expected.begin());
    return media::Error{what + ": byte " + std::to_string(at) + " of the file differs (played from byte " +
                        std::to_string(start) + ")"};
  }
  return length;
}

// The four bytes of every sample of one channel, in the order they lie in memory.
std::vector<std::uint8_t> channelWords(std::span<const std::uint8_t> frames, std::size_t channel) {
  std::vector<std::uint8_t> words;
  words.reserve(frames.size() / channels);
  for (std::size_t frame = 0; frame + 4 * channels <= frames.size(); frame += 4 * channels)
    words.insert(words.end(), frames.begin() + frame + 4 * channel, frames.begin() + frame + 4 * channel + 4);
  return words;
}

// Native DSD plays only while the device is in the file's DSD mode ("start dsd64 off" for a
// DSD64 file, "start dsd128 off" ...): DSD words played in PCM mode are noise. The first start
// line that says otherwise, or empty.
std::string modeMismatch(const record::StreamRecord& stream, std::uint32_t dsdRate) {
  const std::string expected = "start dsd" + std::to_string(dsdRate / 44100) + ' ';
  for (const std::string& event : stream.events)
    if (event.starts_with("start ") && !event.starts_with(expected)) return "after \"" + event + "\"";
  return {};
}

int compare(const std::string& file, std::string_view minSecondsText) {
  double minSeconds = 0;
  try {
    minSeconds = std::stod(std::string(minSecondsText));
  } catch (const std::exception&) {
    return fail("compare: MIN_SECONDS is a number");
  }
  const std::vector<record::StreamRecord> streams = record::recordedStreams();
  if (streams.empty()) return fail("compare: the device recorded no stream");
  const record::StreamRecord& stream = streams.back();
  if (!stream.closed) return fail("compare: stream " + std::to_string(stream.id) + " was never closed");
  const auto played = record::loadPlayed(stream);
  if (!played) return fail(played.error());
  const media::PcmFormat& format = played.value().format;
  const std::vector<std::uint8_t> kept =
      record::withoutGlitches(stream, played.value().frames, format.blockAlign());
  std::printf("stream %u: %u Hz, %u channels, %u-bit container, %u valid bits, %llu frames, %zu glitches\n",
              stream.id, format.sampleRate, format.channels, format.containerBytes * 8u, format.validBits,
              static_cast<unsigned long long>(stream.framesPlayed), stream.glitches.size());
  if (format.channels != channels) return fail("compare: the stream is not stereo");

  double secondsMatched = 0;
  if (file.ends_with(".dsf")) {
    const auto dsd = media::readDsfFile(file, media::DsdBitOrder::msbFirst);
    if (!dsd) return fail(dsd.error());
    const bool dop = format.sampleRate == media::dopRateFor(dsd.value().rate);
    if (dop) {
      // DoP: the PCM frames the host packed the file into.
      const auto packed = media::packDop(dsd.value(), format.containerBytes);
      if (!packed) return fail(packed.error());
      const auto matched = compareBytes(kept, packed.value().frames, format.blockAlign(), "DoP frames");
      if (!matched) return fail(matched.error());
      secondsMatched = static_cast<double>(matched.value()) / format.blockAlign() / format.sampleRate;
    } else if (format.sampleRate * 32 != dsd.value().rate || format.containerBytes != 4) {
      return fail("compare: the stream is neither the DSD file's 32-bit carrier nor its DoP");
    } else if (const std::string wrong = modeMismatch(stream, dsd.value().rate); !wrong.empty()) {
      return fail("compare: the carrier played " + wrong);
    }
    if (!dop)
      for (std::size_t channel = 0; channel < channels; ++channel) {
        const auto matched = compareBytes(channelWords(kept, channel), dsd.value().channels[channel], 4,
                                          "channel " + std::to_string(channel));
        if (!matched) return fail(matched.error());
        secondsMatched = static_cast<double>(matched.value()) * 8 / dsd.value().rate;
      }
  } else {
    const auto wav = media::readWavFile(file);
    if (!wav) return fail(wav.error());
    const media::PcmFormat& expected = wav.value().format;
    if (format.sampleRate != expected.sampleRate || format.containerBytes != expected.containerBytes ||
        format.validBits != expected.validBits)
      return fail("compare: the stream's format is not the file's");
    const auto matched = compareBytes(kept, wav.value().frames, format.blockAlign(), "frames");
    if (!matched) return fail(matched.error());
    secondsMatched = static_cast<double>(matched.value()) / format.blockAlign() / format.sampleRate;
  }
  std::printf("%.2f s of the file played bit for bit\n", secondsMatched);
  if (secondsMatched < minSeconds)
    return fail("compare: less than " + std::string(minSecondsText) + " s played");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  if (args.size() == 5 && args[0] == "wav") return writeWav(argv[2], args[2], args[3], args[4]);
  if ((args.size() == 3 || args.size() == 4) && args[0] == "dsf")
    return writeDsf(argv[2], args[2], args.size() == 4 ? args[3] : "64");
  if (args.size() == 3 && args[0] == "compare") return compare(argv[2], args[2]);
  std::fprintf(stderr,
               "usage: playback-record wav FILE RATE BITS SECONDS | dsf FILE SECONDS [DSD] | compare FILE "
               "MIN_SECONDS\n");
  return 2;
}
