// Where an endpoint's exclusive claim lives in the machine; the hold itself is the platform's
// (endpoint_rig.cpp, sim/pe-endpoint/machine.cpp).
#include <algorithm>
#include <string>

#include "sim/devices/endpoint_machine.h"

namespace zw::sim::endpoint::machine {

std::filesystem::path exclusiveClaimFile(std::string_view endpoint) {
  std::string name(endpoint);
  std::replace(name.begin(), name.end(), '/', '-');
  const std::filesystem::path folder = root() / "devices";
  std::error_code ignored;  // a missing folder shows up as a failed open of the claim
  std::filesystem::create_directories(folder, ignored);
  return folder / ("exclusive." + name);
}

}  // namespace zw::sim::endpoint::machine
