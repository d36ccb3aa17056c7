#include "tools/asio-host/play_options.h"

#include <string_view>

#include "tools/asio-host/failure.h"
#include "tools/cli/number_argument.h"

namespace zelvo::tools {
namespace {

using cli::parseNumberArgument;

int usage(const std::string& message) {
  return fail(exitUsage, "play: " + message);
}

// The value after an option, or null when the command line ends there.
const std::string_view* valueOf(Arguments arguments, std::size_t& i) {
  return i + 1 < arguments.size() ? &arguments[++i] : nullptr;
}

template <typename T>
int number(const std::string_view* text, std::string_view option, T& value) {
  if (text == nullptr) return usage(std::string(option) + " needs a value");
  if (!parseNumberArgument(*text, value))
    return usage(std::string(option) + ": \"" + std::string(*text) + "\" is not a number");
  return 0;
}

int setSource(PlayOptions& options, bool& given, SourceKind kind) {
  if (given) return usage("give one of --tone, --wav and --dsf");
  given = true;
  options.source = kind;
  return 0;
}

// Checks what the options say together.
int checkCombination(const PlayOptions& options, bool sourceGiven) {
  if (!sourceGiven) return usage("nothing to play: give --tone HZ, --wav FILE or --dsf FILE");
  if (options.source == SourceKind::tone && !(options.toneHz > 0))
    return usage("--tone needs a frequency above 0");
  if (options.rate && options.source != SourceKind::tone)
    return usage("--rate is for --tone; a file plays at its own rate");
  if (options.rate && *options.rate == 0) return usage("--rate must be above 0");
  if (options.dop && options.source != SourceKind::dsf) return usage("--dop is for --dsf");
  if (options.bufferSize && *options.bufferSize <= 0) return usage("--buffer must be above 0");
  if (options.seconds && !(*options.seconds > 0 && *options.seconds <= kMaxSeconds))
    return usage("--seconds must be above 0 and at most 3600");
  return 0;
}

}  // namespace

int parsePlayOptions(Arguments arguments, PlayOptions& options) {
  bool sourceGiven = false;
  bool driverGiven = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string_view argument = arguments[i];
    int status = 0;
    if (argument == "--tone") {
      status = setSource(options, sourceGiven, SourceKind::tone);
      if (status == 0) status = number(valueOf(arguments, i), argument, options.toneHz);
    } else if (argument == "--wav" || argument == "--dsf") {
      status = setSource(options, sourceGiven, argument == "--wav" ? SourceKind::wav : SourceKind::dsf);
      const std::string_view* path = valueOf(arguments, i);
      if (status == 0 && path == nullptr) status = usage(std::string(argument) + " needs a file");
      if (status == 0) options.path = std::string(*path);
    } else if (argument == "--rate") {
      status = number(valueOf(arguments, i), argument, options.rate.emplace());
    } else if (argument == "--buffer") {
      status = number(valueOf(arguments, i), argument, options.bufferSize.emplace());
    } else if (argument == "--seconds") {
      status = number(valueOf(arguments, i), argument, options.seconds.emplace());
    } else if (argument == "--dop") {
      options.dop = true;
    } else if (argument == "--output-ready") {
      options.outputReady = true;
    } else if (argument.starts_with("-")) {
      status = usage("unknown option " + std::string(argument));
    } else if (driverGiven) {
      status = usage("one driver name only (quote a name with spaces)");
    } else {
      driverGiven = true;
      options.driver = std::string(argument);
    }
    if (status != 0) return status;
  }
  return checkCombination(options, sourceGiven);
}

}  // namespace zelvo::tools
