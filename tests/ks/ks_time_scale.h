// The speed of the simulated pins' clock in the KS tests (the profile's time_scale).
#pragma once

namespace zelvo::test {

// Under ThreadSanitizer the callbacks and copies take many times longer: the device clock runs
// slower, so what is checked stays the data, not the rig's speed.
#if defined(__SANITIZE_THREAD__)
inline constexpr double ksTimeScale = 0.2;
#else
inline constexpr double ksTimeScale = 1.0;
#endif

}  // namespace zelvo::test
