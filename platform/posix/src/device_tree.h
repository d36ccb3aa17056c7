// The simulated machine's device tree: device nodes live in the machine's registry as Windows
// keeps them ("SYSTEM\CurrentControlSet\Enum\<enumerator>\<device>\<instance>" with "HardwareID",
// "ClassGUID" and, once a driver is installed, "Driver" naming its key under
// "SYSTEM\CurrentControlSet\Control\Class"). The nodes come from the machine profile: [device] with
// [device.usb] gives the package device's composite node and one node per interface, [usb.N]
// further nodes (docs/machine.md). They are put into the registry the first time a process looks
// at the tree; from then on the registry is the truth, and whether a node is plugged in is read
// from the profile at each look.
#pragma once

#include <string>
#include <vector>

#include "platform/win32.h"

namespace zw::device_tree {

struct DeviceNode {
  std::string instanceId;                // "USB\VID_FFF7&PID_0A01&MI_01\7&5A45&0&0001"
  std::vector<std::string> hardwareIds;  // most specific first
  std::string classGuid;                 // "{4d36e96c-e325-11ce-bfc1-08002be10318}"
  std::string driver;                    // driver key name below ...\Control\Class, empty without a driver
  bool present;                          // plugged in
};

// Every node of the tree, sorted by instance ID.
std::vector<DeviceNode> nodes();
// The node of an instance ID (compared without regard to case); false when it is not in the tree.
bool find(const std::string& instanceId, DeviceNode& node);
// Removes a node with its driver key; false when it is not in the tree.
bool remove(const std::string& instanceId);
// Brings back the plugged-in profile nodes missing from the tree and installs every plugged-in
// node without a driver from the first INF of the INF folder whose models name one of its hardware
// IDs (most specific ID first).
void rescan();

// The INF folder: the Windows directory's "inf", as a Windows path.
std::string infFolder();

// Appends a line to the machine's "setupapi" log, where device installation records its work.
void logSetup(std::string_view line);

}  // namespace zw::device_tree
