#include <optional>
#include <string>

#include "tools/media/bytes.h"
#include "tools/media/file_io.h"
#include "tools/media/wav.h"
#include "tools/media/wav_header.h"

namespace zelvo::media {
namespace {

constexpr size_t kRiffHeaderBytes = 12;
constexpr size_t kChunkHeaderBytes = 8;

Error wavError(const std::string& message) {
  return Error{"WAV: " + message};
}

struct WavChunks {
  std::optional<std::span<const uint8_t>> fmt;
  std::optional<std::span<const uint8_t>> data;
};

// Walks the chunks inside the RIFF form, keeping the bodies of "fmt " and "data".
Result<WavChunks> findChunks(std::span<const uint8_t> file, size_t end) {
  WavChunks chunks;
  size_t offset = kRiffHeaderBytes;
  while (offset < end) {
    if (end - offset < kChunkHeaderBytes)
      return wavError("truncated chunk header at offset " + std::to_string(offset));
    const std::string id = printableChunkId(file, offset);
    const uint32_t size = loadLe<uint32_t>(file, offset + 4);
    const size_t body = offset + kChunkHeaderBytes;
    if (size > end - body) {
      return wavError("chunk '" + id + "' of " + std::to_string(size) + " bytes at offset " +
                      std::to_string(offset) + " runs past the end of the file");
    }
    std::optional<std::span<const uint8_t>>* slot = nullptr;
    if (hasChunkId(file, offset, "fmt ")) slot = &chunks.fmt;
    if (hasChunkId(file, offset, "data")) slot = &chunks.data;
    if (slot) {
      if (*slot) return wavError("more than one '" + id + "' chunk");
      *slot = file.subspan(body, size);
    }
    // An odd-sized chunk is followed by a pad byte, which a last chunk may lack.
    const size_t next = body + size + (size & 1);
    offset = next < end ? next : end;
  }
  return chunks;
}

}  // namespace

Result<PcmAudio> parseWav(std::span<const uint8_t> file) {
  return guarded("WAV", [&]() -> Result<PcmAudio> {
    if (file.size() < kRiffHeaderBytes) {
      return wavError("truncated RIFF header (" + std::to_string(file.size()) + " bytes)");
    }
    if (!hasChunkId(file, 0, "RIFF") || !hasChunkId(file, 8, "WAVE")) return wavError("not a RIFF/WAVE file");
    const uint32_t riffSize = loadLe<uint32_t>(file, 4);
    if (riffSize < 4) return wavError("RIFF size " + std::to_string(riffSize) + " is too small");
    if (riffSize > file.size() - 8) {
      return wavError("RIFF size " + std::to_string(riffSize) + " runs past the end of the file (" +
                      std::to_string(file.size()) + " bytes)");
    }
    Result<WavChunks> chunks = findChunks(file, size_t{riffSize} + 8);
    if (!chunks) return Error{chunks.error()};
    if (!chunks.value().fmt) return wavError("no fmt chunk");
    if (!chunks.value().data) return wavError("no data chunk");

    Result<PcmFormat> format = decodeWavFormat(*chunks.value().fmt);
    if (!format) return Error{format.error()};
    const std::span<const uint8_t> data = *chunks.value().data;
    if (data.size() % format.value().blockAlign() != 0) {
      return wavError("data chunk of " + std::to_string(data.size()) + " bytes is not a whole number of " +
                      std::to_string(format.value().blockAlign()) + "-byte frames");
    }
    return PcmAudio{format.value(), std::vector<uint8_t>(data.begin(), data.end())};
  });
}

Result<PcmAudio> readWavFile(const std::filesystem::path& path) {
  Result<std::vector<uint8_t>> bytes = readFileBytes(path);
  if (!bytes) return Error{bytes.error()};
  Result<PcmAudio> audio = parseWav(bytes.value());
  if (!audio) return Error{displayPath(path) + ": " + audio.error()};
  return audio;
}

}  // namespace zelvo::media
