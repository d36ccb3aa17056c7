// HID class support (hid.dll): the interface class GUID, a collection's attributes, its preparsed data
// and its capabilities, as Windows declares them.
#pragma once

#include "zw/base.h"

typedef LONG NTSTATUS;
typedef USHORT USAGE;
typedef USAGE* PUSAGE;

typedef struct _HIDD_ATTRIBUTES {
  ULONG Size;  // set by the caller to sizeof(HIDD_ATTRIBUTES)
  USHORT VendorID;
  USHORT ProductID;
  USHORT VersionNumber;
} HIDD_ATTRIBUTES, *PHIDD_ATTRIBUTES;
static_assert(sizeof(HIDD_ATTRIBUTES) == 12);

// Opaque: only HidP_* functions look inside.
typedef struct _HIDP_PREPARSED_DATA* PHIDP_PREPARSED_DATA;

typedef struct _HIDP_CAPS {
  USAGE Usage;
  USAGE UsagePage;
  USHORT InputReportByteLength;  // report ID byte included
  USHORT OutputReportByteLength;
  USHORT FeatureReportByteLength;
  USHORT Reserved[17];
  USHORT NumberLinkCollectionNodes;
  USHORT NumberInputButtonCaps;
  USHORT NumberInputValueCaps;
  USHORT NumberInputDataIndices;
  USHORT NumberOutputButtonCaps;
  USHORT NumberOutputValueCaps;
  USHORT NumberOutputDataIndices;
  USHORT NumberFeatureButtonCaps;
  USHORT NumberFeatureValueCaps;
  USHORT NumberFeatureDataIndices;
} HIDP_CAPS, *PHIDP_CAPS;
static_assert(sizeof(HIDP_CAPS) == 64);
static_assert(offsetof(HIDP_CAPS, OutputReportByteLength) == 6);
static_assert(offsetof(HIDP_CAPS, NumberLinkCollectionNodes) == 44);

// HidP_* results: severity in bits 28-31, facility 0x11 (HID), then the code.
#define HIDP_STATUS_SUCCESS static_cast<NTSTATUS>(0x00110000)
#define HIDP_STATUS_NULL static_cast<NTSTATUS>(0x80110001)
#define HIDP_STATUS_INVALID_PREPARSED_DATA static_cast<NTSTATUS>(0xC0110001)
#define HIDP_STATUS_INVALID_REPORT_TYPE static_cast<NTSTATUS>(0xC0110002)
#define HIDP_STATUS_INVALID_REPORT_LENGTH static_cast<NTSTATUS>(0xC0110003)
#define HIDP_STATUS_USAGE_NOT_FOUND static_cast<NTSTATUS>(0xC0110004)
#define HIDP_STATUS_VALUE_OUT_OF_RANGE static_cast<NTSTATUS>(0xC0110005)
#define HIDP_STATUS_BAD_LOG_PHY_VALUES static_cast<NTSTATUS>(0xC0110006)
#define HIDP_STATUS_BUFFER_TOO_SMALL static_cast<NTSTATUS>(0xC0110007)
#define HIDP_STATUS_INTERNAL_ERROR static_cast<NTSTATUS>(0xC0110008)
#define HIDP_STATUS_I8042_TRANS_UNKNOWN static_cast<NTSTATUS>(0xC0110009)
#define HIDP_STATUS_INCOMPATIBLE_REPORT_ID static_cast<NTSTATUS>(0xC011000A)
#define HIDP_STATUS_NOT_VALUE_ARRAY static_cast<NTSTATUS>(0xC011000B)
#define HIDP_STATUS_IS_VALUE_ARRAY static_cast<NTSTATUS>(0xC011000C)
#define HIDP_STATUS_DATA_INDEX_NOT_FOUND static_cast<NTSTATUS>(0xC011000D)
#define HIDP_STATUS_DATA_INDEX_OUT_OF_RANGE static_cast<NTSTATUS>(0xC011000E)
#define HIDP_STATUS_BUTTON_NOT_PRESSED static_cast<NTSTATUS>(0xC011000F)
#define HIDP_STATUS_REPORT_DOES_NOT_EXIST static_cast<NTSTATUS>(0xC0110010)
#define HIDP_STATUS_NOT_IMPLEMENTED static_cast<NTSTATUS>(0xC0110020)

// The device interface class of HID collections, also returned by HidD_GetHidGuid.
DEFINE_GUID(GUID_DEVINTERFACE_HID, 0x4D1E55B2, 0xF16F, 0x11CF, 0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00,
            0x30);

ZW_API void WINAPI HidD_GetHidGuid(LPGUID HidGuid);
// FALSE when the handle is no HID collection (or Attributes is null).
ZW_API BOOLEAN WINAPI HidD_GetAttributes(HANDLE HidDeviceObject, PHIDD_ATTRIBUTES Attributes);
// Allocates the collection's preparsed data; the caller frees it with HidD_FreePreparsedData.
ZW_API BOOLEAN WINAPI HidD_GetPreparsedData(HANDLE HidDeviceObject, PHIDP_PREPARSED_DATA* PreparsedData);
ZW_API BOOLEAN WINAPI HidD_FreePreparsedData(PHIDP_PREPARSED_DATA PreparsedData);
ZW_API NTSTATUS WINAPI HidP_GetCaps(PHIDP_PREPARSED_DATA PreparsedData, PHIDP_CAPS Capabilities);
