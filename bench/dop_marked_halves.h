// The ASIO halves the copy benchmarks copy: every sample's top byte a DoP marker, alternating from
// sample to sample, so that the DoP scans test every sample and find DoP; the other bytes vary.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "driver/core/sample_copy.h"

namespace bench {

inline std::vector<std::vector<std::uint8_t>> dopMarkedHalves(std::size_t channels, std::size_t frames,
                                                              std::size_t width) {
  std::vector<std::vector<std::uint8_t>> halves(channels, std::vector<std::uint8_t>(frames * width));
  for (auto& half : halves)
    for (std::size_t k = 0; k < frames; ++k) {
      for (std::size_t b = 0; b + 1 < width; ++b) half[k * width + b] = static_cast<std::uint8_t>(k + b);
      half[k * width + width - 1] = k % 2 == 0 ? sample_copy::dopMarkerEven : sample_copy::dopMarkerOdd;
    }
  return halves;
}

}  // namespace bench
