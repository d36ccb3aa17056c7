// Root-enumerated test devices: the INF, the device node, the driver's installation and service.
#include "sim/kernel/root_device.h"

#include <fstream>
#include <system_error>

#include "platform/win32.h"

#include <newdev.h>

namespace zw::sim::kernel {
namespace {

// The INF of a kernel-mode driver (ServiceType 1, demand start) for one hardware ID. Its class is
// the system class.
std::string driverInf(const RootDevice& device, const std::string& driverName) {
  return "[Version]\n"
         "Signature=$Chicago$\n"
         "ClassGuid={4d36e97d-e325-11ce-bfc1-08002be10318}\n"
         "DriverVer=01/01/2027,1.0.0.0\n"
         "[Manufacturer]\n"
         "Zelvo=models,NTamd64\n"
         "[models.NTamd64]\n\"" +
         device.description + "\"=device_install," + device.hardwareId +
         "\n"
         "[device_install.NTamd64]\n"
         "CopyFiles=driver_files\n"
         "[device_install.NTamd64.Services]\n"
         "AddService=" +
         device.serviceName +
         ",0x2,service_install\n"
         "[driver_files]\n" +
         driverName +
         "\n"
         "[SourceDisksFiles]\n" +
         driverName +
         "=1\n"
         "[SourceDisksNames]\n"
         "1=,\"" +
         driverName +
         "\"\n"
         "[DestinationDirs]\n"
         "DefaultDestDir=12\n"
         "[service_install]\n"
         "ServiceBinary=%12%\\" +
         driverName +
         "\n"
         "ServiceType=1\n"
         "StartType=3\n"
         "ErrorControl=1\n"
         "DisplayName=\"" +
         device.description + "\"\n";
}

std::string lastError(const char* what) {
  return std::string(what) + " failed, error " + std::to_string(GetLastError());
}

// Deletes the device list when it goes.
class DeviceList {
 public:
  DeviceList() : set(SetupDiCreateDeviceInfoList(nullptr, nullptr)) {}
  DeviceList(const DeviceList&) = delete;
  DeviceList& operator=(const DeviceList&) = delete;
  ~DeviceList() {
    if (valid()) (void)SetupDiDestroyDeviceInfoList(set);  // nothing to do about a failed release
  }
  bool valid() const { return set != INVALID_HANDLE_VALUE; }
  HDEVINFO get() const { return set; }

 private:
  HDEVINFO set;
};

}  // namespace

std::string deviceIds(std::string_view devicePath, std::string_view bus) {
  const std::string prefix = std::string(bus) + '#';
  const std::size_t start = devicePath.find(prefix);
  if (start == std::string_view::npos) return {};
  const std::size_t from = start + prefix.size();
  std::string ids(devicePath.substr(from, devicePath.find('#', from) - from));
  for (char& c : ids)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return ids;
}

bool installRootDevice(const RootDevice& device, const std::filesystem::path& driverFile,
                       const std::filesystem::path& folder, std::string& error) {
  std::error_code failure;
  const std::string driverName = driverFile.filename().string();
  std::filesystem::create_directories(folder, failure);
  std::filesystem::copy_file(driverFile, folder / driverName,
                             std::filesystem::copy_options::overwrite_existing, failure);
  if (failure) {
    error = "cannot copy " + driverFile.string() + ": " + failure.message();
    return false;
  }
  const std::filesystem::path inf = folder / (device.serviceName + ".inf");
  std::ofstream(inf, std::ios::binary) << driverInf(device, driverName);

  const DeviceList list;
  if (!list.valid()) return error = lastError("SetupDiCreateDeviceInfoList"), false;
  SP_DEVINFO_DATA node{};
  node.cbSize = sizeof(node);
  if (!SetupDiCreateDeviceInfoA(list.get(), device.instanceId.c_str(), &GUID_NULL, nullptr, nullptr, 0,
                                &node))
    return error = lastError("SetupDiCreateDeviceInfo"), false;
  const std::string hardwareIds = device.hardwareId + '\0' + '\0';  // a REG_MULTI_SZ
  if (!SetupDiSetDeviceRegistryPropertyA(list.get(), &node, SPDRP_HARDWAREID,
                                         reinterpret_cast<const BYTE*>(hardwareIds.data()),
                                         static_cast<DWORD>(hardwareIds.size())))
    return error = lastError("SetupDiSetDeviceRegistryProperty"), false;
  if (!SetupDiCallClassInstaller(DIF_REGISTERDEVICE, list.get(), &node))
    return error = lastError("DIF_REGISTERDEVICE"), false;
  BOOL reboot = FALSE;
  const std::string infPath = std::filesystem::absolute(inf).string();
  if (!UpdateDriverForPlugAndPlayDevicesA(nullptr, device.hardwareId.c_str(), infPath.c_str(),
                                          INSTALLFLAG_FORCE, &reboot))
    return error = lastError("UpdateDriverForPlugAndPlayDevices"), false;
  return true;
}

bool startDriverService(const std::string& serviceName, std::string& error) {
  const SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
  if (manager == nullptr) return error = lastError("OpenSCManager"), false;
  const SC_HANDLE service = OpenServiceA(manager, serviceName.c_str(), SERVICE_START);
  bool started = service != nullptr;
  if (!started) error = lastError("OpenService");
  if (started && !StartServiceA(service, 0, nullptr) && GetLastError() != ERROR_SERVICE_ALREADY_RUNNING) {
    error = lastError("StartService");
    started = false;
  }
  if (service != nullptr) (void)CloseServiceHandle(service);  // the service runs on without it
  (void)CloseServiceHandle(manager);
  return started;
}

}  // namespace zw::sim::kernel
