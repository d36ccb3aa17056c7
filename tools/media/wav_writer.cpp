#include <array>
#include <string>
#include <utility>

#include "tools/media/bytes.h"
#include "tools/media/file_io.h"
#include "tools/media/wav.h"
#include "tools/media/wav_header.h"

namespace zelvo::media {
namespace {

Status checkWholeFrames(const PcmFormat& format, size_t bytes) {
  if (bytes % format.blockAlign() != 0) {
    return Error{"WAV: " + std::to_string(bytes) + " bytes are not a whole number of " +
                 std::to_string(format.blockAlign()) + "-byte frames"};
  }
  return success();
}

}  // namespace

Result<std::vector<uint8_t>> encodeWav(const PcmAudio& audio, WavHeader header) {
  return guarded("WAV", [&]() -> Result<std::vector<uint8_t>> {
    Result<std::vector<uint8_t>> file = encodeWavHeader(audio.format, header, audio.frames.size());
    if (!file) return file;
    if (Status whole = checkWholeFrames(audio.format, audio.frames.size()); !whole)
      return Error{whole.error()};
    std::vector<uint8_t>& bytes = file.value();
    bytes.insert(bytes.end(), audio.frames.begin(), audio.frames.end());
    if (audio.frames.size() & 1) bytes.push_back(0);
    return file;
  });
}

Status writeWavFile(const std::filesystem::path& path, const PcmAudio& audio, WavHeader header) {
  Result<std::vector<uint8_t>> file = encodeWav(audio, header);
  if (!file) return Error{file.error()};
  return writeFileBytes(path, file.value());
}

Result<WavWriter> WavWriter::create(const std::filesystem::path& path, const PcmFormat& format,
                                    WavHeader header) {
  return guarded("WAV " + displayPath(path), [&]() -> Result<WavWriter> {
    Result<std::vector<uint8_t>> bytes = encodeWavHeader(format, header, 0);
    if (!bytes) return Error{bytes.error()};
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file) return Error{"WAV: cannot create " + displayPath(path)};
    file.write(reinterpret_cast<const char*>(bytes.value().data()),
               static_cast<std::streamsize>(bytes.value().size()));
    if (!file) return Error{"WAV: cannot write " + displayPath(path)};
    return WavWriter(std::move(file), path, format, bytes.value().size());
  });
}

WavWriter::WavWriter(std::ofstream file, std::filesystem::path path, const PcmFormat& format,
                     size_t headerBytes)
    : file_(std::move(file)), path_(std::move(path)), format_(format), headerBytes_(headerBytes) {}

WavWriter& WavWriter::operator=(WavWriter&& other) noexcept {
  if (this != &other) {
    if (file_.is_open()) (void)finalize();  // assignment has no way to report a failed finish
    file_ = std::move(other.file_);
    path_ = std::move(other.path_);
    format_ = other.format_;
    headerBytes_ = other.headerBytes_;
    dataBytes_ = other.dataBytes_;
  }
  return *this;
}

WavWriter::~WavWriter() {
  if (file_.is_open()) (void)finalize();  // a destructor has no way to report a failed finish
}

Status WavWriter::failure(const char* what) const {
  return Error{"WAV: " + std::string(what) + " " + displayPath(path_) + " failed"};
}

Status WavWriter::append(std::span<const uint8_t> frames) {
  return guarded("WAV", [&]() -> Status {
    if (!file_.is_open()) return Error{"WAV: " + displayPath(path_) + " is already finalized"};
    if (Status whole = checkWholeFrames(format_, frames.size()); !whole) return whole;
    const std::optional<uint64_t> total = checkedAdd(dataBytes_, frames.size());
    if (!total || !wavRiffSize(headerBytes_, *total)) return Error{"WAV: recording exceeds the 4 GiB limit"};
    file_.write(reinterpret_cast<const char*>(frames.data()), static_cast<std::streamsize>(frames.size()));
    if (!file_) return failure("writing");
    dataBytes_ = *total;
    return success();
  });
}

Status WavWriter::finalize() {
  return guarded("WAV", [&]() -> Status {
    if (!file_.is_open()) return Error{"WAV: " + displayPath(path_) + " is already finalized"};
    std::array<uint8_t, 4> riffSize{};
    std::array<uint8_t, 4> dataSize{};
    storeLe<4>(riffSize, 0, *wavRiffSize(headerBytes_, dataBytes_));
    storeLe<4>(dataSize, 0, static_cast<uint32_t>(dataBytes_));
    if (dataBytes_ & 1) file_.put(0);
    file_.seekp(4);
    file_.write(reinterpret_cast<const char*>(riffSize.data()), 4);
    file_.seekp(static_cast<std::streamoff>(headerBytes_ - 4));
    file_.write(reinterpret_cast<const char*>(dataSize.data()), 4);
    file_.close();
    if (!file_) return failure("finishing");
    return success();
  });
}

}  // namespace zelvo::media
