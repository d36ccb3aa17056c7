#include "installer/driver_packages.h"

#include <cstring>
#include <memory>
#include <new>

#include "installer/path_buffer.h"
#include "installer/registry_key.h"
#include "installer/text.h"
#include "installer/text_file.h"

namespace installer {
namespace {

constexpr char kClassKeyPrefix[] = "SYSTEM\\CurrentControlSet\\Control\\Class\\";
constexpr DWORD kInfSettleMs = 100;
constexpr DWORD kQueueSettleMs = 1500;

struct DeviceSlot {
  SP_DEVINFO_DATA device;
  char infName[MAX_PATH];  // the OEM INF to remove with the device; empty to keep it
};

using NameCopies = std::unique_ptr<char[][MAX_PATH]>;

// The device set, destroyed when the processing ends.
class DeviceSet {
 public:
  explicit DeviceSet(HDEVINFO set) : set_(set) {}
  DeviceSet(const DeviceSet&) = delete;
  DeviceSet& operator=(const DeviceSet&) = delete;
  ~DeviceSet() {
    if (valid()) (void)SetupDiDestroyDeviceInfoList(set_);  // the set is ours alone
  }
  bool valid() const { return set_ != INVALID_HANDLE_VALUE && set_ != nullptr; }
  HDEVINFO get() const { return set_; }

