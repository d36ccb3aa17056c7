// asio-host write-dsf FILE [--tone HZ] [--rate DSD-RATE] [--seconds S]: writes a stereo DSF file of
// a sine tone (default 1000 Hz at half full scale, DSD64, 2 s), made by the media library's
// sigma-delta modulator from the tone at 44100 Hz, so there is DSD to play without other software.
#include <cstdio>
#include <string>

#include "tools/asio-host/command.h"
#include "tools/asio-host/failure.h"
#include "tools/cli/number_argument.h"
#include "tools/media/dsf.h"
#include "tools/media/sigma_delta.h"
#include "tools/media/signals.h"

namespace zelvo::tools {
namespace {

constexpr std::uint32_t kModulatedPcmRate = 44100;  // every DSD rate is a whole multiple of it
constexpr double kAmplitude = 0.5;

struct DsfOptions {
  std::string path;
  double hz = 1000;
  std::uint32_t rate = 2822400;
  double seconds = 2;
};

int usage(const std::string& message) {
  return fail(exitUsage, "write-dsf: " + message);
}

int parse(Arguments arguments, DsfOptions& options) {
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string_view argument = arguments[i];
    const bool hasValue = i + 1 < arguments.size();
    bool valid = true;
    if (argument == "--tone" && hasValue)
      valid = cli::parseNumberArgument(arguments[++i], options.hz) && options.hz > 0 &&
              options.hz < kModulatedPcmRate / 2.0;
    else if (argument == "--rate" && hasValue)
      valid = cli::parseNumberArgument(arguments[++i], options.rate) && media::isDsdRate(options.rate);
    else if (argument == "--seconds" && hasValue)
      valid = cli::parseNumberArgument(arguments[++i], options.seconds) && options.seconds > 0 &&
              options.seconds <= 60;
    else if (argument.starts_with("-"))
      return usage("unknown option or missing value: " + std::string(argument));
    else if (options.path.empty())
      options.path = std::string(argument);
    else
      return usage("one file only");
    if (!valid)
      return usage(std::string(argument) + ": \"" + std::string(arguments[i]) +
                   "\" is out of range (tone below 22050 Hz, a DSD rate, at most 60 seconds)");
  }
  if (options.path.empty()) return usage("give the file to write");
  return 0;
}

}  // namespace

int writeDsfCommand(Arguments arguments) {
  DsfOptions options;
  if (const int status = parse(arguments, options); status != 0) return status;
  const auto frames = static_cast<std::uint64_t>(options.seconds * kModulatedPcmRate);
  media::Result<std::vector<double>> tone =
      media::makeSineSamples(kModulatedPcmRate, frames, options.hz, kAmplitude);
  if (!tone) return fail(exitFailure, tone.error());
  media::Result<media::DsdStream> stream = media::modulateToDsd(
      {tone.value(), tone.value()}, kModulatedPcmRate, options.rate, media::DsdBitOrder::msbFirst);
  if (!stream) return fail(exitFailure, stream.error());
  if (media::Status written = media::writeDsfFile(options.path, stream.value()); !written)
    return fail(exitFailure, written.error());
  std::printf("Wrote %s: %g Hz tone, DSD %u Hz, 2 channels, %llu bits per channel\n", options.path.c_str(),
              options.hz, options.rate, static_cast<unsigned long long>(stream.value().bitsPerChannel));
  return 0;
}

}  // namespace zelvo::tools
