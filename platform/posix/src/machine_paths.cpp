// Path mapping, in one place: C: is the machine's drive_c folder (existing components found
// case-insensitively, as Windows finds them), Z: is the host's own file system from "/".
#include <mutex>
#include <system_error>

#include "machine_files.h"
#include "paths.h"
#include "text.h"
#include "zwsim/machine.h"

namespace zw {
namespace fs = std::filesystem;

namespace {

bool separator(char c) {
  return c == '\\' || c == '/';
}

std::mutex& currentDirectoryMutex() {
  static std::mutex m;
  return m;
}

std::string& currentDirectoryValue() {
  static std::string value;
  return value;
}

// The name under dir that matches name case-insensitively (the exact name first).
std::string matchCase(const fs::path& dir, const std::string& name) {
  std::error_code ec;
  if (fs::exists(dir / name, ec)) return name;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string candidate = it->path().filename().string();
    if (text::iequals(candidate, name)) return candidate;
  }
  return name;
}

fs::path driveCRoot() {
  return machine::root() / machine::layout::driveC;
}

}  // namespace

namespace paths {

std::optional<WindowsPath> parse(std::string_view path) {
  if (path.empty()) return std::nullopt;
  if (path.size() >= 4 && separator(path[0]) && separator(path[1]) && (path[2] == '?' || path[2] == '.') &&
      separator(path[3])) {
    path.remove_prefix(4);  // "\\?\C:\x" is C:\x; any other device path is no file
    if (path.size() < 2 || path[1] != ':') return std::nullopt;
  } else if (path.size() >= 2 && separator(path[0]) && separator(path[1])) {
    return std::nullopt;  // no network shares on the machine
  }

  WindowsPath result;
  std::string_view rest = path;
  const bool hasDrive = rest.size() >= 2 && rest[1] == ':' &&
                        ((rest[0] >= 'a' && rest[0] <= 'z') || (rest[0] >= 'A' && rest[0] <= 'Z'));
  std::optional<WindowsPath> current;
  if (hasDrive) {
    result.drive = text::upper(rest[0]);
    rest.remove_prefix(2);
  }
  if (rest.empty() || !separator(rest.front())) {
    // Relative to the current directory (of its drive, when the drive is the current one).
    current = parse(currentDirectory());
    if (current && (!hasDrive || current->drive == result.drive)) {
      result.drive = current->drive;
      result.parts = current->parts;
    }
  }
  std::size_t i = 0;
  while (i < rest.size()) {
    while (i < rest.size() && separator(rest[i])) ++i;
    std::size_t end = i;
    while (end < rest.size() && !separator(rest[end])) ++end;
    const std::string_view part = rest.substr(i, end - i);
    if (part == "..") {
      if (!result.parts.empty()) result.parts.pop_back();
    } else if (!part.empty() && part != ".") {
      result.parts.emplace_back(part);
    }
    i = end;
  }
  result.trailingSeparator = separator(path.back());
  return result;
}

std::string format(const WindowsPath& path) {
  std::string out{path.drive, ':'};
  for (const std::string& part : path.parts) out += "\\" + part;
  if (path.parts.empty()) out += "\\";
  return out;
}

std::string currentDirectory() {
  std::lock_guard lock(currentDirectoryMutex());
  std::string& value = currentDirectoryValue();
  if (value.empty()) {
    std::error_code ec;
    const fs::path cwd = fs::current_path(ec);
    value = machine::windowsPath(ec ? driveCRoot() : cwd);
  }
  return value;
}

void setCurrentDirectory(std::string directory) {
  std::lock_guard lock(currentDirectoryMutex());
  currentDirectoryValue() = std::move(directory);
}

}  // namespace paths

namespace machine {

fs::path hostPath(std::string_view windowsPath) {
  const auto parsed = paths::parse(windowsPath);
  if (!parsed) return {};
  if (parsed->drive == 'Z') {
    fs::path host = "/";
    for (const std::string& part : parsed->parts) host /= part;
    return host;
  }
  if (parsed->drive != 'C') return {};
  fs::path host = driveCRoot();
  bool existing = true;  // below a missing component nothing exists to match
  for (const std::string& part : parsed->parts) {
    const std::string name = existing ? matchCase(host, part) : part;
    host /= name;
    std::error_code ec;
    existing = existing && fs::exists(host, ec);
  }
  return host;
}

std::string windowsPath(const fs::path& hostPath) {
  const fs::path full = fs::absolute(hostPath).lexically_normal();
  const fs::path drive = driveCRoot().lexically_normal();
  const fs::path relative = full.lexically_relative(drive);
  paths::WindowsPath result;
  if (!relative.empty() && *relative.begin() != "..") {
    result.drive = 'C';
    for (const fs::path& part : relative)
      if (part != "." && !part.empty()) result.parts.push_back(part.string());
  } else {
    result.drive = 'Z';
    for (const fs::path& part : full.relative_path())
      if (!part.empty()) result.parts.push_back(part.string());
  }
  return paths::format(result);
}

}  // namespace machine
}  // namespace zw
