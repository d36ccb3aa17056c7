// Built-in classes registered through the device provider interface, and the devices library
// the layer loads on demand.
#include <gtest/gtest.h>

#include <atomic>

#include "platform/win32.h"
#include "zwsim/provider.h"

namespace {

// {5B0F4C1E-6D2A-4E8B-9C3D-7A1E2F3B4C5D}
DEFINE_GUID(CLSID_ProviderTestClass, 0x5b0f4c1e, 0x6d2a, 0x4e8b, 0x9c, 0x3d, 0x7a, 0x1e, 0x2f, 0x3b, 0x4c,
            0x5d);
// {BCDE0395-E52F-467C-8E3D-C4579291692E}: the endpoint enumerator the simulated audio device provides.
DEFINE_GUID(CLSID_DeviceEnumerator, 0xbcde0395, 0xe52f, 0x467c, 0x8e, 0x3d, 0xc4, 0x57, 0x92, 0x91, 0x69,
            0x2e);

std::atomic<int> created{0};

class Counted final : public IUnknown {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (riid != IID_IUnknown) {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    *object = this;
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

 private:
  std::atomic<ULONG> references_{1};
};

HRESULT createCounted(REFIID riid, void** object) {
  ++created;
  auto* counted = new Counted;
  const HRESULT result = counted->QueryInterface(riid, object);
  counted->Release();
  return result;
}

class Apartment : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK); }
  void TearDown() override { CoUninitialize(); }
};

TEST_F(Apartment, BuiltinClassIsCreatedWithoutTheRegistry) {
  zw::provider::registerClass(CLSID_ProviderTestClass, &createCounted);
  IUnknown* object = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_ProviderTestClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                             reinterpret_cast<void**>(&object)),
            S_OK);
  EXPECT_EQ(created, 1);
  EXPECT_EQ(object->Release(), 0u);

  // The create function's own answer comes back unchanged.
  EXPECT_EQ(CoCreateInstance(CLSID_ProviderTestClass, nullptr, CLSCTX_INPROC_SERVER, IID_IClassFactory,
                             reinterpret_cast<void**>(&object)),
            E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);

  IClassFactory* factory = nullptr;
  ASSERT_EQ(CoGetClassObject(CLSID_ProviderTestClass, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                             reinterpret_cast<void**>(&factory)),
            S_OK);
  IUnknown* outer = reinterpret_cast<IUnknown*>(factory);
  EXPECT_EQ(factory->CreateInstance(outer, IID_IUnknown, reinterpret_cast<void**>(&object)),
            CLASS_E_NOAGGREGATION);
  EXPECT_EQ(factory->Release(), 0u);
  EXPECT_EQ(created, 2);  // aggregation is refused before the class is asked

  EXPECT_EQ(CoCreateInstance(CLSID_ProviderTestClass, nullptr, CLSCTX_LOCAL_SERVER, IID_IUnknown,
                             reinterpret_cast<void**>(&object)),
            REGDB_E_CLASSNOTREG);
}

TEST_F(Apartment, ClassOfAnUnloadedDeviceLoadsTheDevicesLibrary) {
  IUnknown* enumerator = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_DeviceEnumerator, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                             reinterpret_cast<void**>(&enumerator)),
            S_OK);
  enumerator->Release();
  EXPECT_TRUE(zw::provider::loadDevices());  // already loaded: answered at once
}

}  // namespace
