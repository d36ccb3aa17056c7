// The subcommands of asio-host. Each takes the arguments after its name and returns the program's
// exit status: 0 done, exitUsage for a wrong command line, exitFailure when the driver, the system
// or the input failed (no such driver, the driver cannot be created or initialised, a call refused,
// a file that cannot be played).
#pragma once

#include <span>
#include <string_view>

namespace zelvo::tools {

inline constexpr int exitUsage = 1;
inline constexpr int exitFailure = 2;

using Arguments = std::span<const std::string_view>;

struct Command {
  std::string_view name;
  std::string_view synopsis;  // the arguments, for the help text
  std::string_view summary;   // one line on what it does
  int (*run)(Arguments arguments);
};

int listCommand(Arguments arguments);
int infoCommand(Arguments arguments);
int playCommand(Arguments arguments);
int writeDsfCommand(Arguments arguments);

}  // namespace zelvo::tools
