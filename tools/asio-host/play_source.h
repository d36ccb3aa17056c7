// What asio-host play plays, in two steps: the source as read (a file is read before any driver is
// loaded, so a bad file costs nothing), then, once the driver's sample type is known, the stream
// prepared in that type, per channel, for the buffer switches to copy.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "tools/asio-host/output_format.h"
#include "tools/asio-host/play_options.h"
#include "tools/media/dsd.h"
#include "tools/media/pcm.h"
#include "tools/media/result.h"

namespace zelvo::tools {

struct Tone {
  double hz;
};

struct Source {
  std::variant<Tone, media::PcmAudio, media::DsdStream> content;
  bool dop = false;        // a DSD stream to be packed as DoP
  std::uint32_t rate = 0;  // the sample rate to ask the driver for
  std::string description;
};

// Reads the file or describes the tone. Failures are one-line messages for exit status 2 (a file
// that cannot be read or is not a WAV or DSF file asio-host plays) or usage errors (a tone the rate
// cannot carry), told apart by `usage`.
media::Result<Source> loadSource(const PlayOptions& options, bool& usage);

struct PreparedStream {
  std::vector<std::vector<std::uint8_t>>
      channels;                // the whole stream of each channel, as the buffers hold it
  unsigned bitsPerSample = 0;  // 8 × bytes for PCM, 1 for DSD
  std::uint64_t samples = 0;   // per channel
};

// The source in the driver's output format, on at most `outputs` channels (a tone takes them all),
// cut to `seconds` when given. Failures are one-line messages (a format the source cannot be written
// in, more channels than the driver has, a stream too long to hold).
media::Result<PreparedStream> prepareStream(const Source& source, const OutputFormat& format, long outputs,
                                            std::optional<double> seconds);

}  // namespace zelvo::tools
