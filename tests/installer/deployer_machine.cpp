#include "deployer_machine.h"

#include <chrono>
#include <fstream>
#include <thread>

#include "zwsim/machine.h"

namespace installer_test {
namespace {

namespace fs = std::filesystem;

class Key {
 public:
  explicit Key(const char* name, bool create = false) {
    const LONG status = create
                            ? RegCreateKeyExA(HKEY_LOCAL_MACHINE, name, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                              KEY_ALL_ACCESS, nullptr, &key_, nullptr)
                            : RegOpenKeyExA(HKEY_LOCAL_MACHINE, name, 0, KEY_ALL_ACCESS, &key_);
    if (status != ERROR_SUCCESS) key_ = nullptr;
  }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  ~Key() {
    if (key_) RegCloseKey(key_);
  }
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

void copyInto(const fs::path& file, const fs::path& folder, const std::string& name) {
  fs::create_directories(folder);
  fs::copy_file(file, folder / name, fs::copy_options::overwrite_existing);
}

std::size_t lineCount(const char* logName, const std::string& suffix) {
  std::size_t count = 0;
  for (const std::string& line : DeployerMachine::log(logName))
    if (line.size() >= suffix.size() && line.compare(line.size() - suffix.size(), suffix.size(), suffix) == 0)
      ++count;
  return count;
}

}  // namespace

void DeployerMachine::SetUp() {
  writeValue(kCurrentVersionKey, "DevicePath", REG_EXPAND_SZ, kSystemInfFolder);
  ASSERT_TRUE(Key(kRunKey, true).get());
  ASSERT_TRUE(Key("SOFTWARE\\Policies\\Microsoft\\Windows", true).get());

  const fs::path package = host(kPackageFolder);
  for (const char* folder : {"DriverProj", "Driver", "DriverXP"})
    for (const char* file : {"ZelvoAuUAC.inf", "ZelvoAuUAC.sys", "ZelvoAuCtl.inf", "ZelvoAuCtl.sys"})
      copyInto(fs::path(ZELVO_PACKAGE_DATA) / file, package / folder, file);
  copyInto(ZELVO_REGISTRATION_MODULE, package, "ZelvoAudioASIOW.dll");
  copyInto(ZELVO_REGISTRATION_MODULE, package / "x64", "ZelvoAudioASIOW.dll");
  std::ofstream(package / "ZelvoAudioACPLUI.exe") << "control panel stand-in\n";
}

void DeployerMachine::setConfigString(const char* key, const char* name, const std::string& value) {
  writeValue(key, name, REG_SZ, std::string(value.c_str(), value.size() + 1));
}

void DeployerMachine::setConfigDword(const char* key, const char* name, DWORD value) {
  writeValue(key, name, REG_DWORD, std::string(reinterpret_cast<const char*>(&value), sizeof(value)));
}

void DeployerMachine::writeConfiguration(DWORD flags, const char* key) {
  setConfigString(key, "InstallPath", kPackageFolder);
  setConfigDword(key, "CoInstallFlags", flags);
  setConfigString(key, "AsioWDllFileName", "ZelvoAudioASIOW.dll");
  setConfigString(key, "AcplExecFileName", "ZelvoAudioACPLUI.exe");
  setConfigString(key, "AutoRunRegKeyName", "ZelvoAudioACPLUI");
}

void DeployerMachine::setProfile(const char* section, const char* key, const std::string& value) {
  ASSERT_TRUE(zw::machine::setProfileValue(section, key, value)) << section << "." << key;
}

void DeployerMachine::runDeployer(const std::string& arguments) {
  runDeployerFrom(ZELVO_DEPLOYER, arguments);
}

void DeployerMachine::runDeployerFrom(const fs::path& deployer, const std::string& arguments) {
  const std::string program = windowsPathOf(deployer);
  std::string commandLine = "\"" + program + "\"" + (arguments.empty() ? "" : " " + arguments);
  STARTUPINFOA startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process = {};
  ASSERT_TRUE(CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                             nullptr, &startup, &process))
      << GetLastError();
  const DWORD waited = WaitForSingleObject(process.hProcess, 120000);
  DWORD exitCode = STILL_ACTIVE;
  GetExitCodeProcess(process.hProcess, &exitCode);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  ASSERT_EQ(waited, WAIT_OBJECT_0) << "Deployer did not end";
  exitStatus = exitCode;
  // The tools run unwaited-for; each start the shell made ends with a line of its own.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (log("system-programs").size() < lineCount("programs", "\t0")) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "a started tool did not end";
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::string DeployerMachine::started(const char* function, const char* verb, const std::string& file,
                                     const std::string& parameters) {
  return std::string(function) + "\t" + verb + "\t" + file + "\t" + parameters + "\t\t0\t0";
}

std::vector<std::string> DeployerMachine::log(const char* name) {
  std::vector<std::string> lines;
  std::ifstream in(zw::machine::logPath(name));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::optional<std::string> DeployerMachine::readString(const char* key, const char* value) {
  const Key opened(key);
  char data[4096] = {};
  DWORD size = sizeof(data) - 1;
  if (!opened.get() || RegQueryValueExA(opened.get(), value, nullptr, nullptr, reinterpret_cast<BYTE*>(data),
                                        &size) != ERROR_SUCCESS)
    return std::nullopt;
  return std::string(data);
}

std::optional<DWORD> DeployerMachine::readDword(const char* key, const char* value) {
  const Key opened(key);
  DWORD data = 0;
  DWORD size = sizeof(data);
  if (!opened.get() || RegQueryValueExA(opened.get(), value, nullptr, nullptr, reinterpret_cast<BYTE*>(&data),
                                        &size) != ERROR_SUCCESS)
    return std::nullopt;
  return data;
}

bool DeployerMachine::keyExists(const char* key) {
  return Key(key).get() != nullptr;
}

void DeployerMachine::writeValue(const char* key, const char* name, DWORD type, const std::string& data) {
  const Key opened(key, true);
  ASSERT_TRUE(opened.get()) << key;
  ASSERT_EQ(RegSetValueExA(opened.get(), name, 0, type, reinterpret_cast<const BYTE*>(data.data()),
                           static_cast<DWORD>(data.size())),
            ERROR_SUCCESS);
}

void DeployerMachine::deleteValue(const char* key, const char* name) {
  const Key opened(key);
  if (opened.get()) RegDeleteValueA(opened.get(), name);
}

fs::path DeployerMachine::host(const std::string& windowsPath) {
  return zw::machine::hostPath(windowsPath);
}

std::string DeployerMachine::windowsPathOf(const fs::path& hostFile) {
  return zw::machine::windowsPath(hostFile);
}

}  // namespace installer_test
