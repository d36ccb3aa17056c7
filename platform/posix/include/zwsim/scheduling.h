// The scheduling of the simulated devices' clock threads, which stand for the hardware: above every
// thread a program can ask for, where the process may use real-time scheduling. Used by sim/ only.
#pragma once

#include "zwsim/machine.h"

namespace zw::sim {

// Runs the calling thread at the devices' level (ordinary scheduling when the process may not).
ZW_EXPORT void runAsDeviceClock();

}  // namespace zw::sim
