#include "device_tree.h"

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <optional>
#include <set>

#include "file_lock.h"
#include "inf_file.h"
#include "device_registry.h"
#include "text.h"
#include "zwsim/machine.h"

namespace zw::device_tree {
namespace {

namespace fs = std::filesystem;

constexpr char kEnumKey[] = "SYSTEM\\CurrentControlSet\\Enum";
constexpr char kClassKey[] = "SYSTEM\\CurrentControlSet\\Control\\Class";
constexpr char kMediaClass[] = "{4d36e96c-e325-11ce-bfc1-08002be10318}";
constexpr char kUnset[] = "\x01";

// A node as the profile describes it, with the driver it has when the tree is first made.
struct ProfileNode {
  DeviceNode node;
  bool bound = false;      // has a driver key from the start
  std::string inf;         // its "InfPath"; empty for none
  std::string infSection;  // the install section of the INF written for it
  bool writeInf = false;   // write the INF into the INF folder when it is not there
};

bool yes(const std::string& value) {
  const std::string v = text::upperCase(value);
  return v == "YES" || v == "TRUE" || v == "1" || v == "ON";
}

std::vector<std::string> splitList(const std::string& list) {
  std::vector<std::string> items;
  std::size_t start = 0;
  while (start <= list.size()) {
    std::size_t end = list.find(',', start);
    if (end == std::string::npos) end = list.size();
    std::string item = list.substr(start, end - start);
    item.erase(0, item.find_first_not_of(" \t"));
    item.erase(item.find_last_not_of(" \t") + 1);
    if (!item.empty()) items.push_back(item);
    start = end + 1;
  }
  return items;
}

std::string hex(unsigned value, int digits) {
  char text[16];
  std::snprintf(text, sizeof(text), "%0*X", digits, value);
  return text;
}

// The package device: its composite node and one node per interface of [device.usb].
void addPackageDevice(std::vector<ProfileNode>& nodes) {
  const std::string vidText = machine::profileValue("device", "vid");
  const std::string pidText = machine::profileValue("device", "pid");
  if (vidText.empty() || pidText.empty()) return;
  const bool present = yes(machine::profileValue("device", "present", "no"));
  const std::string device = "VID_" + hex(std::strtoul(vidText.c_str(), nullptr, 0), 4) + "&PID_" +
                             hex(std::strtoul(pidText.c_str(), nullptr, 0), 4);
  const std::string revision = "&REV_" + machine::profileValue("device.usb", "revision", "0100");
  const std::string serial = machine::profileValue("device.usb", "serial", "ZELVO0001");

  ProfileNode composite;
  composite.node = {"USB\\" + device + "\\" + serial,
                    {"USB\\" + device + revision, "USB\\" + device},
                    kMediaClass,
                    "",
                    present};
  nodes.push_back(composite);
  for (const std::string& number : splitList(machine::profileValue("device.usb", "interfaces", "1, 6"))) {
    const std::string mi = "&MI_" + hex(std::strtoul(number.c_str(), nullptr, 10), 2);
    ProfileNode function;
    function.node = {
        "USB\\" + device + mi + "\\7&" + serial + "&0&" + hex(std::strtoul(number.c_str(), nullptr, 10), 4),
        {"USB\\" + device + revision + mi, "USB\\" + device + mi},
        kMediaClass,
        "",
        present};
    nodes.push_back(function);
  }
}

// [usb.N]: any further device node.
void addListedDevices(std::vector<ProfileNode>& nodes) {
  for (const std::string& section : machine::profileSections("usb.")) {
    ProfileNode listed;
    listed.node.hardwareIds = splitList(machine::profileValue(section, "hardware_ids"));
    if (listed.node.hardwareIds.empty()) continue;
    const std::string first = listed.node.hardwareIds.front();
    const std::string enumerator = first.substr(0, first.find('\\'));
    listed.node.instanceId =
        machine::profileValue(section, "instance_id", enumerator + "\\SIM_" + section.substr(4) + "\\1");
    listed.node.classGuid = machine::profileValue(section, "class_guid", kMediaClass);
    listed.node.present = yes(machine::profileValue(section, "present", "yes"));
    listed.inf = machine::profileValue(section, "inf");
    listed.bound = yes(machine::profileValue(section, "driver", listed.inf.empty() ? "no" : "yes"));
    listed.infSection = machine::profileValue(section, "inf_section", "Device");
    listed.writeInf = !listed.inf.empty() && yes(machine::profileValue(section, "inf_file", "yes"));
    nodes.push_back(listed);
  }
}

std::vector<ProfileNode> profileNodes() {
  std::vector<ProfileNode> nodes;
  addPackageDevice(nodes);
  addListedDevices(nodes);
  return nodes;
}

fs::path infHostPath(const std::string& name) {
  return machine::hostPath(infFolder() + "\\" + name);
}

// An INF that installs the node's hardware IDs with the given section.
void writeNodeInf(const ProfileNode& profile) {
  const fs::path file = infHostPath(profile.inf);
  std::error_code error;
  if (fs::exists(file, error)) return;
  fs::create_directories(file.parent_path(), error);
  std::ofstream out(file, std::ios::binary);
  out << "[Version]\r\nSignature=\"$Windows NT$\"\r\nClassGuid=" << profile.node.classGuid
      << "\r\n\r\n[Manufacturer]\r\n%Mfg%=Models\r\n\r\n[Models]\r\n%Desc%=" << profile.infSection;
  for (const std::string& id : profile.node.hardwareIds) out << "," << id;
  out << "\r\n\r\n[" << profile.infSection
      << "]\r\n\r\n[Strings]\r\nMfg=\"Simulated\"\r\nDesc=\"Simulated device\"\r\n";
}

void addNode(const DeviceNode& node) {
  DeviceRegistryKey key;
  if (!key.create(HKEY_LOCAL_MACHINE, std::string(kEnumKey) + "\\" + node.instanceId)) return;
  key.setMultiString("HardwareID", node.hardwareIds);
  key.setString("ClassGUID", node.classGuid);
  logSetup("add-device\t" + node.instanceId);
}

// Creates the next free driver key of the node's class and points the node at it.
void bindNode(const DeviceNode& node, const std::string& inf, const std::string& section,
              const std::string& matchingId) {
  DeviceRegistryKey classKey;
  if (!classKey.create(HKEY_LOCAL_MACHINE, std::string(kClassKey) + "\\" + node.classGuid)) return;
  const auto taken = classKey.subkeys();
  unsigned index = 0;
  while (std::any_of(taken.begin(), taken.end(),
                     [&](const std::string& k) { return text::iequals(k, hex(index, 4)); }))
    ++index;
  const std::string driver = node.classGuid + "\\" + hex(index, 4);
  DeviceRegistryKey driverKey;
  if (!driverKey.create(HKEY_LOCAL_MACHINE, std::string(kClassKey) + "\\" + driver)) return;
  if (!inf.empty()) driverKey.setString("InfPath", inf);
  if (!section.empty()) driverKey.setString("InfSection", section);
  driverKey.setString("MatchingDeviceId", matchingId);
  DeviceRegistryKey nodeKey;
  if (nodeKey.open(HKEY_LOCAL_MACHINE, std::string(kEnumKey) + "\\" + node.instanceId))
    nodeKey.setString("Driver", driver);
  logSetup("install-device\t" + node.instanceId + "\t" + inf + "\t" + section);
}

class TreeLock {
 public:
  TreeLock() : lock_(machine::root() / "devices.lock", true) {}

