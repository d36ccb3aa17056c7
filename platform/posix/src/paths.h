// Windows paths of the simulated machine: parsing them to an absolute drive-and-components form
// (against the process's current directory), and the process's current directory itself.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zw::paths {

struct WindowsPath {
  char drive = 'C';                // upper-case drive letter
  std::vector<std::string> parts;  // components below the drive's root, "." and ".." resolved
  bool trailingSeparator = false;  // the path ended in '\' or '/'
};

// The absolute form of a Windows path; nullopt for paths that name no drive ("\\server\share",
// device paths "\\.\x" and "\\?\x" other than "\\?\C:\...") or an empty path.
std::optional<WindowsPath> parse(std::string_view path);

// "C:\a\b" ("C:\" for the root).
std::string format(const WindowsPath& path);

// The process's current directory (a Windows path), initially the host's working directory.
std::string currentDirectory();
void setCurrentDirectory(std::string directory);

}  // namespace zw::paths
