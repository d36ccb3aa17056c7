// HKEY handles and where they lead. A handle names a key by its logical path below a predefined
// root and the registry view it was opened in; each operation resolves that to the physical keys:
// the 32-bit view redirects HKLM\SOFTWARE\X to HKLM\SOFTWARE\WOW6432Node\X (and the COM class
// keys below Classes to Classes\Wow6432Node), and HKEY_CLASSES_ROOT is the merged view of
// HKCU\Software\Classes (first) and HKLM\SOFTWARE\Classes.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32.h"
#include "registry_store.h"

namespace zw::registry {

enum class Root { machine, user, classes };

struct KeyRef {
  Root root = Root::machine;
  std::vector<std::string> path;   // logical, below the root
  bool view32 = false;             // the 32-bit registry view
  REGSAM access = KEY_ALL_ACCESS;  // the rights granted to the handle (KEY_* bits)
};

// ERROR_SUCCESS when the handle was opened with every right in needed, else ERROR_ACCESS_DENIED.
LONG checkAccess(const KeyRef& ref, REGSAM needed);

// A physical key location.
struct Location {
  Hive hive;
  std::vector<std::string> path;
};

// The key a handle refers to; nullopt for a handle that is not open (ERROR_INVALID_HANDLE).
std::optional<KeyRef> keyOf(HKEY key);
HKEY openHandle(KeyRef ref);
bool closeHandle(HKEY key);

// The key named by subKey below parent, in the view desired asks for (else the parent's), with
// the rights desired asks for (generic rights mapped to the key rights).
// ERROR_BAD_PATHNAME for a subKey that starts with '\'.
LONG childOf(const KeyRef& parent, const char* subKey, REGSAM desired, KeyRef& child);

// The physical places of a key, most significant first (two for HKEY_CLASSES_ROOT).
std::vector<Location> locations(const KeyRef& ref);

// The existing physical keys of ref, most significant first (empty when the key does not exist).
std::vector<Key*> existingKeys(Registry& registry, const KeyRef& ref);

// Runs op in a registry transaction on the existing keys of an open handle that holds the rights
// needed; ERROR_INVALID_HANDLE, ERROR_ACCESS_DENIED or ERROR_KEY_DELETED instead when it cannot.
using KeyOperation = std::function<LONG(const std::vector<Key*>& keys, bool& changed)>;
LONG withKey(HKEY key, REGSAM needed, bool write, const KeyOperation& op);

}  // namespace zw::registry
