// The installer's configuration: values under HKEY_LOCAL_MACHINE written by whatever copied the
// package to disk, read from the native key with the 32-bit-view key as fallback.
#pragma once

#include "platform/win32.h"

namespace installer {

// Bits of "CoInstallFlags" (only the low 8 bits are used).
enum CoInstallFlag : DWORD {
  bCoInstFlagCertInst = 1u << 0,  // trust the package certificate (install)
  bCoInstFlagDrvInst = 1u << 1,   // driver search path, signing policy, kernel-driver packages
  bCoInstFlagAsioDll = 1u << 2,   // (un)register the ASIO driver DLL
  bCoInstFlagAutoRun = 1u << 3,   // set or remove the control panel autostart
  bCoInstFlagAcplExec = 1u << 4,  // only makes "AcplExecFileName" required
  bCoInstFlagRestart = 1u << 5,   // ask for a restart after installing
  bCoInstFlagiAPInst = 1u << 6,   // the same kernel-driver step as bCoInstFlagDrvInst
};

constexpr char kNativeConfigKey[] = "SOFTWARE\\Zelvo\\Zelvo Audio";
constexpr char kFallbackConfigKey[] = "SOFTWARE\\Wow6432Node\\Zelvo\\Zelvo Audio";

// Reads a string value of one configuration key into a 260-byte buffer, always terminated.
// False (buffer emptied) when the key does not open with full access or the value does not fit.
bool readConfigString(const char* keyName, const char* valueName, char (&value)[MAX_PATH]);

// Reads a 4-byte value of one configuration key; false (value 0) when it cannot be read.
bool readConfigDword(const char* keyName, const char* valueName, DWORD& value);

// The native key first, then the fallback key.
bool readConfigStringEitherKey(const char* valueName, char (&value)[MAX_PATH]);
bool readConfigDwordEitherKey(const char* valueName, DWORD& value);

// Writes "CoInstallStatus" = 80 into the native key, or into the fallback key when that fails.
void writeCompletionMarker();

}  // namespace installer
