// asio-host: a command-line ASIO host. It finds drivers in the ASIO driver list and drives them
// through COM and IASIO only, as any host does, so it works with every installed ASIO driver on
// Windows and with the package's driver on the simulated machine.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/asio-host/command.h"
#include "tools/asio-host/failure.h"

namespace zelvo::tools {
namespace {

constexpr Command kCommands[] = {
    {"list", "", "the installed ASIO drivers with their class IDs and libraries", listCommand},
    {"info", "[DRIVER]", "what a host learns from the driver (default: the first installed one)",
     infoCommand},
    {"play",
     "[DRIVER] --tone HZ | --wav FILE | --dsf FILE [--rate R] [--buffer N] [--seconds S] [--dop] "
     "[--output-ready]",
     "plays a tone, a PCM WAV file or a DSF file (native DSD, or DoP with --dop)", playCommand},
    {"write-dsf", "FILE [--tone HZ] [--rate DSD-RATE] [--seconds S]",
     "writes a stereo DSF of a sine tone made by a sigma-delta modulator (1000 Hz, DSD64, 2 s)",
     writeDsfCommand},
};

void printHelp() {
  std::printf("usage: asio-host COMMAND [ARGUMENTS]\n\ncommands:\n");
  for (const Command& command : kCommands) {
    const std::string call = std::string(command.name) + " " + std::string(command.synopsis);
    // A long call gets its summary on the next line.
    std::printf(call.size() > 24 ? "  %s\n  %24s %.*s\n" : "  %-24s%s %.*s\n", call.c_str(), "",
                static_cast<int>(command.summary.size()), command.summary.data());
  }
  std::printf(
      "\nDRIVER is a name as `asio-host list` shows it (case does not matter).\n"
      "\nplay:\n"
      "  --tone HZ     a sine at half full scale, at --rate R (default 48000) for --seconds S (default 3)\n"
      "  --wav FILE    16, 24 or 32-bit PCM at the file's rate, written in the driver's sample type\n"
      "  --dsf FILE    DSD at the file's DSD rate; with --dop packed into 24 or 32-bit PCM at a\n"
      "                sixteenth of it (DSD64 as 176400 Hz)\n"
      "  --buffer N    buffer size in samples (default: the driver's preferred size)\n"
      "  --seconds S   for a file: play its first S seconds\n"
      "  --output-ready  call outputReady after writing each half\n"
      "\nexit status:\n"
      "  0  done\n"
      "  1  the command line is wrong (unknown command or option, missing or bad value)\n"
      "  2  the driver or the system failed: no such driver, it cannot be created (device absent)\n"
      "     or initialised, or it refused a call, a rate or a format; a file that cannot be played\n");
}

int run(const std::vector<std::string_view>& arguments) {
  if (arguments.empty()) {
    printHelp();
    return exitUsage;
  }
  const std::string_view name = arguments.front();
  if (name == "--help" || name == "-h" || name == "help") {
    printHelp();
    return 0;
  }
  for (const Command& command : kCommands)
    if (command.name == name) return command.run(Arguments(arguments).subspan(1));
  return fail(exitUsage, "unknown command \"" + std::string(name) + "\" (see asio-host --help)");
}

}  // namespace
}  // namespace zelvo::tools

int main(int argc, char** argv) {
  const std::vector<std::string_view> arguments(argv + 1, argv + argc);
  return zelvo::tools::run(arguments);
}
