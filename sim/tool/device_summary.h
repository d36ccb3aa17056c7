// `zelvo-machine record`: what the machine's device received, from its record (logs/device.log,
// docs/machine.md): the vendor commands with the mode changes they made, and every stream with its
// format, the frames it played, its glitches and where its recording lies.
#pragma once

#include <ostream>

namespace zelvo::machine_tool {

void printDeviceSummary(std::ostream& out);

}  // namespace zelvo::machine_tool
