// The registry's value functions: set, query, get, enumerate and delete values.
#include "registry_values.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "registry_keys.h"
#include "text.h"

namespace zw::registry {

bool isStringType(DWORD type) {
  return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ || type == REG_LINK;
}

std::vector<BYTE> ansiData(const Value& value) {
  if (!isStringType(value.type) || !value.wide) return value.data;
  std::u16string wide(value.data.size() / 2, u'\0');
  std::memcpy(wide.data(), value.data.data(), wide.size() * 2);
  const std::string ansi = text::fromUtf16(wide);
  return {ansi.begin(), ansi.end()};
}

std::vector<BYTE> wideData(const Value& value) {
  if (!isStringType(value.type) || value.wide) return value.data;
  const std::u16string wide =
      text::toUtf16(std::string_view(reinterpret_cast<const char*>(value.data.data()), value.data.size()));
  std::vector<BYTE> bytes(wide.size() * 2);
  std::memcpy(bytes.data(), wide.data(), bytes.size());
  return bytes;
}

std::vector<const Value*> mergedValues(const std::vector<Key*>& keys) {
  std::vector<const Value*> merged;
  for (const Key* key : keys)
    for (const Value& v : key->values) {
      const bool shadowed = std::any_of(merged.begin(), merged.end(),
                                        [&](const Value* m) { return text::iequals(m->name, v.name); });
      if (!shadowed) merged.push_back(&v);
    }
  return merged;
}

}  // namespace zw::registry

using namespace zw::registry;

namespace {

// Hands data out the way RegQueryValueEx does: the size alone for a null buffer, ERROR_MORE_DATA
// with the size needed when the buffer is too small.
LONG deliver(const std::vector<BYTE>& bytes, LPBYTE data, LPDWORD dataBytes) {
  const auto size = static_cast<DWORD>(bytes.size());
  if (!data) {
    if (dataBytes) *dataBytes = size;
    return ERROR_SUCCESS;
  }
  if (*dataBytes < size) {
    *dataBytes = size;
    return ERROR_MORE_DATA;
  }
  if (size) std::memcpy(data, bytes.data(), size);
  *dataBytes = size;
  return ERROR_SUCCESS;
}

LONG queryValue(HKEY key, const std::string& name, bool wide, LPDWORD type, LPBYTE data, LPDWORD dataBytes) {
  if (data && !dataBytes) return ERROR_INVALID_PARAMETER;
  return withKey(key, KEY_QUERY_VALUE, false, [&](const std::vector<Key*>& keys, bool&) -> LONG {
    for (Key* k : keys)
      if (const Value* v = k->value(name)) {
        if (type) *type = v->type;
        return deliver(wide ? wideData(*v) : ansiData(*v), data, dataBytes);
      }
    return ERROR_FILE_NOT_FOUND;
  });
}

LONG setValue(HKEY key, const std::string& name, bool wide, DWORD type, const BYTE* data, DWORD dataBytes) {
  if (!data && dataBytes) return ERROR_NOACCESS;
  return withKey(key, KEY_SET_VALUE, true, [&](const std::vector<Key*>& keys, bool& changed) -> LONG {
    Value* v = keys.front()->value(name);
    if (!v) v = &keys.front()->values.emplace_back(Value{name, type, false, {}});
    v->type = type;
    v->wide = wide && isStringType(type);
    v->data.assign(data, data + dataBytes);
    changed = true;
    return ERROR_SUCCESS;
  });
}

std::string wideName(LPCWSTR name) {
  return zw::text::fromUtf16(zw::text::wideView(name));
}

// The RRF_RT_* bit of a value type (0 for the types only RRF_RT_ANY admits).
DWORD typeBit(DWORD type) {
  switch (type) {
    case REG_NONE:
      return RRF_RT_REG_NONE;
    case REG_SZ:
      return RRF_RT_REG_SZ;
    case REG_EXPAND_SZ:
      return RRF_RT_REG_EXPAND_SZ;
    case REG_BINARY:
      return RRF_RT_REG_BINARY;
    case REG_DWORD:
      return RRF_RT_REG_DWORD;
    case REG_MULTI_SZ:
      return RRF_RT_REG_MULTI_SZ;
    case REG_QWORD:
      return RRF_RT_REG_QWORD;
    default:
      return 0;
  }
}

// RegGetValue's string guarantees: REG_SZ and REG_EXPAND_SZ end in a null, REG_MULTI_SZ in two.
void terminate(DWORD type, std::vector<BYTE>& bytes) {
  if (type == REG_SZ || type == REG_EXPAND_SZ) {
    if (bytes.empty() || bytes.back() != 0) bytes.push_back(0);
  } else if (type == REG_MULTI_SZ) {
    if (bytes.empty() || bytes.back() != 0) bytes.push_back(0);
    if (bytes.size() >= 2 && bytes[bytes.size() - 2] != 0) bytes.push_back(0);
  }
}

std::vector<BYTE> expand(const std::vector<BYTE>& bytes) {
  std::string source(bytes.begin(), bytes.end());
  source = source.substr(0, source.find('\0'));
  const DWORD needed = ExpandEnvironmentStringsA(source.c_str(), nullptr, 0);
  std::string expanded(needed, '\0');
  const DWORD written = ExpandEnvironmentStringsA(source.c_str(), expanded.data(), needed);
  if (written == 0 || written > needed) return {bytes.begin(), bytes.end()};
  expanded.resize(written);  // the count includes the terminator
  return {expanded.begin(), expanded.end()};
}

LONG getValue(HKEY key, LPCSTR subKey, LPCSTR valueName, DWORD flags, LPDWORD type, PVOID data,
              LPDWORD dataBytes) {
  const DWORD accepted = flags & RRF_RT_ANY;
  if (!accepted || (data && !dataBytes)) return ERROR_INVALID_PARAMETER;
  // Asking for REG_EXPAND_SZ alone (not as part of any type) only makes sense unexpanded.
  if ((flags & RRF_RT_REG_EXPAND_SZ) && !(flags & RRF_NOEXPAND) && accepted != RRF_RT_ANY)
    return ERROR_INVALID_PARAMETER;
  const auto parent = keyOf(key);
  if (!parent) return ERROR_INVALID_HANDLE;
  const REGSAM view = (flags & RRF_SUBKEY_WOW6432KEY)   ? KEY_WOW64_32KEY
                      : (flags & RRF_SUBKEY_WOW6464KEY) ? KEY_WOW64_64KEY
                                                        : 0;
  KeyRef ref;
  if (const LONG error = childOf(*parent, subKey, view | KEY_QUERY_VALUE, ref)) return error;
  if (!subKey || !*subKey) ref.access = parent->access;
  if (const LONG denied = checkAccess(ref, KEY_QUERY_VALUE)) return denied;
  const std::string name = valueName ? valueName : "";
  return transact(false, [&](Registry& registry, bool&) -> LONG {
    const auto keys = existingKeys(registry, ref);
    if (keys.empty()) return subKey && *subKey ? ERROR_FILE_NOT_FOUND : ERROR_KEY_DELETED;
    const Value* found = nullptr;
    for (Key* k : keys)
      if ((found = k->value(name))) break;
    if (!found) return ERROR_FILE_NOT_FOUND;
    DWORD effective = found->type;
    std::vector<BYTE> bytes = ansiData(*found);
    if (effective == REG_EXPAND_SZ && !(flags & RRF_NOEXPAND)) {
      bytes = expand(bytes);
      effective = REG_SZ;
    }
    const DWORD bit = typeBit(effective);
    if (accepted != RRF_RT_ANY && !(bit & accepted)) return ERROR_UNSUPPORTED_TYPE;
    terminate(effective, bytes);
    if (type) *type = effective;
    return deliver(bytes, static_cast<LPBYTE>(data), dataBytes);
  });
}

}  // namespace

