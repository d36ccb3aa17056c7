// The simulated endpoint's machine in the Windows build: the folder named by the environment
// variable ZELVO_SIM_MACHINE (a Windows path, such as Z:\tmp\machine under wine), laid out as a
// machine of the Linux rig (docs/machine.md), so that the rig's tools read what was recorded. The
// folder is only ever opened as a path. Without the variable the machine has no profile, hence no
// device and no endpoints.
#include <fstream>
#include <iterator>
#include <string>

#include "sim/devices/endpoint_machine.h"
#include "sim/pe-endpoint/profile_text.h"

namespace zw::sim::endpoint::machine {
namespace {

constexpr const WCHAR* machineVariable = L"ZELVO_SIM_MACHINE";

// Closes its file handle when it goes.
class FileHandle {
 public:
  explicit FileHandle(HANDLE handle) : handle(handle) {}
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle() {
    if (valid()) (void)CloseHandle(handle);  // nothing to do about a failed close
  }
  bool valid() const { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return handle; }

 private:
  HANDLE handle;
};

// The profile as the file says now: read for every question, so an edit shows at once.
std::vector<zw::sim::pe::ProfileSection> currentProfile() {
  const std::filesystem::path folder = root();
  if (folder.empty()) return {};
  std::ifstream file(folder / "profile.ini", std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  return zw::sim::pe::parseProfile(text);
}

}  // namespace

std::string profileValue(std::string_view section, std::string_view key, std::string_view fallback) {
  return zw::sim::pe::profileValueOf(currentProfile(), section, key).value_or(std::string(fallback));
}

std::vector<std::string> profileSections(std::string_view prefix) {
  return zw::sim::pe::profileSectionsOf(currentProfile(), prefix);
}

std::vector<std::pair<std::string, std::string>> profileEntries(std::string_view section) {
  return zw::sim::pe::profileEntriesOf(currentProfile(), section);
}

std::filesystem::path root() {
  WCHAR folder[MAX_PATH];
  const DWORD length = GetEnvironmentVariableW(machineVariable, folder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return {};  // unset, or longer than a path may be
  return std::filesystem::path(std::wstring(folder, length));
}

void appendDeviceLog(std::string_view line) {
  const std::filesystem::path folder = root();
  if (folder.empty()) return;
  std::error_code ignored;  // a missing folder shows up as a failed open below
  std::filesystem::create_directories(folder / "logs", ignored);
  const FileHandle log(CreateFileW((folder / "logs" / "device.log").c_str(), FILE_APPEND_DATA,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!log.valid()) return;
  // One write per line: appends of whole lines do not interleave.
  const std::string text = std::string(line) + '\n';
  DWORD written = 0;
  (void)WriteFile(log.get(), text.data(), static_cast<DWORD>(text.size()), &written,
                  nullptr);  // a lost line shows in the record
}

NewFile createNewFile(const std::filesystem::path& file) {
  const FileHandle created(
      CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (created.valid()) return NewFile::created;
  const DWORD error = GetLastError();
  return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? NewFile::exists : NewFile::failed;
}

// The hold is the claim file opened without sharing: every other open of it, from this process or
// another, fails with a sharing violation until the handle is closed, which the system does for a
// process that ends. A shared hold reads the file and shares reading only, so shared holds open
// together and none of them with an exclusive one.
ExclusiveClaim::Result ExclusiveClaim::claim(std::string_view endpoint, Hold hold) {
  release();
  if (root().empty()) return Result::failed;
  const bool shared = hold == Hold::shared;
  const HANDLE file =
      CreateFileW(exclusiveClaimFile(endpoint).c_str(), shared ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE,
                  shared ? FILE_SHARE_READ : 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return GetLastError() == ERROR_SHARING_VIOLATION ? Result::inUse : Result::failed;
  token = reinterpret_cast<std::intptr_t>(file);
  return Result::claimed;
}

void ExclusiveClaim::release() {
  if (token == noToken) return;
  (void)CloseHandle(reinterpret_cast<HANDLE>(token));  // closing gives the endpoint up either way
  token = noToken;
}

// The state the test HID device's firmware (zelvo-hid-device) keeps in the machine folder; PCM
// without DoP when no vendor command reached it.
zw::sim::hid::DeviceState deviceState() {
  return zw::sim::hid::currentDeviceState();
}

// The lock is a byte of the lock file locked exclusively; the system unlocks it for a process that ends.
DeviceStateLock::DeviceStateLock() : token(-1) {
  if (root().empty()) return;
  std::error_code ignored;  // a missing folder shows up as a failed open below
  std::filesystem::create_directories(root() / "devices", ignored);
  const HANDLE file =
      CreateFileW((root() / "devices" / "hid.lock").c_str(), GENERIC_READ | GENERIC_WRITE,
                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  OVERLAPPED at{};
  if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at)) {
    (void)CloseHandle(file);  // unlocked: the state is read and written without the lock
    return;
  }
  token = reinterpret_cast<std::intptr_t>(file);
}

DeviceStateLock::~DeviceStateLock() {
  if (token == -1) return;
  (void)CloseHandle(reinterpret_cast<HANDLE>(token));  // closing the file releases its lock
}

// The most a thread of a normal-class process is given; a request: a clock that did not get it runs.
void raiseClockThread() {
  (void)SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
}

}  // namespace zw::sim::endpoint::machine
