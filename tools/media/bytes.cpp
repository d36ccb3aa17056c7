#include "tools/media/bytes.h"

namespace zelvo::media {

bool hasChunkId(std::span<const uint8_t> data, size_t offset, std::string_view id) {
  for (size_t i = 0; i < id.size(); ++i) {
    if (data[offset + i] != static_cast<uint8_t>(id[i])) return false;
  }
  return true;
}

std::string printableChunkId(std::span<const uint8_t> data, size_t offset) {
  std::string id;
  for (size_t i = 0; i < 4; ++i) {
    const uint8_t c = data[offset + i];
    id.push_back(c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?');
  }
  return id;
}

std::string hexText(uint32_t value, int digits) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text = "0x";
  for (int i = digits - 1; i >= 0; --i) text.push_back(kDigits[(value >> (4 * i)) & 0xF]);
  return text;
}

}  // namespace zelvo::media
