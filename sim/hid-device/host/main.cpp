// zelvo-hid-device: the user-mode side of the test HID device under wine (64-bit).
//
//   zelvo-hid-device install DRIVER.SYS FOLDER   installs the HID minidriver on a root device whose
//                                                instance path carries the profile's VID, PID and
//                                                control interface
//   zelvo-hid-device configure                   stores the profile's HID interface for the driver,
//                                                which reads it when it next loads (the install does
//                                                this too)
//   zelvo-hid-device serve READY-FILE            starts the driver's service, creates READY-FILE once the HID
//                                                interface is present and then is the device's
//                                                firmware until it is ended: it records every output
//                                                report and applies the vendor commands as the rig's
//                                                simulated firmware does (sim/devices/hid_firmware),
//                                                and fails writes when the profile's fault says so
//
// The machine folder is the one the simulated endpoint uses (ZELVO_SIM_MACHINE). Exit status 0
// done, 1 wrong command line, 2 failure (said on stderr).
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32.h"
#include "sim/devices/hid_firmware.h"
#include "sim/devices/hid_profile.h"
#include "sim/hid-device/hid_device_control.h"
#include "sim/kernel/device_host.h"
#include "sim/kernel/root_device.h"

namespace {

using namespace zw::sim::hiddevice;

constexpr const char* serviceName = "ZelvoSimHid";
// How long hidclass may take to present the device once its service runs: generous for a loaded
// machine; the device normally appears within a second.
constexpr DWORD presentTimeoutMs = 60000;
constexpr DWORD presentPollMs = 50;

int failure(const std::string& what) {
  std::fprintf(stderr, "zelvo-hid-device: %s\n", what.c_str());
  return 2;
}

std::optional<zw::sim::hid::HidInterfaceConfig> packageInterface() {
  for (zw::sim::hid::HidInterfaceConfig& config : zw::sim::hid::hidInterfacesFromProfile())
    if (config.packageDevice) return config;
  return std::nullopt;
}

zw::sim::kernel::RootDevice rootDevice(const zw::sim::hid::HidInterfaceConfig& config) {
  return {"ROOT\\" + zw::sim::kernel::deviceIds(config.devicePath, "hid") + "\\0000", "ZelvoSim\\VendorHid",
          serviceName, "Zelvo test HID device"};
}

// The opens the device refuses for the profile's fault; nothing when hidclass, not the device,
// answers the step the fault names (attributes, preparsed data, capabilities).
std::optional<OpenFault> openFault(zw::sim::hid::HidFault fault) {
  switch (fault) {
    case zw::sim::hid::HidFault::none:
    case zw::sim::hid::HidFault::write:
      return OpenFault::none;
    case zw::sim::hid::HidFault::open:
      return OpenFault::open;
    case zw::sim::hid::HidFault::overlappedOpen:
      return OpenFault::overlappedOpen;
    default:
      return std::nullopt;
  }
}

// The configuration the driver reads when it loads (hid_device_control.h).
bool storeConfig(const zw::sim::hid::HidInterfaceConfig& hid, OpenFault fault) {
  const HidDeviceConfig config{
      sizeof(HidDeviceConfig), hid.vendorId,           hid.productId, hid.versionNumber,
      hid.inputReportLength,   hid.outputReportLength, fault};
  const std::string keyPath =
      std::string("SYSTEM\\CurrentControlSet\\Services\\") + serviceName + "\\Parameters";
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                      nullptr) != ERROR_SUCCESS)
    return false;
  const bool stored = RegSetValueExW(key, configValueName, 0, REG_BINARY,
                                     reinterpret_cast<const BYTE*>(&config), sizeof(config)) == ERROR_SUCCESS;
  (void)RegCloseKey(key);
  return stored;
}

