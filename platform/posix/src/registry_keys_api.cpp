// The registry's key functions: create, open, close, enumerate, describe and delete keys.
#include <algorithm>
#include <cstring>
#include <map>

#include "registry_keys.h"
#include "registry_store.h"
#include "registry_values.h"
#include "text.h"

using namespace zw::registry;

namespace {

// The subkeys of a (possibly merged) key in enumeration order, each name once.
std::vector<std::string> subkeyNames(const std::vector<Key*>& keys) {
  std::map<std::string, std::string> merged;
  for (const Key* key : keys)
    for (const auto& [folded, child] : key->subkeys) merged.try_emplace(folded, child.name);
  std::vector<std::string> names;
  for (auto& [folded, name] : merged) names.push_back(std::move(name));
  return names;
}

LONG openKey(HKEY key, LPCSTR subKey, REGSAM desired, PHKEY result) {
  if (!result) return ERROR_INVALID_PARAMETER;
  const auto parent = keyOf(key);
  if (!parent) return ERROR_INVALID_HANDLE;
  KeyRef child;
  if (const LONG error = childOf(*parent, subKey, desired, child)) return error;
  const LONG error = transact(false, [&](Registry& registry, bool&) -> LONG {
    if (!existingKeys(registry, child).empty()) return ERROR_SUCCESS;
    return existingKeys(registry, *parent).empty() ? ERROR_KEY_DELETED : ERROR_FILE_NOT_FOUND;
  });
  if (error) return error;
  *result = openHandle(std::move(child));
  return ERROR_SUCCESS;
}

// Deletes the key below key at subKey: with its subtree (tree), or refusing one that has subkeys.
LONG deleteKey(HKEY key, LPCSTR subKey, REGSAM desired, bool tree) {
  const auto parent = keyOf(key);
  if (!parent) return ERROR_INVALID_HANDLE;
  KeyRef child;
  if (const LONG error = childOf(*parent, subKey, desired, child)) return error;
  return transact(true, [&](Registry& registry, bool& changed) -> LONG {
    std::vector<Location> found;
    for (const Location& at : locations(child))
      if (find(registry.hive(at.hive), at.path)) found.push_back(at);
    if (found.empty())
      return existingKeys(registry, *parent).empty() ? ERROR_KEY_DELETED : ERROR_FILE_NOT_FOUND;
    for (const Location& at : found) {
      if (at.path.empty()) return ERROR_ACCESS_DENIED;  // a hive's root stays
      if (!tree && !find(registry.hive(at.hive), at.path)->subkeys.empty()) return ERROR_ACCESS_DENIED;
    }
    for (const Location& at : found) {
      std::vector<std::string> parentPath(at.path.begin(), at.path.end() - 1);
      find(registry.hive(at.hive), parentPath)->subkeys.erase(zw::text::upperCase(at.path.back()));
    }
    changed = true;
    return ERROR_SUCCESS;
  });
}

}  // namespace

ZW_API LONG WINAPI RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR keyClass, DWORD options,
                                   REGSAM desired, const LPSECURITY_ATTRIBUTES security, PHKEY result,
                                   LPDWORD disposition) {
  if (!result) return ERROR_INVALID_PARAMETER;
  const auto parent = keyOf(key);
  if (!parent) return ERROR_INVALID_HANDLE;
  KeyRef child;
  if (const LONG error = childOf(*parent, subKey, desired, child)) return error;
  DWORD outcome = REG_OPENED_EXISTING_KEY;
  const LONG error = transact(true, [&](Registry& registry, bool& changed) -> LONG {
    if (!existingKeys(registry, child).empty()) return ERROR_SUCCESS;
    if (existingKeys(registry, *parent).empty()) return ERROR_KEY_DELETED;
    if (const LONG denied = checkAccess(*parent, KEY_CREATE_SUB_KEY)) return denied;
    // New keys of HKEY_CLASSES_ROOT go to HKLM\SOFTWARE\Classes, its last location.
    const Location at = locations(child).back();
    if (at.hive == Hive::machine && at.path.size() == 1)
      return ERROR_ACCESS_DENIED;  // HKLM's roots are fixed
    Key* created = &registry.hive(at.hive);
    for (const std::string& part : at.path) created = &created->createChild(part);
    changed = true;
    outcome = REG_CREATED_NEW_KEY;
    return ERROR_SUCCESS;
  });
  if (error) return error;
  *result = openHandle(std::move(child));
  if (disposition) *disposition = outcome;
  return ERROR_SUCCESS;
}

ZW_API LONG WINAPI RegCreateKeyA(HKEY key, LPCSTR subKey, PHKEY result) {
  if (!result) return ERROR_INVALID_PARAMETER;
  if (!subKey || !*subKey) {
    if (!keyOf(key)) return ERROR_INVALID_HANDLE;
    *result = key;  // documented: the same handle comes back
    return ERROR_SUCCESS;
  }
  return RegCreateKeyExA(key, subKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, result,
                         nullptr);
}