ZW_API LONG WINAPI RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                                    LPDWORD dataBytes) {
  if (reserved) return ERROR_INVALID_PARAMETER;
  return queryValue(key, valueName ? valueName : "", false, type, data, dataBytes);
}

ZW_API LONG WINAPI RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                                    LPDWORD dataBytes) {
  if (reserved) return ERROR_INVALID_PARAMETER;
  return queryValue(key, wideName(valueName), true, type, data, dataBytes);
}

ZW_API LONG WINAPI RegGetValueA(HKEY key, LPCSTR subKey, LPCSTR valueName, DWORD flags, LPDWORD type,
                                PVOID data, LPDWORD dataBytes) {
  const DWORD capacity = dataBytes ? *dataBytes : 0;
  const LONG error = getValue(key, subKey, valueName, flags, type, data, dataBytes);
  if (error && (flags & RRF_ZEROONFAILURE) && data && capacity) std::memset(data, 0, capacity);
  return error;
}

ZW_API LONG WINAPI RegSetValueExA(HKEY key, LPCSTR valueName, DWORD reserved, DWORD type, const BYTE* data,
                                  DWORD dataBytes) {
  return setValue(key, valueName ? valueName : "", false, type, data, dataBytes);
}

ZW_API LONG WINAPI RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD reserved, DWORD type, const BYTE* data,
                                  DWORD dataBytes) {
  return setValue(key, wideName(valueName), true, type, data, dataBytes);
}

ZW_API LONG WINAPI RegEnumValueA(HKEY key, DWORD index, LPSTR valueName, LPDWORD valueNameChars,
                                 LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD dataBytes) {
  if (!valueName || !valueNameChars || reserved || (data && !dataBytes)) return ERROR_INVALID_PARAMETER;
  return withKey(key, KEY_QUERY_VALUE, false, [&](const std::vector<Key*>& keys, bool&) -> LONG {
    const auto values = mergedValues(keys);
    if (index >= values.size()) return ERROR_NO_MORE_ITEMS;
    const Value& v = *values[index];
    if (v.name.size() >= *valueNameChars) return ERROR_MORE_DATA;
    std::memcpy(valueName, v.name.c_str(), v.name.size() + 1);
    *valueNameChars = static_cast<DWORD>(v.name.size());
    if (type) *type = v.type;
    return deliver(ansiData(v), data, dataBytes);
  });
}

ZW_API LONG WINAPI RegDeleteValueA(HKEY key, LPCSTR valueName) {
  const std::string name = valueName ? valueName : "";
  return withKey(key, KEY_SET_VALUE, true, [&](const std::vector<Key*>& keys, bool& changed) -> LONG {
    for (Key* k : keys) {
      const auto removed =
          std::erase_if(k->values, [&](const Value& v) { return zw::text::iequals(v.name, name); });
      if (removed) {
        changed = true;
        return ERROR_SUCCESS;
      }
    }
    return ERROR_FILE_NOT_FOUND;
  });
}
