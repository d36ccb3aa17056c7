// The process's handle table and the base of every kernel object behind a HANDLE.
// A HANDLE is a small table index (a multiple of 4, as Windows hands them out), never a pointer,
// so a closed or made-up handle is refused with ERROR_INVALID_HANDLE instead of crashing.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <typeinfo>

#include "platform/win32.h"

namespace zw {

using Clock = std::chrono::steady_clock;

struct KernelObject {
  virtual ~KernelObject() = default;
};

struct Waitable;
struct Waiter;

// One object's entry in a waiting thread's wait: linked into the object's list of waiters.
// Filled in when linked (left uninitialised until then: waits sit on the streaming path).
struct WaitBlock {
  Waiter* waiter;
  Waitable* object;  // null once unlinked
  WaitBlock* previous;
  WaitBlock* next;
};

// An object WaitForSingleObject and WaitForMultipleObjects can wait on. Its state and its list of
// waiters are read and changed only with waitMutex() held; whoever makes an object signalled calls
// wakeWaiters() on it before unlocking. Waitables are made by makeWaitable() and destroyed with
// waitMutex() held.
struct Waitable : KernelObject {
  // True when a wait on the object would be satisfied at time now.
  virtual bool signalled(Clock::time_point now) = 0;
  // Called once for the object whose index a wait returns (auto-reset objects reset here).
  virtual void consume() {}
  // The earliest time at which the object becomes signalled by itself (a timer), if any. Only
  // asked of objects made with selfSignalling set.
  virtual bool nextDeadline(Clock::time_point& when) { return false; }

  bool selfSignalling = false;
  // Waiters in the order they began to wait.
  WaitBlock* firstWaiter = nullptr;
  WaitBlock* lastWaiter = nullptr;
};

std::mutex& waitMutex();

// With waitMutex() held, after the object may have become signalled: completes, in the order they
// began to wait, the waits that the object's state now satisfies, as long as it stays signalled.
void wakeWaiters(Waitable& object, Clock::time_point now);
// With waitMutex() held: makes the object's waiters look again at when to wake up (a timer's due
// time moved earlier).
void rescheduleWaiters(Waitable& object);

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

// With waitMutex() held: the waitable object behind a handle (pseudo handles included), or null
// when the handle names no open waitable. A few loads: no lock, no reference taken; the object lives
// at least until waitMutex() is unlocked.
Waitable* lookupWaitableLocked(HANDLE handle);

// The same for an object of exactly kind T, with ERROR_INVALID_HANDLE set when there is none.
template <typename T>
T* lookupLocked(HANDLE handle) {
  Waitable* object = lookupWaitableLocked(handle);
  if (object == nullptr || typeid(*object) != typeid(T)) {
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
  bool signalled(Clock::time_point) override { return false; }
};
std::shared_ptr<KernelObject> currentProcessObject();
// The calling thread's object, behind GetCurrentThread() (made on first use for threads the layer
// did not start).
std::shared_ptr<KernelObject> currentThreadObject();
// The same, without taking a reference: the thread's own record lives as long as the thread.
Waitable* currentThreadWaitable();

}  // namespace zw
