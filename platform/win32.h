// The one platform header of the product: the Win32, COM, Core Audio, SetupAPI, HID and KS
// declarations the package calls. On Windows these are the SDK headers of mingw-w64; on the
// Linux rig they are our own declarations with the same names, constants and layouts,
// implemented by the zwin32 library (one instance per process).
#pragma once

#ifdef _WIN32
// clang-format off: the SDK headers depend on this order.
#include <windows.h>
#include <mmsystem.h>
#include <objbase.h>
#include <initguid.h>
#include <mmdeviceapi.h>
#include <audioclient.h>
#include <functiondiscoverykeys_devpkey.h>
#include <avrt.h>
#include <setupapi.h>
#include <cfgmgr32.h>
// The HID headers have no C++ guards of their own.
extern "C" {
#include <hidsdi.h>
#include <hidpi.h>
}
#include <winioctl.h>
#include <ks.h>
#include <ksmedia.h>
#include <ksproxy.h>
#include <shellapi.h>
#include <commctrl.h>
// clang-format on
#else
#include "zw/all.h"
#endif
