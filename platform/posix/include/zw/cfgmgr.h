// The configuration manager (cfgmgr32): locating device nodes and the device rescan, as Windows
// declares them. A rescan of the simulated machine brings back the plugged-in devices of its
// profile that are missing from the device tree and installs every device node without a driver
// from an INF of the INF folder whose models name one of its hardware IDs.
#pragma once

#include "zw/setupapi.h"

typedef DWORD CONFIGRET;
typedef CHAR* DEVINSTID_A;

#define CR_SUCCESS 0x00000000
#define CR_DEFAULT 0x00000001
#define CR_OUT_OF_MEMORY 0x00000002
#define CR_INVALID_POINTER 0x00000003
#define CR_INVALID_FLAG 0x00000004
#define CR_INVALID_DEVNODE 0x00000005
#define CR_INVALID_DEVINST CR_INVALID_DEVNODE
#define CR_NO_SUCH_DEVNODE 0x0000000D
#define CR_NO_SUCH_DEVINST CR_NO_SUCH_DEVNODE
#define CR_FAILURE 0x00000013

#define CM_LOCATE_DEVNODE_NORMAL 0x00000000
#define CM_LOCATE_DEVNODE_PHANTOM 0x00000001
#define CM_LOCATE_DEVNODE_CANCELREMOVE 0x00000002
#define CM_LOCATE_DEVNODE_NOVALIDATION 0x00000004
#define CM_LOCATE_DEVNODE_BITS 0x00000007

#define CM_REENUMERATE_NORMAL 0x00000000
#define CM_REENUMERATE_SYNCHRONOUS 0x00000001
#define CM_REENUMERATE_BITS 0x00000007

// The device node of an instance ID, or the root node for a null or empty ID. Without
// CM_LOCATE_DEVNODE_PHANTOM a node that is not plugged in is CR_NO_SUCH_DEVNODE.
ZW_API CONFIGRET WINAPI CM_Locate_DevNodeA(PDEVINST devInst, DEVINSTID_A deviceId, ULONG flags);
// Rescans below the node; on the simulated machine every rescan is synchronous.
ZW_API CONFIGRET WINAPI CM_Reenumerate_DevNode(DEVINST devInst, ULONG flags);
