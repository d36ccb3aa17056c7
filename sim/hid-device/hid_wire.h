// The HID minidriver interface of hidclass.sys, declared from Microsoft's documentation (hidport.h):
// the internal requests hidclass sends a minidriver and the records they carry. mingw-w64's
// ddk/hidclass.h has placeholder codes for these, so none of it is taken from there.
#pragma once

#include "sim/kernel/kernel.h"

namespace zw::sim::hiddevice {

// HID_CTL_CODE(id): CTL_CODE(FILE_DEVICE_KEYBOARD, id, METHOD_NEITHER, FILE_ANY_ACCESS).
constexpr ULONG hidControlCode(ULONG id) {
  return (0x0Bu << 16) | (id << 2) | 3u;
}
inline constexpr ULONG ioctlGetDeviceDescriptor = hidControlCode(0);  // 0x000B0003
inline constexpr ULONG ioctlGetReportDescriptor = hidControlCode(1);  // 0x000B0007
inline constexpr ULONG ioctlReadReport = hidControlCode(2);           // 0x000B000B
inline constexpr ULONG ioctlWriteReport = hidControlCode(3);          // 0x000B000F
inline constexpr ULONG ioctlGetString = hidControlCode(4);            // 0x000B0013
inline constexpr ULONG ioctlActivateDevice = hidControlCode(7);       // 0x000B001F
inline constexpr ULONG ioctlDeactivateDevice = hidControlCode(8);     // 0x000B0023
inline constexpr ULONG ioctlGetDeviceAttributes = hidControlCode(9);  // 0x000B0027

inline constexpr ULONG hidRevision = 1;              // HID_REVISION
inline constexpr UCHAR hidDescriptorType = 0x21;     // HID_HID_DESCRIPTOR_TYPE
inline constexpr UCHAR reportDescriptorType = 0x22;  // HID_REPORT_DESCRIPTOR_TYPE

struct HidMinidriverRegistration {  // HID_MINIDRIVER_REGISTRATION
  ULONG Revision;
  DRIVER_OBJECT* DriverObject;
  UNICODE_STRING* RegistryPath;
  ULONG DeviceExtensionSize;
  BOOLEAN DevicesArePolled;
  UCHAR Reserved[3];
};

struct HidDeviceExtension {  // HID_DEVICE_EXTENSION: what hidclass puts in the FDO's extension
  DEVICE_OBJECT* PhysicalDeviceObject;
  DEVICE_OBJECT* NextDeviceObject;
  void* MiniDeviceExtension;
};

#pragma pack(push, 1)
struct HidDescriptor {  // HID_DESCRIPTOR with one descriptor in its list
  UCHAR bLength;
  UCHAR bDescriptorType;
  USHORT bcdHID;
  UCHAR bCountry;
  UCHAR bNumDescriptors;
  UCHAR bReportType;
  USHORT wReportLength;
};
#pragma pack(pop)
static_assert(sizeof(HidDescriptor) == 9);

struct HidDeviceAttributes {  // HID_DEVICE_ATTRIBUTES
  ULONG Size;
  USHORT VendorID;
  USHORT ProductID;
  USHORT VersionNumber;
  USHORT Reserved[11];
};
static_assert(sizeof(HidDeviceAttributes) == 32);

struct HidXferPacket {  // HID_XFER_PACKET
  UCHAR* reportBuffer;
  ULONG reportBufferLen;
  UCHAR reportId;
};

}  // namespace zw::sim::hiddevice

extern "C" __declspec(dllimport) NTSTATUS NTAPI
    HidRegisterMinidriver(zw::sim::hiddevice::HidMinidriverRegistration* registration);
