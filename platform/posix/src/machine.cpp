// The machine's root, its layout and its logs. The root comes from ZELVO_MACHINE; without it the
// process makes a private machine in the temporary folder, exports it to its children and removes
// it when it exits.
#include "zwsim/machine.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>

#include "file_lock.h"
#include "machine_files.h"

namespace zw::machine {
namespace fs = std::filesystem;

namespace {

// The C: drive's standard directories, made with every machine.
constexpr const char* standardDirectories[] = {
    "Windows/system32",
    "Windows/SysWOW64",
    "Windows/INF",
    "Windows/Temp",
    "Program Files",
    "Program Files (x86)",
    "Program Files/Common Files",
    "Program Files (x86)/Common Files",
    "ProgramData",
    "Users/user/AppData/Local/Temp",
    "Users/user/AppData/Roaming",
};

pid_t creatorPid = 0;
fs::path privateRoot;

void removePrivateMachine() {
  if (::getpid() != creatorPid) return;  // a forked child leaves its parent's machine alone
  std::error_code ignored;               // nothing to report to at exit
  fs::remove_all(privateRoot, ignored);
}

fs::path makeRoot() {
  if (const char* named = std::getenv("ZELVO_MACHINE"); named && *named) {
    fs::path dir = fs::absolute(named).lexically_normal();
    std::string error;
    (void)createMachine(dir, error);  // an unusable machine shows up as failing calls later
    return dir;
  }
  std::string pattern = (fs::temp_directory_path() / "zelvo-machine-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) return {};
  fs::path dir = pattern;
  std::string error;
  (void)createMachine(dir, error);
  creatorPid = ::getpid();
  privateRoot = dir;
  std::atexit(removePrivateMachine);
  ::setenv("ZELVO_MACHINE", dir.c_str(), 1);
  return dir;
}

bool plainName(std::string_view name) {
  if (name.empty() || name.front() == '.') return false;
  for (const char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '_' || c == '.';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

const fs::path& root() {
  static const fs::path dir = makeRoot();
  return dir;
}

fs::path sharedMemoryDir() {
  return root() / layout::sharedMemory;
}

fs::path logPath(std::string_view log) {
  if (!plainName(log)) return {};
  return root() / layout::logs / (std::string(log) + ".log");
}

void appendLog(std::string_view log, std::string_view line) {
  const fs::path file = logPath(log);
  if (file.empty()) return;
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  std::string record(line);
  record += '\n';
  // One write under the file's lock keeps lines from several processes whole.
  while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
  }
  std::size_t done = 0;
  while (done < record.size()) {
    const ssize_t n = ::write(fd, record.data() + done, record.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

bool createMachine(const fs::path& dir, std::string& error) {
  std::error_code ec;
  for (const char* sub : {layout::driveC, layout::sharedMemory, layout::logs}) {
    fs::create_directories(dir / sub, ec);
    if (ec) {
      error = "cannot create " + (dir / sub).string() + ": " + ec.message();
      return false;
    }
  }
  for (const char* sub : standardDirectories) {
    fs::create_directories(dir / layout::driveC / sub, ec);
    if (ec) {
      error = "cannot create " + (dir / layout::driveC / sub).string() + ": " + ec.message();
      return false;
    }
  }
  const fs::path profile = dir / layout::profile;
  FileLock lock(dir / layout::profileLock, true);
  if (!fs::exists(profile, ec) && !replaceFile(profile, defaultProfile())) {
    error = "cannot write " + profile.string();
    return false;
  }
  return true;
}

}  // namespace zw::machine
