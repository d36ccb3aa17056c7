// The machine profile: an INI-like text file ("[section]", "key = value", ';' or '#' comment
// lines) read by the layer and the simulated devices, edited by zelvo-machine. Section and key
// names compare case-insensitively; values are kept as written. Keys of [machine] missing from
// the file take their default values; other sections say exactly what the file says.
#include <sys/stat.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "file_lock.h"
#include "machine_files.h"
#include "text.h"
#include "zwsim/machine.h"

#define ZW_STRINGIFY_VALUE(x) #x
#define ZW_STRINGIFY(x) ZW_STRINGIFY_VALUE(x)

namespace zw::machine {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view defaultProfileText =
    "; Simulated machine profile (docs/machine.md describes every section and key).\n"
    "\n"
    "[machine]\n"
    "version = 10.0\n"
    "build = 19045\n"
    "product_type = workstation\n"
    "processor_architecture = amd64\n"
    "system_directory = C:\\Windows\\system32\n"
    "windows_directory = C:\\Windows\n"
    "syswow64_directory = C:\\Windows\\SysWOW64\n"
    "message_box_answer = IDYES\n"
    "shutdown_privilege = granted\n"
    "\n"
    "; The process environment every program on the machine starts with.\n"
    "[environment]\n"
    "SystemDrive = C:\n"
    "SystemRoot = C:\\Windows\n"
    "windir = C:\\Windows\n"
    "ComSpec = C:\\Windows\\system32\\cmd.exe\n"
    "Path = C:\\Windows\\system32;C:\\Windows\n"
    "PATHEXT = .COM;.EXE;.BAT;.CMD\n"
    "OS = Windows_NT\n"
    "PROCESSOR_ARCHITECTURE = AMD64\n"
    "NUMBER_OF_PROCESSORS = 2\n"
    "ProgramFiles = C:\\Program Files\n"
    "ProgramFiles(x86) = C:\\Program Files (x86)\n"
    "ProgramW6432 = C:\\Program Files\n"
    "CommonProgramFiles = C:\\Program Files\\Common Files\n"
    "CommonProgramFiles(x86) = C:\\Program Files (x86)\\Common Files\n"
    "ProgramData = C:\\ProgramData\n"
    "ALLUSERSPROFILE = C:\\ProgramData\n"
    "USERNAME = user\n"
    "USERPROFILE = C:\\Users\\user\n"
    "APPDATA = C:\\Users\\user\\AppData\\Roaming\n"
    "LOCALAPPDATA = C:\\Users\\user\\AppData\\Local\n"
    "TEMP = C:\\Users\\user\\AppData\\Local\\Temp\n"
    "TMP = C:\\Users\\user\\AppData\\Local\\Temp\n"
    "\n"
    "; The package's device, plugged in. Its endpoint, KS filter, HID interface, USB device nodes\n"
    "; and faults are described by [device.endpoint], [device.ks], [device.hid], [device.usb] and\n"
    "; [device.faults]; further devices by [endpoint.N], [hid.N] and [usb.N].\n"
    "[device]\n"
    "present = yes\n"
    "vid = " ZW_STRINGIFY(ZELVO_USB_VID) "\n"
    "pid = " ZW_STRINGIFY(ZELVO_USB_PID1) "\n";

struct Entry {
  std::string key;
  std::string value;
};

struct Section {
  std::string name;
  std::vector<Entry> entries;
};

// One line of the file as the parser sees it.
struct Line {
  enum class Kind { other, section, entry } kind = Kind::other;
  std::string_view name;   // section name, or key
  std::string_view value;  // entry value
};

Line classify(std::string_view raw) {
  const std::string_view s = text::trim(raw);
  if (s.empty() || s.front() == ';' || s.front() == '#') return {};
  if (s.front() == '[' && s.back() == ']')
    return {Line::Kind::section, text::trim(s.substr(1, s.size() - 2)), {}};
  const auto eq = s.find('=');
  if (eq == std::string_view::npos) return {};
  return {Line::Kind::entry, text::trim(s.substr(0, eq)), text::trim(s.substr(eq + 1))};
}

std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    lines.push_back(text.substr(0, nl));
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

std::vector<Section> parse(std::string_view text) {
  std::vector<Section> sections;
  for (const std::string_view raw : splitLines(text)) {
    const Line line = classify(raw);
    if (line.kind == Line::Kind::section) {
      sections.push_back({std::string(line.name), {}});
    } else if (line.kind == Line::Kind::entry && !sections.empty()) {
      auto& entries = sections.back().entries;
      std::erase_if(entries, [&](const Entry& e) { return text::iequals(e.key, line.name); });
      entries.push_back({std::string(line.name), std::string(line.value)});
    }
  }
  return sections;
}

const Section* findSection(const std::vector<Section>& sections, std::string_view name) {
  // A section given twice reads as its last occurrence.
  for (auto it = sections.rbegin(); it != sections.rend(); ++it)
    if (text::iequals(it->name, name)) return &*it;
  return nullptr;
}

std::optional<std::string> lookup(const std::vector<Section>& sections, std::string_view section,
                                  std::string_view key) {
  if (const Section* s = findSection(sections, section))
    for (const Entry& e : s->entries)
      if (text::iequals(e.key, key)) return e.value;
  return std::nullopt;
}

// The parsed profile file, re-read whenever the file changes.
class ProfileCache {
 public:
  std::vector<Section> current() {
    const fs::path file = root() / layout::profile;
    struct stat st {};
    const bool present = ::stat(file.c_str(), &st) == 0;
    std::lock_guard lock(mutex_);
    const Stamp stamp =
        present ? Stamp{st.st_ino, st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec} : Stamp{};
    if (!loaded_ || !(stamp == stamp_)) {
      std::string content;
      sections_ = present && readFile(file, content) ? parse(content) : std::vector<Section>{};
      stamp_ = stamp;
      loaded_ = true;
    }
    return sections_;
  }

