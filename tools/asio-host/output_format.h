// The ASIO sample types asio-host writes, and the writing of PCM samples in each of them. Integer
// types take the source's value scaled to their bits (shifted left when they have more bits than the
// source, so equal or wider types keep every bit); float types take it scaled to +-1.0.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "asio/asio.h"
#include "tools/media/dsd.h"
#include "tools/media/pcm.h"

namespace zelvo::tools {

enum class SampleKind { integer, floating, dsd };

struct OutputFormat {
  ASIOSampleType type;
  SampleKind kind;
  std::uint16_t bytes;          // a sample's bytes in the buffer (1 per eight bits for the DSD types)
  std::uint16_t bits;           // integer: value bits, in the low bits of the sample; float: 32 or 64
  media::DsdBitOrder dsdOrder;  // DSD types: where a byte's first bit sits
};

// The entry of a type asio-host writes; nothing for big-endian types and one-bit-per-byte DSD.
std::optional<OutputFormat> outputFormatOf(ASIOSampleType type);

// The PCM format the driver's samples hold exactly, for signals made for it: 16, 24 or 32 bits in
// containers of their own size when the type is one of those, else 32 bits.
media::PcmFormat nativePcmFormat(const OutputFormat& format, std::uint32_t rate, std::uint16_t channels);

// Writes frames [0, out.size() / format.bytes) of one channel of audio in the output format.
void writePcmChannel(const media::PcmAudio& audio, std::uint16_t channel, const OutputFormat& format,
                     std::span<std::uint8_t> out);

}  // namespace zelvo::tools
