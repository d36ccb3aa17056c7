// Top-level windows of the simulated machine. A window is the file "windows/<handle>" below the
// machine root: a first line "<process id> <visible> <class length>", then the class name and the
// title as they were passed. Files are written whole under a temporary name and renamed into place,
// so a reader in another process sees a window completely or not at all. A handle is the owner's
// process id in its high bits and a per-process sequence number in its low 20 bits, unique on the
// machine while the owner lives; a window whose owner has ended counts as destroyed, and the first
// search that meets it removes its file.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "log_fields.h"
#include "platform/win32.h"
#include "text.h"
#include "zwsim/machine.h"

namespace {

namespace fs = std::filesystem;

constexpr unsigned kSequenceBits = 20;
constexpr std::uintptr_t kSequenceMask = (std::uintptr_t{1} << kSequenceBits) - 1;

struct Window {
  pid_t owner = 0;
  bool visible = false;
  std::string className;
  std::string title;
};

fs::path windowsFolder() {
  return zw::machine::root() / "windows";
}

std::string fileName(std::uintptr_t handle) {
  char name[32];
  std::snprintf(name, sizeof(name), "%016llx", static_cast<unsigned long long>(handle));
  return name;
}

std::optional<std::uintptr_t> handleOf(const std::string& name) {
  if (name.size() != 16 || name.find_first_not_of("0123456789abcdef") != std::string::npos)
    return std::nullopt;
  return static_cast<std::uintptr_t>(std::stoull(name, nullptr, 16));
}

fs::path windowFile(HWND window) {
  return windowsFolder() / fileName(reinterpret_cast<std::uintptr_t>(window));
}

bool processAlive(pid_t pid) {
  return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM);
}

std::optional<Window> readWindow(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  Window window;
  long long owner = 0;
  int visible = 0;
  std::size_t classLength = 0;
  if (!(in >> owner >> visible >> classLength) || in.get() != '\n') return std::nullopt;
  const std::string rest((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (rest.size() < classLength) return std::nullopt;
  window.owner = static_cast<pid_t>(owner);
  window.visible = visible != 0;
  window.className = rest.substr(0, classLength);
  window.title = rest.substr(classLength);
  return window;
}

bool writeWindow(const fs::path& file, const Window& window) {
  std::error_code error;
  fs::create_directories(file.parent_path(), error);
  const fs::path temporary = file.string() + ".new." + std::to_string(::getpid());
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << window.owner << ' ' << (window.visible ? 1 : 0) << ' ' << window.className.size() << '\n'
        << window.className << window.title;
    if (!out.flush()) return false;
  }
  fs::rename(temporary, file, error);
  if (error) fs::remove(temporary, error);
  return !error;
}

// The window of this handle while its owner lives; the file of an ended owner is removed.
std::optional<Window> liveWindow(const fs::path& file) {
  std::optional<Window> window = readWindow(file);
  if (window && processAlive(window->owner)) return window;
  if (window) {
    std::error_code error;
    fs::remove(file, error);
  }
  return std::nullopt;
}

bool matches(LPCSTR wanted, const std::string& actual) {
  return wanted == nullptr || zw::text::iequals(wanted, actual);
}

void logShow(const Window& window, int showCommand) {
  zw::machine::appendLog("windows",
                         zw::logs::record({"ShowWindow", window.title, std::to_string(showCommand)}));
}

}  // namespace

ZW_API HWND WINAPI CreateWindowExA(DWORD, LPCSTR className, LPCSTR windowName, DWORD style, int, int, int,
                                   int, HWND parent, HMENU, HINSTANCE, LPVOID) {
  if (parent != nullptr) {  // child windows are not modelled
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  static std::atomic<std::uintptr_t> sequence{0};
  const std::uintptr_t number = ++sequence;
  if (number > kSequenceMask) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  const std::uintptr_t handle = (static_cast<std::uintptr_t>(::getpid()) << kSequenceBits) | number;
  const Window window{::getpid(), (style & WS_VISIBLE) != 0, className ? className : "",
                      windowName ? windowName : ""};
  if (!writeWindow(windowsFolder() / fileName(handle), window)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if (window.visible) logShow(window, SW_SHOW);
  return reinterpret_cast<HWND>(handle);
}

ZW_API BOOL WINAPI DestroyWindow(HWND window) {
  const std::optional<Window> found = window ? liveWindow(windowFile(window)) : std::nullopt;
  if (!found) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  if (found->owner != ::getpid()) {
    SetLastError(ERROR_ACCESS_DENIED);  // a window is destroyed by its own process
    return FALSE;
  }
  std::error_code error;
  fs::remove(windowFile(window), error);
  return TRUE;
}

ZW_API HWND WINAPI FindWindowA(LPCSTR className, LPCSTR windowName) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(windowsFolder(), error)) {
    const std::optional<std::uintptr_t> handle = handleOf(entry.path().filename().string());
    if (!handle) continue;
    const std::optional<Window> window = liveWindow(entry.path());
    if (window && matches(className, window->className) && matches(windowName, window->title))
      return reinterpret_cast<HWND>(*handle);
  }
  return nullptr;
}

ZW_API BOOL WINAPI ShowWindow(HWND window, int showCommand) {
  std::optional<Window> found = window ? liveWindow(windowFile(window)) : std::nullopt;
  if (!found) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  const bool wasVisible = found->visible;
  found->visible = showCommand != SW_HIDE;
  if (found->visible != wasVisible)
    (void)writeWindow(windowFile(window), *found);  // the log below records the call either way
  logShow(*found, showCommand);
  return wasVisible;
}

ZW_API BOOL WINAPI IsWindow(HWND window) {
  return window && liveWindow(windowFile(window)) ? TRUE : FALSE;
}

ZW_API BOOL WINAPI IsWindowVisible(HWND window) {
  const std::optional<Window> found = window ? liveWindow(windowFile(window)) : std::nullopt;
  return found && found->visible;
}
