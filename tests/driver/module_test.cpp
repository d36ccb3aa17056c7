// The module's COM entry points: the class factory, the class-ID rule, object and lock counts,
// and creation without the device.
#include "tests/driver/driver_fixture.h"
#include "zwsim/diagnostics.h"

namespace zelvo::test {
namespace {

// A class ID no registration ever made.
constexpr CLSID unregisteredClsid = {
    0x5EED0001, 0x1234, 0x4321, {0x80, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}};

using ModuleTest = DriverTest;

TEST_F(ModuleTest, AnyClassIdGivesAFactoryWhoseObjectsAnswerThatId) {
  DriverLibrary library;
  host::ComPtr<IClassFactory> factory;
  ASSERT_EQ(library.getClassObject(unregisteredClsid, IID_IClassFactory, factory.put()), S_OK);
  ASSERT_TRUE(factory);
  host::ComPtr<IASIO> asio;
  ASSERT_EQ(factory->CreateInstance(nullptr, unregisteredClsid, asio.put()), S_OK);
  ASSERT_TRUE(asio);

  // IUnknown and the creating class ID give the same IASIO; anything else is refused with null.
  host::ComPtr<IUnknown> unknown;
  EXPECT_EQ(asio->QueryInterface(IID_IUnknown, unknown.put()), S_OK);
  EXPECT_EQ(static_cast<void*>(unknown.get()), static_cast<void*>(asio.get()));
  host::ComPtr<IASIO> again;
  EXPECT_EQ(asio->QueryInterface(unregisteredClsid, again.put()), S_OK);
  EXPECT_EQ(again.get(), asio.get());
  void* other = reinterpret_cast<void*>(1);
  EXPECT_EQ(asio->QueryInterface(registeredClsid(), &other), E_NOINTERFACE);
  EXPECT_EQ(other, nullptr);
  EXPECT_EQ(asio->QueryInterface(IID_IClassFactory, &other), E_NOINTERFACE);
  EXPECT_EQ(other, nullptr);
}

TEST_F(ModuleTest, FactoryRefusesOtherInterfacesWithEFailAndLeavesNothingAlive) {
  DriverLibrary library;
  EXPECT_EQ(library.canUnloadNow(), S_OK);
  void* object = reinterpret_cast<void*>(1);
  EXPECT_EQ(library.getClassObject(registeredClsid(), registeredClsid(), &object), E_FAIL);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(library.canUnloadNow(), S_OK) << "the refused factory was destroyed";

  host::ComPtr<IUnknown> unknown;
  EXPECT_EQ(library.getClassObject(registeredClsid(), IID_IUnknown, unknown.put()), S_OK);
  EXPECT_EQ(library.canUnloadNow(), S_FALSE) << "a live factory keeps the module";
  unknown.reset();
  EXPECT_EQ(library.canUnloadNow(), S_OK);
}

TEST_F(ModuleTest, LockServerKeepsTheModuleUntilUnlocked) {
  DriverLibrary library;
  host::ComPtr<IClassFactory> factory;
  ASSERT_EQ(library.getClassObject(registeredClsid(), IID_IClassFactory, factory.put()), S_OK);
  EXPECT_EQ(factory->LockServer(TRUE), S_OK);
  factory.reset();
  EXPECT_EQ(library.canUnloadNow(), S_FALSE);
  ASSERT_EQ(library.getClassObject(registeredClsid(), IID_IClassFactory, factory.put()), S_OK);
  EXPECT_EQ(factory->LockServer(FALSE), S_OK);
  factory.reset();
  EXPECT_EQ(library.canUnloadNow(), S_OK);
}

TEST_F(ModuleTest, AggregationIsRefused) {
  DriverLibrary library;
  host::ComPtr<IClassFactory> factory;
  ASSERT_EQ(library.getClassObject(registeredClsid(), IID_IClassFactory, factory.put()), S_OK);
  void* object = reinterpret_cast<void*>(1);
  EXPECT_EQ(factory->CreateInstance(factory.get(), IID_IUnknown, &object), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(object, nullptr);
}

// Without a usable device, creation fails with the probe's E_FAIL and leaves no object, handle,
// thread or view behind.
struct AbsentDeviceCase {
  const char* name;
  const char* section;
  const char* key;
  const char* value;
};

class CreationWithoutDeviceTest : public DriverTest,
                                  public ::testing::WithParamInterface<AbsentDeviceCase> {};

TEST_P(CreationWithoutDeviceTest, FailsAndLeavesNothingAlive) {
  const AbsentDeviceCase& absent = GetParam();
  setProfile(absent.section, absent.key, absent.value);
  DriverLibrary library;
  {
    // A first creation loads the simulated devices; the counts are compared after it.
    HRESULT warmUp = S_OK;
    EXPECT_FALSE(createDriver(&warmUp));
  }
  const std::size_t handles = zw::diag::openHandleCount();
  const std::size_t views = zw::diag::mappedViewCount();
  const std::size_t threads = zw::diag::liveThreadCount();
  const long timerPeriods = zw::diag::timerPeriodBalance();

  HRESULT result = S_OK;
  EXPECT_FALSE(createDriver(&result));
  EXPECT_EQ(result, E_FAIL);
  EXPECT_EQ(zw::diag::timerPeriodBalance(), timerPeriods) << "no timer request ended that did not begin";
  EXPECT_EQ(library.canUnloadNow(), S_OK) << "objectCount back to 0";
  EXPECT_EQ(zw::diag::openHandleCount(), handles);
  EXPECT_EQ(zw::diag::mappedViewCount(), views);
  EXPECT_EQ(zw::diag::liveThreadCount(), threads);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CreationWithoutDeviceTest,
    ::testing::Values(AbsentDeviceCase{"unplugged", "device", "present", "no"},
                      AbsentDeviceCase{"endpoint_disabled", "device.endpoint", "state", "disabled"},
                      AbsentDeviceCase{"no_format_accepted", "device.endpoint", "formats", "8"},
                      AbsentDeviceCase{"other_product", "device", "pid", "0x0B99"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zelvo::test
