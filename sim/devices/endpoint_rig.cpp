// The simulated endpoint on the Linux rig: its machine is the process's simulated machine, its
// device state the simulated HID firmware's, and the enumerator a built-in COM class of the layer.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "sim/devices/endpoint_devices.h"
#include "sim/devices/endpoint_machine.h"
#include "zwsim/machine.h"
#include "zwsim/provider.h"
#include "zwsim/scheduling.h"

namespace zw::sim::endpoint {

namespace machine {

std::string profileValue(std::string_view section, std::string_view key, std::string_view fallback) {
  return zw::machine::profileValue(section, key, fallback);
}

std::vector<std::string> profileSections(std::string_view prefix) {
  return zw::machine::profileSections(prefix);
}

std::vector<std::pair<std::string, std::string>> profileEntries(std::string_view section) {
  return zw::machine::profileEntries(section);
}

std::filesystem::path root() {
  return zw::machine::root();
}

void appendDeviceLog(std::string_view line) {
  zw::machine::appendLog("device", line);
}

NewFile createNewFile(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return errno == EEXIST ? NewFile::exists : NewFile::failed;
  ::close(fd);
  return NewFile::created;
}

zw::sim::hid::DeviceState deviceState() {
  return zw::sim::hid::currentDeviceState();
}

DeviceStateLock::DeviceStateLock() {
  std::error_code ignored;  // a missing folder shows up as a failed open below
  std::filesystem::create_directories(root() / "devices", ignored);
  const int fd = ::open((root() / "devices" / "hid.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd >= 0)
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
  token = fd;
}

DeviceStateLock::~DeviceStateLock() {
  if (token >= 0) ::close(static_cast<int>(token));
}

// The hold is a flock on the claim file: it belongs to the open file, so a second open of the same
// file, in this process or another, cannot take it, and the kernel drops it when the process dies.
// A shared hold is a shared flock.
ExclusiveClaim::Result ExclusiveClaim::claim(std::string_view endpoint, Hold hold) {
  release();
  const int fd = ::open(exclusiveClaimFile(endpoint).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return Result::failed;
  if (::flock(fd, (hold == Hold::shared ? LOCK_SH : LOCK_EX) | LOCK_NB) != 0) {
    const bool busy = errno == EWOULDBLOCK;
    ::close(fd);
    return busy ? Result::inUse : Result::failed;
  }
  token = fd;
  return Result::claimed;
}

void ExclusiveClaim::release() {
  if (token == noToken) return;
  ::close(static_cast<int>(token));  // closing the file gives up its lock
  token = noToken;
}

void raiseClockThread() {
  zw::sim::runAsDeviceClock();
}

}  // namespace machine

namespace {

void attachEndpoints() {
  zw::provider::registerClass(CLSID_MMDeviceEnumerator, &createDeviceEnumerator);
}

const zw::provider::DeviceAttach endpointAttach{&attachEndpoints};

}  // namespace
}  // namespace zw::sim::endpoint
