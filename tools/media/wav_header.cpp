#include "tools/media/wav_header.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include "tools/media/bytes.h"

namespace zelvo::media {
namespace {

constexpr uint16_t kFormatPcm = 0x0001;
constexpr uint16_t kFormatExtensible = 0xFFFE;
constexpr size_t kPlainFmtBytes = 16;
constexpr size_t kExtensibleFmtBytes = 40;
constexpr uint16_t kExtensionBytes = 22;
// KSDATAFORMAT_SUBTYPE_PCM, 00000001-0000-0010-8000-00AA00389B71, in its file byte order.
constexpr std::array<uint8_t, 16> kPcmSubformat = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                                   0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

Error wavError(const std::string& message) {
  return Error{"WAV: " + message};
}

}  // namespace

Result<PcmFormat> decodeWavFormat(std::span<const uint8_t> fmt) {
  if (fmt.size() < kPlainFmtBytes)
    return wavError("fmt chunk of " + std::to_string(fmt.size()) + " bytes is too short");
  const uint16_t tag = loadLe<uint16_t>(fmt, 0);
  PcmFormat format;
  format.channels = loadLe<uint16_t>(fmt, 2);
  format.sampleRate = loadLe<uint32_t>(fmt, 4);
  const uint16_t blockAlign = loadLe<uint16_t>(fmt, 12);
  const uint16_t bitsPerSample = loadLe<uint16_t>(fmt, 14);
  if (bitsPerSample % 8 != 0)
    return wavError(std::to_string(bitsPerSample) + "-bit samples are not supported");
  format.containerBytes = bitsPerSample / 8;
  format.validBits = bitsPerSample;

  if (tag == kFormatExtensible) {
    if (fmt.size() < kExtensibleFmtBytes) {
      return wavError("extensible fmt chunk of " + std::to_string(fmt.size()) + " bytes is too short");
    }
    const uint16_t extension = loadLe<uint16_t>(fmt, 16);
    if (extension < kExtensionBytes) {
      return wavError("extensible fmt chunk declares " + std::to_string(extension) +
                      " extension bytes, needs 22");
    }
    format.validBits = loadLe<uint16_t>(fmt, 18);
    format.channelMask = loadLe<uint32_t>(fmt, 20);
    if (!std::equal(kPcmSubformat.begin(), kPcmSubformat.end(), fmt.begin() + 24)) {
      return wavError("extensible subformat is not integer PCM");
    }
  } else if (tag != kFormatPcm) {
    return wavError("format tag " + hexText(tag, 4) + " is not integer PCM");
  }

  if (Status valid = validatePcmFormat(format, "WAV"); !valid) return Error{valid.error()};
  if (blockAlign != format.blockAlign()) {
    return wavError("block align " + std::to_string(blockAlign) + " does not match " +
                    std::to_string(format.channels) + " channels of " +
                    std::to_string(format.containerBytes) + " bytes");
  }
  return format;
}

std::optional<uint32_t> wavRiffSize(size_t headerBytes, uint64_t dataBytes) {
  const std::optional<uint64_t> withData = checkedAdd(headerBytes - 8, dataBytes);
  if (!withData) return std::nullopt;
  const std::optional<uint64_t> padded = checkedAdd(*withData, dataBytes & 1);
  if (!padded || *padded > UINT32_MAX) return std::nullopt;
  return static_cast<uint32_t>(*padded);
}

Result<std::vector<uint8_t>> encodeWavHeader(const PcmFormat& format, WavHeader header, uint64_t dataBytes) {
  if (Status valid = validatePcmFormat(format, "WAV"); !valid) return Error{valid.error()};
  const std::optional<uint64_t> byteRate = checkedMultiply(format.blockAlign(), format.sampleRate);
  if (!byteRate || *byteRate > UINT32_MAX) return wavError("byte rate does not fit the header");
  const bool plainFits = format.validBits == format.containerBytes * 8 && format.channelMask == 0;
  if (header == WavHeader::automatic) {
    header = plainFits && format.channels <= 2 && format.containerBytes == 2 ? WavHeader::plainPcm
                                                                             : WavHeader::extensible;
  }
  if (header == WavHeader::plainPcm && !plainFits) {
    return wavError("a plain PCM header cannot carry spare container bits or a channel mask");
  }
  const bool extensible = header == WavHeader::extensible;
  const size_t fmtBytes = extensible ? kExtensibleFmtBytes : kPlainFmtBytes;

  std::vector<uint8_t> out;
  out.reserve(12 + 8 + fmtBytes + 8);
  out.insert(out.end(), {'R', 'I', 'F', 'F'});
  appendLe<4>(out, 0);  // RIFF size, set below once the header length is known
  out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  appendLe<4>(out, fmtBytes);
  appendLe<2>(out, extensible ? kFormatExtensible : kFormatPcm);
  appendLe<2>(out, format.channels);
  appendLe<4>(out, format.sampleRate);
  appendLe<4>(out, *byteRate);
  appendLe<2>(out, format.blockAlign());
  appendLe<2>(out, format.containerBytes * 8);
  if (extensible) {
    appendLe<2>(out, kExtensionBytes);
    appendLe<2>(out, format.validBits);
    appendLe<4>(out, format.channelMask);
    out.insert(out.end(), kPcmSubformat.begin(), kPcmSubformat.end());
  }
  out.insert(out.end(), {'d', 'a', 't', 'a'});
  appendLe<4>(out, 0);

  const std::optional<uint32_t> riffSize = wavRiffSize(out.size(), dataBytes);
  if (!riffSize) return wavError("data of " + std::to_string(dataBytes) + " bytes exceeds the 4 GiB limit");
  storeLe<4>(out, 4, *riffSize);
  storeLe<4>(out, out.size() - 4, static_cast<uint32_t>(dataBytes));
  return out;
}

}  // namespace zelvo::media
