// The process's handle table and the base of every kernel object behind a HANDLE.
// A HANDLE is a small table index (a multiple of 4, as Windows hands them out), never a pointer,
// so a closed or made-up handle is refused with ERROR_INVALID_HANDLE instead of crashing.
#pragma once

#include <array>
#include <atomic>
#include <bit>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "pending_wakes.h"
#include "platform/win32.h"
#include "wait_clock.h"
#include "wait_mutex.h"

namespace zw {

struct KernelObject {
  virtual ~KernelObject() = default;
};

struct Waitable;
struct Waiter;

// One object's entry in a thread's registration for its waits: linked into the object's list of
// waiters.
struct WaitBlock {
  Waiter* waiter;
  Waitable* object;  // null once unlinked
  WaitBlock* previous;
  WaitBlock* next;
  std::uint64_t bit;  // the bit of the object's index in the thread's wait
};

// The kinds of waitable objects, one for each type derived from Waitable: an object's kind tells
// the functions that take only one kind whether they got it.
enum class WaitableKind : std::uint8_t { event, timer, thread, currentProcess, child };

// An object WaitForSingleObject and WaitForMultipleObjects can wait on. Its state and its list of
// waiters are read and changed only with waitMutex() held; whoever makes an object signalled calls
// wakeWaiters() on it before unlocking. Waitables are made by makeWaitable() and destroyed with
// waitMutex() held.
struct Waitable : KernelObject {
  explicit Waitable(WaitableKind kind) : kind(kind) {}

  // True when a wait on the object would be satisfied at time now (the time is read only by
  // self-signalling objects; the others get none).
  bool signalled(Clock::time_point now) {
    if (selfSignalling) expire(now);
    return state;
  }
  // Called once for each object a satisfied wait takes.
  void consume() {
    if (autoReset) state = false;
  }
  // A self-signalling object (a timer) brings its state up to time now.
  virtual void expire(Clock::time_point now) {}
  // The earliest time at which a self-signalling object becomes signalled by itself, if any.
  virtual bool nextDeadline(Clock::time_point& when) { return false; }

