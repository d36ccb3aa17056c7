// The simulated machine this process runs on: a directory named by ZELVO_MACHINE.
// Everything the layer keeps per machine (registry, C: drive, profile, shared-memory namespace,
// logs) lives below its root. Used by the layer and by sim/, never by product code.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#define ZW_EXPORT __attribute__((visibility("default")))

namespace zw::machine {

// The machine's root directory. When ZELVO_MACHINE is unset the process gets a private temporary
// machine with the default profile, created on first use, exported to child processes through
// ZELVO_MACHINE and removed when the process that created it exits.
ZW_EXPORT const std::filesystem::path& root();

// Maps a Windows path ("C:\Windows\INF\oem0.inf", "Z:\work\build\x.so") to the host path it lives
// at; empty when the path names no mapped drive.
ZW_EXPORT std::filesystem::path hostPath(std::string_view windowsPath);

// The Windows form of a host path (the inverse of hostPath).
ZW_EXPORT std::string windowsPath(const std::filesystem::path& hostPath);

// Appends one line to the named log of the machine (logs/<name>.log), atomically across processes.
ZW_EXPORT void appendLog(std::string_view log, std::string_view line);

// A value of the machine profile, or fallback when it is not set.
ZW_EXPORT std::string profileValue(std::string_view section, std::string_view key,
                                   std::string_view fallback = {});

// The profile's sections whose names start with prefix, in file order.
ZW_EXPORT std::vector<std::string> profileSections(std::string_view prefix);

// The entries of one profile section in file order. Without an [environment] section the
// default environment is returned for it.
ZW_EXPORT std::vector<std::pair<std::string, std::string>> profileEntries(std::string_view section);

// The folder of the machine's named shared memory (one file per named object).
ZW_EXPORT std::filesystem::path sharedMemoryDir();

// The host file of a log (logs/<name>.log); empty for a name that is not a plain file name.
ZW_EXPORT std::filesystem::path logPath(std::string_view log);

// Sets or removes one profile value of the machine, keeping the rest of the file (comments and
// order) as it is; a new key goes at the end of its section, a new section at the end of the file.
// False when the profile could not be written or a name or value would not survive the format
// (a line break, '=' in a key, ']' in a section name, an empty name).
ZW_EXPORT bool setProfileValue(std::string_view section, std::string_view key, std::string_view value);
ZW_EXPORT bool unsetProfileValue(std::string_view section, std::string_view key);

// The text of the default profile (docs/machine.md documents every key).
ZW_EXPORT std::string defaultProfile();

// Makes dir a machine: its folders, the C: drive's standard directories and, unless one is there
// already, the default profile. False with a message in error when that fails.
ZW_EXPORT bool createMachine(const std::filesystem::path& dir, std::string& error);

}  // namespace zw::machine
