// Registry dump: "[path]" lines for keys, "  name = TYPE value" lines for values.
#include "registry_dump.h"

#include <cstdio>
#include <string>
#include <vector>

#include "platform/win32.h"

namespace zelvo::machine_tool {

namespace {

class KeyHolder {
 public:
  explicit KeyHolder(HKEY key) : key_(key) {}
  ~KeyHolder() {
    if (key_) RegCloseKey(key_);
  }
  KeyHolder(const KeyHolder&) = delete;
  KeyHolder& operator=(const KeyHolder&) = delete;
  HKEY get() const { return key_; }

 private:
  HKEY key_;
};

struct TypeName {
  DWORD type;
  const char* name;
};
constexpr TypeName typeNames[] = {
    {REG_NONE, "REG_NONE"},     {REG_SZ, "REG_SZ"},       {REG_EXPAND_SZ, "REG_EXPAND_SZ"},
    {REG_BINARY, "REG_BINARY"}, {REG_DWORD, "REG_DWORD"}, {REG_MULTI_SZ, "REG_MULTI_SZ"},
    {REG_QWORD, "REG_QWORD"},   {REG_LINK, "REG_LINK"},   {REG_DWORD_BIG_ENDIAN, "REG_DWORD_BIG_ENDIAN"},
};

std::string typeName(DWORD type) {
  for (const TypeName& t : typeNames)
    if (t.type == type) return t.name;
  return "REG_TYPE(" + std::to_string(type) + ")";
}

std::string quoted(std::string_view s) {
  std::string out = "\"";
  for (const char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string hex(const std::vector<BYTE>& data) {
  std::string out;
  char byte[4];
  for (const BYTE b : data) {
    std::snprintf(byte, sizeof byte, "%s%02x", out.empty() ? "" : " ", b);
    out += byte;
  }
  return out;
}

// Numbers as numbers, strings as quoted text, everything else (and odd sizes) as hex bytes.
std::string describe(DWORD type, const std::vector<BYTE>& data) {
  if ((type == REG_DWORD && data.size() == 4) || (type == REG_QWORD && data.size() == 8)) {
    unsigned long long value = 0;
    for (std::size_t i = data.size(); i-- > 0;) value = (value << 8) | data[i];
    char text[48];
    std::snprintf(text, sizeof text, "0x%llx (%llu)", value, value);
    return text;
  }
  if (type == REG_SZ || type == REG_EXPAND_SZ) {
    std::string s(data.begin(), data.end());
    if (!s.empty() && s.back() == '\0') s.pop_back();
    return quoted(s);
  }
  if (type == REG_MULTI_SZ) {
    std::string out;
    std::string current;
    for (const BYTE b : data) {
      if (b) {
        current += static_cast<char>(b);
        continue;
      }
      if (current.empty()) break;
      out += (out.empty() ? "" : " ") + quoted(current);
      current.clear();
    }
    return out;
  }
  return hex(data);
}

void dumpKey(HKEY key, const std::string& path, std::ostream& out) {
  out << "[" << path << "]\n";
  for (DWORD index = 0;; ++index) {
    char name[16384];
    DWORD nameChars = sizeof name, type = 0, size = 0;
    if (RegEnumValueA(key, index, name, &nameChars, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) break;
    std::vector<BYTE> data(size);
    nameChars = sizeof name;
    if (RegEnumValueA(key, index, name, &nameChars, nullptr, &type, data.data(), &size) != ERROR_SUCCESS)
      break;
    data.resize(size);
    out << "  " << (*name ? quoted(name) : "@") << " = " << typeName(type) << " " << describe(type, data)
        << "\n";
  }
  for (DWORD index = 0;; ++index) {
    char name[256];
    DWORD nameChars = sizeof name;
    if (RegEnumKeyExA(key, index, name, &nameChars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
      break;
    HKEY child = nullptr;
    if (RegOpenKeyExA(key, name, 0, KEY_READ, &child) != ERROR_SUCCESS) continue;
    KeyHolder holder(child);
    dumpKey(child, path + "\\" + name, out);
  }
}

}  // namespace

void dumpRegistry(std::ostream& out) {
  dumpKey(HKEY_LOCAL_MACHINE, "HKEY_LOCAL_MACHINE", out);
  dumpKey(HKEY_CURRENT_USER, "HKEY_CURRENT_USER", out);
}

}  // namespace zelvo::machine_tool
