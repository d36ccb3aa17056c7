// The registry file: one text file under the machine root, replaced in one step on every change.
#include "registry_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <optional>

#include "file_lock.h"
#include "machine_files.h"
#include "registry_values.h"
#include "text.h"
#include "zwsim/machine.h"

namespace zw::registry {
namespace fs = std::filesystem;

Key* Key::child(std::string_view name) {
  const auto it = subkeys.find(text::upperCase(name));
  return it == subkeys.end() ? nullptr : &it->second;
}

Key& Key::createChild(std::string_view name) {
  auto [it, inserted] = subkeys.try_emplace(text::upperCase(name));
  if (inserted) it->second.name = std::string(name);
  return it->second;
}

Value* Key::value(std::string_view name) {
  const auto it =
      std::find_if(values.begin(), values.end(), [&](const Value& v) { return text::iequals(v.name, name); });
  return it == values.end() ? nullptr : &*it;
}

Key* find(Key& root, const std::vector<std::string>& path) {
  Key* key = &root;
  for (const std::string& part : path) {
    key = key->child(part);
    if (!key) return nullptr;
  }
  return key;
}

namespace {

constexpr std::string_view header = "; Registry of a simulated machine, format 1 (see docs/machine.md).\n";

struct TypeName {
  DWORD type;
  std::string_view name;
};
constexpr TypeName typeNames[] = {
    {REG_NONE, "REG_NONE"},
    {REG_SZ, "REG_SZ"},
    {REG_EXPAND_SZ, "REG_EXPAND_SZ"},
    {REG_BINARY, "REG_BINARY"},
    {REG_DWORD, "REG_DWORD"},
    {REG_DWORD_BIG_ENDIAN, "REG_DWORD_BIG_ENDIAN"},
    {REG_LINK, "REG_LINK"},
    {REG_MULTI_SZ, "REG_MULTI_SZ"},
    {REG_RESOURCE_LIST, "REG_RESOURCE_LIST"},
    {REG_FULL_RESOURCE_DESCRIPTOR, "REG_FULL_RESOURCE_DESCRIPTOR"},
    {REG_RESOURCE_REQUIREMENTS_LIST, "REG_RESOURCE_REQUIREMENTS_LIST"},
    {REG_QWORD, "REG_QWORD"},
};

std::string typeName(DWORD type) {
  for (const TypeName& t : typeNames)
    if (t.type == type) return std::string(t.name);
  return "REG_TYPE(" + std::to_string(type) + ")";
}

std::optional<DWORD> parseTypeName(std::string_view s) {
  for (const TypeName& t : typeNames)
    if (t.name == s) return t.type;
  constexpr std::string_view numbered = "REG_TYPE(";
  if (s.starts_with(numbered) && s.ends_with(")")) {
    const std::string digits(s.substr(numbered.size(), s.size() - numbered.size() - 1));
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    return static_cast<DWORD>(std::stoul(digits));
  }
  return std::nullopt;
}

std::string hexByte(unsigned value) {
  char buffer[3];
  std::snprintf(buffer, sizeof buffer, "%02x", value & 0xFF);
  return buffer;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Key names: '%', '[', ']' and control characters as %XX.
std::string escapeKeyName(std::string_view name) {
  std::string out;
  for (const char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '%' || c == '[' || c == ']' || u < 0x20 || u == 0x7F)
      out += "%" + hexByte(u);
    else
      out += c;
  }
  return out;
}

std::optional<std::string> unescapeKeyName(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    if (i + 2 >= s.size()) return std::nullopt;
    const int hi = hexDigit(s[i + 1]), lo = hexDigit(s[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}

// Value names: quoted, with '\\', '\"' and \xHH for control characters.
std::string quoteValueName(std::string_view name) {
  std::string out = "\"";
  for (const char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '\\' || c == '"')
      out += std::string("\\") + c;
    else if (u < 0x20 || u == 0x7F)
      out += "\\x" + hexByte(u);
    else
      out += c;
  }
  return out + "\"";
}

// Parses a quoted name at the start of s, leaving s after the closing quote.
std::optional<std::string> unquoteValueName(std::string_view& s) {
  if (s.empty() || s.front() != '"') return std::nullopt;
  std::string out;
  std::size_t i = 1;
  for (; i < s.size() && s[i] != '"'; ++i) {
    if (s[i] != '\\') {
      out += s[i];
      continue;
    }
    if (++i >= s.size()) return std::nullopt;
    if (s[i] == 'x') {
      if (i + 2 >= s.size()) return std::nullopt;
      const int hi = hexDigit(s[i + 1]), lo = hexDigit(s[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else {
      out += s[i];
    }
  }
  if (i >= s.size()) return std::nullopt;
  s.remove_prefix(i + 1);
  return out;
}

void serializeKey(const Key& key, const std::string& path, std::string& out) {
  out += "[" + path + "]\n";
  for (const Value& v : key.values) {
    out += quoteValueName(v.name) + " = " + typeName(v.type);
    if (isStringType(v.type)) out += v.wide ? "/utf16" : "/ansi";
    for (const BYTE b : v.data) out += " " + hexByte(b);
    out += "\n";
  }
  for (const auto& [folded, child] : key.subkeys)
    serializeKey(child, path + "\\" + escapeKeyName(child.name), out);
}

std::optional<Value> parseValueLine(std::string_view line) {
  Value value;
  auto name = unquoteValueName(line);
  if (!name) return std::nullopt;
  value.name = *name;
  line = text::trim(line);
  if (line.empty() || line.front() != '=') return std::nullopt;
  line = text::trim(line.substr(1));
  const auto typeEnd = line.find(' ');
  std::string_view type = line.substr(0, typeEnd);
  line = typeEnd == std::string_view::npos ? std::string_view() : line.substr(typeEnd);
  const auto slash = type.find('/');
  if (slash != std::string_view::npos) {
    const std::string_view encoding = type.substr(slash + 1);
    if (encoding != "utf16" && encoding != "ansi") return std::nullopt;
    value.wide = encoding == "utf16";
    type = type.substr(0, slash);
  }
  const auto parsed = parseTypeName(type);
  if (!parsed) return std::nullopt;
  value.type = *parsed;
  while (!(line = text::trim(line)).empty()) {
    if (line.size() < 2 || (line.size() > 2 && line[2] != ' ')) return std::nullopt;
    const int hi = hexDigit(line[0]), lo = hexDigit(line[1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    value.data.push_back(static_cast<BYTE>(hi * 16 + lo));
    line.remove_prefix(2);
  }
  return value;
}

// A registry as a fresh machine has it: the hives' standard roots and the 32-bit view's nodes.
Registry skeleton() {
  Registry r;
  Key& software = r.machine.createChild("SOFTWARE");
  software.createChild("Classes").createChild("Wow6432Node");
  software.createChild("WOW6432Node");
  r.machine.createChild("SYSTEM");
  r.machine.createChild("HARDWARE");
  r.user.createChild("Software").createChild("Classes");
  return r;
}

// The registry as last loaded or saved by this process, and the file it came from; the file
// stays open so that its inode identifies it for as long as the cache uses it.
struct Cache {
  std::mutex mutex;
  bool loaded = false;
  Registry registry;
  int fd = -1;
  pid_t owner = 0;  // a forked child reloads rather than trusting its parent's descriptor
  struct stat stamp {};
};

Cache& cache() {
  static Cache instance;
  return instance;
}

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

void remember(Cache& c, const fs::path& file) {
  if (c.fd >= 0) ::close(c.fd);
  c.fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  c.owner = ::getpid();
  c.loaded = c.fd >= 0 && ::fstat(c.fd, &c.stamp) == 0;
}

// Brings the cache up to date with the file; false when the file is not a registry.
bool refresh(Cache& c, const fs::path& file) {
  struct stat now {};
  if (::stat(file.c_str(), &now) != 0) {
    if (!c.loaded || c.fd >= 0) c.registry = skeleton();
    if (c.fd >= 0) ::close(c.fd);
    c.fd = -1;
    c.loaded = true;
    return true;
  }
  if (c.loaded && c.fd >= 0 && c.owner == ::getpid() && sameFile(now, c.stamp)) return true;
  std::string content;
  Registry fresh;
  if (!readFile(file, content) || !deserialize(content, fresh)) return false;
  c.registry = std::move(fresh);
  remember(c, file);
  return true;
}

}  // namespace

std::string serialize(const Registry& registry) {
  std::string out(header);
  serializeKey(registry.machine, registry.machine.name, out);
  serializeKey(registry.user, registry.user.name, out);
  return out;
}

bool deserialize(std::string_view text, Registry& registry) {
  registry = Registry{};
  Key* current = nullptr;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    const std::string_view line = text::trim(text.substr(0, nl));
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      if (line.back() != ']') return false;
      std::string_view path = line.substr(1, line.size() - 2);
      const auto sep = path.find('\\');
      const std::string_view hive = path.substr(0, sep);
      if (hive == registry.machine.name)
        current = &registry.machine;
      else if (hive == registry.user.name)
        current = &registry.user;
      else
        return false;
      path = sep == std::string_view::npos ? std::string_view() : path.substr(sep + 1);
      while (!path.empty()) {
        const auto next = path.find('\\');
        const auto name = unescapeKeyName(path.substr(0, next));
        if (!name || name->empty()) return false;
        current = &current->createChild(*name);
        path = next == std::string_view::npos ? std::string_view() : path.substr(next + 1);
      }
      continue;
    }
    auto value = parseValueLine(line);
    if (!current || !value || current->value(value->name)) return false;
    current->values.push_back(std::move(*value));
  }
  return true;
}

LONG transact(bool write, const std::function<LONG(Registry&, bool& changed)>& op) {
  Cache& c = cache();
  const fs::path file = machine::root() / machine::layout::registry;
  std::lock_guard guard(c.mutex);
  FileLock lock(machine::root() / machine::layout::registryLock, write);
  if (!lock.held()) return ERROR_CANTOPEN;
  if (!refresh(c, file)) return ERROR_REGISTRY_CORRUPT;
  if (!write) {
    bool changed = false;
    return op(c.registry, changed);
  }
  // Work on a copy so that a change that cannot be saved leaves nothing behind.
  Registry working = c.registry;
  bool changed = false;
  const LONG result = op(working, changed);
  if (!changed) return result;
  if (!replaceFile(file, serialize(working))) return ERROR_CANTWRITE;
  c.registry = std::move(working);
  remember(c, file);
  return result;
}

FILETIME lastWriteTime() {
  struct stat st {};
  const fs::path file = machine::root() / machine::layout::registry;
  FILETIME ft{0, 0};
  if (::stat(file.c_str(), &st) != 0) return ft;
  // 100 ns intervals since 1601-01-01.
  constexpr ULONGLONG epochDifference = 116444736000000000ULL;
  const ULONGLONG ticks = epochDifference + static_cast<ULONGLONG>(st.st_mtim.tv_sec) * 10000000ULL +
                          static_cast<ULONGLONG>(st.st_mtim.tv_nsec) / 100;
  ft.dwLowDateTime = static_cast<DWORD>(ticks);
  ft.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  return ft;
}

}  // namespace zw::registry
