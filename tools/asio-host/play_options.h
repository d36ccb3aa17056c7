// The command line of asio-host play:
//   play [DRIVER] --tone HZ | --wav FILE | --dsf FILE [--rate R] [--buffer N] [--seconds S] [--dop]
//        [--output-ready]
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tools/asio-host/command.h"

namespace zelvo::tools {

enum class SourceKind { tone, wav, dsf };

struct PlayOptions {
  std::string driver;  // empty: the first installed driver
  SourceKind source = SourceKind::tone;
  double toneHz = 0;
  std::string path;                   // --wav or --dsf
  std::optional<std::uint32_t> rate;  // --rate, tone only
  std::optional<long> bufferSize;     // --buffer, in samples
  std::optional<double> seconds;      // --seconds: the tone's length, or how much of the file to play
  bool dop = false;                   // --dop, DSF only: packed into PCM instead of native DSD
  bool outputReady = false;           // --output-ready: outputReady after each buffer switch's copy
};

inline constexpr std::uint32_t kDefaultToneRate = 48000;
inline constexpr double kDefaultToneSeconds = 3;
inline constexpr double kMaxSeconds = 3600;

// The options, or the exit status after a one-line message about what is wrong.
int parsePlayOptions(Arguments arguments, PlayOptions& options);

}  // namespace zelvo::tools
