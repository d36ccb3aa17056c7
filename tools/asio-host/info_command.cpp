// asio-host info [DRIVER]: what a host learns from a driver after init: identity, channels,
// latencies, buffer sizes, clocks, the answer of canSampleRate for every standard and DSD rate,
// and the future() capability selectors. A refused call is shown with the error it returned.
#include <cstdio>
#include <span>
#include <string>

#include "asio/asio_names.h"
#include "tools/asio-host/command.h"
#include "tools/asio-host/driver_session.h"
#include "tools/asio-host/failure.h"

namespace zelvo::tools {
namespace {

constexpr double kPcmRates[] = {32000,  44100,  48000,  88200,  96000, 176400,
                                192000, 352800, 384000, 705600, 768000};
// DSD64 to DSD512.
constexpr double kDsdRates[] = {2822400, 5644800, 11289600, 22579200};
// The selectors a host asks future() to learn what the driver offers; they take no argument.
constexpr LONG kCapabilitySelectors[] = {
    kAsioCanInputMonitor, kAsioCanTimeInfo,   kAsioCanTimeCode,    kAsioCanTransport,      kAsioCanInputGain,
    kAsioCanInputMeter,   kAsioCanOutputGain, kAsioCanOutputMeter, kAsioCanReportOverload,
};

std::string result(ASIOError error) {
  return asio::errorName(error);
}

void printChannels(const DriverSession& driver, LONG count, bool input) {
  for (LONG channel = 0; channel < count; ++channel) {
    ASIOChannelInfo info = {};
    info.channel = channel;
    info.isInput = input ? ASIOTrue : ASIOFalse;
    const ASIOError error = driver->getChannelInfo(&info);
    info.name[sizeof(info.name) - 1] = '\0';
    if (error != ASE_OK)
      std::printf("  %s %ld: getChannelInfo returned %s\n", input ? "input" : "output",
                  static_cast<long>(channel), result(error).c_str());
    else
      std::printf("  %s %ld: \"%s\" %s, group %ld\n", input ? "input" : "output", static_cast<long>(channel),
                  info.name, asio::sampleTypeName(info.type).c_str(), static_cast<long>(info.channelGroup));
  }
}

void printChannelSection(const DriverSession& driver) {
  LONG inputs = 0;
  LONG outputs = 0;
  const ASIOError error = driver->getChannels(&inputs, &outputs);
  if (error != ASE_OK) {
    std::printf("Channels: getChannels returned %s\n", result(error).c_str());
    return;
  }
  std::printf("Channels: %ld inputs, %ld outputs\n", static_cast<long>(inputs), static_cast<long>(outputs));
  printChannels(driver, inputs, true);
  printChannels(driver, outputs, false);
}

void printTiming(const DriverSession& driver) {
  LONG inputLatency = 0;
  LONG outputLatency = 0;
  if (const ASIOError error = driver->getLatencies(&inputLatency, &outputLatency); error == ASE_OK)
    std::printf("Latencies: input %ld, output %ld samples\n", static_cast<long>(inputLatency),
                static_cast<long>(outputLatency));
  else
    std::printf("Latencies: getLatencies returned %s\n", result(error).c_str());
  LONG minimum = 0, maximum = 0, preferred = 0, granularity = 0;
  if (const ASIOError error = driver->getBufferSize(&minimum, &maximum, &preferred, &granularity);
      error == ASE_OK)
    std::printf("Buffer sizes: minimum %ld, maximum %ld, preferred %ld, granularity %ld samples\n",
                static_cast<long>(minimum), static_cast<long>(maximum), static_cast<long>(preferred),
                static_cast<long>(granularity));
  else
    std::printf("Buffer sizes: getBufferSize returned %s\n", result(error).c_str());
  ASIOSampleRate rate = 0;
  if (const ASIOError error = driver->getSampleRate(&rate); error == ASE_OK)
    std::printf("Sample rate: %.0f Hz\n", rate);
  else
    std::printf("Sample rate: getSampleRate returned %s\n", result(error).c_str());
}

void printClocks(const DriverSession& driver) {
  ASIOClockSource clocks[32] = {};
  LONG count = sizeof(clocks) / sizeof(clocks[0]);
  const ASIOError error = driver->getClockSources(clocks, &count);
  if (error != ASE_OK) {
    std::printf("Clock sources: getClockSources returned %s\n", result(error).c_str());
    return;
  }
  std::printf("Clock sources: %ld\n", static_cast<long>(count));
  for (LONG i = 0; i < count && i < LONG{sizeof(clocks) / sizeof(clocks[0])}; ++i) {
    ASIOClockSource& clock = clocks[i];
    clock.name[sizeof(clock.name) - 1] = '\0';
    std::printf("  %ld: \"%s\"%s\n", static_cast<long>(clock.index), clock.name,
                clock.isCurrentSource == ASIOTrue ? " (current)" : "");
  }
}

void printRates(const DriverSession& driver, const char* title, std::span<const double> rates) {
  std::printf("%s (canSampleRate):\n", title);
  for (const double rate : rates)
    std::printf("  %9.0f Hz  %s\n", rate, result(driver->canSampleRate(rate)).c_str());
}

void printFuture(const DriverSession& driver) {
  std::printf("Future selectors:\n");
  for (const LONG selector : kCapabilitySelectors)
    std::printf("  %-30s %s\n", asio::futureSelectorName(selector).c_str(),
                result(driver->future(selector, nullptr)).c_str());
  for (const ASIOIoFormatType type : {kASIOPCMFormat, kASIODSDFormat}) {
    ASIOIoFormat format = {};
    format.FormatType = type;
    std::printf(
        "  %-30s %s\n",
        (asio::futureSelectorName(kAsioCanDoIoFormat) + (type == kASIOPCMFormat ? " PCM" : " DSD")).c_str(),
        result(driver->future(kAsioCanDoIoFormat, &format)).c_str());
  }
  ASIOIoFormat current = {};
  const ASIOError formatError = driver->future(kAsioGetIoFormat, &current);
  std::printf("  %-30s %s", asio::futureSelectorName(kAsioGetIoFormat).c_str(), result(formatError).c_str());
  if (formatError == ASE_SUCCESS || formatError == ASE_OK)
    std::printf(": %s", current.FormatType == kASIODSDFormat   ? "DSD"
                        : current.FormatType == kASIOPCMFormat ? "PCM"
                                                               : "invalid");
  std::printf("\n");
  ASIOInternalBufferInfo buffered = {};
  const ASIOError bufferError = driver->future(kAsioGetInternalBufferSamples, &buffered);
  std::printf("  %-30s %s", asio::futureSelectorName(kAsioGetInternalBufferSamples).c_str(),
              result(bufferError).c_str());
  if (bufferError == ASE_SUCCESS || bufferError == ASE_OK)
    std::printf(": input %ld, output %ld samples", static_cast<long>(buffered.inputSamples),
                static_cast<long>(buffered.outputSamples));
  std::printf("\n");
}

}  // namespace

int infoCommand(Arguments arguments) {
  if (arguments.size() > 1) return fail(exitUsage, "info takes at most one driver name");
  const std::string_view name = arguments.empty() ? std::string_view() : arguments.front();
  if (name.starts_with("-")) return fail(exitUsage, "info: unknown option " + std::string(name));
  DriverSession driver;
  if (const int status = driver.open(name); status != 0) return status;

  char driverName[64] = {};
  driver->getDriverName(driverName);  // the driver writes at most 32 bytes
  driverName[sizeof(driverName) - 1] = '\0';
  std::printf("Driver: %s\n  CLSID    %s\n  Library  %s\n", driver.entry().name.c_str(),
              driver.entry().clsidText.c_str(), driver.entry().libraryPath.c_str());
  std::printf("Name: %s\nVersion: %ld\n", driverName, static_cast<long>(driver->getDriverVersion()));
  printChannelSection(driver);
  printTiming(driver);
  printClocks(driver);
  printRates(driver, "Sample rates", kPcmRates);
  printRates(driver, "DSD rates", kDsdRates);
  printFuture(driver);
  return 0;
}

}  // namespace zelvo::tools
