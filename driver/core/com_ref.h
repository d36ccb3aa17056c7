// Holds one reference to a COM interface for the length of a scope and releases it at the end.
#pragma once

#include "platform/win32.h"

template <typename T>
class ComRef {
 public:
  ComRef() = default;
  ComRef(const ComRef&) = delete;
  ComRef& operator=(const ComRef&) = delete;
  ~ComRef() { reset(); }

  T* get() const { return pointer; }
  T* operator->() const { return pointer; }
  explicit operator bool() const { return pointer != nullptr; }
  // The address a creating call stores the new reference into; the holder must be empty.
  T** put() {
    reset();
    return &pointer;
  }
  void** putVoid() { return reinterpret_cast<void**>(put()); }
  // Takes a reference of its own to object.
  void hold(T* object) {
    reset();
    if (object != nullptr) (void)object->AddRef();  // the count is of no interest
    pointer = object;
  }
  void reset() {
    if (pointer != nullptr) (void)pointer->Release();  // the count left is of no interest
    pointer = nullptr;
  }

 private:
  T* pointer = nullptr;
};
