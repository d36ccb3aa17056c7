// zelvo-ks-device: the user-mode side of the test KS render device under wine (64-bit).
//
//   zelvo-ks-device install DRIVER.SYS FOLDER   installs the driver on a root device whose instance
//                                               path carries the profile's VID, PID and interface
//   zelvo-ks-device serve READY-FILE            starts the driver's service, configures the device
//                                               from the profile, creates READY-FILE and records
//                                               what the device plays until it is ended
//   zelvo-ks-device configure                   configures the device anew from the profile (for
//                                               pins created from now on)
//
// The machine folder is the one the simulated endpoint uses (ZELVO_SIM_MACHINE). Exit status 0
// done, 1 wrong command line, 2 failure (said on stderr).
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32.h"
#include "sim/kernel/device_host.h"
#include "sim/ks-device/host/device_config.h"
#include "sim/ks-device/host/record_player.h"

namespace {

using namespace zw::sim::ksdevice;

int failure(const std::string& what) {
  std::fprintf(stderr, "zelvo-ks-device: %s\n", what.c_str());
  return 2;
}

const GUID controlInterface = controlInterfaceAs<GUID>();

HANDLE openControl() {
  return zw::sim::kernel::openInterface(controlInterface);
}

// The filter's friendly name, in its audio interface's key as the class installer stores it.
void storeFriendlyName(const std::string& name) {
  if (name.empty()) return;
  const HDEVINFO set =
      SetupDiGetClassDevsA(&KSCATEGORY_AUDIO, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  if (set == INVALID_HANDLE_VALUE) return;
  SP_DEVICE_INTERFACE_DATA data{};
  data.cbSize = sizeof(data);
  if (SetupDiEnumDeviceInterfaces(set, nullptr, &KSCATEGORY_AUDIO, 0, &data)) {
    const HKEY key = SetupDiCreateDeviceInterfaceRegKeyA(set, &data, 0, KEY_WRITE, nullptr, nullptr);
    if (key != INVALID_HANDLE_VALUE) {
      (void)RegSetValueExA(key, "FriendlyName", 0, REG_SZ, reinterpret_cast<const BYTE*>(name.c_str()),
                           static_cast<DWORD>(name.size() + 1));  // the filter then reads as unnamed
      (void)RegCloseKey(key);
    }
  }
  (void)SetupDiDestroyDeviceInfoList(set);
}

bool configureDevice(HANDLE device, std::string& name) {
  const std::optional<zw::sim::ks::KsFilterConfig> filter = packageFilter();
  if (!filter) return false;
  const KsDeviceConfig config = deviceConfig(*filter);
  name = filter->friendlyName;
  return zw::sim::kernel::deviceRequest(device, ioctlConfigure, &config, sizeof(config)) == ERROR_SUCCESS;
}

int install(const std::string& driver, const std::string& folder) {
  const std::optional<zw::sim::ks::KsFilterConfig> filter = packageFilter();
  if (!filter) return failure("the profile plugs in no package filter");
  std::string error;
  if (!zw::sim::kernel::installRootDevice(rootDevice(*filter), driver, folder, error)) return failure(error);
  return 0;
}

int configure() {
  const HANDLE device = openControl();
  if (device == INVALID_HANDLE_VALUE) return failure("the device is not present");
  std::string name;
  const bool configured = configureDevice(device, name);
  (void)CloseHandle(device);
  return configured ? 0 : failure("the device refused its configuration");
}

int serve(const std::string& readyFile) {
  std::string error;
  if (!zw::sim::kernel::startDriverService(serviceName, error)) return failure(error);
  const HANDLE device = openControl();
  if (device == INVALID_HANDLE_VALUE) return failure("the device is not present after its service started");
  std::string name;
  if (!configureDevice(device, name)) return failure("the device refused its configuration");
  storeFriendlyName(name);
  std::ofstream(readyFile) << "ready\n";
  RecordPlayer player;
  return failure(zw::sim::kernel::readRecords(device, ioctlReadRecord, [&](const auto& event, auto payload) {
    if (!player.play(event, payload)) std::fprintf(stderr, "zelvo-ks-device: the record is incomplete\n");
  }));
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> arguments(argv + 1, argv + argc);
  if (arguments.size() == 3 && arguments[0] == "install")
    return install(std::string(arguments[1]), std::string(arguments[2]));
  if (arguments.size() == 2 && arguments[0] == "serve") return serve(std::string(arguments[1]));
  if (arguments.size() == 1 && arguments[0] == "configure") return configure();
  std::fprintf(stderr, "usage: zelvo-ks-device install DRIVER.SYS FOLDER | serve READY-FILE | configure\n");
  return 1;
}
