// Numbers as the machine profile writes them, shared by the simulated devices' profile readers.
#pragma once

#include <charconv>
#include <string_view>
#include <system_error>

namespace zw::sim {

// Decimal, or hexadecimal after "0x"; fallback when the text is not wholly a number.
inline unsigned long parseNumber(std::string_view text, unsigned long fallback) {
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    base = 16;
  }
  unsigned long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  return error == std::errc{} && end == text.data() + text.size() ? value : fallback;
}

}  // namespace zw::sim
