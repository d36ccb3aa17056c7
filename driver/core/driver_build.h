// The two driver builds. The front is the same in both; where a query's numbers differ by build, its
// table has a column per build and the back end's records header names the build it belongs to.
#pragma once

enum class DriverBuild {
  wasapi64,         // ZelvoAudioASIOW: WASAPI exclusive mode, 64-bit
  kernelStreaming,  // ZelvoAudioASIO: kernel-streaming pins, 32-bit
};

// Directions of the per-rate tables.
inline constexpr int outputDirection = 0;
inline constexpr int inputDirection = 1;
inline constexpr int directionCount = 2;
