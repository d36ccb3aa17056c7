// What a stream's device played of the client's own periods: the periods its record lists as
// glitches (the device filled them with silence because the client was late) are taken out. A
// bit-exact check compares all that is left, so the rig's scheduling cannot fail it, while a period
// the driver lost, repeated or reordered around a glitch still does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/record/device_record.h"
#include "tools/media/pcm.h"

namespace zelvo::test {

// The played bytes (PCM frames, or one channel's DSD bits with 4 bytes a frame) without the glitches.
inline std::vector<std::uint8_t> clientPeriods(const zw::sim::record::StreamRecord& stream,
                                               const std::vector<std::uint8_t>& played,
                                               std::size_t bytesPerFrame) {
  return zw::sim::record::withoutGlitches(stream, played, bytesPerFrame);
}

inline media::PcmAudio clientPeriods(const zw::sim::record::StreamRecord& stream,
                                     const media::PcmAudio& played) {
  return {played.format, clientPeriods(stream, played.frames, played.format.blockAlign())};
}

// "2 glitches at frames 960, 4800" for failure messages: where the comparison skipped periods.
inline std::string glitchSummary(const zw::sim::record::StreamRecord& stream) {
  std::string text = std::to_string(stream.glitches.size()) + " glitches";
  for (std::size_t i = 0; i < stream.glitches.size() && i < 8; ++i)
    text += (i == 0 ? " at frames " : ", ") + std::to_string(stream.glitches[i].frame);
  if (stream.glitches.size() > 8) text += ", ...";
  return text;
}

}  // namespace zelvo::test
