// Command-line numbers of the package's programs: the whole argument must be the number.
#pragma once

#include <charconv>
#include <string_view>
#include <system_error>

namespace zelvo::cli {

// True when `text` is wholly a decimal number of type T that fits; `value` then holds it.
template <typename T>
bool parseNumberArgument(std::string_view text, T& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return !text.empty() && error == std::errc() && end == text.data() + text.size();
}

}  // namespace zelvo::cli
