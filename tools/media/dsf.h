// DSF (DSD stream) files: "DSD ", "fmt " and "data" chunks, raw one-bit DSD in blocks of 4096 bytes per
// channel, the channels' blocks interleaved.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "tools/media/dsd.h"
#include "tools/media/result.h"

namespace zelvo::media {

inline constexpr uint32_t kMaxDsfChannels = 6;

// How a file stores bits in its bytes.
enum class DsfBitsPerSample : uint8_t {
  one = 1,    // first bit in the LSB
  eight = 8,  // first bit in the MSB
};

// Reads the whole file; the stream comes back in `order` whatever the file's own bit order.
Result<DsdStream> parseDsf(std::span<const uint8_t> file, DsdBitOrder order);
Result<DsdStream> readDsfFile(const std::filesystem::path& path, DsdBitOrder order);

Result<std::vector<uint8_t>> encodeDsf(const DsdStream& stream,
                                       DsfBitsPerSample bits = DsfBitsPerSample::one);
Status writeDsfFile(const std::filesystem::path& path, const DsdStream& stream,
                    DsfBitsPerSample bits = DsfBitsPerSample::one);

}  // namespace zelvo::media
