// DoP in a test host's PCM: the blocks of B frames that carry it (below switch 6 and from switch 12
// on, with ordinary PCM in between, so that the driver must notice it start, end and start again),
// and the samples written there.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tools/media/pcm.h"

namespace zelvo::test {

inline bool dopBlock(std::size_t n) {
  return n < 6 || n >= 12;
}

// Makes the frames of every DoP block of `written` DoP samples: markerOf(frame) in bits 16 to 23 of
// the 24-bit sample and a count of frame and channel below; 4-byte containers carry the 24 bits in
// their top three bytes.
template <typename MarkerOf>
void writeDopSamples(media::PcmAudio& written, std::size_t bufferSize, MarkerOf markerOf) {
  for (std::uint64_t frame = 0; frame < written.frameCount(); ++frame) {
    if (!dopBlock(frame / bufferSize)) continue;
    for (std::uint16_t channel = 0; channel < written.format.channels; ++channel) {
      const std::uint32_t value = (std::uint32_t{markerOf(frame)} << 16) | ((frame * 3 + channel) & 0xFFFF);
      written.setRawSample(frame, channel, written.format.containerBytes == 4 ? value << 8 : value);
    }
  }
}

}  // namespace zelvo::test
