// Vendor commands: HID output reports that switch the device between PCM and its DSD modes.
//
// Every command is self-contained: it enumerates the present HID interfaces, opens the one with the
// driver's matched vendor and product ID (twice: plain and overlapped), writes one report on the plain
// handle and closes both again. Nothing is read back; a command that cannot be delivered is dropped.
// No state is kept between commands, so commands from the host's thread and the streaming thread never
// share a handle.
#pragma once

#include <array>
#include <cstddef>

#include "platform/win32.h"

// The device's HID interface as openVendorHidDevice leaves it; closeVendorHidDevice releases it.
struct HidDeviceHandles {
  HANDLE synchronousHandle = INVALID_HANDLE_VALUE;  // opened for blocking I/O; invalid when closed
  HANDLE overlappedHandle = INVALID_HANDLE_VALUE;   // the same path opened with FILE_FLAG_OVERLAPPED
  USHORT inputReportLength = 0;                     // InputReportByteLength of the caps; 0 when not open
  USHORT outputReportLength = 0;                    // OutputReportByteLength of the caps; 0 when not open
};

// One command as sent: report ID 0, then the command, the fixed 0x21, the selector and the parameter.
struct VendorCommandReport {
  BYTE reportId;       // always 0
  BYTE commandByte;    // from vendorCommandTable
  BYTE fixedByte;      // always 0x21
  BYTE selectorByte;   // from vendorCommandTable
  BYTE parameterByte;  // enabling or disabling parameter from vendorCommandTable
  BYTE zeros[59];      // always 0
};
static_assert(sizeof(VendorCommandReport) == 64);
static_assert(offsetof(VendorCommandReport, commandByte) == 1);
static_assert(offsetof(VendorCommandReport, parameterByte) == 4);

enum class VendorCommand { dsd64Mode, dsd128Mode, dsd256Mode, dsd512Mode, dopMode };

struct VendorCommandBytes {
  VendorCommand command;
  BYTE commandByte;
  BYTE selectorByte;
  BYTE enablingParameter;
  BYTE disablingParameter;
};

// DSD256 and DSD512 share the command byte and differ only in the selector.
inline constexpr std::array<VendorCommandBytes, 5> vendorCommandTable{{
    {VendorCommand::dsd64Mode, 0xF5, 0x32, 0x2E, 0x08},
    {VendorCommand::dsd128Mode, 0xF6, 0x33, 0x2E, 0x08},
    {VendorCommand::dsd256Mode, 0xF7, 0x34, 0x2E, 0x08},
    {VendorCommand::dsd512Mode, 0xF7, 0x36, 0x2E, 0x08},
    {VendorCommand::dopMode, 0xF8, 0x35, 0x01, 0x00},
}};

// The table is indexed by the command.
constexpr bool vendorCommandTableInOrder() {
  for (std::size_t i = 0; i < vendorCommandTable.size(); ++i)
    if (vendorCommandTable[i].command != static_cast<VendorCommand>(i)) return false;
  return true;
}
static_assert(vendorCommandTableInOrder());

// The first present HID interface with the given IDs whose two opens succeed fills the record; true then.
// Both length outputs are required (ERROR_INVALID_DATA otherwise). A record that already holds two open
// handles is kept as it is. On failure the record is left closed with both lengths 0.
bool openVendorHidDevice(HidDeviceHandles& device, USHORT vendorId, USHORT productId,
                         USHORT* inputReportLength, USHORT* outputReportLength);

// Closes whatever the record holds and resets it to its closed state.
void closeVendorHidDevice(HidDeviceHandles& device);

// The 64-byte report of one command in its enabling or disabling form.
VendorCommandReport makeVendorCommandReport(VendorCommand command, bool enable);

// The shortest output report that carries a whole command: the report ID and bytes 1 to 4.
inline constexpr USHORT minimumCommandReportLength = 5;

// Sends one command to the device with the given IDs: exactly output-report-length bytes, the report's
// 64 bytes followed by zeros when the device's reports are longer. True when the device took the whole
// report and the report was long enough to carry the command; nothing is read back.
bool sendVendorCommand(USHORT vendorId, USHORT productId, VendorCommand command, bool enable);

// Whether commands can reach the device: its HID interface is present, both opens succeed and its
// output reports carry a whole command. Opens and closes the interface; sends nothing.
bool vendorCommandsReachDevice(USHORT vendorId, USHORT productId);