  const WaitableKind kind;
  bool state = false;           // signalled
  bool autoReset = false;       // a satisfied wait resets the state
  bool selfSignalling = false;  // the state also changes with time, through expire()
  // The threads registered with the object, in the order they registered.
  WaitBlock* firstWaiter = nullptr;
  WaitBlock* lastWaiter = nullptr;
};

// Constant-initialised and never destroyed: libraries may wait and signal while the process exits.
extern constinit WaitMutex theWaitMutex;
inline WaitMutex& waitMutex() {
  return theWaitMutex;
}

// Wakes the threads whose waits the calling thread completed or rescheduled while it held
// waitMutex(): called after the unlock, so that a woken thread does not run into the lock its waker
// still holds.
inline void wakeCompleted() {
  if (pendingWakes.count != 0) wakePending();
}

// Holds waitMutex() for a change that may complete waits, and wakes their threads once unlocked.
class WaitLock {
 public:
  WaitLock() { waitMutex().lock(); }
  WaitLock(const WaitLock&) = delete;
  WaitLock& operator=(const WaitLock&) = delete;
  ~WaitLock() {
    waitMutex().unlock();
    wakeCompleted();
  }
};

// With waitMutex() held, after the object may have become signalled: marks it for every thread
// registered with it, then completes, in the order they began to wait, the blocked waits that the
// objects' states now satisfy, as long as it stays signalled.
void wakeWaiters(Waitable& object);
// With waitMutex() held: makes the object's waiters look again at when to wake up (a timer's due
// time moved earlier).
void rescheduleWaiters(Waitable& object);

// Takes waitMutex(): the handle closed was one of the object's, so the threads registered with it
// under that handle look their handles up again at their next wait (the object's other handles
// change nothing for them).
void forgetRegistrations(Waitable& object, HANDLE closed);

// Releases a waitable with waitMutex() held, so that no wait is looking at it meanwhile; a wait
// still blocked on it goes on waiting for its other objects (nobody can signal it any more).
struct WaitableDeleter {
  void operator()(Waitable* object) const;
};

template <typename T, typename... Arguments>
std::shared_ptr<T> makeWaitable(Arguments&&... arguments) {
  return std::shared_ptr<T>(new T(std::forward<Arguments>(arguments)...), WaitableDeleter{});
}

// Inserts an object and returns its new handle (null and ERROR_NOT_ENOUGH_MEMORY when full).
HANDLE insertHandle(std::shared_ptr<KernelObject> object);

// The object behind a handle, or null with ERROR_INVALID_HANDLE set.
std::shared_ptr<KernelObject> lookupHandle(HANDLE handle);

// The table's slots live in chunks that never move once made, so the wait path reads a slot's
// waitable without taking the table's lock. Used through the functions below.
namespace handle_slots {
inline constexpr std::size_t kMaxSlots = std::size_t{1} << 24;
inline constexpr std::size_t kChunkBits = 12;
inline constexpr std::size_t kChunkSize = std::size_t{1} << kChunkBits;
struct Slot {
  std::shared_ptr<KernelObject> object;      // guarded by the table's mutex
  std::atomic<Waitable*> waitable{nullptr};  // the object when it is waitable; set while it is open
};
// Constant-initialised, so the wait path reaches it without a guard; never destroyed (libraries may
// close handles while the process exits).
extern constinit std::array<std::atomic<Slot*>, kMaxSlots / kChunkSize> chunks;

// The slot a handle value names, or kMaxSlots for null, a value that is no multiple of 4 (the
// pseudo handles) or one beyond the table.
inline std::size_t slotIndex(HANDLE handle) {
  // The value less 4, rotated right by 2, is (value >> 2) - 1 for a multiple of 4; any other value
  // has its low bits land at the top, and null wraps round: both come out beyond the table.
  const std::size_t slot = std::rotr(reinterpret_cast<std::uintptr_t>(handle) - 4, 2);
  return slot >= kMaxSlots ? kMaxSlots : slot;
}
// The slot of that index, or null when its chunk was never made.
inline Slot* slotAt(std::size_t slot) {
  Slot* chunk = chunks[slot >> kChunkBits].load(std::memory_order_acquire);
  return chunk == nullptr ? nullptr : &chunk[slot & (kChunkSize - 1)];
}
}  // namespace handle_slots

// The object behind GetCurrentProcess() or GetCurrentThread() when it is one, else null.
Waitable* pseudoHandleWaitable(HANDLE handle);

// With waitMutex() held: the waitable object behind a handle (pseudo handles included), or null
// when the handle names no open waitable. A few loads: no lock, no reference taken; the object lives
// at least until waitMutex() is unlocked (a handle's slot is cleared before its reference is
// dropped, and waitables are destroyed only under waitMutex()).
inline Waitable* lookupWaitableLocked(HANDLE handle) {
  const std::size_t slot = handle_slots::slotIndex(handle);
  if (slot == handle_slots::kMaxSlots) return pseudoHandleWaitable(handle);
  const handle_slots::Slot* entry = handle_slots::slotAt(slot);
  return entry == nullptr ? nullptr : entry->waitable.load(std::memory_order_acquire);
}

// The same for an object of T's kind, with ERROR_INVALID_HANDLE set when there is none. Inlined
// into its callers: a streaming loop re-arms a timer and sets events on every period.
template <typename T>
[[gnu::always_inline]] inline T* lookupLocked(HANDLE handle) {
  Waitable* object = lookupWaitableLocked(handle);
  if (object == nullptr || object->kind != T::kKind) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return static_cast<T*>(object);
}

template <typename T>
std::shared_ptr<T> lookupHandleAs(HANDLE handle) {
  auto object = std::dynamic_pointer_cast<T>(lookupHandle(handle));
  if (!object) SetLastError(ERROR_INVALID_HANDLE);
  return object;
}

// Removes a handle; false with ERROR_INVALID_HANDLE when it was not open.
bool removeHandle(HANDLE handle);

// Number of open handles, for leak checks.
std::size_t openHandleCount();

// Named objects, known within the process while any handle to them is open. Returns the object of
// that name (existed = true) or the one make() builds (existed = false); null when the name
// belongs to an object of another kind.
std::shared_ptr<KernelObject> findOrAddNamed(const char* name,
                                             const std::function<std::shared_ptr<KernelObject>()>& make,
                                             bool& existed);
// The object of that name, or null.
std::shared_ptr<KernelObject> findNamed(const char* name);

// Creates an object of kind T, named or not, and returns a handle to it. Under a name already in
// use the existing object is opened and the last error is ERROR_ALREADY_EXISTS (ERROR_INVALID_HANDLE
// and null when the name belongs to another kind of object).
template <typename T, typename Make>
HANDLE createObject(const char* name, Make make) {
  if (!name) return insertHandle(make());
  bool existed = false;
  auto object = findOrAddNamed(
      name, [&]() -> std::shared_ptr<KernelObject> { return make(); }, existed);
  if (!std::dynamic_pointer_cast<T>(object)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  HANDLE handle = insertHandle(std::move(object));
  if (handle) SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return handle;
}

// A new handle to the named object of kind T; ERROR_FILE_NOT_FOUND when there is none,
// ERROR_INVALID_HANDLE when the name belongs to another kind.
template <typename T>
HANDLE openObject(const char* name) {
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto object = findNamed(name);
  if (!object) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  if (!std::dynamic_pointer_cast<T>(object)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return insertHandle(std::move(object));
}

// The object behind GetCurrentProcess(): waitable, never signalled while the process runs.
struct CurrentProcess final : Waitable {
  static constexpr WaitableKind kKind = WaitableKind::currentProcess;
  CurrentProcess() : Waitable(kKind) {}
};
std::shared_ptr<KernelObject> currentProcessObject();
// The calling thread's object, behind GetCurrentThread() (made on first use for threads the layer
// did not start).
std::shared_ptr<KernelObject> currentThreadObject();
// The same, without taking a reference: the thread's own record lives as long as the thread.
Waitable* currentThreadWaitable();

}  // namespace zw
