// A simulated machine prepared for Deployer: the system keys a fresh Windows has, the package
// folder with the test INF packages and a stand-in ASIO driver DLL, and helpers to write the
// configuration, run Deployer (waiting for the tools it starts) and read what it changed.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/win32.h"

namespace installer_test {

inline constexpr char kPackageFolder[] = "C:\\Program Files\\Zelvo\\Zelvo Audio\\";
inline constexpr char kNativeKey[] = "SOFTWARE\\Zelvo\\Zelvo Audio";
inline constexpr char kFallbackKey[] = "SOFTWARE\\Wow6432Node\\Zelvo\\Zelvo Audio";
inline constexpr char kCurrentVersionKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
inline constexpr char kRunKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr char kSigningKey[] = "SOFTWARE\\Policies\\Microsoft\\Windows\\DeviceInstall\\Settings";
inline constexpr char kRegisteredKey[] = "SOFTWARE\\ZelvoInstallerTest\\Registered";
inline constexpr char kSystemInfFolder[] = "%SystemRoot%\\inf";

// CoInstallFlags bits.
enum Flag : DWORD {
  kCertInst = 1u << 0,
  kDrvInst = 1u << 1,
  kAsioDll = 1u << 2,
  kAutoRun = 1u << 3,
  kAcplExec = 1u << 4,
  kRestart = 1u << 5,
  kIapInst = 1u << 6,
};

// Deployer's exit statuses.
enum Status : DWORD {
  kDone = 0,
  kNothingToDo = 1,
  kNotConfigured = 2,
  kUnknownWindows = 3,
  kCommandLineTooLong = 4,
  kCertificateFailed = 5,
  kDriverStepFailed = 6,
  kDllStepFailed = 7,
  kAutoRunStepFailed = 8,
  kFileRemovalFailed = 9,
};

// The system programs, started by their full path.
inline const std::string kRegSvr32 = "C:\\Windows\\system32\\RegSvr32.exe";
inline const std::string kCmd = "C:\\Windows\\system32\\CMD.exe";

// The autostart command of the control panel program at path.
inline std::string autoRunCommand(const std::string& path) {
  return "\"" + path + "\" /autostart";
}

class DeployerMachine : public ::testing::Test {
 protected:
  void SetUp() override;

  // Configuration values (REG_SZ strings, REG_DWORD flags) in the native or fallback key.
  void setConfigString(const char* key, const char* name, const std::string& value);
  void setConfigDword(const char* key, const char* name, DWORD value);
  // InstallPath, the three file and value names and CoInstallFlags, all in one key.
  void writeConfiguration(DWORD flags, const char* key = kNativeKey);

  void setProfile(const char* section, const char* key, const std::string& value);

  // Runs Deployer with the arguments and waits for it and every tool it started to end; its exit
  // code is left in exitStatus.
  void runDeployer(const std::string& arguments = {});
  // The same with a copy of Deployer at another place (it looks for the certificate tool beside itself).
  void runDeployerFrom(const std::filesystem::path& deployer, const std::string& arguments = {});
  DWORD exitStatus = STILL_ACTIVE;

  // The line the shell logs for a started tool.
  static std::string started(const char* function, const char* verb, const std::string& file,
                             const std::string& parameters);
  static std::string runas(const std::string& file, const std::string& parameters) {
    return started("ShellExecuteExA", "runas", file, parameters);
  }

 public:
  static std::vector<std::string> log(const char* name);
  static std::optional<std::string> readString(const char* key, const char* value);
  static std::optional<DWORD> readDword(const char* key, const char* value);
  static bool keyExists(const char* key);
  static void writeValue(const char* key, const char* name, DWORD type, const std::string& data);
  static void deleteValue(const char* key, const char* name);
  static std::filesystem::path host(const std::string& windowsPath);
  static bool exists(const std::string& windowsPath) { return std::filesystem::exists(host(windowsPath)); }
  // "Z:\...": the Windows path of a host file.
  static std::string windowsPathOf(const std::filesystem::path& hostFile);
};

}  // namespace installer_test
