// INF files as SetupAPI reads them: sections of lines, each an optional key and a list of fields.
// Comments start with ';' outside quotes, a '\' at the end of a line continues it, quotes around a
// field are removed, and %name% is replaced from the [Strings] section (%% gives %). Section names
// and keys compare without regard to case.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zw::inf {

struct Line {
  std::string key;                  // empty when the line has no '='
  std::vector<std::string> fields;  // the values after '=' (or the whole line), substituted
};

struct Section {
  std::string name;
  std::vector<Line> lines;
};

class InfFile {
 public:
  // Parses INF text; sections of the same name are merged as SetupAPI merges them.
  static InfFile parse(std::string_view text);
  // Reads and parses a host file; empty when it cannot be read.
  static std::optional<InfFile> load(const std::filesystem::path& file);

  const Section* section(std::string_view name) const;
  // The fields of the first line of a section with the given key; empty when there is none.
  std::vector<std::string> value(std::string_view section, std::string_view key) const;
  // True for an INF of the Windows 95 and later style: [Version] Signature "$Windows NT$",
  // "$Chicago$" or "$Windows 95$".
  bool isWin4Style() const;

 private:
  std::vector<Section> sections_;
};

}  // namespace zw::inf