 private:
  FileLock lock_;
};

void seedOnce(const std::vector<ProfileNode>& profile) {
  const fs::path marker = machine::root() / "devices.seeded";
  std::error_code error;
  if (fs::exists(marker, error)) return;
  for (const ProfileNode& entry : profile) {
    addNode(entry.node);
    if (entry.writeInf) writeNodeInf(entry);
    if (entry.bound)
      bindNode(entry.node, entry.inf, entry.inf.empty() ? "" : entry.infSection,
               entry.node.hardwareIds.front());
  }
  std::ofstream(marker) << "device nodes of the profile are in the registry\n";
}

std::vector<DeviceNode> readTree(const std::vector<ProfileNode>& profile) {
  std::set<std::string> present;
  for (const ProfileNode& entry : profile)
    if (entry.node.present) present.insert(text::upperCase(entry.node.instanceId));
  std::vector<DeviceNode> found;
  DeviceRegistryKey enumKey;
  if (!enumKey.open(HKEY_LOCAL_MACHINE, kEnumKey)) return found;
  for (const std::string& enumerator : enumKey.subkeys()) {
    DeviceRegistryKey enumeratorKey;
    if (!enumeratorKey.open(enumKey.get(), enumerator)) continue;
    for (const std::string& device : enumeratorKey.subkeys()) {
      DeviceRegistryKey deviceKey;
      if (!deviceKey.open(enumeratorKey.get(), device)) continue;
      for (const std::string& instance : deviceKey.subkeys()) {
        DeviceRegistryKey instanceKey;
        if (!instanceKey.open(deviceKey.get(), instance)) continue;
        DeviceNode node;
        node.instanceId = enumerator + "\\" + device + "\\" + instance;
        node.hardwareIds = instanceKey.multiString("HardwareID");
        node.classGuid = instanceKey.string("ClassGUID").value_or("");
        node.driver = instanceKey.string("Driver").value_or("");
        node.present = present.count(text::upperCase(node.instanceId)) != 0;
        found.push_back(std::move(node));
      }
    }
  }
  std::sort(found.begin(), found.end(), [](const DeviceNode& a, const DeviceNode& b) {
    return text::upperCase(a.instanceId) < text::upperCase(b.instanceId);
  });
  return found;
}

std::vector<DeviceNode> currentTree() {
  const auto profile = profileNodes();
  seedOnce(profile);
  return readTree(profile);
}

// The INFs of the INF folder that SetupCopyOEMInfA put there, by number.
std::vector<std::pair<std::string, inf::InfFile>> installedOemInfs() {
  std::vector<std::pair<unsigned, std::string>> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(infHostPath(""), error)) {
    const std::string name = entry.path().filename().string();
    const std::string upper = text::upperCase(name);
    if (upper.size() > 7 && upper.rfind("OEM", 0) == 0 && upper.substr(upper.size() - 4) == ".INF")
      names.emplace_back(std::strtoul(upper.c_str() + 3, nullptr, 10), name);
  }
  std::sort(names.begin(), names.end());
  std::vector<std::pair<std::string, inf::InfFile>> infs;
  for (const auto& [number, name] : names)
    if (auto parsed = inf::InfFile::load(infHostPath(name))) infs.emplace_back(name, std::move(*parsed));
  return infs;
}

// The install section an INF's models give a hardware ID; empty when none does.
std::string modelSection(const inf::InfFile& file, const std::string& hardwareId) {
  const inf::Section* manufacturer = file.section("Manufacturer");
  if (!manufacturer) return {};
  for (const inf::Line& maker : manufacturer->lines) {
    if (maker.fields.empty()) continue;
    std::vector<std::string> models;
    for (std::size_t i = 1; i < maker.fields.size(); ++i)
      models.push_back(maker.fields[0] + "." + maker.fields[i]);
    models.push_back(maker.fields[0]);
    for (const std::string& name : models) {
      const inf::Section* section = file.section(name);
      if (!section) continue;
      for (const inf::Line& model : section->lines)
        for (std::size_t i = 1; i < model.fields.size(); ++i)
          if (text::iequals(model.fields[i], hardwareId)) return model.fields[0];
    }
  }
  return {};
}

void installFromStore(const DeviceNode& node, const std::vector<std::pair<std::string, inf::InfFile>>& infs) {
  for (const std::string& id : node.hardwareIds)
    for (const auto& [name, file] : infs)
      if (const std::string section = modelSection(file, id); !section.empty()) {
        bindNode(node, name, section, text::upperCase(id));
        return;
      }
}

}  // namespace

