// How a simulated HID collection answers the layer's HidD_* functions: with the two requests the HID
// class driver answers on Windows, sent to the collection's DeviceFile (zwsim/devices.h).
//
//   IOCTL_HID_GET_COLLECTION_INFORMATION  output: HID_COLLECTION_INFORMATION (IDs, descriptor size)
//   IOCTL_HID_GET_COLLECTION_DESCRIPTOR   output: the collection's preparsed data, DescriptorSize bytes
//
// The preparsed data is opaque to callers; in this layer it is a SimHidPreparsedData record, which
// HidP_GetCaps checks by its signature and reads the capabilities from.
#pragma once

#include <cstddef>

#include "zw/hid.h"

#define ZW_EXPORT __attribute__((visibility("default")))

// Device type FILE_DEVICE_KEYBOARD (0x0B); functions 106 (buffered) and 100 (neither), any access.
#define IOCTL_HID_GET_COLLECTION_INFORMATION 0x000B01A8
#define IOCTL_HID_GET_COLLECTION_DESCRIPTOR 0x000B0193

typedef struct _HID_COLLECTION_INFORMATION {
  ULONG DescriptorSize;  // size of the preparsed data
  BOOLEAN Polled;
  UCHAR Reserved1[1];
  USHORT VendorID;
  USHORT ProductID;
  USHORT VersionNumber;
} HID_COLLECTION_INFORMATION, *PHID_COLLECTION_INFORMATION;
static_assert(sizeof(HID_COLLECTION_INFORMATION) == 12);

namespace zw::hid {

inline constexpr char kPreparsedSignature[8] = {'Z', 'w', 'H', 'i', 'd', 'C', 'a', 'p'};

// The preparsed data of a simulated collection.
struct SimHidPreparsedData {
  char signature[8];  // kPreparsedSignature; anything else is refused by HidP_GetCaps
  HIDP_CAPS caps;     // what HidP_GetCaps returns
};

// Preparsed data handed out by HidD_GetPreparsedData and not yet freed (for leak checks).
ZW_EXPORT std::size_t outstandingPreparsedData();

}  // namespace zw::hid
