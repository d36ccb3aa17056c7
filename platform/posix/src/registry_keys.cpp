// HKEY handles, the 32-bit view's redirection and the merged HKEY_CLASSES_ROOT.
#include "registry_keys.h"

#include <array>
#include <map>
#include <mutex>

#include "text.h"

namespace zw::registry {

namespace {

std::mutex& tableMutex() {
  static std::mutex m;
  return m;
}

std::map<ULONG_PTR, KeyRef>& table() {
  static std::map<ULONG_PTR, KeyRef> t;
  return t;
}

// Handles count up and are never reused, so a closed handle stays invalid.
ULONG_PTR nextHandle = 0x1000;

// The COM keys below Classes that have a 32-bit copy.
constexpr std::array<std::string_view, 5> redirectedClasses = {"CLSID", "DirectShow", "Interface",
                                                               "Media Type", "MediaFoundation"};
// Keys below HKLM\SOFTWARE that both views share.
constexpr std::array<std::string_view, 5> sharedSoftware = {"Classes", "Clients", "Policies",
                                                            "RegisteredApplications", "WOW6432Node"};

bool oneOf(std::string_view name, auto const& names) {
  for (const std::string_view n : names)
    if (text::iequals(n, name)) return true;
  return false;
}

// Inserts the 32-bit node below the Classes key at classesIndex when the next component has a
// 32-bit copy.
void redirectClasses(std::vector<std::string>& path, std::size_t classesIndex) {
  const std::size_t next = classesIndex + 1;
  if (path.size() > next && oneOf(path[next], redirectedClasses))
    path.insert(path.begin() + static_cast<std::ptrdiff_t>(next), "Wow6432Node");
}

void redirect32(Hive hive, std::vector<std::string>& path) {
  if (path.empty() || !text::iequals(path[0], "Software")) return;
  if (path.size() >= 2 && text::iequals(path[1], "Classes")) {
    redirectClasses(path, 1);
  } else if (hive == Hive::machine && (path.size() == 1 || !oneOf(path[1], sharedSoftware))) {
    path.insert(path.begin() + 1, "WOW6432Node");
  }
}

Location place(Hive hive, std::vector<std::string> prefix, const KeyRef& ref) {
  prefix.insert(prefix.end(), ref.path.begin(), ref.path.end());
  if (ref.view32) redirect32(hive, prefix);
  return {hive, std::move(prefix)};
}

}  // namespace

std::optional<KeyRef> keyOf(HKEY key) {
  const auto value = reinterpret_cast<ULONG_PTR>(key);
  if (key == HKEY_LOCAL_MACHINE) return KeyRef{Root::machine, {}, false, KEY_ALL_ACCESS};
  if (key == HKEY_CURRENT_USER) return KeyRef{Root::user, {}, false, KEY_ALL_ACCESS};
  if (key == HKEY_CLASSES_ROOT) return KeyRef{Root::classes, {}, false, KEY_ALL_ACCESS};
  std::lock_guard lock(tableMutex());
  const auto it = table().find(value);
  if (it == table().end()) return std::nullopt;
  return it->second;
}

HKEY openHandle(KeyRef ref) {
  std::lock_guard lock(tableMutex());
  const ULONG_PTR value = nextHandle;
  nextHandle += 4;
  table().emplace(value, std::move(ref));
  return reinterpret_cast<HKEY>(value);
}

bool closeHandle(HKEY key) {
  std::lock_guard lock(tableMutex());
  return table().erase(reinterpret_cast<ULONG_PTR>(key)) == 1;
}

LONG checkAccess(const KeyRef& ref, REGSAM needed) {
  return (ref.access & needed) == needed ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

LONG childOf(const KeyRef& parent, const char* subKey, REGSAM desired, KeyRef& child) {
  child = parent;
  constexpr REGSAM maximumAllowed = 0x02000000;
  child.access = desired & (KEY_ALL_ACCESS & ~KEY_WOW64_RES);
  if (desired & GENERIC_READ) child.access |= KEY_READ;
  if (desired & GENERIC_WRITE) child.access |= KEY_WRITE;
  if (desired & GENERIC_EXECUTE) child.access |= KEY_EXECUTE;
  if (desired & (GENERIC_ALL | maximumAllowed)) child.access |= KEY_ALL_ACCESS;
  if (desired & KEY_WOW64_32KEY)
    child.view32 = true;
  else if (desired & KEY_WOW64_64KEY)
    child.view32 = false;
  if (!subKey) return ERROR_SUCCESS;
  std::string_view rest = subKey;
  if (!rest.empty() && rest.front() == '\\') return ERROR_BAD_PATHNAME;
  while (!rest.empty()) {
    const auto sep = rest.find('\\');
    const std::string_view part = rest.substr(0, sep);
    if (!part.empty()) child.path.emplace_back(part);
    rest = sep == std::string_view::npos ? std::string_view() : rest.substr(sep + 1);
  }
  return ERROR_SUCCESS;
}

std::vector<Location> locations(const KeyRef& ref) {
  switch (ref.root) {
    case Root::machine:
      return {place(Hive::machine, {}, ref)};
    case Root::user:
      return {place(Hive::user, {}, ref)};
    case Root::classes:
      return {place(Hive::user, {"Software", "Classes"}, ref),
              place(Hive::machine, {"SOFTWARE", "Classes"}, ref)};
  }
  return {};
}

std::vector<Key*> existingKeys(Registry& registry, const KeyRef& ref) {
  std::vector<Key*> keys;
  for (const Location& at : locations(ref))
    if (Key* key = find(registry.hive(at.hive), at.path)) keys.push_back(key);
  return keys;
}

LONG withKey(HKEY key, REGSAM needed, bool write, const KeyOperation& op) {
  const auto ref = keyOf(key);
  if (!ref) return ERROR_INVALID_HANDLE;
  if (const LONG denied = checkAccess(*ref, needed)) return denied;
  return transact(write, [&](Registry& registry, bool& changed) -> LONG {
    const auto keys = existingKeys(registry, *ref);
    if (keys.empty()) return ERROR_KEY_DELETED;
    return op(keys, changed);
  });
}

}  // namespace zw::registry
