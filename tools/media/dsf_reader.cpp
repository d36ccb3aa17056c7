#include <algorithm>
#include <string>

#include "tools/media/bytes.h"
#include "tools/media/dsf.h"
#include "tools/media/dsf_layout.h"
#include "tools/media/file_io.h"

namespace zelvo::media {
namespace {

using namespace dsf;

Error dsfError(const std::string& message) {
  return Error{"DSF: " + message};
}

struct DsfFormat {
  uint32_t channels = 0;
  uint32_t rate = 0;
  uint32_t bitsPerSample = 0;
  uint64_t sampleCount = 0;
};

Status checkChunkHeader(std::span<const uint8_t> file, size_t offset, const char* id, size_t headerBytes) {
  if (file.size() < offset || file.size() - offset < headerBytes)
    return dsfError(std::string("truncated '") + id + "' chunk");
  if (!hasChunkId(file, offset, id)) {
    return dsfError(std::string("expected '") + id + "' chunk at offset " + std::to_string(offset) +
                    ", found '" + printableChunkId(file, offset) + "'");
  }
  return success();
}

Result<DsfFormat> parseFormat(std::span<const uint8_t> file) {
  if (Status header = checkChunkHeader(file, kFmtChunkOffset, "fmt ", kFmtChunkBytes); !header) {
    return Error{header.error()};
  }
  const std::span<const uint8_t> fmt = file.subspan(kFmtChunkOffset, kFmtChunkBytes);
  const uint64_t chunkBytes = loadLe<uint64_t>(fmt, 4);
  if (chunkBytes != kFmtChunkBytes)
    return dsfError("fmt chunk size " + std::to_string(chunkBytes) + ", expected 52");
  if (const uint32_t version = loadLe<uint32_t>(fmt, kFmtVersion); version != kFormatVersion) {
    return dsfError("format version " + std::to_string(version) + " is not supported");
  }
  if (const uint32_t id = loadLe<uint32_t>(fmt, kFmtFormatId); id != kFormatRaw) {
    return dsfError("format id " + std::to_string(id) + " is not raw DSD");
  }
  DsfFormat format;
  const uint32_t type = loadLe<uint32_t>(fmt, kFmtChannelType);
  format.channels = loadLe<uint32_t>(fmt, kFmtChannelCount);
  if (format.channels == 0) return dsfError("zero channels");
  if (format.channels > kMaxDsfChannels)
    return dsfError(std::to_string(format.channels) + " channels, at most 6");
  if (type == 0 || type >= kChannelsOfType.size() || kChannelsOfType[type] != format.channels) {
    return dsfError("channel type " + std::to_string(type) + " does not match " +
                    std::to_string(format.channels) + " channels");
  }
  format.rate = loadLe<uint32_t>(fmt, kFmtSamplingFrequency);
  if (!isDsdRate(format.rate)) return dsfError(std::to_string(format.rate) + " Hz is not a DSD rate");
  format.bitsPerSample = loadLe<uint32_t>(fmt, kFmtBitsPerSample);
  if (format.bitsPerSample != 1 && format.bitsPerSample != 8) {
    return dsfError(std::to_string(format.bitsPerSample) + " bits per sample, expected 1 or 8");
  }
  format.sampleCount = loadLe<uint64_t>(fmt, kFmtSampleCount);
  if (const uint32_t block = loadLe<uint32_t>(fmt, kFmtBlockSize); block != kBlockBytes) {
    return dsfError("block size " + std::to_string(block) + " per channel, expected 4096");
  }
  return format;
}

// The data chunk's samples: the bytes between its header and its end.
Result<std::span<const uint8_t>> findSamples(std::span<const uint8_t> file) {
  if (Status header = checkChunkHeader(file, kDataChunkOffset, "data", kDataHeaderBytes); !header) {
    return Error{header.error()};
  }
  const uint64_t chunkBytes = loadLe<uint64_t>(file, kDataChunkOffset + 4);
  if (chunkBytes < kDataHeaderBytes)
    return dsfError("data chunk size " + std::to_string(chunkBytes) + " is too small");
  if (chunkBytes > file.size() - kDataChunkOffset) {
    return dsfError("data chunk of " + std::to_string(chunkBytes) + " bytes runs past the end of the file");
  }
  return file.subspan(kSamplesOffset, static_cast<size_t>(chunkBytes - kDataHeaderBytes));
}

}  // namespace

Result<DsdStream> parseDsf(std::span<const uint8_t> file, DsdBitOrder order) {
  return guarded("DSF", [&]() -> Result<DsdStream> {
    if (Status header = checkChunkHeader(file, 0, "DSD ", kDsdChunkBytes); !header)
      return Error{header.error()};
    if (const uint64_t chunkBytes = loadLe<uint64_t>(file, 4); chunkBytes != kDsdChunkBytes) {
      return dsfError("DSD chunk size " + std::to_string(chunkBytes) + ", expected 28");
    }
    const uint64_t fileBytes = loadLe<uint64_t>(file, 12);
    if (fileBytes > file.size()) {
      return dsfError("file size " + std::to_string(fileBytes) + " runs past the end of the file (" +
                      std::to_string(file.size()) + " bytes)");
    }
    Result<DsfFormat> format = parseFormat(file);
    if (!format) return Error{format.error()};
    Result<std::span<const uint8_t>> samples = findSamples(file);
    if (!samples) return Error{samples.error()};
    const DsfFormat& f = format.value();

    // Every channel's bits occupy whole blocks.
    const uint64_t bytesPerChannel = dsdBytesFor(f.sampleCount);
    const std::optional<uint64_t> blockBytes = checkedMultiply(blocksFor(bytesPerChannel), kBlockBytes);
    const std::optional<uint64_t> needed =
        blockBytes ? checkedMultiply(*blockBytes, f.channels) : std::nullopt;
    if (!needed || *needed > samples.value().size()) {
      return dsfError("sample count " + std::to_string(f.sampleCount) + " needs more data than the " +
                      std::to_string(samples.value().size()) + " bytes of the data chunk");
    }

    const DsdBitOrder fileOrder = f.bitsPerSample == 1 ? DsdBitOrder::lsbFirst : DsdBitOrder::msbFirst;
    Result<DsdStream> stream = makeDsdStream(f.rate, fileOrder, f.channels, f.sampleCount);
    if (!stream) return stream;
    const std::span<const uint8_t> data = samples.value();
    for (size_t c = 0; c < f.channels; ++c) {
      std::vector<uint8_t>& out = stream.value().channels[c];
      for (size_t block = 0; block * kBlockBytes < out.size(); ++block) {
        const size_t from = blockOffset(block, f.channels, c);
        const size_t count = std::min<size_t>(kBlockBytes, out.size() - block * kBlockBytes);
        std::copy_n(data.begin() + from, count, out.begin() + block * kBlockBytes);
      }
    }
    clearUnusedBits(stream.value());
    setBitOrder(stream.value(), order);
    return stream;
  });
}

Result<DsdStream> readDsfFile(const std::filesystem::path& path, DsdBitOrder order) {
  Result<std::vector<uint8_t>> bytes = readFileBytes(path);
  if (!bytes) return Error{bytes.error()};
  Result<DsdStream> stream = parseDsf(bytes.value(), order);
  if (!stream) return Error{displayPath(path) + ": " + stream.error()};
  return stream;
}

}  // namespace zelvo::media
