#include "inf_file.h"

#include <fstream>
#include <sstream>

#include "text.h"

namespace zw::inf {
namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Logical lines: comments cut (outside quotes), continuations joined.
std::vector<std::string> logicalLines(std::string_view text) {
  std::vector<std::string> lines;
  std::string current;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view raw = text.substr(start, end - start);
    start = end + 1;
    bool quoted = false;
    std::size_t cut = raw.size();
    for (std::size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] == '"') quoted = !quoted;
      if (raw[i] == ';' && !quoted) {
        cut = i;
        break;
      }
    }
    std::string_view content = trim(raw.substr(0, cut));
    if (!content.empty() && content.back() == '\\') {
      current.append(content.substr(0, content.size() - 1));
      continue;
    }
    current.append(content);
    if (!trim(current).empty()) lines.emplace_back(trim(current));
    current.clear();
  }
  return lines;
}

// Splits at commas outside quotes and drops the quotes ("" inside quotes is one quote).
std::vector<std::string> splitFields(std::string_view text) {
  std::vector<std::string> fields;
  std::string field;
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      if (quoted && i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        ++i;
      } else {
        quoted = !quoted;
      }
    } else if (c == ',' && !quoted) {
      fields.emplace_back(trim(field));
      field.clear();
    } else {
      field += c;
    }
  }
  fields.emplace_back(trim(field));
  return fields;
}

std::size_t unquotedFind(std::string_view text, char wanted) {
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '"') quoted = !quoted;
    if (text[i] == wanted && !quoted) return i;
  }
  return std::string_view::npos;
}

std::string substitute(std::string_view text, const Section* strings) {
  std::string result;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t open = text.find('%', i);
    const std::size_t close = open == std::string_view::npos ? open : text.find('%', open + 1);
    if (close == std::string_view::npos) {
      result.append(text.substr(i));
      break;
    }
    result.append(text.substr(i, open - i));
    const std::string_view name = text.substr(open + 1, close - open - 1);
    const Line* found = nullptr;
    if (strings)
      for (const Line& line : strings->lines)
        if (!name.empty() && text::iequals(line.key, name)) found = &line;
    if (name.empty())
      result += '%';
    else if (found && !found->fields.empty())
      result += found->fields.front();
    else
      result.append(text.substr(open, close - open + 1));
    i = close + 1;
  }
  return result;
}

}  // namespace

InfFile InfFile::parse(std::string_view text) {
  InfFile inf;
  Section* current = nullptr;
  for (const std::string& line : logicalLines(text)) {
    if (line.front() == '[') {
      const std::size_t close = line.find(']');
      const std::string name(
          trim(std::string_view(line).substr(1, close == std::string::npos ? std::string::npos : close - 1)));
      current = nullptr;
      for (Section& section : inf.sections_)
        if (text::iequals(section.name, name)) current = &section;
      if (!current) current = &inf.sections_.emplace_back(Section{name, {}});
      continue;
    }
    if (!current) continue;  // lines before the first section belong to none
    Line parsed;
    const std::size_t equals = unquotedFind(line, '=');
    if (equals != std::string::npos) {
      const auto keyFields = splitFields(std::string_view(line).substr(0, equals));
      parsed.key = keyFields.front();
      parsed.fields = splitFields(std::string_view(line).substr(equals + 1));
    } else {
      parsed.fields = splitFields(line);
    }
    current->lines.push_back(std::move(parsed));
  }
  // Substitution last, so that [Strings] may stand anywhere in the file.
  Section* strings = nullptr;
  for (Section& section : inf.sections_)
    if (text::iequals(section.name, "Strings")) strings = &section;
  for (Section& section : inf.sections_) {
    if (&section == strings) continue;
    for (Line& line : section.lines) {
      line.key = substitute(line.key, strings);
      for (std::string& field : line.fields) field = substitute(field, strings);
    }
  }
  return inf;
}

std::optional<InfFile> InfFile::load(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return parse(text.str());
}

const Section* InfFile::section(std::string_view name) const {
  for (const Section& section : sections_)
    if (text::iequals(section.name, name)) return &section;
  return nullptr;
}

std::vector<std::string> InfFile::value(std::string_view sectionName, std::string_view key) const {
  if (const Section* found = section(sectionName))
    for (const Line& line : found->lines)
      if (text::iequals(line.key, key)) return line.fields;
  return {};
}

bool InfFile::isWin4Style() const {
  const auto signature = value("Version", "Signature");
  if (signature.empty()) return false;
  for (const char* known : {"$Windows NT$", "$Chicago$", "$Windows 95$"})
    if (text::iequals(signature.front(), known)) return true;
  return false;
}

}  // namespace zw::inf
