// The simulated machine this process runs on: a directory named by ZELVO_MACHINE.
// Everything in the layer that Windows keeps per machine (registry, C: drive, profile,
// shared-memory namespace, logs) lives below its root.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace zw::machine {

// The machine's root directory. When ZELVO_MACHINE is unset the process gets a private
// temporary machine with the default profile, created on first use.
const std::filesystem::path& root();

// Maps a Windows path ("C:\Windows\inf\oem0.inf", "Z:\work\build\x.so", relative paths) to the
// host path it lives at; empty when the path names no mapped drive.
std::filesystem::path hostPath(std::string_view windowsPath);

// The Windows form of a host path (the inverse of hostPath).
std::string windowsPath(const std::filesystem::path& hostPath);

// Appends one line to the named log of the machine (logs/<name>.log), atomically across processes.
void appendLog(std::string_view log, std::string_view line);

// A value of the machine profile ("section.key"), or fallback when it is not set.
std::string profileValue(std::string_view key, std::string_view fallback = {});

}  // namespace zw::machine
