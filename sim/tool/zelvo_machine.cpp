// zelvo-machine: creates, shows and edits a simulated machine (docs/machine.md).
//
//   zelvo-machine create DIR              a new machine with the default profile
//   zelvo-machine show [DIR]              profile, registry, C: drive and logs
//   zelvo-machine get SECTION.KEY         one profile value
//   zelvo-machine set SECTION.KEY VALUE   sets a profile value ("device.present no")
//   zelvo-machine unset SECTION.KEY       removes a profile value
//   zelvo-machine reg                     the registry
//   zelvo-machine reg set KEY NAME dword|sz VALUE   writes one registry value
//   zelvo-machine log NAME                one log (logs/NAME.log)
//   zelvo-machine record                  what the device received: commands, streams, recordings
//
// Every command but create works on $ZELVO_MACHINE unless "--machine DIR" comes first.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include "platform/win32.h"
#include "device_summary.h"
#include "registry_dump.h"
#include "registry_edit.h"
#include "zwsim/machine.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* usage =
    "usage: zelvo-machine [--machine DIR] COMMAND\n"
    "  create DIR              make DIR a machine with the default profile\n"
    "  show [DIR]              print the profile, registry, C: drive and logs\n"
    "  get SECTION.KEY         print one profile value\n"
    "  set SECTION.KEY VALUE   set one profile value\n"
    "  unset SECTION.KEY       remove one profile value\n"
    "  reg                     print the registry\n"
    "  reg set KEY NAME dword|sz VALUE\n"
    "                          write one value (KEY starts with HKEY_LOCAL_MACHINE or\n"
    "                          HKEY_CURRENT_USER, or HKLM, HKCU; the key is created when missing)\n"
    "  log NAME                print logs/NAME.log\n"
    "  record                  print what the device received: vendor commands, mode changes,\n"
    "                          streams with format, frames, glitches and recording\n"
    "DIR defaults to $ZELVO_MACHINE.\n";

int fail(const std::string& message) {
  std::cerr << "zelvo-machine: " << message << "\n";
  return 1;
}

// Selects the machine the layer works on; it must exist (have a profile) already.
bool useMachine(std::string dir) {
  if (dir.empty()) {
    const char* named = std::getenv("ZELVO_MACHINE");
    dir = named ? named : "";
  }
  if (dir.empty()) {
    fail("no machine: give DIR or set ZELVO_MACHINE");
    return false;
  }
  std::error_code ec;
  if (!fs::is_regular_file(fs::path(dir) / "profile.ini", ec)) {
    fail(dir + " is not a machine (no profile.ini); make one with: zelvo-machine create " + dir);
    return false;
  }
  ::setenv("ZELVO_MACHINE", fs::absolute(dir).c_str(), 1);
  return true;
}

// "device.faults.unplug_after_ms" is key unplug_after_ms of section [device.faults].
bool splitKey(const std::string& dotted, std::string& section, std::string& key) {
  const auto dot = dotted.rfind('.');
  if (dot == std::string::npos || dot == 0 || dot + 1 == dotted.size()) {
    fail("expected SECTION.KEY, got \"" + dotted + "\"");
    return false;
  }
  section = dotted.substr(0, dot);
  key = dotted.substr(dot + 1);
  return true;
}

bool printFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  std::cout << in.rdbuf();
  return true;
}

void showDrive() {
  const fs::path drive = zw::machine::root() / "drive_c";
  std::error_code ec;
  std::size_t files = 0;
  for (fs::recursive_directory_iterator it(drive, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    ++files;
    std::cout << "  " << zw::machine::windowsPath(it->path()) << "  (" << it->file_size(ec) << " bytes)\n";
  }
  if (!files) std::cout << "  (no files)\n";
}

void showLogs() {
  const fs::path logs = zw::machine::root() / "logs";
  std::error_code ec;
  std::vector<fs::path> found;
  for (fs::directory_iterator it(logs, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().extension() == ".log") found.push_back(it->path());
  std::sort(found.begin(), found.end());
  for (const fs::path& log : found) {
    std::ifstream in(log);
    std::size_t lines = 0;
    for (std::string line; std::getline(in, line);) ++lines;
    std::cout << "  " << log.stem().string() << ": " << lines << " lines\n";
  }
  if (found.empty()) std::cout << "  (no logs)\n";
}

int show() {
  std::cout << "Machine " << zw::machine::root().string() << "\n\n== profile (profile.ini)\n";
  if (!printFile(zw::machine::root() / "profile.ini")) return fail("cannot read the profile");
  std::cout << "\n== registry\n";
  zelvo::machine_tool::dumpRegistry(std::cout);
  std::cout << "\n== C: drive (files)\n";
  showDrive();
  std::cout << "\n== logs\n";
  showLogs();
  return 0;
}

int run(std::vector<std::string> args) {
  std::string machine;
  if (args.size() >= 2 && args[0] == "--machine") {
    machine = args[1];
    args.erase(args.begin(), args.begin() + 2);
  }
  if (args.empty() || args[0] == "--help" || args[0] == "-h") {
    std::cout << usage;
    return args.empty() ? 2 : 0;
  }
  const std::string command = args[0];
  const std::size_t operands = args.size() - 1;
  std::string section, key;

  if (command == "create" && operands == 1) {
    std::string error;
    if (!zw::machine::createMachine(fs::absolute(args[1]), error)) return fail(error);
    std::cout << fs::absolute(args[1]).string() << "\n";
    return 0;
  }
  if (command == "show" && operands <= 1) return useMachine(operands ? args[1] : machine) ? show() : 1;
  if (command == "get" && operands == 1) {
    if (!useMachine(machine) || !splitKey(args[1], section, key)) return 1;
    const std::string missing(1, '\0');  // no profile value can contain a null
    const std::string value = zw::machine::profileValue(section, key, missing);
    if (value == missing) return fail(args[1] + " is not set");
    std::cout << value << "\n";
    return 0;
  }
  if (command == "set" && operands >= 2) {
    if (!useMachine(machine) || !splitKey(args[1], section, key)) return 1;
    std::string value = args[2];
    for (std::size_t i = 3; i < args.size(); ++i) value += " " + args[i];
    return zw::machine::setProfileValue(section, key, value) ? 0 : fail("cannot set " + args[1]);
  }
  if (command == "unset" && operands == 1) {
    if (!useMachine(machine) || !splitKey(args[1], section, key)) return 1;
    return zw::machine::unsetProfileValue(section, key) ? 0 : fail("cannot unset " + args[1]);
  }
  if (command == "reg" && operands == 0) {
    if (!useMachine(machine)) return 1;
    zelvo::machine_tool::dumpRegistry(std::cout);
    return 0;
  }
  if (command == "reg" && operands == 5 && args[1] == "set") {
    if (!useMachine(machine)) return 1;
    const std::string error = zelvo::machine_tool::setRegistryValue(args[2], args[3], args[4], args[5]);
    return error.empty() ? 0 : fail(error);
  }
  if (command == "record" && operands == 0) {
    if (!useMachine(machine)) return 1;
    zelvo::machine_tool::printDeviceSummary(std::cout);
    return 0;
  }
  if (command == "log" && operands == 1) {
    if (!useMachine(machine)) return 1;
    const fs::path log = zw::machine::logPath(args[1]);
    if (log.empty()) return fail("\"" + args[1] + "\" is not a log name");
    std::error_code ec;
    if (!fs::exists(log, ec)) return fail("no log " + args[1]);
    return printFile(log) ? 0 : fail("cannot read " + log.string());
  }
  std::cerr << usage;
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  return run({argv + 1, argv + argc});
}
