// Installing a test device's kernel driver under wine as a root-enumerated PnP device, the way
// wine's own tests install theirs, and starting its service. User-mode side, Windows build.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace zw::sim::kernel {

struct RootDevice {
  std::string instanceId;   // "ROOT\\VID_FFF7&PID_0A01&MI_01\\0000": the device's instance path
  std::string hardwareId;   // what the INF's model line matches
  std::string serviceName;  // the driver's service
  std::string description;  // the INF's model and service display name
};

// "VID_FFF7&PID_0A01&MI_01" out of a device path of the bus ("usb" for "\\?\usb#vid_fff7&...#..."),
// upper-cased as an instance path has it; empty when the path is not on that bus.
std::string deviceIds(std::string_view devicePath, std::string_view bus);

// Writes an INF for driverFile (a .sys) into folder, beside a copy of the driver, creates the
// device node and installs the driver on it. Wine cannot open the service it has just added until
// its server restarts, so the service is started separately (startDriverService). False with a
// message in error on a failure.
bool installRootDevice(const RootDevice& device, const std::filesystem::path& driverFile,
                       const std::filesystem::path& folder, std::string& error);

// Starts the service; its driver then enumerates the root devices it serves. True when it runs.
bool startDriverService(const std::string& serviceName, std::string& error);

}  // namespace zw::sim::kernel
