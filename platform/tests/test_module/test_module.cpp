// The conformance tests' library: DllMain records, and a COM server of CLSID_ConformanceValue.
#include "test_module.h"

#include <atomic>

namespace {

LONG attachCount = 0;
HINSTANCE attachedInstance = nullptr;
char attachedFileName[MAX_PATH] = {};
LONG* detachCounter = nullptr;
std::atomic<LONG> liveObjects{0};
std::atomic<LONG> serverLocks{0};

class Value final : public IConformanceValue {
 public:
  Value() { ++liveObjects; }
  ~Value() { --liveObjects; }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IConformanceValue)) {
      *object = static_cast<IConformanceValue*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE GetValue(LONG* value) override {
    if (!value) return E_POINTER;
    *value = kConformanceValue;
    return S_OK;
  }

 private:
  std::atomic<ULONG> references_{1};
};

// The class object lives as long as the library; its reference count is not needed for that.
class Factory final : public IClassFactory {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) {
      *object = static_cast<IClassFactory*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    Value* value = new Value;
    const HRESULT result = value->QueryInterface(riid, object);
    value->Release();
    return result;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
    lock ? ++serverLocks : --serverLocks;
    return S_OK;
  }
};

Factory factory;

struct UnloadRequest {
  HMODULE module;
  DWORD exitCode;
};
UnloadRequest unloadRequest{};

DWORD WINAPI unloadingThread(LPVOID request) {
  const UnloadRequest what = *static_cast<const UnloadRequest*>(request);
  FreeLibraryAndExitThread(what.module, what.exitCode);
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    ++attachCount;
    attachedInstance = instance;
    GetModuleFileNameA(instance, attachedFileName, MAX_PATH);
  } else if (reason == DLL_PROCESS_DETACH && detachCounter) {
    ++*detachCounter;
  }
  return TRUE;
}

STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, LPVOID* object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (!IsEqualCLSID(clsid, CLSID_ConformanceValue)) return CLASS_E_CLASSNOTAVAILABLE;
  return factory.QueryInterface(riid, object);
}

STDAPI DllCanUnloadNow() {
  return liveObjects == 0 && serverLocks == 0 ? S_OK : S_FALSE;
}

extern "C" {
LONG TestAttachCount() {
  return attachCount;
}
HINSTANCE TestInstance() {
  return attachedInstance;
}
const char* TestFileName() {
  return attachedFileName;
}
void TestWatchDetach(LONG* detaches) {
  detachCounter = detaches;
}
HANDLE TestStartUnloadingThread(HMODULE module, DWORD exitCode) {
  unloadRequest = UnloadRequest{module, exitCode};
  // Suspended: running at once, the thread could unmap the library before this call has returned.
  return CreateThread(nullptr, 0, unloadingThread, &unloadRequest, CREATE_SUSPENDED, nullptr);
}
}
