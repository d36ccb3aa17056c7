#include "tools/asio-host/output_format.h"

#include <cstring>

#include "tools/media/bytes.h"

namespace zelvo::tools {
namespace {

using media::DsdBitOrder;

constexpr OutputFormat kOutputFormats[] = {
    {ASIOSTInt16LSB, SampleKind::integer, 2, 16, DsdBitOrder::msbFirst},
    {ASIOSTInt24LSB, SampleKind::integer, 3, 24, DsdBitOrder::msbFirst},
    {ASIOSTInt32LSB, SampleKind::integer, 4, 32, DsdBitOrder::msbFirst},
    {ASIOSTInt32LSB16, SampleKind::integer, 4, 16, DsdBitOrder::msbFirst},
    {ASIOSTInt32LSB18, SampleKind::integer, 4, 18, DsdBitOrder::msbFirst},
    {ASIOSTInt32LSB20, SampleKind::integer, 4, 20, DsdBitOrder::msbFirst},
    {ASIOSTInt32LSB24, SampleKind::integer, 4, 24, DsdBitOrder::msbFirst},
    {ASIOSTFloat32LSB, SampleKind::floating, 4, 32, DsdBitOrder::msbFirst},
    {ASIOSTFloat64LSB, SampleKind::floating, 8, 64, DsdBitOrder::msbFirst},
    {ASIOSTDSDInt8LSB1, SampleKind::dsd, 1, 1, DsdBitOrder::lsbFirst},
    {ASIOSTDSDInt8MSB1, SampleKind::dsd, 1, 1, DsdBitOrder::msbFirst},
};

// The source value (validBits wide, signed) at `bits` bits.
std::int64_t scaled(std::int32_t value, unsigned validBits, unsigned bits) {
  if (bits >= validBits) return std::int64_t{value} * (std::int64_t{1} << (bits - validBits));
  return value >> (validBits - bits);  // arithmetic: drops the low bits
}

void store(std::uint8_t* out, std::int32_t value, unsigned validBits, const OutputFormat& format) {
  if (format.kind == SampleKind::integer) {
    const auto raw = static_cast<std::uint32_t>(scaled(value, validBits, format.bits));
    media::storeLeWidth(std::span(out, format.bytes), 0, raw, format.bytes);
    return;
  }
  const double unit = static_cast<double>(value) / static_cast<double>(std::int64_t{1} << (validBits - 1));
  if (format.bytes == 4) {
    const float single = static_cast<float>(unit);
    std::memcpy(out, &single, sizeof(single));  // the targets are little-endian
  } else {
    std::memcpy(out, &unit, sizeof(unit));
  }
}

}  // namespace

std::optional<OutputFormat> outputFormatOf(ASIOSampleType type) {
  for (const OutputFormat& format : kOutputFormats)
    if (format.type == type) return format;
  return std::nullopt;
}

media::PcmFormat nativePcmFormat(const OutputFormat& format, std::uint32_t rate, std::uint16_t channels) {
  const bool exact = format.kind == SampleKind::integer && format.bits == format.bytes * 8;
  const std::uint16_t bytes = exact ? format.bytes : 4;
  return media::PcmFormat{rate, channels, bytes, static_cast<std::uint16_t>(bytes * 8), 0};
}

void writePcmChannel(const media::PcmAudio& audio, std::uint16_t channel, const OutputFormat& format,
                     std::span<std::uint8_t> out) {
  const std::uint64_t frames = out.size() / format.bytes;
  for (std::uint64_t frame = 0; frame < frames; ++frame)
    store(out.data() + frame * format.bytes, audio.sample(frame, channel), audio.format.validBits, format);
}

}  // namespace zelvo::tools
