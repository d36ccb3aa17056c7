// The process's handle table and the base of every kernel object behind a HANDLE.
// A HANDLE is a small table index (a multiple of 4, as Windows hands them out), never a pointer,
// so a closed or made-up handle is refused with ERROR_INVALID_HANDLE instead of crashing.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>

#include "platform/win32.h"

namespace zw {

using Clock = std::chrono::steady_clock;

struct KernelObject {
  virtual ~KernelObject() = default;
};

// An object WaitForSingleObject and WaitForMultipleObjects can wait on. Its state is read and
// changed only with waitMutex() held; whoever makes an object signalled calls notifyWaiters().
struct Waitable : KernelObject {
  // True when a wait on the object would be satisfied at time now.
  virtual bool signalled(Clock::time_point now) = 0;
  // Called once for the object whose index a wait returns (auto-reset objects reset here).
  virtual void consume() {}
  // The earliest time at which the object becomes signalled by itself (a timer), if any.
  virtual bool nextDeadline(Clock::time_point& when) { return false; }
};

std::mutex& waitMutex();
void notifyWaiters();  // call with or without waitMutex() held

// Inserts an object and returns its new handle (null and ERROR_NOT_ENOUGH_MEMORY when full).
HANDLE insertHandle(std::shared_ptr<KernelObject> object);

// The object behind a handle, or null with ERROR_INVALID_HANDLE set.
std::shared_ptr<KernelObject> lookupHandle(HANDLE handle);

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

}  // namespace zw
