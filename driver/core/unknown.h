// The reference-counting base of the module's COM objects (the class factory and the driver object).
//
// Objects live in the module heap: operator new hands out zero-filled module-heap memory and returns
// null when the heap is exhausted (the new-expression then constructs nothing), operator delete gives
// it back. The last NonDelegatingRelease hands the object to destroy(), which deletes it through its
// virtual destructor unless a derived class must have that done elsewhere.
// Aggregation is refused at creation, so an object's public IUnknown methods always forward to its
// own non-delegating ones.
#pragma once

#include <cstddef>

#include "platform/win32.h"

struct INonDelegatingUnknown {
  virtual HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID iid, void** object) = 0;
  virtual ULONG STDMETHODCALLTYPE NonDelegatingAddRef() = 0;
  virtual ULONG STDMETHODCALLTYPE NonDelegatingRelease() = 0;
};

class CUnknown : public INonDelegatingUnknown {
 public:
  CUnknown();
  CUnknown(const CUnknown&) = delete;
  CUnknown& operator=(const CUnknown&) = delete;
  virtual ~CUnknown();

  ULONG STDMETHODCALLTYPE NonDelegatingAddRef() override;
  ULONG STDMETHODCALLTYPE NonDelegatingRelease() override;

  static void* operator new(std::size_t bytes) noexcept;
  static void operator delete(void* memory) noexcept;

 protected:
  // The last reference is gone: deletes the object.
  virtual void destroy();

 private:
  LONG referenceCount = 0;  // changed only by interlocked operations
};
