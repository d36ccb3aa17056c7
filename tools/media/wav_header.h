// The RIFF/WAVE header: fmt chunk decoding for the reader, header encoding for the writers.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "tools/media/pcm.h"
#include "tools/media/result.h"
#include "tools/media/wav.h"

namespace zelvo::media {

// The format described by the body of a fmt chunk.
Result<PcmFormat> decodeWavFormat(std::span<const uint8_t> fmtBody);

// "RIFF" header, fmt chunk and the data chunk's header for `dataBytes` bytes of frames. The last four
// bytes are the data size field.
Result<std::vector<uint8_t>> encodeWavHeader(const PcmFormat& format, WavHeader header, uint64_t dataBytes);

// The RIFF size field of a file with this header and data, or nothing past the 32-bit limit.
std::optional<uint32_t> wavRiffSize(size_t headerBytes, uint64_t dataBytes);

}  // namespace zelvo::media
