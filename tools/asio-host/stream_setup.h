// The driver's side of asio-host play before buffers exist: the I/O format (DSD or PCM) for drivers
// that offer the choice, the sample rate, the outputs and their sample type, the buffer size. Each
// refusal is a one-line message and exit status 2.
#pragma once

#include <optional>

#include "tools/asio-host/driver_session.h"
#include "tools/asio-host/output_format.h"
#include "tools/asio-host/play_source.h"

namespace zelvo::tools {

struct DriverStream {
  OutputFormat format{};  // the sample type of the outputs the stream uses
  long outputs = 0;       // the driver's output channels
};

// Selects the I/O format and the rate of the source and reads the outputs' sample type.
int setUpStream(const DriverSession& driver, const Source& source, DriverStream& stream);

// The buffer size to ask for: `asked` when the driver's range allows it, else its preferred size.
// DSD buffers hold whole bytes, so their size is a multiple of 8 samples.
int chooseBufferSize(const DriverSession& driver, std::optional<long> asked, const OutputFormat& format,
                     long& bufferSize);

// The channels the stream uses all carry `format` (drivers may mix sample types).
int checkChannelTypes(const DriverSession& driver, std::size_t channels, const OutputFormat& format);

}  // namespace zelvo::tools
