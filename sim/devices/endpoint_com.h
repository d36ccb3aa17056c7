// Reference counting for the simulated endpoint's COM objects: each object implements one
// interface (and IUnknown) and deletes itself with its last Release. The objects alive are
// counted, so that an in-process server knows when it may be unloaded.
#pragma once

#include <atomic>

#include "platform/win32.h"

namespace zw::sim::endpoint {

inline std::atomic<long> liveObjects{0};  // objects of this module not yet destroyed

template <typename Interface>
class ComObject : public Interface {
 public:
  ComObject() { ++liveObjects; }
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;
  virtual ~ComObject() { --liveObjects; }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, __uuidof(Interface))) {
      *object = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references;
    if (left == 0) delete this;
    return left;
  }

 private:
  std::atomic<ULONG> references{1};
};

// Hands out a new object's interface riid; the creator's own reference goes away, so on failure
// the object is destroyed.
template <typename Object>
HRESULT handOut(Object* object, REFIID iid, void** out) {
  const HRESULT result = object->QueryInterface(iid, out);
  object->Release();
  return result;
}

}  // namespace zw::sim::endpoint
