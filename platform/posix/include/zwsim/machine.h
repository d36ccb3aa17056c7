// The simulated machine this process runs on: a directory named by ZELVO_MACHINE.
// Everything the layer keeps per machine (registry, C: drive, profile, shared-memory namespace,
// logs) lives below its root. Used by the layer and by sim/, never by product code.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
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

}  // namespace zw::machine
