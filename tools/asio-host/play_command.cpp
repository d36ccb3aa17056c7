// asio-host play [DRIVER] --tone HZ | --wav FILE | --dsf FILE [--rate R] [--buffer N] [--seconds S]
// [--dop] [--output-ready]: plays through the driver as a host does. The whole stream is prepared in the
// driver's sample type before the buffers exist, so the buffer-switch callback only copies; this thread shows
// the progress and ends the stream once the last block has been handed over, or when the driver stops calling
// back.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "asio/asio_names.h"
#include "tools/asio-host/buffer_feeder.h"
#include "tools/asio-host/command.h"
#include "tools/asio-host/driver_session.h"
#include "tools/asio-host/failure.h"
#include "tools/asio-host/play_options.h"
#include "tools/asio-host/play_source.h"
#include "tools/asio-host/progress_line.h"
#include "tools/asio-host/stream_setup.h"
#include "tools/asio-host/terminal.h"
#include "tools/host/host_callbacks.h"

namespace zelvo::tools {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kUpdateInterval = std::chrono::milliseconds(100);
// Without a buffer switch this long (or four buffer periods, when longer) the driver has stopped;
// longer than the two seconds after which drivers commonly ask for a reset, so that request is seen.
constexpr auto kStallTimeout = std::chrono::seconds(3);

// Buffers created on the driver: stopped and disposed when the holder goes.
class DriverBuffers {
 public:
  explicit DriverBuffers(const DriverSession& driver) : driver(driver) {}
  DriverBuffers(const DriverBuffers&) = delete;
  DriverBuffers& operator=(const DriverBuffers&) = delete;
  ~DriverBuffers() {
    if (!created) return;
    (void)driver->stop();            // a failed stop leaves nothing to do but dispose
    (void)driver->disposeBuffers();  // nothing is left to release if it fails
  }
  ASIOError create(std::vector<ASIOBufferInfo>& entries, long bufferSize, ASIOCallbacks& callbacks) {
    const ASIOError error =
        driver->createBuffers(entries.data(), static_cast<LONG>(entries.size()), bufferSize, &callbacks);
    created = error == ASE_OK;
    return error;
  }

