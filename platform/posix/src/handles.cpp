// The handle table, named objects, CloseHandle and DuplicateHandle.
#include "handles.h"

#include <array>
#include <atomic>
#include <cstdlib>
#include <deque>
#include <new>
#include <map>
#include <string>
#include <vector>

#include "zwsim/diagnostics.h"
#include "zwsim/machine.h"

namespace zw {

constinit std::array<std::atomic<handle_slots::Slot*>, handle_slots::kMaxSlots / handle_slots::kChunkSize>
    handle_slots::chunks{};

namespace {

// A freed slot waits until this many others are free before it is handed out again, so a handle
// used after CloseHandle is refused rather than silently reaching a newer object.
constexpr std::size_t kReuseDelay = 256;

using handle_slots::kChunkBits;
using handle_slots::kChunkSize;
using handle_slots::kMaxSlots;
using handle_slots::Slot;
using handle_slots::slotAt;
using handle_slots::slotIndex;

HANDLE handleOfSlot(std::size_t slot) {
  return reinterpret_cast<HANDLE>((slot + 1) * 4);
}

struct HandleTable {
  std::mutex mutex;
  std::size_t used = 0;  // slots handed out so far, open or freed
  std::deque<std::size_t> freeSlots;
  std::size_t open = 0;

  // The slot a handle names, or null when it names none that is open. With the mutex held.
  Slot* openSlot(HANDLE handle) const {
    const std::size_t slot = slotIndex(handle);
    if (slot >= used) return nullptr;
    Slot* entry = slotAt(slot);
    return entry->object ? entry : nullptr;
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
  auto* waitable = dynamic_cast<Waitable*>(object.get());
  // A waitable must be released under waitMutex(), which only its deleter does.
  if (waitable != nullptr && std::get_deleter<WaitableDeleter>(object) == nullptr) {
    zw::machine::appendLog("layer", "a waitable object was made without makeWaitable");
    std::abort();
  }
  auto& t = table();
  std::lock_guard lock(t.mutex);
  std::size_t slot;
  if (t.freeSlots.size() > kReuseDelay) {
    slot = t.freeSlots.front();
    t.freeSlots.pop_front();
  } else if (t.used < kMaxSlots) {
    slot = t.used;
    auto& chunk = handle_slots::chunks[slot >> kChunkBits];
    if (chunk.load(std::memory_order_relaxed) == nullptr) {
      auto* made = new (std::nothrow) Slot[kChunkSize];
      if (made == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
      }
      chunk.store(made, std::memory_order_release);
    }
    ++t.used;
  } else {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  Slot* entry = slotAt(slot);
  entry->object = std::move(object);
  entry->waitable.store(waitable, std::memory_order_release);
  ++t.open;
  return handleOfSlot(slot);
}

std::shared_ptr<KernelObject> lookupHandle(HANDLE handle) {
  if (handle == GetCurrentProcess()) return currentProcessObject();
  if (handle == GetCurrentThread()) return currentThreadObject();
  auto& t = table();
  std::lock_guard lock(t.mutex);
  const Slot* entry = t.openSlot(handle);
  if (entry == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return entry->object;
}

Waitable* pseudoHandleWaitable(HANDLE handle) {
  if (handle == GetCurrentThread()) return currentThreadWaitable();
  if (handle == GetCurrentProcess()) return static_cast<Waitable*>(currentProcessObject().get());
  return nullptr;
}

bool removeHandle(HANDLE handle) {
  std::shared_ptr<KernelObject> released;  // dropped after the table is unlocked
  Waitable* waitable = nullptr;
  {
    auto& t = table();
    std::lock_guard lock(t.mutex);
    Slot* entry = t.openSlot(handle);
    if (entry == nullptr) {
      SetLastError(ERROR_INVALID_HANDLE);
      return false;
    }
    waitable = entry->waitable.load(std::memory_order_relaxed);
    if (waitable != nullptr) entry->waitable.store(nullptr, std::memory_order_release);
    released = std::move(entry->object);
    t.freeSlots.push_back(slotIndex(handle));
    --t.open;
  }
  // Before the handle is reported closed, so that no later wait takes it for open.
  if (waitable != nullptr) forgetRegistrations(*waitable, handle);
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
  static auto* instance = new std::shared_ptr<KernelObject>(makeWaitable<CurrentProcess>());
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
