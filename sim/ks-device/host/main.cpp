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
#include "sim/ks-device/host/device_config.h"
#include "sim/ks-device/host/record_player.h"

namespace {

using namespace zw::sim::ksdevice;

constexpr DWORD readBytes = 4u << 20;
constexpr int readsPending = 4;

int failure(const std::string& what) {
  std::fprintf(stderr, "zelvo-ks-device: %s\n", what.c_str());
  return 2;
}

const GUID controlInterface{
    controlInterfaceData1,
    controlInterfaceData2,
    controlInterfaceData3,
    {controlInterfaceData4[0], controlInterfaceData4[1], controlInterfaceData4[2], controlInterfaceData4[3],
     controlInterfaceData4[4], controlInterfaceData4[5], controlInterfaceData4[6], controlInterfaceData4[7]}};

// The device path of the first present interface of the class, or empty.
std::string interfacePath(const GUID& category) {
  const HDEVINFO set =
      SetupDiGetClassDevsA(&category, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  if (set == INVALID_HANDLE_VALUE) return {};
  SP_DEVICE_INTERFACE_DATA data{};
  data.cbSize = sizeof(data);
  std::string path;
  if (SetupDiEnumDeviceInterfaces(set, nullptr, &category, 0, &data)) {
    std::vector<BYTE> buffer(sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A) + 2 * MAX_PATH);
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(buffer.data());
    detail->cbSize = sizeof(*detail);
    if (SetupDiGetDeviceInterfaceDetailA(set, &data, detail, static_cast<DWORD>(buffer.size()), nullptr,
                                         nullptr))
      path = detail->DevicePath;
  }
  (void)SetupDiDestroyDeviceInfoList(set);  // the path has been read
  return path;
}

HANDLE openControl() {
  const std::string path = interfacePath(controlInterface);
  if (path.empty()) return INVALID_HANDLE_VALUE;
  return CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                     FILE_FLAG_OVERLAPPED, nullptr);
}

// One request on the overlapped control handle, waited for.
bool control(HANDLE device, DWORD code, const void* input, DWORD inputBytes) {
  OVERLAPPED overlapped{};
  overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  DWORD bytes = 0;
  BOOL done =
      DeviceIoControl(device, code, const_cast<void*>(input), inputBytes, nullptr, 0, &bytes, &overlapped);
  if (!done && GetLastError() == ERROR_IO_PENDING)
    done = GetOverlappedResult(device, &overlapped, &bytes, TRUE);
  (void)CloseHandle(overlapped.hEvent);
  return done != FALSE;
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
  return control(device, ioctlConfigure, &config, sizeof(config));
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

// Keeps readsPending record reads queued and plays every event into the record.
int record(HANDLE device) {
  struct Read {
    OVERLAPPED overlapped{};
    std::vector<uint8_t> buffer = std::vector<uint8_t>(readBytes);
  };
  std::vector<Read> reads(readsPending);
  const auto queue = [&](Read& read) {
    read.overlapped = {};
    read.overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    return DeviceIoControl(device, ioctlReadRecord, nullptr, 0, read.buffer.data(), readBytes, nullptr,
                           &read.overlapped) ||
           GetLastError() == ERROR_IO_PENDING;
  };
  for (Read& read : reads)
    if (!queue(read)) return failure("the device refused a record read");
  RecordPlayer player;
  // The device completes reads in the order they were queued.
  for (std::size_t next = 0;; next = (next + 1) % reads.size()) {
    Read& read = reads[next];
    DWORD bytes = 0;
    const BOOL done = GetOverlappedResult(device, &read.overlapped, &bytes, TRUE);
    (void)CloseHandle(read.overlapped.hEvent);
    if (!done) return failure("a record read failed, error " + std::to_string(GetLastError()));
    for (DWORD at = 0; at + sizeof(zw::sim::kernel::RecordEvent) <= bytes;) {
      zw::sim::kernel::RecordEvent event;
      std::memcpy(&event, read.buffer.data() + at, sizeof(event));
      if (event.size < sizeof(event) || at + event.size > bytes) return failure("a malformed record event");
      const std::span<const uint8_t> payload(read.buffer.data() + at + sizeof(event),
                                             event.size - sizeof(event));
      if (!player.play(event, payload))
        std::fprintf(stderr, "zelvo-ks-device: record incomplete (event lost)\n");
      at += zw::sim::kernel::paddedEventSize(event.size);
    }
    if (!queue(read)) return failure("the device refused a record read");
  }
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
  return record(device);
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
