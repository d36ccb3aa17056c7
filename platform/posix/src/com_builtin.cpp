// Built-in COM classes registered by the simulated devices, and loading the devices library.
#include <dlfcn.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <vector>

#include "com_internal.h"
#include "zwsim/provider.h"

namespace {

struct BuiltinClass {
  CLSID clsid;
  zw::provider::CreateFunction create;
};

std::mutex& classesMutex() {
  static std::mutex mutex;
  return mutex;
}

std::vector<BuiltinClass>& builtinClasses() {
  static std::vector<BuiltinClass> classes;
  return classes;
}

zw::provider::CreateFunction findCreateFunction(REFCLSID clsid) {
  std::lock_guard lock(classesMutex());
  for (auto& entry : builtinClasses()) {
    if (entry.clsid == clsid) return entry.create;
  }
  return nullptr;
}

// The class object of a built-in class. The classes never unload, so locking is a no-op.
class BuiltinFactory final : public IClassFactory {
 public:
  explicit BuiltinFactory(zw::provider::CreateFunction create) : create_(create) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IClassFactory) {
      AddRef();
      *object = static_cast<IClassFactory*>(this);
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
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    return create_(riid, object);
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

 private:
  zw::provider::CreateFunction create_;
  std::atomic<ULONG> references_{1};
};

}  // namespace

namespace zw::provider {

void registerClass(REFCLSID clsid, CreateFunction create) {
  std::lock_guard lock(classesMutex());
  for (auto& entry : builtinClasses()) {
    if (entry.clsid == clsid) {
      entry.create = create;
      return;
    }
  }
  builtinClasses().push_back({clsid, create});
}

bool loadDevices() {
  static std::recursive_mutex mutex;
  static bool tried = false;
  static bool loaded = false;
  std::lock_guard lock(mutex);
  if (tried) return loaded;
  tried = true;  // set first: an attach hook may come back here
  Dl_info self{};
  if (!dladdr(reinterpret_cast<void*>(&loadDevices), &self) || !self.dli_fname) return false;
  const auto library = std::filesystem::path(self.dli_fname).parent_path() / "libzelvo_sim.so";
  // The devices library stays loaded for the life of the process.
  void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) return false;
  auto attach = reinterpret_cast<void (*)()>(dlsym(handle, kAttachFunction));
  if (!attach) return false;
  attach();
  loaded = true;
  return true;
}

}  // namespace zw::provider

namespace zw::com {

IClassFactory* builtinClassFactory(REFCLSID clsid) {
  const auto create = findCreateFunction(clsid);
  return create ? new BuiltinFactory(create) : nullptr;
}

}  // namespace zw::com
