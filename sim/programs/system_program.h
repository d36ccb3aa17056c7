// What every system program of the simulated machine shares: its end is recorded in the machine's
// "system-programs" log (program, command line, exit code; tab-separated), so that whoever started
// it without waiting can tell when its work is done.
#pragma once

#include <string_view>

namespace sim {

// Records the end of the program and returns exitCode for main to return.
int finish(std::string_view program, int exitCode);

}  // namespace sim
