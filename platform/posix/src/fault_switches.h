// The layer's side of the fault switches (zwsim/faults.h): the check each switched function makes
// before it does anything.
#pragma once

#include "zwsim/faults.h"

namespace zw::faults {

// Whether this call of the function is to fail; counts it as refused when it is.
bool refuseNow(Call call);

}  // namespace zw::faults
