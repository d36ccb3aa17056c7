// Finding and opening the device's HID interface, and sending the vendor commands.
#include "driver/core/vendor_hid.h"

#include <cstring>

namespace {

// The detail record's size field holds the size of its fixed part, which Windows checks exactly:
// 8 on 64-bit (DWORD plus one CHAR, padded to 4) and 5 on 32-bit, where SetupAPI packs to 1 byte.
constexpr DWORD detailFixedPartSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
static_assert(detailFixedPartSize == (sizeof(void*) == 8 ? 8 : 5));

// Interfaces looked at before the search gives up.
constexpr DWORD maxInterfaces = 256;

bool isOpen(HANDLE handle) {
  return handle != nullptr && handle != INVALID_HANDLE_VALUE;
}

void closeIfOpen(HANDLE& handle) {
  if (isOpen(handle)) (void)CloseHandle(handle);  // nothing to do about a failed close
  handle = INVALID_HANDLE_VALUE;
}

HANDLE openHidPath(const char* path, DWORD flags) {
  return CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                     OPEN_EXISTING, flags, nullptr);
}

// True when the interface behind handle has the IDs asked for and readable capabilities.
bool readMatchingCaps(HANDLE handle, USHORT vendorId, USHORT productId, HIDP_CAPS& caps) {
  HIDD_ATTRIBUTES attributes{};
  attributes.Size = sizeof(attributes);
  if (!HidD_GetAttributes(handle, &attributes)) return false;
  if (attributes.VendorID != vendorId || attributes.ProductID != productId) return false;
  PHIDP_PREPARSED_DATA preparsed = nullptr;
  if (!HidD_GetPreparsedData(handle, &preparsed)) return false;
  const bool capsRead = HidP_GetCaps(preparsed, &caps) == HIDP_STATUS_SUCCESS;
  (void)HidD_FreePreparsedData(preparsed);  // freed whether or not the caps were readable
  return capsRead;
}

const VendorCommandBytes& bytesOf(VendorCommand command) {
  return vendorCommandTable[static_cast<std::size_t>(command)];
}

// Writes the report as exactly length bytes: longer reports carry zeros after the 64 defined bytes.
// True when the whole report of `length` bytes went out.
bool writeReport(HANDLE handle, const VendorCommandReport& report, USHORT length) {
  DWORD written = 0;
  if (length <= sizeof(report))
    return WriteFile(handle, &report, length, &written, nullptr) && written == length;
  HANDLE heap = GetProcessHeap();
  auto* longReport = static_cast<BYTE*>(HeapAlloc(heap, HEAP_ZERO_MEMORY, length));
  if (longReport == nullptr) return false;
  std::memcpy(longReport, &report, sizeof(report));
  const bool sent = WriteFile(handle, longReport, length, &written, nullptr) && written == length;
  (void)HeapFree(heap, 0, longReport);
  return sent;
}

}  // namespace

