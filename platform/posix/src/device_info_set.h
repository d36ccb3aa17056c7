// Device information sets behind HDEVINFO. SetupDiGetClassDevsA makes them: a set lists device
// nodes, and a set made with DIGCF_DEVICEINTERFACE also lists the device interfaces of its class,
// which the interface functions (SetupDiEnumDeviceInterfaces, ...) walk. An HDEVINFO is a key into
// the layer's table of sets, so a destroyed or made-up one is refused with ERROR_INVALID_HANDLE.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/win32.h"
#include "zwsim/device_interfaces.h"

namespace zw::setup {

struct DeviceMember {
  std::string instanceId;  // the device node
  GUID classGuid;          // its setup class
  DEVINST devInst;         // its configuration-manager handle
};

struct DeviceInfoSet {
  std::vector<DeviceMember> devices;
  std::vector<device_interfaces::DeviceInterface> interfaces;  // DIGCF_DEVICEINTERFACE sets only
};

HDEVINFO insertSet(std::shared_ptr<DeviceInfoSet> set);
// The set of a handle, or null with ERROR_INVALID_HANDLE.
std::shared_ptr<DeviceInfoSet> lookupSet(HDEVINFO handle);
bool removeSet(HDEVINFO handle);

// The member a SP_DEVINFO_DATA names (checked cbSize, DevInst of the set); null with
// ERROR_INVALID_PARAMETER or ERROR_INVALID_USER_BUFFER.
const DeviceMember* memberOf(const DeviceInfoSet& set, const SP_DEVINFO_DATA* data);

// The configuration-manager handle of an instance ID (one per ID for the life of the process; the
// root node, "HTREE\ROOT\0", is 1) and the ID of a handle (empty for an unknown one).
DEVINST devInstOf(const std::string& instanceId);
std::string instanceIdOf(DEVINST devInst);
constexpr DEVINST kRootDevInst = 1;

// "{xxxxxxxx-...}" to a GUID; false when malformed.
bool parseGuid(const std::string& text, GUID& guid);

}  // namespace zw::setup
