// The names of the files and folders below a machine's root (documented in docs/machine.md).
#pragma once

namespace zw::machine::layout {

inline constexpr const char* profile = "profile.ini";
inline constexpr const char* profileLock = "profile.lock";
inline constexpr const char* registry = "registry.txt";
inline constexpr const char* registryLock = "registry.lock";
inline constexpr const char* driveC = "drive_c";
inline constexpr const char* sharedMemory = "shm";
inline constexpr const char* logs = "logs";

}  // namespace zw::machine::layout
