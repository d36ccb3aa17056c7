#include "registry_edit.h"

#include <array>
#include <charconv>
#include <string_view>

#include "platform/win32.h"

namespace zelvo::machine_tool {
namespace {

struct Hive {
  std::string_view name;
  HKEY key;
};
const std::array<Hive, 4> kHives{{{"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},
                                  {"HKLM", HKEY_LOCAL_MACHINE},
                                  {"HKEY_CURRENT_USER", HKEY_CURRENT_USER},
                                  {"HKCU", HKEY_CURRENT_USER}}};

bool parseDword(std::string_view text, DWORD& value) {
  int base = 10;
  if (text.starts_with("0x") || text.starts_with("0X")) {
    text.remove_prefix(2);
    base = 16;
  }
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  return !text.empty() && error == std::errc() && end == text.data() + text.size();
}

}  // namespace

std::string setRegistryValue(const std::string& key, const std::string& name, const std::string& type,
                             const std::string& value) {
  const std::size_t separator = key.find('\\');
  const std::string_view hiveName = std::string_view(key).substr(0, separator);
  const Hive* hive = nullptr;
  for (const Hive& candidate : kHives)
    if (candidate.name == hiveName) hive = &candidate;
  if (hive == nullptr || separator == std::string::npos || separator + 1 == key.size())
    return "expected a key below HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER, got \"" + key + "\"";
  DWORD number = 0;
  if (type == "dword" && !parseDword(value, number)) return "\"" + value + "\" is not a 32-bit number";
  if (type != "dword" && type != "sz") return "the type is dword or sz, not \"" + type + "\"";

  HKEY opened = nullptr;
  const std::string subKey = key.substr(separator + 1);
  if (RegCreateKeyExA(hive->key, subKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                      &opened, nullptr) != ERROR_SUCCESS)
    return "cannot open or create " + key;
  const LONG status = type == "dword" ? RegSetValueExA(opened, name.c_str(), 0, REG_DWORD,
                                                       reinterpret_cast<const BYTE*>(&number), sizeof(number))
                                      : RegSetValueExA(opened, name.c_str(), 0, REG_SZ,
                                                       reinterpret_cast<const BYTE*>(value.c_str()),
                                                       static_cast<DWORD>(value.size() + 1));
  (void)RegCloseKey(opened);  // the value is written or not; closing changes nothing
  return status == ERROR_SUCCESS ? std::string() : "cannot write \"" + name + "\" under " + key;
}

}  // namespace zelvo::machine_tool
