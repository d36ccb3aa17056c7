// The devices library's attach function: the layer calls it once, when the process first needs
// a device, and it runs the attach hook of every device of the library.
#include <vector>

#include "zwsim/provider.h"

namespace {

std::vector<void (*)()>& attachHooks() {
  static std::vector<void (*)()> hooks;
  return hooks;
}

}  // namespace

zw::provider::DeviceAttach::DeviceAttach(void (*hook)()) {
  attachHooks().push_back(hook);
}

extern "C" ZW_EXPORT void zelvo_sim_attach() {
  for (auto hook : attachHooks()) hook();
}