bool openVendorHidDevice(HidDeviceHandles& device, USHORT vendorId, USHORT productId,
                         USHORT* inputReportLength, USHORT* outputReportLength) {
  if (inputReportLength == nullptr || outputReportLength == nullptr) {
    SetLastError(ERROR_INVALID_DATA);
    return false;
  }
  SetLastError(ERROR_SUCCESS);
  if (isOpen(device.synchronousHandle) && isOpen(device.overlappedHandle)) {
    *inputReportLength = device.inputReportLength;
    *outputReportLength = device.outputReportLength;
    return true;
  }

  GUID hidGuid{};
  HidD_GetHidGuid(&hidGuid);
  HDEVINFO interfaces =
      SetupDiGetClassDevsA(&hidGuid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  if (interfaces == INVALID_HANDLE_VALUE) return false;

  HANDLE heap = GetProcessHeap();
  PSP_DEVICE_INTERFACE_DETAIL_DATA_A detail = nullptr;
  bool found = false;
  for (DWORD index = 0; index < maxInterfaces && !found; ++index) {
    SetLastError(ERROR_SUCCESS);
    SP_DEVICE_INTERFACE_DATA interfaceData{};
    interfaceData.cbSize = sizeof(interfaceData);
    const BOOL enumerated = SetupDiEnumDeviceInterfaces(interfaces, nullptr, &hidGuid, index, &interfaceData);
    if (GetLastError() == ERROR_NO_MORE_ITEMS) break;
    if (!enumerated) continue;

    DWORD requiredSize = 0;
    if (SetupDiGetDeviceInterfaceDetailA(interfaces, &interfaceData, nullptr, 0, &requiredSize, nullptr) ||
        GetLastError() != ERROR_INSUFFICIENT_BUFFER)
      break;
    if (detail != nullptr) (void)HeapFree(heap, 0, detail);
    detail = static_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_A>(HeapAlloc(heap, 0, requiredSize));
    if (detail == nullptr) break;
    detail->cbSize = detailFixedPartSize;
    if (!SetupDiGetDeviceInterfaceDetailA(interfaces, &interfaceData, detail, requiredSize, nullptr, nullptr))
      continue;

    closeIfOpen(device.synchronousHandle);
    device.synchronousHandle = openHidPath(detail->DevicePath, 0);
    HIDP_CAPS caps{};
    if (!isOpen(device.synchronousHandle) ||
        !readMatchingCaps(device.synchronousHandle, vendorId, productId, caps))
      continue;
    device.inputReportLength = caps.InputReportByteLength;
    device.outputReportLength = caps.OutputReportByteLength;
    closeIfOpen(device.overlappedHandle);
    device.overlappedHandle = openHidPath(detail->DevicePath, FILE_FLAG_OVERLAPPED);
    found = isOpen(device.overlappedHandle);
  }

  (void)SetupDiDestroyDeviceInfoList(interfaces);  // nothing to do about a failed release
  if (detail != nullptr) (void)HeapFree(heap, 0, detail);
  if (!found) closeVendorHidDevice(device);
  *inputReportLength = device.inputReportLength;
  *outputReportLength = device.outputReportLength;
  return found;
}

void closeVendorHidDevice(HidDeviceHandles& device) {
  closeIfOpen(device.synchronousHandle);
  closeIfOpen(device.overlappedHandle);
  device.inputReportLength = 0;
  device.outputReportLength = 0;
}

VendorCommandReport makeVendorCommandReport(VendorCommand command, bool enable) {
  const VendorCommandBytes& bytes = bytesOf(command);
  VendorCommandReport report{};
  report.commandByte = bytes.commandByte;
  report.fixedByte = 0x21;
  report.selectorByte = bytes.selectorByte;
  report.parameterByte = enable ? bytes.enablingParameter : bytes.disablingParameter;
  return report;
}

bool sendVendorCommand(USHORT vendorId, USHORT productId, VendorCommand command, bool enable) {
  HidDeviceHandles device;
  USHORT inputReportLength = 0;
  USHORT outputReportLength = 0;
  bool sent = false;
  if (openVendorHidDevice(device, vendorId, productId, &inputReportLength, &outputReportLength) &&
      isOpen(device.synchronousHandle) && outputReportLength != 0)
    sent =
        writeReport(device.synchronousHandle, makeVendorCommandReport(command, enable), outputReportLength);
  closeVendorHidDevice(device);
  return sent && outputReportLength >= minimumCommandReportLength;
}

bool vendorCommandsReachDevice(USHORT vendorId, USHORT productId) {
  HidDeviceHandles device;
  USHORT inputReportLength = 0;
  USHORT outputReportLength = 0;
  const bool usable =
      openVendorHidDevice(device, vendorId, productId, &inputReportLength, &outputReportLength) &&
      isOpen(device.synchronousHandle) && outputReportLength >= minimumCommandReportLength;
  closeVendorHidDevice(device);
  return usable;
}
