// What every driver test starts from: a private simulated machine (one per test process) on which
// the driver library is registered through its own DllRegisterServer, and COM initialised on the
// test's thread, as a host has it. Drivers are then created as a host creates them.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "driver/core/shared_status_block.h"
#include "tests/driver/driver_library_path.h"
#include "tools/host/asio_driver.h"
#include "tools/host/holders.h"

namespace zelvo::test {

// The driver library loaded with LoadLibraryA, for calling its exports directly.
class DriverLibrary {
 public:
  DriverLibrary();
  DriverLibrary(const DriverLibrary&) = delete;
  DriverLibrary& operator=(const DriverLibrary&) = delete;
  ~DriverLibrary();
  HMODULE module() const { return handle; }
  HRESULT registerServer() const;
  HRESULT unregisterServer() const;
  HRESULT getClassObject(REFCLSID clsid, REFIID iid, void** object) const;
  HRESULT canUnloadNow() const;

 private:
  FARPROC entry(const char* name) const;
  HMODULE handle;
};

// A view of the machine's status block, mapped by name as the control panel application maps it.
class StatusBlockView {
 public:
  StatusBlockView() = default;
  StatusBlockView(const StatusBlockView&) = delete;
  StatusBlockView& operator=(const StatusBlockView&) = delete;
  ~StatusBlockView();
  // Maps the existing block; false when there is none.
  bool open();
  // Creates the block (zero-filled by the system) when there is none, and maps it.
  bool create();
  SharedStatusBlock* operator->() const { return view; }
  SharedStatusBlock& operator*() const { return *view; }

 private:
  HANDLE mapping = nullptr;
  SharedStatusBlock* view = nullptr;
};

// Makes the block look as a driver object of class `owner` in `state` leaves it: the magic, the
// shared settings loaded, the owner class ID and the state.
void markOwned(SharedStatusBlock& block, REFCLSID owner, DWORD state);

// What a live owner of the status block (a driver object in another process, say) holds for as long
// as it owns the block.
class OwnerLease {
 public:
  OwnerLease();
  OwnerLease(const OwnerLease&) = delete;
  OwnerLease& operator=(const OwnerLease&) = delete;
  ~OwnerLease();
  // This lease is the only one: no driver object owns the block.
  bool held() const { return created; }

 private:
  HANDLE handle = nullptr;
  bool created = false;
};

// The class ID the registration wrote into the ASIO driver list.
CLSID registeredClsid();

// Registry values of the user's settings key HKEY_CURRENT_USER "Software\ASIO\Zelvo Audio".
constexpr const char* settingsKey = "Software\\ASIO\\Zelvo Audio";
void createSettingsKey();
void setSetting(const char* name, DWORD value);
// A value of any type and size, as another program might have left it.
void setSettingBytes(const char* name, DWORD type, const void* data, DWORD size);
std::optional<DWORD> readSetting(const char* name);
bool settingsKeyExists();

// "{1}.USB\VID_vvvv&PID_pppp" followed by tail, the form of an endpoint's device instance path.
std::string usbInstancePath(unsigned vendorId, unsigned productId, const char* tail);

// Sets a key of the machine profile.
void setProfile(const char* section, const char* key, const char* value);

// One key of the machine profile, as tables of cases list them.
struct ProfileKey {
  std::string section;
  std::string key;
  std::string value;
};

// Sets every key of `keys`.
void setProfile(const std::vector<ProfileKey>& keys);

class DriverTest : public ::testing::Test {
 protected:
  void SetUp() override;

  // Creates the driver by name as a host does; the creation's result in *result.
  std::optional<host::AsioDriver> createDriver(HRESULT* result = nullptr);
  // Creates and initialises the driver; fails the test when either step fails.
  std::optional<host::AsioDriver> createInitialisedDriver();

  host::ComApartment apartment;
};

// A driver created and initialised by the fixture; the rate is the one init chose.
class InitialisedDriverTest : public DriverTest {
 protected:
  void SetUp() override;
  IASIO* asio() const { return driver->get(); }
  // getSampleRate's answer (0 when it fails).
  ASIOSampleRate currentRate() const;

  std::optional<host::AsioDriver> driver;
};

}  // namespace zelvo::test
