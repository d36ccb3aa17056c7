#include "tools/asio-host/stream_setup.h"

#include <string>

#include "asio/asio_names.h"
#include "tools/asio-host/command.h"
#include "tools/asio-host/failure.h"

namespace zelvo::tools {
namespace {

bool succeeded(ASIOError error) {
  return error == ASE_SUCCESS || error == ASE_OK;
}

std::string rateText(double rate) {
  return std::to_string(static_cast<long long>(rate)) + " Hz";
}

// Drivers that offer the choice of I/O format get the source's; the others switch by the rate.
int selectIoFormat(const DriverSession& driver, bool dsd) {
  ASIOIoFormat format = {};
  format.FormatType = dsd ? kASIODSDFormat : kASIOPCMFormat;
  if (!succeeded(driver->future(kAsioCanDoIoFormat, &format))) return 0;
  if (const ASIOError error = driver->future(kAsioSetIoFormat, &format); !succeeded(error))
    return fail(exitFailure, std::string("the driver refused the ") + (dsd ? "DSD" : "PCM") +
                                 " I/O format: future(kAsioSetIoFormat) returned " + asio::errorName(error));
  return 0;
}

int outputType(const DriverSession& driver, LONG channel, ASIOSampleType& type) {
  ASIOChannelInfo info = {};
  info.channel = channel;
  info.isInput = ASIOFalse;
  if (const ASIOError error = driver->getChannelInfo(&info); error != ASE_OK)
    return fail(exitFailure,
                "getChannelInfo(output " + std::to_string(channel) + ") returned " + asio::errorName(error));
  type = info.type;
  return 0;
}

}  // namespace

int setUpStream(const DriverSession& driver, const Source& source, DriverStream& stream) {
  const bool nativeDsd = std::holds_alternative<media::DsdStream>(source.content) && !source.dop;
  if (const int status = selectIoFormat(driver, nativeDsd); status != 0) return status;
  const double rate = source.rate;
  if (const ASIOError error = driver->canSampleRate(rate); error != ASE_OK)
    return fail(exitFailure, "the driver cannot play at " + rateText(rate) + ": canSampleRate returned " +
                                 asio::errorName(error));
  if (const ASIOError error = driver->setSampleRate(rate); error != ASE_OK)
    return fail(exitFailure, "setSampleRate(" + rateText(rate) + ") returned " + asio::errorName(error));
  LONG inputs = 0;
  LONG outputs = 0;
  if (const ASIOError error = driver->getChannels(&inputs, &outputs); error != ASE_OK)
    return fail(exitFailure, "getChannels returned " + asio::errorName(error));
  if (outputs <= 0) return fail(exitFailure, "the driver has no output channels");
  stream.outputs = outputs;
  ASIOSampleType type = 0;
  if (const int status = outputType(driver, 0, type); status != 0) return status;
  const std::optional<OutputFormat> format = outputFormatOf(type);
  if (!format) return fail(exitFailure, "asio-host cannot write " + asio::sampleTypeName(type) + " samples");
  stream.format = *format;
  return 0;
}

int checkChannelTypes(const DriverSession& driver, std::size_t channels, const OutputFormat& format) {
  for (std::size_t channel = 1; channel < channels; ++channel) {
    ASIOSampleType type = 0;
    if (const int status = outputType(driver, static_cast<LONG>(channel), type); status != 0) return status;
    if (type != format.type)
      return fail(exitFailure, "output " + std::to_string(channel) + " takes " + asio::sampleTypeName(type) +
                                   ", output 0 " + asio::sampleTypeName(format.type));
  }
  return 0;
}

int chooseBufferSize(const DriverSession& driver, std::optional<long> asked, const OutputFormat& format,
                     long& bufferSize) {
  LONG minimum = 0, maximum = 0, preferred = 0, granularity = 0;
  if (const ASIOError error = driver->getBufferSize(&minimum, &maximum, &preferred, &granularity);
      error != ASE_OK)
    return fail(exitFailure, "getBufferSize returned " + asio::errorName(error));
  bufferSize = asked.value_or(preferred);
  if (bufferSize < minimum || bufferSize > maximum)
    return fail(exitFailure, "buffer size " + std::to_string(bufferSize) + " is outside the driver's range " +
                                 std::to_string(minimum) + " to " + std::to_string(maximum));
  if (format.kind == SampleKind::dsd && bufferSize % 8 != 0)
    return fail(exitFailure, "a DSD buffer holds whole bytes; " + std::to_string(bufferSize) +
                                 " samples is not a multiple of 8");
  return 0;
}

}  // namespace zelvo::tools
