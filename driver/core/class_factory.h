// The class factory handed out by DllGetClassObject. It remembers the class ID it was asked for:
// whatever class ID a host uses becomes the identity of the driver objects the factory creates.
#pragma once

#include "driver/core/unknown.h"

class CAsioClsFactory : public IClassFactory, public CUnknown {
 public:
  explicit CAsioClsFactory(REFCLSID clsid);

  // IUnknown: forwards to the non-delegating methods (the factory is never aggregated).
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  // IClassFactory
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** object) override;
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override;

  // IUnknown and IClassFactory give the factory's IClassFactory; anything else E_FAIL.
  HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID iid, void** object) override;

 private:
  CLSID requestedClsid{};  // the class ID given to DllGetClassObject
};
