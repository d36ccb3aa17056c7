// The simulated endpoint as an in-process COM server: its class object makes MMDevice enumerators
// (CLSID_MMDeviceEnumerator); DllCanUnloadNow allows unloading once no object and no server lock
// is left. The class is registered by whoever puts it in place of the system's enumerator.
#include <atomic>

#include "sim/devices/endpoint_com.h"
#include "sim/devices/endpoint_devices.h"

namespace zw::sim::endpoint {
namespace {

std::atomic<long> serverLocks{0};

class EnumeratorFactory : public ComObject<IClassFactory> {
 public:
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    return createDeviceEnumerator(iid, object);
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
    if (lock) {
      ++serverLocks;
    } else if (--serverLocks < 0) {
      ++serverLocks;  // an unlock without a lock changes nothing
      return E_UNEXPECTED;
    }
    return S_OK;
  }
};

}  // namespace
}  // namespace zw::sim::endpoint

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (!IsEqualCLSID(clsid, CLSID_MMDeviceEnumerator)) return CLASS_E_CLASSNOTAVAILABLE;
  return zw::sim::endpoint::handOut(new zw::sim::endpoint::EnumeratorFactory, iid, object);
}

STDAPI DllCanUnloadNow() {
  const bool inUse = zw::sim::endpoint::serverLocks.load() > 0 || zw::sim::endpoint::liveObjects.load() != 0;
  return inUse ? S_FALSE : S_OK;
}
