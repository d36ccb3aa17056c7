// The fixed numbers of the ASIO queries: native DSD rates with their carrier rates and buffer sizes,
// the default bit depth, the sample type of a channel, and the one clock source.
#pragma once

#include <array>
#include <cstddef>

#include "asio/asio.h"
#include "driver/core/driver_build.h"

// Per-build values of a table row.
struct PerBuild {
  LONG wasapi64;
  LONG kernelStreaming;
  constexpr LONG operator[](DriverBuild build) const {
    return build == DriverBuild::wasapi64 ? wasapi64 : kernelStreaming;
  }
};

// Each carrier sample of a native DSD stream holds 32 of the host's one-bit samples.
inline constexpr UINT dsdBitsPerCarrierSample = 32;

// A native DSD rate: the host sets hostRate, the device streams carrierRate (hostRate / 32) with
// 32-bit samples, each carrying 32 DSD bits of one channel.
struct NativeDsdRate {
  UINT hostRate;
  UINT carrierRate;
  bool inKernelStreamingBuild;  // DSD512 exists only in the WASAPI build
  // getBufferSize at this rate, in samples (one bit each).
  LONG minimumSize;  // 10 ms of the carrier rate x 32
  PerBuild preferredSize;
  PerBuild maximumSize;
  LONG granularity;  // the same as the minimum
};

inline constexpr std::array<NativeDsdRate, 4> nativeDsdRates{{
    {2822400, 88200, true, 28224, {56448, 28224}, {564480, 282240}, 28224},
    {5644800, 176400, true, 56448, {112896, 56448}, {1128960, 564480}, 56448},
    {11289600, 352800, true, 112896, {225792, 112896}, {2257920, 1128960}, 112896},
    {22579200, 705600, false, 225792, {451584, 0}, {4515840, 0}, 225792},
}};

constexpr bool dsdRowsConsistent() {
  for (const auto& row : nativeDsdRates) {
    if (row.carrierRate * dsdBitsPerCarrierSample != row.hostRate) return false;
    if (row.minimumSize != static_cast<LONG>(row.carrierRate / 100 * 32)) return false;
    if (row.granularity != row.minimumSize) return false;
    if (row.preferredSize.wasapi64 != 2 * row.minimumSize) return false;
    if (row.maximumSize.wasapi64 != 20 * row.minimumSize) return false;
    if (row.inKernelStreamingBuild && (row.preferredSize.kernelStreaming != row.minimumSize ||
                                       row.maximumSize.kernelStreaming != 10 * row.minimumSize))
      return false;
  }
  return true;
}
static_assert(dsdRowsConsistent());

// The bit of a native DSD row in a mask of rows, bit i standing for nativeDsdRates[i].
constexpr DWORD nativeDsdRateBit(const NativeDsdRate& row) {
  return 1u << (&row - nativeDsdRates.data());
}

// The native DSD row of a host rate in the given build, if the rate is one.
constexpr const NativeDsdRate* findNativeDsdRate(UINT hostRate, DriverBuild build) {
  for (const auto& row : nativeDsdRates)
    if (row.hostRate == hostRate && (build == DriverBuild::wasapi64 || row.inKernelStreamingBuild))
      return &row;
  return nullptr;
}

// Exact comparison of a host's double rate with the native DSD rates of a build.
constexpr const NativeDsdRate* matchNativeDsdRate(ASIOSampleRate hostRate, DriverBuild build) {
  for (const auto& row : nativeDsdRates)
    if (static_cast<ASIOSampleRate>(row.hostRate) == hostRate &&
        (build == DriverBuild::wasapi64 || row.inKernelStreamingBuild))
      return &row;
  return nullptr;
}

// Depth masks: bit 1 = 16, bit 2 = 24, bit 3 = 32 bits (bit 0 would be 8).
inline constexpr DWORD depthBit16 = 1u << 1;
inline constexpr DWORD depthBit24 = 1u << 2;
inline constexpr DWORD depthBit32 = 1u << 3;

// The depth of the highest set bit of the low four bits of a depth mask; 0 for none.
inline constexpr std::array<DWORD, 16> defaultBitDepthTable{0,  8,  16, 16, 24, 24, 24, 24,
                                                            32, 32, 32, 32, 32, 32, 32, 32};

// The mask bit of a bit depth the driver can use, or 0.
constexpr DWORD depthBitOf(DWORD bitDepth) {
  switch (bitDepth) {
    case 16:
      return depthBit16;
    case 24:
      return depthBit24;
    case 32:
      return depthBit32;
    default:
      return 0;
  }
}

// The sample type a channel reports.
constexpr ASIOSampleType channelSampleType(bool atNativeDsdRate, DWORD bitDepth, bool container24In32) {
  if (atNativeDsdRate) return ASIOSTDSDInt8MSB1;
  if (bitDepth == 24 && container24In32) return ASIOSTInt32LSB;
  switch (bitDepth) {
    case 16:
      return ASIOSTInt16LSB;
    case 24:
      return ASIOSTInt24LSB;
    case 32:
      return ASIOSTInt32LSB;
    default:
      return ASIOSTInt16LSB;
  }
}

// The one clock source both drivers report.
inline constexpr LONG internalClockIndex = 0;
inline constexpr const char* internalClockName = "Internal";

// ASIO string fields (driver name, channel names) hold 31 characters and the terminator.
inline constexpr std::size_t asioNameLength = 32;