 private:
  const DriverSession& driver;
  bool created = false;
};

std::uint8_t silenceOf(const OutputFormat& format) {
  if (format.kind != SampleKind::dsd) return 0;
  return format.dsdOrder == media::DsdBitOrder::msbFirst ? media::kDsdIdleByteMsbFirst
                                                         : media::reverseBits(media::kDsdIdleByteMsbFirst);
}

std::uint64_t samplePosition(const DriverSession& driver) {
  ASIOSamples position = {};
  ASIOTimeStamp stamp = {};
  if (driver->getSamplePosition(&position, &stamp) != ASE_OK) return 0;
  return (std::uint64_t{position.hi} << 32) | position.lo;
}

// Shows the progress until the feeder has handed over everything; false when the switches stopped.
// It looks once per buffer period (at most every 100 ms), so the stream ends soon after its tail.
bool waitUntilPlayed(const DriverSession& driver, const BufferFeeder& feeder, Clock::duration period) {
  ProgressLine progress(standardOutputIsTerminal());
  const Clock::duration stallTimeout = std::max<Clock::duration>(kStallTimeout, 4 * period);
  const Clock::duration poll =
      std::clamp<Clock::duration>(period, std::chrono::milliseconds(1), kUpdateInterval);
  const Clock::time_point started = Clock::now();
  Clock::time_point lastSwitchSeen = started;
  Clock::time_point lastUpdate = started;
  std::uint64_t lastSwitches = 0;
  while (!feeder.finished()) {
    std::this_thread::sleep_for(poll);
    const Clock::time_point now = Clock::now();
    const std::uint64_t switches = feeder.switches();
    if (switches != lastSwitches) {
      lastSwitches = switches;
      lastSwitchSeen = now;
    } else if (now - lastSwitchSeen > stallTimeout) {
      progress.finish();
      return false;
    }
    if (now - lastUpdate >= kUpdateInterval) {
      lastUpdate = now;
      progress.update(std::chrono::duration<double>(now - started).count(), switches, samplePosition(driver));
    }
  }
  progress.finish();
  return true;
}

void printSummary(const BufferFeeder& feeder, const host::HostCallbacks& host) {
  std::printf("Summary: %llu buffer switches, %llu missed, %llu late, %zu reset requests\n",
              static_cast<unsigned long long>(feeder.switches()),
              static_cast<unsigned long long>(feeder.missed()),
              static_cast<unsigned long long>(feeder.late()), host.messageCount(kAsioResetRequest));
}

int stream(const DriverSession& driver, const PlayOptions& options, const Source& source) {
  DriverStream setup;
  if (const int status = setUpStream(driver, source, setup); status != 0) return status;
  media::Result<PreparedStream> prepared =
      prepareStream(source, setup.format, setup.outputs, options.seconds);
  if (!prepared) return fail(exitFailure, "cannot play " + source.description + ": " + prepared.error());
  const PreparedStream& data = prepared.value();
  if (const int status = checkChannelTypes(driver, data.channels.size(), setup.format); status != 0)
    return status;
  long bufferSize = 0;
  if (const int status = chooseBufferSize(driver, options.bufferSize, setup.format, bufferSize); status != 0)
    return status;

  std::vector<ASIOBufferInfo> entries;
  for (std::size_t k = 0; k < data.channels.size(); ++k)
    entries.push_back(ASIOBufferInfo{ASIOFalse, static_cast<LONG>(k), {nullptr, nullptr}});
  host::HostCallbacks host;
  BufferFeeder feeder(data, silenceOf(setup.format), entries, bufferSize, source.rate);
  // A host that tells the driver when the half is written lets it hand the half over at once.
  host.onSwitch = [&feeder, &driver, outputReady = options.outputReady](LONG half, const ASIOTime* time) {
    feeder.onSwitch(half, time);
    if (outputReady) (void)driver->outputReady();  // a driver without it answers ASE_NotPresent
  };
  ASIOCallbacks callbacks = host::HostCallbacks::callbacks();
  DriverBuffers buffers(driver);
  if (const ASIOError error = buffers.create(entries, bufferSize, callbacks); error != ASE_OK)
    return fail(exitFailure, "createBuffers(" + std::to_string(entries.size()) + " outputs, " +
                                 std::to_string(bufferSize) + " samples) returned " + asio::errorName(error));
  feeder.silenceHalves();

  std::printf("Playing %s on \"%s\": %u Hz, %s, %zu channels, buffer %ld samples (%llu buffers)\n",
              source.description.c_str(), driver.entry().name.c_str(), source.rate,
              asio::sampleTypeName(setup.format.type).c_str(), entries.size(), bufferSize,
              static_cast<unsigned long long>(feeder.blockCount()));
  std::fflush(stdout);
  if (const ASIOError error = driver->start(); error != ASE_OK)
    return fail(exitFailure, "start returned " + asio::errorName(error));
  const auto period = std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(bufferSize / static_cast<double>(source.rate)));
  const bool played = waitUntilPlayed(driver, feeder, period);
  if (const ASIOError error = driver->stop(); error != ASE_OK)
    return fail(exitFailure, "stop returned " + asio::errorName(error));
  printSummary(feeder, host);
  if (!played)
    return fail(exitFailure, "the driver stopped calling back after " + std::to_string(feeder.switches()) +
                                 " buffer switches (device stalled or gone?)");
  return 0;
}

}  // namespace

int playCommand(Arguments arguments) {
  PlayOptions options;
  if (const int status = parsePlayOptions(arguments, options); status != 0) return status;
  bool usage = false;
  media::Result<Source> source = loadSource(options, usage);
  if (!source) {
    if (usage) return fail(exitUsage, source.error());
    return fail(exitFailure, source.error());  // the readers' messages name the file
  }
  DriverSession driver;
  if (const int status = driver.open(options.driver); status != 0) return status;
  return stream(driver, options, source.value());
}

}  // namespace zelvo::tools
