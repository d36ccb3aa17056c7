// The machine's registry as readable text, read through the registry functions of the layer.
#pragma once

#include <ostream>

namespace zelvo::machine_tool {

// Writes every key of HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER with its values, one per line.
void dumpRegistry(std::ostream& out);

}  // namespace zelvo::machine_tool
