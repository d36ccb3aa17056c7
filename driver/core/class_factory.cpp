// Creation of driver objects: construct, run the back end's creation probe, hand out IASIO.
#include "driver/core/class_factory.h"

#include "driver/core/asio_sample.h"
#include "driver/core/backend.h"
#include "driver/core/module.h"

CAsioClsFactory::CAsioClsFactory(REFCLSID clsid) : requestedClsid(clsid) {}

HRESULT STDMETHODCALLTYPE CAsioClsFactory::QueryInterface(REFIID iid, void** object) {
  return NonDelegatingQueryInterface(iid, object);
}
ULONG STDMETHODCALLTYPE CAsioClsFactory::AddRef() {
  return NonDelegatingAddRef();
}
ULONG STDMETHODCALLTYPE CAsioClsFactory::Release() {
  return NonDelegatingRelease();
}

HRESULT STDMETHODCALLTYPE CAsioClsFactory::NonDelegatingQueryInterface(REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IClassFactory)) {
    auto* factory = static_cast<IClassFactory*>(this);
    *object = factory;
    (void)factory->AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_FAIL;
}

HRESULT STDMETHODCALLTYPE CAsioClsFactory::CreateInstance(IUnknown* outer, REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  // A driver object cannot be aggregated: its IASIO methods would reach an outer object that does
  // not know them, and the object itself would never be released.
  if (outer != nullptr) return CLASS_E_NOAGGREGATION;
  auto* driver = new CAsioSample();
  if (driver == nullptr) return E_FAIL;
  IASIO* asio = driver;
  (void)asio->AddRef();
  HRESULT result = backend::creationProbe(*driver, requestedClsid);
  if (SUCCEEDED(result)) result = asio->QueryInterface(iid, object);
  (void)asio->Release();  // without a successful QueryInterface this destroys the object
  return result;
}

HRESULT STDMETHODCALLTYPE CAsioClsFactory::LockServer(BOOL lock) {
  module::lockServer(lock);
  return S_OK;
}
