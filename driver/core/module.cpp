// DllMain, DllGetClassObject and DllCanUnloadNow, and the module state behind them.
#include "driver/core/module.h"

#include <cstring>

#include "driver/core/class_factory.h"

namespace {

// Initial size of the private heap; it grows as needed.
constexpr SIZE_T moduleHeapInitialSize = 0x10000;

HINSTANCE moduleInstance = nullptr;
HANDLE moduleHeap = nullptr;
LONG objectCount = 0;
LONG lockCount = 0;

}  // namespace

namespace module {

HINSTANCE instance() {
  return moduleInstance;
}

void* allocateZeroed(std::size_t bytes) {
  if (moduleHeap == nullptr) return nullptr;
  void* memory = HeapAlloc(moduleHeap, 0, bytes);
  if (memory != nullptr) std::memset(memory, 0, bytes);
  return memory;
}

void release(void* memory) {
  if (memory != nullptr) (void)HeapFree(moduleHeap, 0, memory);  // a failed free cannot be acted on
}

void objectCreated() {
  InterlockedIncrement(&::objectCount);
}
void objectDestroyed() {
  InterlockedDecrement(&::objectCount);
}
LONG objectCount() {
  return InterlockedCompareExchange(&::objectCount, 0, 0);
}

void lockServer(BOOL lock) {
  if (lock)
    InterlockedIncrement(&lockCount);
  else
    InterlockedDecrement(&lockCount);
}

}  // namespace module

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH) {
    moduleInstance = instance;
    moduleHeap = HeapCreate(0, moduleHeapInitialSize, 0);
    (void)DisableThreadLibraryCalls(instance);  // only an optimisation: thread notices are not used
  } else if (reason == DLL_PROCESS_DETACH) {
    if (moduleHeap != nullptr) (void)HeapDestroy(moduleHeap);  // the process is letting go of us
    moduleHeap = nullptr;
  }
  return TRUE;
}

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  auto* factory = new CAsioClsFactory(clsid);
  if (factory == nullptr) return E_FAIL;
  (void)factory->NonDelegatingAddRef();
  const HRESULT result = factory->NonDelegatingQueryInterface(iid, object);
  (void)factory->NonDelegatingRelease();  // the caller's reference, if any, keeps it alive
  return result;
}

STDAPI DllCanUnloadNow() {
  if (InterlockedCompareExchange(&lockCount, 0, 0) > 0 || module::objectCount() != 0) return S_FALSE;
  return S_OK;
}
