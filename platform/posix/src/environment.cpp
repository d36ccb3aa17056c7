// The process environment of the simulated machine: it starts as the profile's [environment]
// section and changes only through SetEnvironmentVariableA. Names are case-insensitive.
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "text.h"
#include "zwsim/machine.h"

namespace {

struct Variable {
  std::string name;  // as first set (case kept)
  std::string value;
};

class Environment {
 public:
  std::optional<std::string> get(std::string_view name) {
    std::lock_guard lock(mutex_);
    load();
    const auto it = variables_.find(zw::text::upperCase(name));
    if (it == variables_.end()) return std::nullopt;
    return it->second.value;
  }

  void set(std::string_view name, const char* value) {
    std::lock_guard lock(mutex_);
    load();
    const std::string key = zw::text::upperCase(name);
    if (!value) {
      variables_.erase(key);
      return;
    }
    auto [it, inserted] = variables_.try_emplace(key, Variable{std::string(name), {}});
    it->second.value = value;
  }

 private:
  void load() {
    if (loaded_) return;
    loaded_ = true;
    for (auto& [name, value] : zw::machine::profileEntries("environment"))
      variables_[zw::text::upperCase(name)] = Variable{name, value};
  }

  std::mutex mutex_;
  bool loaded_ = false;
  std::map<std::string, Variable> variables_;  // by upper-case name
};

Environment& environment() {
  static Environment instance;
  return instance;
}

// %NAME% becomes the variable's value; unknown names and a lone '%' stay as written.
std::string expand(std::string_view source) {
  std::string out;
  while (!source.empty()) {
    const auto open = source.find('%');
    out += source.substr(0, open);
    if (open == std::string_view::npos) break;
    const auto close = source.find('%', open + 1);
    if (close == std::string_view::npos) {
      out += source.substr(open);
      break;
    }
    const std::string_view name = source.substr(open + 1, close - open - 1);
    const auto value = name.empty() ? std::nullopt : environment().get(name);
    if (value) {
      out += *value;
      source.remove_prefix(close + 1);
    } else {
      // The closing '%' may open the next reference.
      out += source.substr(open, close - open);
      source.remove_prefix(close);
    }
  }
  return out;
}

}  // namespace

ZW_API DWORD WINAPI GetEnvironmentVariableA(LPCSTR name, LPSTR buffer, DWORD bufferChars) {
  const auto value = name ? environment().get(name) : std::nullopt;
  if (!value) {
    SetLastError(ERROR_ENVVAR_NOT_FOUND);
    return 0;
  }
  SetLastError(ERROR_SUCCESS);
  return zw::text::copyOut(*value, buffer, bufferChars);
}

ZW_API BOOL WINAPI SetEnvironmentVariableA(LPCSTR name, LPCSTR value) {
  if (!name || !*name || std::string_view(name).find('=') != std::string_view::npos) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  environment().set(name, value);
  return TRUE;
}

// Returns the characters needed including the terminator, whether or not they fit.
ZW_API DWORD WINAPI ExpandEnvironmentStringsA(LPCSTR source, LPSTR destination, DWORD destinationChars) {
  if (!source) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const std::string expanded = expand(source);
  const auto needed = static_cast<DWORD>(expanded.size() + 1);
  if (destination && destinationChars >= needed) std::memcpy(destination, expanded.c_str(), needed);
  return needed;
}
