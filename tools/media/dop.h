// DSD carried in PCM samples (DoP): every PCM frame carries 16 DSD bits of each channel at a sixteenth
// of the DSD rate. In the 24-bit value of a sample the top byte is the marker, 0x05 and 0xFA alternating
// from frame to frame (all channels of a frame share it), and the low two bytes hold the bits, the
// oldest in bit 15. 3-byte samples hold that value; 4-byte samples hold it in their top three bytes
// above a zero byte. Either way the marker is the sample's most significant byte, where the drivers
// look for it.
#pragma once

#include <array>
#include <cstdint>

#include "tools/media/dsd.h"
#include "tools/media/pcm.h"
#include "tools/media/result.h"

namespace zelvo::media {

inline constexpr std::array<uint8_t, 2> kDopMarkers = {0x05, 0xFA};
inline constexpr uint32_t kDsdBitsPerDopFrame = 16;

// The marker of a packed frame: 0x05 for even frames, 0xFA for odd ones.
constexpr uint8_t dopMarkerForFrame(uint64_t frame) {
  return kDopMarkers[frame % 2];
}

// The PCM rate that carries a DSD rate (176400, 352800, 705600), or 0 for a rate DoP does not carry.
uint32_t dopRateFor(uint32_t dsdRate);

// Packs a DSD stream into PCM samples of 3 or 4 bytes (24 valid bits) at dopRateFor(stream.rate). A
// stream whose length is not a multiple of 16 bits is completed with the DSD idle pattern.
Result<PcmAudio> packDop(const DsdStream& stream, uint16_t containerBytes);

// The inverse: checks the markers (alternating from frame to frame, the same in every channel) and
// returns the 16 bits per frame of each channel in `order`.
Result<DsdStream> unpackDop(const PcmAudio& audio, DsdBitOrder order);

}  // namespace zelvo::media
