// MMCSS task membership: every join gets its own handle value, recorded with the thread and task
// until the handle is reverted. A member of a real-time task is scheduled at that task's level.
#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "handles.h"
#include "scheduling.h"
#include "zwsim/mmcss.h"

namespace zw {
namespace {

constexpr std::array<std::string_view, 7> knownTasks{"Audio",    "Capture",   "Distribution",  "Games",
                                                     "Playback", "Pro Audio", "Window Manager"};

struct Membership {
  DWORD threadId;
  std::string task;
  std::shared_ptr<KernelObject> thread;  // the member's record, whose scheduling follows its tasks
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

// Schedules the thread at the highest level of the tasks it is still in. With the mutex held.
void scheduleMember(Memberships& state, const Membership& member) {
  int level = 0;
  for (const auto& [handle, membership] : state.byHandle)
    if (membership.threadId == member.threadId)
      level = std::max(level, scheduling::levelOfTask(membership.task.c_str()));
  setThreadTaskLevel(*member.thread, level);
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
  const auto& member =
      state.byHandle[handle] = {GetCurrentThreadId(), std::string(*known), zw::currentThreadObject()};
  zw::scheduleMember(state, member);
  return reinterpret_cast<HANDLE>(handle);
}

ZW_API BOOL WINAPI AvRevertMmThreadCharacteristics(HANDLE avrtHandle) {
  auto& state = zw::memberships();
  std::lock_guard lock(state.mutex);
  const auto found = state.byHandle.find(reinterpret_cast<std::uintptr_t>(avrtHandle));
  if (found == state.byHandle.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  const zw::Membership left = std::move(found->second);
  state.byHandle.erase(found);
  zw::scheduleMember(state, left);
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