ZW_API LONG WINAPI RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM desired, PHKEY result) {
  return openKey(key, subKey, desired, result);
}

ZW_API LONG WINAPI RegOpenKeyA(HKEY key, LPCSTR subKey, PHKEY result) {
  if (!result) return ERROR_INVALID_PARAMETER;
  if (!subKey || !*subKey) {
    if (!keyOf(key)) return ERROR_INVALID_HANDLE;
    *result = key;  // documented: the same handle comes back
    return ERROR_SUCCESS;
  }
  return openKey(key, subKey, KEY_ALL_ACCESS, result);
}

ZW_API LONG WINAPI RegCloseKey(HKEY key) {
  if (key == HKEY_LOCAL_MACHINE || key == HKEY_CURRENT_USER || key == HKEY_CLASSES_ROOT) return ERROR_SUCCESS;
  return closeHandle(key) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

ZW_API LONG WINAPI RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD nameChars, LPDWORD reserved,
                                 LPSTR keyClass, LPDWORD classChars, PFILETIME lastWriteTime) {
  if (!name || !nameChars || reserved) return ERROR_INVALID_PARAMETER;
  return withKey(key, KEY_ENUMERATE_SUB_KEYS, false, [&](const std::vector<Key*>& keys, bool&) -> LONG {
    const auto names = subkeyNames(keys);
    if (index >= names.size()) return ERROR_NO_MORE_ITEMS;
    const std::string& found = names[index];
    if (found.size() >= *nameChars) return ERROR_MORE_DATA;
    std::memcpy(name, found.c_str(), found.size() + 1);
    *nameChars = static_cast<DWORD>(found.size());
    if (keyClass && classChars && *classChars > 0) keyClass[0] = '\0';
    if (classChars) *classChars = 0;
    if (lastWriteTime) *lastWriteTime = zw::registry::lastWriteTime();
    return ERROR_SUCCESS;
  });
}

ZW_API LONG WINAPI RegQueryInfoKeyA(HKEY key, LPSTR keyClass, LPDWORD classChars, LPDWORD reserved,
                                    LPDWORD subKeys, LPDWORD maxSubKeyChars, LPDWORD maxClassChars,
                                    LPDWORD values, LPDWORD maxValueNameChars, LPDWORD maxValueBytes,
                                    LPDWORD securityDescriptorBytes, PFILETIME lastWriteTime) {
  if (reserved) return ERROR_INVALID_PARAMETER;
  return withKey(key, KEY_QUERY_VALUE, false, [&](const std::vector<Key*>& keys, bool&) -> LONG {
    const auto names = subkeyNames(keys);
    const auto merged = mergedValues(keys);
    std::size_t longestKey = 0, longestValueName = 0, largestData = 0;
    for (const std::string& n : names) longestKey = std::max(longestKey, n.size());
    for (const Value* v : merged) {
      longestValueName = std::max(longestValueName, v->name.size());
      largestData = std::max(largestData, wideData(*v).size());  // strings are kept as UTF-16
    }
    if (keyClass && classChars && *classChars > 0) keyClass[0] = '\0';
    if (classChars) *classChars = 0;
    if (subKeys) *subKeys = static_cast<DWORD>(names.size());
    if (maxSubKeyChars) *maxSubKeyChars = static_cast<DWORD>(longestKey);
    if (maxClassChars) *maxClassChars = 0;
    if (values) *values = static_cast<DWORD>(merged.size());
    if (maxValueNameChars) *maxValueNameChars = static_cast<DWORD>(longestValueName);
    if (maxValueBytes) *maxValueBytes = static_cast<DWORD>(largestData);
    if (securityDescriptorBytes) *securityDescriptorBytes = 0;  // keys carry no security descriptors here
    if (lastWriteTime) *lastWriteTime = zw::registry::lastWriteTime();
    return ERROR_SUCCESS;
  });
}

ZW_API LONG WINAPI RegDeleteKeyA(HKEY key, LPCSTR subKey) {
  return RegDeleteKeyExA(key, subKey, 0, 0);
}

// An empty subKey deletes the key itself.
ZW_API LONG WINAPI RegDeleteKeyExA(HKEY key, LPCSTR subKey, REGSAM desired, DWORD reserved) {
  if (!subKey) return ERROR_INVALID_PARAMETER;
  return deleteKey(key, subKey, desired, false);
}

ZW_API LONG WINAPI RegDeleteTreeA(HKEY key, LPCSTR subKey) {
  if (subKey && *subKey) return deleteKey(key, subKey, 0, true);
  // Without a subkey: empty the key itself, keeping it.
  return withKey(key, 0, true, [&](const std::vector<Key*>& keys, bool& changed) -> LONG {
    for (Key* k : keys) {
      k->subkeys.clear();
      k->values.clear();
    }
    changed = true;
    return ERROR_SUCCESS;
  });
}
