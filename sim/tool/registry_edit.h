// `zelvo-machine reg set KEY NAME TYPE VALUE`: writes one registry value of the machine through the
// layer's registry functions, as a program on the machine would (creating the key when missing).
// KEY starts with its hive: HKEY_LOCAL_MACHINE (HKLM) or HKEY_CURRENT_USER (HKCU); TYPE is dword
// (a decimal or 0x number) or sz.
#pragma once

#include <string>

namespace zelvo::machine_tool {

// Empty on success, else a one-line message.
std::string setRegistryValue(const std::string& key, const std::string& name, const std::string& type,
                             const std::string& value);

}  // namespace zelvo::machine_tool
