#include "installer/driver_lists.h"

#include <cstdio>

#include "installer/path_buffer.h"
#include "installer/text.h"

namespace installer {
namespace {

struct DriverNames {
  const char* driver;
  const char* inf;
  const char* sys;
};

constexpr DriverNames kAudioDriver = {"ZelvoAuUAC", "ZelvoAuUAC.inf", "ZelvoAuUAC.sys"};
constexpr DriverNames kControlDriver = {"ZelvoAuCtl", "ZelvoAuCtl.inf", "ZelvoAuCtl.sys"};

// Appends the entries of one driver for every table entry; interfaceNumber 0 keeps the table's.
DWORD appendEntries(const DeviceIdEntry* table, const DriverNames& names, WORD interfaceNumber,
                    DriverLists& lists) {
  DWORD added = 0;
  for (DWORD i = 0; i < kDeviceTableLimit && table[i].vendorId != 0; ++i) {
    const DWORD slot = lists.hardwareIdCount;
    if (slot >= kDriverListCapacity) break;
    const WORD number = interfaceNumber ? interfaceNumber : table[i].interfaceNumber;
    std::snprintf(lists.hardwareIds[slot], MAX_PATH, "USB\\VID_%04X&PID_%04X&MI_%02X", table[i].vendorId,
                  table[i].productId, number);
    (void)copyBounded(lists.driverNames[slot], names.driver);  // fixed names, far below the limit
    (void)copyBounded(lists.infNames[slot], names.inf);
    (void)copyBounded(lists.sysNames[slot], names.sys);
    lists.hardwareIdCount = lists.driverNameCount = lists.infNameCount = lists.sysNameCount = slot + 1;
    ++added;
  }
  return added;
}

}  // namespace

void buildDriverLists(const DeviceIdEntry* table, DriverLists& lists) {
  lists.hardwareIdCount = lists.driverNameCount = lists.infNameCount = lists.sysNameCount = 0;
  (void)appendEntries(table, kAudioDriver, 0, lists);
  DWORD added[4];
  (void)appendControlDriverEntries(table, &lists, &added[0], &added[1], &added[2],
                                   &added[3]);  // outputs given
}

HRESULT appendControlDriverEntries(const DeviceIdEntry* table, DriverLists* lists, DWORD* addedHardwareIds,
                                   DWORD* addedDriverNames, DWORD* addedInfNames, DWORD* addedSysNames) {
  if (!table || !lists || !addedHardwareIds || !addedDriverNames || !addedInfNames || !addedSysNames)
    return E_FAIL;
  const DWORD added = appendEntries(table, kControlDriver, kControlInterfaceNumber, *lists);
  *addedHardwareIds = *addedDriverNames = *addedInfNames = *addedSysNames = added;
  return S_OK;
}

void deriveDistinctDrivers(const DriverLists& lists, const char* infFolder, DistinctDrivers& drivers) {
  drivers.count = 0;
  for (DWORD i = 0; i < lists.driverNameCount; ++i) {
    const char* name = lists.driverNames[i];
    bool repeat = false;
    for (DWORD d = 0; d < drivers.count && !repeat; ++d) repeat = startsWithNoCase(name, drivers.names[d]);
    if (repeat) continue;
    PathBuffer infPath;
    if (!infPath.compose({infFolder, lists.infNames[i]})) continue;
    (void)copyBounded(drivers.names[drivers.count], name);  // list slots hold at most 259 characters
    (void)copyBounded(drivers.infPaths[drivers.count], infPath.c_str());
    ++drivers.count;
  }
}

}  // namespace installer
