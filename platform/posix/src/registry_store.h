// The registry's content and its persistence. The whole registry of the machine is one text file
// (docs/machine.md gives its format); every operation runs as a transaction under the machine's
// registry lock, starting from the file's current content (re-read when another process changed
// it) and writing the file back when it changed something.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32.h"

namespace zw::registry {

struct Value {
  std::string name;  // as created (case kept)
  DWORD type = REG_NONE;
  bool wide = false;       // string data written as UTF-16 (the W functions), else ANSI
  std::vector<BYTE> data;  // exactly as written
};

struct Key {
  std::string name;                    // as created (case kept)
  std::map<std::string, Key> subkeys;  // by upper-case name, the order Windows enumerates them in
  std::vector<Value> values;           // in the order they were created

  Key* child(std::string_view name);
  Key& createChild(std::string_view name);
  Value* value(std::string_view name);
};

enum class Hive { machine, user };

struct Registry {
  Key machine{"HKEY_LOCAL_MACHINE", {}, {}};
  Key user{"HKEY_CURRENT_USER", {}, {}};
  Key& hive(Hive h) { return h == Hive::machine ? machine : user; }
};

// The key at path below a hive root, or null.
Key* find(Key& root, const std::vector<std::string>& path);

// Runs op on the current registry under the machine's registry lock; op returns a Win32 error and
// sets changed when it modified the registry, which is then saved. ERROR_REGISTRY_CORRUPT when the
// file cannot be read as a registry, ERROR_CANTWRITE when the change cannot be saved.
LONG transact(bool write, const std::function<LONG(Registry&, bool& changed)>& op);

// The time the registry was last written, for the lastWriteTime outputs.
FILETIME lastWriteTime();

// The file format, exposed for tests of the round trip.
std::string serialize(const Registry& registry);
bool deserialize(std::string_view text, Registry& registry);

}  // namespace zw::registry
