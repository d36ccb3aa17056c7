// The copy loop of outputReady for one run of channels: one channel's ASIO half, or the halves of two
// channels that lie side by side in the pin's frames, into a packet's data block. Header-only, so the
// benchmark (bench/ks_copy_bench.cpp) measures the same code the driver runs. Allocates nothing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "driver/core/sample_copy.h"

enum class PacketCopyMode {
  plain,    // the samples as they are
  dopScan,  // the same copy, with the DoP marker test of every channel's half
};

struct ChannelRun {
  std::uint8_t* destination;       // the first channel's sample in the packet's first frame
  std::size_t stride;              // bytes per frame of the pin
  const std::uint8_t* sources[2];  // the channels' halves; the second is null for a run of one
  std::size_t frames;              // samples per channel
};

namespace packet_copy_detail {

template <std::size_t width>
std::array<sample_copy::DopScan, 2> copyRun(PacketCopyMode mode, const ChannelRun& run) {
  const bool pair = run.sources[1] != nullptr;
  if constexpr (width != 2) {  // DoP is carried in 3- and 4-byte samples only
    if (mode == PacketCopyMode::dopScan) {
      if (pair)
        return sample_copy::dopScanCopyPair<width>(run.destination, run.stride, run.sources[0],
                                                   run.sources[1], run.frames);
      return {sample_copy::dopScanCopy<width>(run.destination, run.stride, run.sources[0], run.frames), {}};
    }
  }
  if (pair)
    sample_copy::plainCopyPair<width>(run.destination, run.stride, run.sources[0], run.sources[1],
                                      run.frames);
  else
    sample_copy::plainCopy<width>(run.destination, run.stride, run.sources[0], run.frames);
  return {};
}

}  // namespace packet_copy_detail

// Copies a run of 2-, 3- or 4-byte samples (other widths copy nothing); in dopScan mode (3 and 4
// bytes) the verdicts of its channels, in channel order.
inline std::array<sample_copy::DopScan, 2> copyRun(std::size_t width, PacketCopyMode mode,
                                                   const ChannelRun& run) {
  switch (width) {
    case 2:
      return packet_copy_detail::copyRun<2>(mode, run);
    case 3:
      return packet_copy_detail::copyRun<3>(mode, run);
    case 4:
      return packet_copy_detail::copyRun<4>(mode, run);
    default:
      return {};
  }
}
