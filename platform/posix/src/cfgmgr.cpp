// The configuration manager's device-node location and rescan over the simulated device tree.
#include "device_info_set.h"
#include "device_tree.h"
#include "platform/win32.h"

ZW_API CONFIGRET WINAPI CM_Locate_DevNodeA(PDEVINST devInst, DEVINSTID_A deviceId, ULONG flags) {
  if (!devInst) return CR_INVALID_POINTER;
  *devInst = 0;
  if (flags & ~CM_LOCATE_DEVNODE_BITS) return CR_INVALID_FLAG;
  if (!deviceId || !*deviceId) {
    *devInst = zw::setup::kRootDevInst;
    return CR_SUCCESS;
  }
  zw::device_tree::DeviceNode node;
  if (!zw::device_tree::find(deviceId, node)) return CR_NO_SUCH_DEVNODE;
  if (!node.present && !(flags & CM_LOCATE_DEVNODE_PHANTOM)) return CR_NO_SUCH_DEVNODE;
  *devInst = zw::setup::devInstOf(node.instanceId);
  return CR_SUCCESS;
}

ZW_API CONFIGRET WINAPI CM_Reenumerate_DevNode(DEVINST devInst, ULONG flags) {
  if (flags & ~CM_REENUMERATE_BITS) return CR_INVALID_FLAG;
  if (zw::setup::instanceIdOf(devInst).empty()) return CR_INVALID_DEVNODE;
  zw::device_tree::rescan();  // the whole tree: the simulated bus has no hierarchy below the root
  return CR_SUCCESS;
}
