// Reference counting and module-heap lifetime of the module's COM objects.
#include "driver/core/unknown.h"

#include "driver/core/module.h"

CUnknown::CUnknown() {
  module::objectCreated();
}

CUnknown::~CUnknown() {
  module::objectDestroyed();
}

ULONG STDMETHODCALLTYPE CUnknown::NonDelegatingAddRef() {
  return static_cast<ULONG>(InterlockedIncrement(&referenceCount));
}

ULONG STDMETHODCALLTYPE CUnknown::NonDelegatingRelease() {
  const LONG remaining = InterlockedDecrement(&referenceCount);
  if (remaining != 0) return static_cast<ULONG>(remaining);
  // Back to 1 so that an AddRef/Release pair during destruction cannot destroy the object twice.
  (void)InterlockedExchange(&referenceCount, 1);
  destroy();
  return 0;
}

void CUnknown::destroy() {
  delete this;
}

void* CUnknown::operator new(std::size_t bytes) noexcept {
  return module::allocateZeroed(bytes);
}

void CUnknown::operator delete(void* memory) noexcept {
  module::release(memory);
}