 private:
  struct Stamp {
    ino_t inode = 0;
    off_t size = -1;
    time_t seconds = 0;
    long nanoseconds = 0;
    bool operator==(const Stamp&) const = default;
  };
  std::mutex mutex_;
  bool loaded_ = false;
  Stamp stamp_;
  std::vector<Section> sections_;
};

ProfileCache& cache() {
  static ProfileCache instance;
  return instance;
}

const std::vector<Section>& defaults() {
  static const std::vector<Section> parsed = parse(defaultProfileText);
  return parsed;
}

// Rewrites the profile file with one key set (value present) or removed.
bool editProfile(std::string_view section, std::string_view key, std::optional<std::string_view> value) {
  const auto hasAny = [](std::string_view s, std::string_view chars) {
    return s.find_first_of(chars) != std::string_view::npos;
  };
  if (text::trim(section).empty() || text::trim(key).empty() || hasAny(section, "]\r\n") ||
      hasAny(key, "=\r\n") || (value && hasAny(*value, "\r\n")) || key.front() == ';' || key.front() == '#' ||
      key.front() == '[')
    return false;
  section = text::trim(section);
  key = text::trim(key);
  const fs::path file = root() / layout::profile;
  FileLock lock(root() / layout::profileLock, true);
  if (!lock.held()) return false;
  std::string content;
  if (fs::exists(file) && !readFile(file, content)) return false;
  std::vector<std::string> lines;
  for (const std::string_view raw : splitLines(content)) lines.emplace_back(raw);

  // The last occurrence of the section is the one readers see.
  std::optional<std::size_t> sectionLine;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const Line line = classify(lines[i]);
    if (line.kind == Line::Kind::section && text::iequals(line.name, section)) sectionLine = i;
  }
  const std::string entry = value ? std::string(key) + " = " + std::string(*value) : std::string();
  if (!sectionLine) {
    if (!value) return true;
    if (!lines.empty() && !text::trim(lines.back()).empty()) lines.emplace_back();
    lines.push_back("[" + std::string(section) + "]");
    lines.push_back(entry);
  } else {
    std::size_t end = *sectionLine + 1;
    std::size_t lastEntry = *sectionLine;
    bool placed = false;
    for (; end < lines.size(); ++end) {
      const Line line = classify(lines[end]);
      if (line.kind == Line::Kind::section) break;
      if (line.kind != Line::Kind::entry) continue;
      if (!text::iequals(line.name, key)) {
        lastEntry = end;
        continue;
      }
      if (value && !placed) {
        lines[end] = entry;
        placed = true;
        lastEntry = end;
      } else {
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(end--));
      }
    }
    if (value && !placed) lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(lastEntry + 1), entry);
  }
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  return replaceFile(file, out);
}

}  // namespace

std::string defaultProfile() {
  return std::string(defaultProfileText);
}

std::string profileValue(std::string_view section, std::string_view key, std::string_view fallback) {
  if (auto value = lookup(cache().current(), section, key)) return *value;
  if (text::iequals(section, "machine"))
    if (auto value = lookup(defaults(), section, key)) return *value;
  return std::string(fallback);
}

std::vector<std::string> profileSections(std::string_view prefix) {
  std::vector<std::string> names;
  for (const Section& s : cache().current()) {
    if (!text::istartsWith(s.name, prefix)) continue;
    const bool seen = std::any_of(names.begin(), names.end(),
                                  [&](const std::string& n) { return text::iequals(n, s.name); });
    if (!seen) names.push_back(s.name);
  }
  return names;
}

std::vector<std::pair<std::string, std::string>> profileEntries(std::string_view section) {
  const std::vector<Section> sections = cache().current();
  const Section* s = findSection(sections, section);
  if (!s && text::iequals(section, "environment")) s = findSection(defaults(), section);
  std::vector<std::pair<std::string, std::string>> entries;
  if (s)
    for (const Entry& e : s->entries) entries.emplace_back(e.key, e.value);
  return entries;
}

bool setProfileValue(std::string_view section, std::string_view key, std::string_view value) {
  return editProfile(section, key, value);
}

bool unsetProfileValue(std::string_view section, std::string_view key) {
  return editProfile(section, key, std::nullopt);
}

}  // namespace zw::machine
