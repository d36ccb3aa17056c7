// The registry of device openers (zwsim/devices.h).
#include <mutex>
#include <vector>

#include "file_object.h"
#include "text.h"
#include "zwsim/provider.h"

namespace zw {

namespace {

struct Entry {
  std::string prefix;
  devices::Opener opener;
};

std::mutex& openersMutex() {
  static std::mutex m;
  return m;
}

std::vector<Entry>& openers() {
  static std::vector<Entry> list;
  return list;
}

devices::Opener longestMatch(std::string_view path) {
  std::lock_guard lock(openersMutex());
  const Entry* best = nullptr;
  for (const Entry& e : openers())
    if (text::istartsWith(path, e.prefix) && (!best || e.prefix.size() > best->prefix.size())) best = &e;
  return best ? best->opener : devices::Opener{};
}

}  // namespace

namespace devices {

void registerOpener(std::string prefix, Opener opener) {
  std::lock_guard lock(openersMutex());
  for (Entry& e : openers())
    if (text::iequals(e.prefix, prefix)) {
      e.opener = std::move(opener);
      return;
    }
  openers().push_back({std::move(prefix), std::move(opener)});
}

std::shared_ptr<DeviceFile> deviceFile(HANDLE handle) {
  const auto file = lookupHandleAs<files::FileObject>(handle);
  if (!file) return nullptr;
  if (!file->device) SetLastError(ERROR_INVALID_HANDLE);
  return file->device;
}

}  // namespace devices

namespace files {

devices::Opener findOpener(std::string_view path) {
  if (auto opener = longestMatch(path)) return opener;
  if (!provider::loadDevices()) return {};
  return longestMatch(path);
}

}  // namespace files
}  // namespace zw
