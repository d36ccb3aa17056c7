#include "log_fields.h"

#include <cstdio>

namespace zw::logs {

std::string field(std::string_view text) {
  std::string escaped;
  for (const char c : text) {
    switch (c) {
      case '\n':
        escaped += "\\n";
        break;
      case '\r':
        escaped += "\\r";
        break;
      case '\t':
        escaped += "\\t";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char code[5];
          std::snprintf(code, sizeof(code), "\\x%02X", static_cast<unsigned char>(c));
          escaped += code;
        } else {
          escaped += c;
        }
    }
  }
  return escaped;
}

std::string record(std::initializer_list<std::string_view> fields) {
  std::string line;
  bool first = true;
  for (const std::string_view f : fields) {
    if (!first) line += '\t';
    first = false;
    line += field(f);
  }
  return line;
}

}  // namespace zw::logs
