#include <string>

#include "tools/media/bytes.h"
#include "tools/media/dsf.h"
#include "tools/media/dsf_layout.h"
#include "tools/media/file_io.h"

namespace zelvo::media {

using namespace dsf;

Result<std::vector<uint8_t>> encodeDsf(const DsdStream& stream, DsfBitsPerSample bits) {
  return guarded("DSF", [&]() -> Result<std::vector<uint8_t>> {
    if (Status valid = validateDsdStream(stream, "DSF"); !valid) return Error{valid.error()};
    const size_t channels = stream.channels.size();
    if (channels > kMaxDsfChannels) return Error{"DSF: " + std::to_string(channels) + " channels, at most 6"};

    const uint64_t bytesPerChannel = dsdBytesFor(stream.bitsPerChannel);
    const std::optional<uint64_t> sampleBytes =
        checkedMultiply(blocksFor(bytesPerChannel) * kBlockBytes, channels);
    const std::optional<size_t> fileBytes =
        sampleBytes ? toSize(*sampleBytes + kSamplesOffset) : std::nullopt;
    if (!fileBytes) return Error{"DSF: stream too long for one file in memory"};

    std::vector<uint8_t> out;
    out.reserve(*fileBytes);
    out.insert(out.end(), {'D', 'S', 'D', ' '});
    appendLe<8>(out, kDsdChunkBytes);
    appendLe<8>(out, *fileBytes);
    appendLe<8>(out, 0);  // no metadata chunk
    out.insert(out.end(), {'f', 'm', 't', ' '});
    appendLe<8>(out, kFmtChunkBytes);
    appendLe<4>(out, kFormatVersion);
    appendLe<4>(out, kFormatRaw);
    appendLe<4>(out, kTypeOfChannels[channels]);
    appendLe<4>(out, channels);
    appendLe<4>(out, stream.rate);
    appendLe<4>(out, static_cast<uint32_t>(bits));
    appendLe<8>(out, stream.bitsPerChannel);
    appendLe<4>(out, kBlockBytes);
    appendLe<4>(out, 0);  // reserved
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    appendLe<8>(out, *sampleBytes + kDataHeaderBytes);

    const DsdBitOrder fileOrder =
        bits == DsfBitsPerSample::one ? DsdBitOrder::lsbFirst : DsdBitOrder::msbFirst;
    // Bits past the sample count are written as 0, as readers expect of the last byte.
    const uint8_t lastKeep = lastByteMask(fileOrder, stream.bitsPerChannel);
    out.resize(*fileBytes, 0);
    for (size_t c = 0; c < channels; ++c) {
      const std::vector<uint8_t>& in = stream.channels[c];
      for (size_t i = 0; i < in.size(); ++i) {
        uint8_t byte = stream.order == fileOrder ? in[i] : reverseBits(in[i]);
        if (i + 1 == in.size()) byte &= lastKeep;
        out[kSamplesOffset + blockOffset(i / kBlockBytes, channels, c) + i % kBlockBytes] = byte;
      }
    }
    return out;
  });
}

Status writeDsfFile(const std::filesystem::path& path, const DsdStream& stream, DsfBitsPerSample bits) {
  Result<std::vector<uint8_t>> file = encodeDsf(stream, bits);
  if (!file) return Error{file.error()};
  return writeFileBytes(path, file.value());
}

}  // namespace zelvo::media
