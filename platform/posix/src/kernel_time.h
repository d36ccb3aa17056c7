// The system time as Windows counts it, shared by the time functions and absolute timer due times.
#pragma once

#include <cstdint>

namespace zw {

// Now, in 100 ns units since 1 January 1601 (UTC), the FILETIME scale.
std::int64_t fileTimeNow();

}  // namespace zw
