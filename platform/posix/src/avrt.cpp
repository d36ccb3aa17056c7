// MMCSS task membership: every join gets its own handle value, recorded with the thread and task
// until the handle is reverted.
#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "zwsim/mmcss.h"

namespace zw {
namespace {

constexpr std::array<std::string_view, 7> knownTasks{"Audio",    "Capture",   "Distribution",  "Games",
                                                     "Playback", "Pro Audio", "Window Manager"};

struct Membership {
  DWORD threadId;
  std::string task;
};

struct Memberships {
  std::mutex mutex;
  std::map<std::uintptr_t, Membership> byHandle;
  std::uintptr_t nextHandle = 0x4D4D0001;  // opaque values, never kernel handles
};

Memberships& memberships() {
  static Memberships state;
  return state;
}

// Task names compare without regard to case, as the system's task list does.
bool sameName(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return (x | 0x20) == (y | 0x20); });
}

}  // namespace
}  // namespace zw

ZW_API HANDLE WINAPI AvSetMmThreadCharacteristicsA(LPCSTR taskName, LPDWORD taskIndex) {
  if (taskName == nullptr || taskIndex == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const auto known = std::find_if(zw::knownTasks.begin(), zw::knownTasks.end(),
                                  [&](std::string_view task) { return zw::sameName(task, taskName); });
  if (known == zw::knownTasks.end()) {
    SetLastError(ERROR_INVALID_TASK_NAME);
    return nullptr;
  }
  if (*taskIndex == 0) *taskIndex = static_cast<DWORD>(known - zw::knownTasks.begin()) + 1;
  auto& state = zw::memberships();
  std::lock_guard lock(state.mutex);
  const std::uintptr_t handle = state.nextHandle++;
  state.byHandle[handle] = {GetCurrentThreadId(), std::string(*known)};
  return reinterpret_cast<HANDLE>(handle);
}

ZW_API BOOL WINAPI AvRevertMmThreadCharacteristics(HANDLE avrtHandle) {
  auto& state = zw::memberships();
  std::lock_guard lock(state.mutex);
  if (state.byHandle.erase(reinterpret_cast<std::uintptr_t>(avrtHandle)) == 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

namespace zw::diag {

std::string mmcssTaskOf(DWORD threadId) {
  auto& state = memberships();
  std::lock_guard lock(state.mutex);
  std::string task;
  std::uintptr_t latest = 0;
  for (const auto& [handle, membership] : state.byHandle)
    if (membership.threadId == threadId && handle > latest) {
      latest = handle;
      task = membership.task;
    }
  return task;
}

std::size_t liveMmcssTaskCount() {
  auto& state = memberships();
  std::lock_guard lock(state.mutex);
  return state.byHandle.size();
}

}  // namespace zw::diag