 private:
  HDEVINFO set_;
};

// The device's first hardware ID, upper-cased, with its revision part cut out; false when it has
// no "&REV" or no "MI" part.
bool revisionlessHardwareId(HDEVINFO set, SP_DEVINFO_DATA& device, PathBuffer& id) {
  char hardwareIds[MAX_PATH] = {};
  if (!SetupDiGetDeviceRegistryPropertyA(set, &device, SPDRP_HARDWAREID, nullptr,
                                         reinterpret_cast<BYTE*>(hardwareIds), sizeof(hardwareIds), nullptr))
    return false;
  hardwareIds[MAX_PATH - 1] = '\0';
  upperCaseInPlace(hardwareIds);
  char* revision = std::strstr(hardwareIds, "&REV");
  const char* interfacePart = std::strstr(hardwareIds, "MI");
  if (!revision || !interfacePart) return false;
  // Keep the text up to and including the "&" of "&REV", then the text from "MI" on.
  const char savedAfterAmpersand = revision[1];
  revision[1] = '\0';
  const bool fits = id.append(hardwareIds);
  revision[1] = savedAfterAmpersand;
  return fits && id.append(interfacePart);
}

bool matchesHardwareIdList(const char* id, const DriverListSlots& hardwareIds, DWORD count) {
  for (DWORD i = 0; i < count; ++i)
    if (startsWithNoCase(id, hardwareIds[i])) return true;
  return false;
}

// The "InfPath" value of the device's driver key; false when the device has none.
bool installedInfName(HDEVINFO set, SP_DEVINFO_DATA& device, char (&infName)[MAX_PATH]) {
  char driverKey[MAX_PATH] = {};
  if (!SetupDiGetDeviceRegistryPropertyA(set, &device, SPDRP_DRIVER, nullptr,
                                         reinterpret_cast<BYTE*>(driverKey), sizeof(driverKey), nullptr))
    return false;
  driverKey[MAX_PATH - 1] = '\0';
  PathBuffer keyName;
  if (!keyName.compose({kClassKeyPrefix, driverKey})) return false;
  RegistryKey key;
  if (!key.open(HKEY_LOCAL_MACHINE, keyName.c_str())) return false;
  DWORD size = sizeof(infName);
  if (RegQueryValueExA(key.get(), "InfPath", nullptr, nullptr, reinterpret_cast<BYTE*>(infName), &size) !=
          ERROR_SUCCESS ||
      size <= 4)
    return false;
  return terminateStoredString(infName, size);
}

enum class InfMention { unreadable, none, driverName };

// Whether the installed INF names one of the (upper-cased) distinct drivers on any line.
InfMention infMentionsDriver(const char* infName, const char (*names)[MAX_PATH], DWORD nameCount) {
  char windowsDirectory[MAX_PATH] = {};
  const UINT length = GetWindowsDirectoryA(windowsDirectory, sizeof(windowsDirectory));
  if (length == 0 || length >= sizeof(windowsDirectory)) return InfMention::unreadable;
  PathBuffer path;
  if (!path.compose({windowsDirectory, "\\inf\\", infName})) return InfMention::unreadable;
  TextFileReader inf;
  if (!inf.open(path.c_str())) return InfMention::unreadable;
  char line[TextFileReader::kLineCapacity];
  while (inf.nextLine(line)) {
    upperCaseInPlace(line);
    for (DWORD i = 0; i < nameCount; ++i)
      if (std::strstr(line, names[i])) return InfMention::driverName;
  }
  return InfMention::none;
}

}  // namespace

HRESULT processDriverPackages(const WindowsVersionInfo& version, InstallMode mode,
                              const DriverListSlots& hardwareIds, DWORD hardwareIdCount,
                              const DistinctDrivers& drivers) {
  NameCopies names(new (std::nothrow) char[drivers.count ? drivers.count : 1][MAX_PATH]());
  if (!names) return E_FAIL;
  for (DWORD i = 0; i < drivers.count; ++i) {
    (void)copyBounded(names[i], drivers.names[i]);  // same 260-byte slots
    upperCaseInPlace(names[i]);
  }

  DeviceSet set(SetupDiGetClassDevsA(nullptr, "USB", nullptr, DIGCF_ALLCLASSES));
  if (!set.valid()) return E_FAIL;

  DeviceSlot slots[kDeviceSlotCount] = {};
  DWORD kept = 0;
  SP_DEVINFO_DATA device = {};
  device.cbSize = sizeof(device);
  // Devices past the last slot are not collected: they are neither removed nor have their INF removed.
  for (DWORD index = 0; kept < kDeviceSlotCount && SetupDiEnumDeviceInfo(set.get(), index, &device);
       ++index) {
    PathBuffer id;
    if (!revisionlessHardwareId(set.get(), device, id)) continue;
    if (!matchesHardwareIdList(id.c_str(), hardwareIds, hardwareIdCount)) continue;
    char infName[MAX_PATH] = {};
    if (!installedInfName(set.get(), device, infName)) continue;
    const InfMention mention = infMentionsDriver(infName, names.get(), drivers.count);
    if (mention == InfMention::unreadable) continue;
    slots[kept].device = device;
    if (mention == InfMention::driverName) (void)copyBounded(slots[kept].infName, infName);
    ++kept;
  }

  // Removal failures are expected where several devices name the same INF; they change nothing.
  for (DWORD i = 0; i < kept; ++i) {
    (void)SetupDiCallClassInstaller(DIF_REMOVE, set.get(), &slots[i].device);
    if (slots[i].infName[0]) (void)SetupUninstallOEMInfA(slots[i].infName, SUOI_FORCEDELETE, nullptr);
  }

  if (mode == InstallMode::install) {
    for (DWORD i = 0; i < drivers.count; ++i) {
      (void)installInfPackage(version, drivers.names[i], drivers.infPaths[i]);  // reports success always
      Sleep(kInfSettleMs);
    }
  }

  DEVINST root = 0;
  if (CM_Locate_DevNodeA(&root, nullptr, CM_LOCATE_DEVNODE_NORMAL) == CR_SUCCESS)
    (void)CM_Reenumerate_DevNode(root, 0);  // the rescan runs on its own; nothing waits for it
  return S_OK;
}

HRESULT installInfPackage(const WindowsVersionInfo& version, const char* installSection,
                          const char* infPath) {
  if (version.versionCode < 2 || version.versionCode > 11) return S_OK;
  const HINF inf = SetupOpenInfFileA(infPath, nullptr, INF_STYLE_WIN4, nullptr);
  if (inf != INVALID_HANDLE_VALUE) {
    const HSPFILEQ queue = SetupOpenFileQueue();
    if (queue != INVALID_HANDLE_VALUE) {
      // Queue and commit failures leave the INF to be copied into the store all the same.
      (void)SetupInstallFilesFromInfSectionA(inf, nullptr, queue, installSection, nullptr,
                                             SP_COPY_FORCE_NEWER);
      PVOID context = SetupInitDefaultQueueCallback(nullptr);
      if (context) {
        (void)SetupCommitFileQueueA(nullptr, queue, SetupDefaultQueueCallbackA, context);
        Sleep(kQueueSettleMs);
        SetupTermDefaultQueueCallback(context);
      }
      (void)SetupCloseFileQueue(queue);
    }
    SetupCloseInfFile(inf);
  }
  (void)SetupCopyOEMInfA(infPath, nullptr, SPOST_PATH, 0, nullptr, 0, nullptr, nullptr);
  return S_OK;
}

}  // namespace installer
