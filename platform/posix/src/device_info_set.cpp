#include "device_info_set.h"

#include <cstdio>
#include <map>
#include <mutex>

#include "text.h"

namespace zw::setup {
namespace {

struct SetTable {
  std::mutex mutex;
  std::map<HDEVINFO, std::shared_ptr<DeviceInfoSet>> sets;
  std::uintptr_t next = 0x5e700000;  // handle values, never reused
};

SetTable& sets() {
  static SetTable table;
  return table;
}

struct DevInstTable {
  std::mutex mutex;
  std::map<std::string, DEVINST> byId{{"HTREE\\ROOT\\0", kRootDevInst}};
  std::vector<std::string> ids{"", "HTREE\\ROOT\\0"};
};

DevInstTable& devInsts() {
  static DevInstTable table;
  return table;
}

}  // namespace

HDEVINFO insertSet(std::shared_ptr<DeviceInfoSet> set) {
  auto& table = sets();
  std::lock_guard lock(table.mutex);
  table.next += 8;
  const auto handle = reinterpret_cast<HDEVINFO>(table.next);
  table.sets.emplace(handle, std::move(set));
  return handle;
}

std::shared_ptr<DeviceInfoSet> lookupSet(HDEVINFO handle) {
  auto& table = sets();
  std::lock_guard lock(table.mutex);
  const auto found = table.sets.find(handle);
  if (found == table.sets.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return found->second;
}

bool removeSet(HDEVINFO handle) {
  auto& table = sets();
  std::lock_guard lock(table.mutex);
  if (table.sets.erase(handle) == 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  return true;
}

const DeviceMember* memberOf(const DeviceInfoSet& set, const SP_DEVINFO_DATA* data) {
  if (!data) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (data->cbSize != sizeof(SP_DEVINFO_DATA)) {
    SetLastError(ERROR_INVALID_USER_BUFFER);
    return nullptr;
  }
  for (const DeviceMember& member : set.devices)
    if (member.devInst == data->DevInst) return &member;
  SetLastError(ERROR_INVALID_PARAMETER);
  return nullptr;
}

DEVINST devInstOf(const std::string& instanceId) {
  auto& table = devInsts();
  std::lock_guard lock(table.mutex);
  const std::string key = text::upperCase(instanceId);
  const auto found = table.byId.find(key);
  if (found != table.byId.end()) return found->second;
  const auto devInst = static_cast<DEVINST>(table.ids.size());
  table.ids.push_back(instanceId);
  table.byId.emplace(key, devInst);
  return devInst;
}

std::string instanceIdOf(DEVINST devInst) {
  auto& table = devInsts();
  std::lock_guard lock(table.mutex);
  return devInst > 0 && devInst < table.ids.size() ? table.ids[devInst] : std::string();
}

bool parseGuid(const std::string& text, GUID& guid) {
  unsigned data1 = 0, data2 = 0, data3 = 0, b[8] = {};
  int used = 0;
  if (text.size() != 38 ||
      std::sscanf(text.c_str(), "{%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x}%n", &data1, &data2, &data3, &b[0],
                  &b[1], &b[2], &b[3], &b[4], &b[5], &b[6], &b[7], &used) != 11 ||
      used != 38)
    return false;
  guid.Data1 = data1;
  guid.Data2 = static_cast<std::uint16_t>(data2);
  guid.Data3 = static_cast<std::uint16_t>(data3);
  for (int i = 0; i < 8; ++i) guid.Data4[i] = static_cast<std::uint8_t>(b[i]);
  return true;
}

}  // namespace zw::setup
