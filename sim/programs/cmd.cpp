// The command interpreter, as far as the package uses it: cmd /C del [/F] [/Q] PATTERN deletes the
// files matching the pattern (wildcards in the last part) on the machine's drives. Exit code 0 when
// the command ran (also when nothing matched, as del does), 1 for anything else.
#include <string>
#include <vector>

#include "platform/win32.h"
#include "system_program.h"

namespace {

// The words of a command: blanks separate them, double quotes group and are removed.
std::vector<std::string> words(const std::string& command) {
  std::vector<std::string> result;
  std::string word;
  bool quoted = false, any = false;
  for (const char c : command) {
    if (c == '"') {
      quoted = !quoted;
      any = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (any) result.push_back(word);
      word.clear();
      any = false;
    } else {
      word += c;
      any = true;
    }
  }
  if (any) result.push_back(word);
  return result;
}

// The text after the /C switch of the raw command line (the program token skipped).
bool commandText(std::string& command) {
  const std::string line = GetCommandLineA();
  std::size_t i = 0;
  if (!line.empty() && line[0] == '"') {
    i = line.find('"', 1);
    i = i == std::string::npos ? line.size() : i + 1;
  } else {
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
  }
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  if (line.compare(i, 2, "/C") != 0 && line.compare(i, 2, "/c") != 0) return false;
  command = line.substr(i + 2);
  return true;
}

void deleteMatching(const std::string& pattern) {
  const std::size_t separator = pattern.find_last_of("\\/");
  const std::string folder =
      separator == std::string::npos ? std::string() : pattern.substr(0, separator + 1);
  WIN32_FIND_DATAA found = {};
  const HANDLE search = FindFirstFileA(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    (void)DeleteFileA((folder + found.cFileName).c_str());  // a file in use stays, as with del
  } while (FindNextFileA(search, &found));
  (void)FindClose(search);
}

int run() {
  std::string command;
  if (!commandText(command)) return 1;
  const std::vector<std::string> parts = words(command);
  if (parts.empty() || (parts[0] != "del" && parts[0] != "DEL" && parts[0] != "erase")) return 1;
  bool deleted = false;
  for (std::size_t i = 1; i < parts.size(); ++i) {
    if (parts[i].size() == 2 && parts[i][0] == '/') continue;  // /F /Q /S /P: no prompts here
    deleteMatching(parts[i]);
    deleted = true;
  }
  return deleted ? 0 : 1;
}

}  // namespace

int main() {
  return sim::finish("cmd", run());
}