// Whether hidclass lists a HID interface of the configured VID and PID.
bool hidDevicePresent(const zw::sim::hid::HidInterfaceConfig& config) {
  GUID hidClass;
  HidD_GetHidGuid(&hidClass);
  const HDEVINFO set =
      SetupDiGetClassDevsA(&hidClass, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  if (set == INVALID_HANDLE_VALUE) return false;
  char ids[32];
  std::snprintf(ids, sizeof(ids), "VID_%04X&PID_%04X", config.vendorId, config.productId);
  bool found = false;
  SP_DEVICE_INTERFACE_DATA data{};
  data.cbSize = sizeof(data);
  for (DWORD index = 0; !found && SetupDiEnumDeviceInterfaces(set, nullptr, &hidClass, index, &data);
       ++index) {
    std::vector<BYTE> buffer(sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A) + 2 * MAX_PATH);
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(buffer.data());
    detail->cbSize = sizeof(*detail);
    if (SetupDiGetDeviceInterfaceDetailA(set, &data, detail, static_cast<DWORD>(buffer.size()), nullptr,
                                         nullptr))
      found = zw::sim::kernel::deviceIds(detail->DevicePath, "hid").starts_with(ids);
  }
  (void)SetupDiDestroyDeviceInfoList(set);
  return found;
}

// Takes every output report the device receives, records and applies it, and answers the driver.
std::string runFirmware(HANDLE device, const zw::sim::hid::HidInterfaceConfig& config) {
  std::vector<BYTE> report(maxReportBytes);
  for (;;) {
    DWORD bytes = 0;
    DWORD error = zw::sim::kernel::deviceRequest(device, ioctlNextReport, nullptr, 0, report.data(),
                                                 maxReportBytes, &bytes);
    if (error != ERROR_SUCCESS) return "the device refused the next report, error " + std::to_string(error);
    const bool accepted = config.fault != zw::sim::hid::HidFault::write;
    if (accepted) zw::sim::hid::receiveReport(config.name, config.packageDevice, {report.data(), bytes});
    const FirmwareAnswer answer{accepted ? 1u : 0u};
    error = zw::sim::kernel::deviceRequest(device, ioctlAnswerReport, &answer, sizeof(answer));
    if (error != ERROR_SUCCESS) return "the device refused an answer, error " + std::to_string(error);
  }
}

// The profile's interface and the opens it refuses, stored for the driver; a message on a failure.
std::string configure(const std::optional<zw::sim::hid::HidInterfaceConfig>& config) {
  if (!config) return "the profile plugs in no package HID interface";
  const std::optional<OpenFault> fault = openFault(config->fault);
  if (!fault) return "hidclass, not the device, answers the step of the profile's fault";
  if (!storeConfig(*config, *fault)) return "cannot store the device's configuration";
  return {};
}

int install(const std::string& driver, const std::string& folder) {
  const auto config = packageInterface();
  std::string error = configure(config);
  if (!error.empty()) return failure(error);
  if (!zw::sim::kernel::installRootDevice(rootDevice(*config), driver, folder, error)) return failure(error);
  return 0;
}

int serve(const std::string& readyFile) {
  const auto config = packageInterface();
  if (!config) return failure("the profile plugs in no package HID interface");
  std::string error;
  if (!zw::sim::kernel::startDriverService(serviceName, error)) return failure(error);
  const ULONGLONG deadline = GetTickCount64() + presentTimeoutMs;
  while (!hidDevicePresent(*config)) {
    if (GetTickCount64() > deadline) return failure("the HID interface did not appear");
    Sleep(presentPollMs);
  }
  const HANDLE device = zw::sim::kernel::openInterface(firmwareInterface<GUID>());
  if (device == INVALID_HANDLE_VALUE) return failure("the device's firmware interface does not open");
  std::ofstream(readyFile) << "ready\n";
  return failure(runFirmware(device, *config));
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> arguments(argv + 1, argv + argc);
  if (arguments.size() == 3 && arguments[0] == "install")
    return install(std::string(arguments[1]), std::string(arguments[2]));
  if (arguments.size() == 2 && arguments[0] == "serve") return serve(std::string(arguments[1]));
  if (arguments.size() == 1 && arguments[0] == "configure") {
    const std::string error = configure(packageInterface());
    return error.empty() ? 0 : failure(error);
  }
  std::fprintf(stderr, "usage: zelvo-hid-device install DRIVER.SYS FOLDER | configure | serve READY-FILE\n");
  return 1;
}
