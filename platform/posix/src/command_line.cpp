// Splitting and joining Windows command lines.
#include "command_line.h"

namespace zw::process {
namespace {

bool isBlank(char c) {
  return c == ' ' || c == '\t';
}

std::string_view programToken(std::string_view& rest) {
  std::string_view token;
  if (rest.starts_with('"')) {
    const auto close = rest.find('"', 1);
    token = rest.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
    rest.remove_prefix(close == std::string_view::npos ? rest.size() : close + 1);
  } else {
    std::size_t end = 0;
    while (end < rest.size() && !isBlank(rest[end])) ++end;
    token = rest.substr(0, end);
    rest.remove_prefix(end);
  }
  return token;
}

}  // namespace

std::vector<std::string> splitCommandLine(std::string_view line) {
  std::vector<std::string> arguments;
  std::string_view rest = line;
  arguments.emplace_back(programToken(rest));
  while (true) {
    while (!rest.empty() && isBlank(rest.front())) rest.remove_prefix(1);
    if (rest.empty()) break;
    std::string argument;
    bool quoted = false;
    while (!rest.empty() && (quoted || !isBlank(rest.front()))) {
      std::size_t backslashes = 0;
      while (backslashes < rest.size() && rest[backslashes] == '\\') ++backslashes;
      if (backslashes < rest.size() && rest[backslashes] == '"') {
        argument.append(backslashes / 2, '\\');
        rest.remove_prefix(backslashes + 1);
        if (backslashes % 2 == 1) {
          argument += '"';
        } else if (quoted && rest.starts_with('"')) {
          argument += '"';
          rest.remove_prefix(1);
        } else {
          quoted = !quoted;
        }
      } else if (backslashes > 0) {
        argument.append(backslashes, '\\');
        rest.remove_prefix(backslashes);
      } else {
        argument += rest.front();
        rest.remove_prefix(1);
      }
    }
    arguments.push_back(std::move(argument));
  }
  return arguments;
}

std::string joinCommandLine(const std::vector<std::string>& arguments) {
  std::string line;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (i > 0) line += ' ';
    const bool needsQuotes = argument.empty() || argument.find_first_of(" \t\"") != std::string::npos;
    if (i == 0 || !needsQuotes) {
      // The program token has no escapes; it is quoted whole when it has blanks.
      line += needsQuotes && i == 0 ? '"' + argument + '"' : argument;
      continue;
    }
    line += '"';
    std::size_t backslashes = 0;
    for (char c : argument) {
      if (c == '\\') {
        ++backslashes;
        continue;
      }
      line.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
      backslashes = 0;
      line += c;
    }
    line.append(backslashes * 2, '\\');
    line += '"';
  }
  return line;
}

}  // namespace zw::process