std::string infFolder() {
  char windows[MAX_PATH] = {};
  const UINT length = GetWindowsDirectoryA(windows, sizeof(windows));
  return std::string(windows, length < sizeof(windows) ? length : 0) + "\\inf";
}

void logSetup(std::string_view line) {
  machine::appendLog("setupapi", line);
}

std::vector<DeviceNode> nodes() {
  TreeLock lock;
  return currentTree();
}

bool find(const std::string& instanceId, DeviceNode& node) {
  for (DeviceNode& candidate : nodes())
    if (text::iequals(candidate.instanceId, instanceId)) {
      node = std::move(candidate);
      return true;
    }
  return false;
}

bool remove(const std::string& instanceId) {
  TreeLock lock;
  for (const DeviceNode& node : currentTree()) {
    if (!text::iequals(node.instanceId, instanceId)) continue;
    (void)RegDeleteTreeA(HKEY_LOCAL_MACHINE, (std::string(kEnumKey) + "\\" + node.instanceId).c_str());
    if (!node.driver.empty())
      (void)RegDeleteTreeA(HKEY_LOCAL_MACHINE, (std::string(kClassKey) + "\\" + node.driver).c_str());
    logSetup("remove-device\t" + node.instanceId);
    return true;
  }
  return false;
}

void rescan() {
  TreeLock lock;
  const auto profile = profileNodes();
  seedOnce(profile);
  logSetup("rescan");
  std::set<std::string> inTree;
  for (const DeviceNode& node : readTree(profile)) inTree.insert(text::upperCase(node.instanceId));
  for (const ProfileNode& entry : profile)
    if (entry.node.present && !inTree.count(text::upperCase(entry.node.instanceId))) addNode(entry.node);
  const auto infs = installedOemInfs();
  for (const DeviceNode& node : readTree(profile))
    if (node.present && node.driver.empty()) installFromStore(node, infs);
}

}  // namespace zw::device_tree
