// The kernel-driver lists built from the device table: one entry per hardware ID the package's
// drivers bind to, with the driver, INF and binary names that belong to it.
#pragma once

#include "installer/device_ids.h"

namespace installer {

constexpr DWORD kDriverListCapacity = 2048;  // entries per list
constexpr DWORD kDeviceTableLimit = 1024;    // table entries walked at most
constexpr WORD kControlInterfaceNumber = 6;  // the control driver's USB interface

using DriverListSlots = char[kDriverListCapacity][MAX_PATH];

// Four parallel lists: entry i of each belongs to entry i of the others.
struct DriverLists {
  DriverListSlots hardwareIds;  // "USB\VID_vvvv&PID_pppp&MI_ii"
  DriverListSlots driverNames;  // driver base name, also its install section
  DriverListSlots infNames;     // INF file name
  DriverListSlots sysNames;     // driver binary file name
  DWORD hardwareIdCount;
  DWORD driverNameCount;
  DWORD infNameCount;
  DWORD sysNameCount;
};

// The drivers of the lists without repeats, each with its INF path.
struct DistinctDrivers {
  DriverListSlots names;
  DriverListSlots infPaths;
  DWORD count;
};

// Fills the lists: the audio-driver entry of every table entry, then the control-driver entries.
void buildDriverLists(const DeviceIdEntry* table, DriverLists& lists);

// Appends the control-driver entry of every table entry and reports how many entries each list
// got; E_FAIL, adding nothing, when an output is missing.
HRESULT appendControlDriverEntries(const DeviceIdEntry* table, DriverLists* lists, DWORD* addedHardwareIds,
                                   DWORD* addedDriverNames, DWORD* addedInfNames, DWORD* addedSysNames);

// The distinct drivers of the lists in list order, with infFolder (ending with a separator) + INF
// name as INF path; a driver whose INF path would not fit in 259 characters is left out.
void deriveDistinctDrivers(const DriverLists& lists, const char* infFolder, DistinctDrivers& drivers);

}  // namespace installer
