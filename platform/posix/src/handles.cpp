// The handle table, named objects, CloseHandle and DuplicateHandle.
#include "handles.h"

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "zwsim/diagnostics.h"

namespace zw {
namespace {

// A freed slot waits until this many others are free before it is handed out again, so a handle
// used after CloseHandle is refused rather than silently reaching a newer object.
constexpr std::size_t kReuseDelay = 256;
constexpr std::size_t kMaxSlots = std::size_t{1} << 24;

HANDLE handleOfSlot(std::size_t slot) {
  return reinterpret_cast<HANDLE>((slot + 1) * 4);
}

struct HandleTable {
  std::mutex mutex;
  std::vector<std::shared_ptr<KernelObject>> slots;
  std::deque<std::size_t> freeSlots;
  std::size_t open = 0;

  // The slot a handle names, or kMaxSlots when it names none.
  std::size_t slotOf(HANDLE handle) const {
    const auto value = reinterpret_cast<std::uintptr_t>(handle);
    if (value == 0 || value % 4 != 0) return kMaxSlots;
    const std::size_t slot = value / 4 - 1;
    return slot < slots.size() && slots[slot] ? slot : kMaxSlots;
  }
};

// Never destroyed: libraries may close handles while the process exits.
HandleTable& table() {
  static auto* instance = new HandleTable;
  return *instance;
}

struct NameTable {
  std::mutex mutex;
  std::map<std::string, std::weak_ptr<KernelObject>, std::less<>> objects;
};

NameTable& names() {
  static auto* instance = new NameTable;
  return *instance;
}

bool isPseudoHandle(HANDLE handle) {
  return handle == GetCurrentProcess() || handle == GetCurrentThread();
}

}  // namespace

HANDLE insertHandle(std::shared_ptr<KernelObject> object) {
  auto& t = table();
  std::lock_guard lock(t.mutex);
  std::size_t slot;
  if (t.freeSlots.size() > kReuseDelay) {
    slot = t.freeSlots.front();
    t.freeSlots.pop_front();
  } else if (t.slots.size() < kMaxSlots) {
    slot = t.slots.size();
    t.slots.emplace_back();
  } else {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  t.slots[slot] = std::move(object);
  ++t.open;
  return handleOfSlot(slot);
}

std::shared_ptr<KernelObject> lookupHandle(HANDLE handle) {
  if (handle == GetCurrentProcess()) return currentProcessObject();
  if (handle == GetCurrentThread()) return currentThreadObject();
  auto& t = table();
  std::lock_guard lock(t.mutex);
  const std::size_t slot = t.slotOf(handle);
  if (slot == kMaxSlots) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return t.slots[slot];
}

bool removeHandle(HANDLE handle) {
  std::shared_ptr<KernelObject> released;  // dropped after the table is unlocked
  auto& t = table();
  std::lock_guard lock(t.mutex);
  const std::size_t slot = t.slotOf(handle);
  if (slot == kMaxSlots) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  released = std::move(t.slots[slot]);
  t.freeSlots.push_back(slot);
  --t.open;
  return true;
}

std::size_t openHandleCount() {
  auto& t = table();
  std::lock_guard lock(t.mutex);
  return t.open;
}

std::shared_ptr<KernelObject> findOrAddNamed(const char* name,
                                             const std::function<std::shared_ptr<KernelObject>()>& make,
                                             bool& existed) {
  auto& n = names();
  std::lock_guard lock(n.mutex);
  auto& entry = n.objects[name];
  if (auto object = entry.lock()) {
    existed = true;
    return object;
  }
  existed = false;
  auto object = make();
  entry = object;
  return object;
}

std::shared_ptr<KernelObject> findNamed(const char* name) {
  auto& n = names();
  std::lock_guard lock(n.mutex);
  const auto entry = n.objects.find(std::string_view(name));
  if (entry == n.objects.end()) return nullptr;
  auto object = entry->second.lock();
  if (!object) n.objects.erase(entry);
  return object;
}

std::shared_ptr<KernelObject> currentProcessObject() {
  static auto* instance = new std::shared_ptr<KernelObject>(std::make_shared<CurrentProcess>());
  return *instance;
}

}  // namespace zw

ZW_API BOOL WINAPI CloseHandle(HANDLE object) {
  if (zw::isPseudoHandle(object)) return TRUE;  // closing a pseudo handle does nothing, as on Windows
  return zw::removeHandle(object) ? TRUE : FALSE;
}

ZW_API BOOL WINAPI DuplicateHandle(HANDLE sourceProcess, HANDLE source, HANDLE targetProcess, LPHANDLE target,
                                   DWORD desiredAccess, BOOL inheritHandle, DWORD options) {
  // Only handles of this process can be duplicated, into this process.
  for (HANDLE process : {sourceProcess, targetProcess}) {
    if (!zw::lookupHandleAs<zw::CurrentProcess>(process)) return FALSE;
  }
  auto object = zw::lookupHandle(source);
  // The source is closed even when the duplication fails.
  if ((options & DUPLICATE_CLOSE_SOURCE) && !zw::isPseudoHandle(source)) (void)zw::removeHandle(source);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!target) return TRUE;  // duplicated and dropped: nothing to hand back
  *target = zw::insertHandle(std::move(object));
  return *target ? TRUE : FALSE;
}

namespace zw::diag {
std::size_t openHandleCount() {
  return zw::openHandleCount();
}
}  // namespace zw::diag
