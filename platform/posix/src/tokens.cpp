// Process tokens, privileges and the shutdown request on the simulated machine. The process's
// token holds the privileges a standard administrator's token holds, the shutdown privilege as
// the profile says ([machine] shutdown_privilege); all start disabled except change-notify.
#include <cstdio>
#include <map>
#include <mutex>

#include "handles.h"
#include "log_fields.h"
#include "platform/win32.h"
#include "text.h"
#include "zwsim/machine.h"

namespace {

struct Privilege {
  const char* name;
  DWORD luid;  // the local identifier Windows gives the privilege
};

constexpr Privilege kPrivileges[] = {
    {"SeLoadDriverPrivilege", 10}, {"SeBackupPrivilege", 17}, {"SeRestorePrivilege", 18},
    {"SeShutdownPrivilege", 19},   {"SeDebugPrivilege", 20},  {"SeChangeNotifyPrivilege", 23},
};
constexpr DWORD kShutdownLuid = 19;
constexpr DWORD kChangeNotifyLuid = 23;
constexpr DWORD kMaxShutdownTimeout = 10 * 365 * 24 * 60 * 60;

struct Token : zw::KernelObject {
  DWORD access;
};

// The enabled state of the process token's privileges, shared by every handle to it.
struct TokenState {
  std::mutex mutex;
  std::map<DWORD, bool> enabled{{kChangeNotifyLuid, true}};
};

TokenState& tokenState() {
  static TokenState state;
  return state;
}

bool held(DWORD luid) {
  if (luid == kShutdownLuid)
    return zw::text::upperCase(zw::machine::profileValue("machine", "shutdown_privilege", "granted")) ==
           "GRANTED";
  for (const auto& known : kPrivileges)
    if (known.luid == luid) return true;
  return false;
}

}  // namespace

ZW_API BOOL WINAPI OpenProcessToken(HANDLE process, DWORD desiredAccess, PHANDLE token) {
  if (!token) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (process != GetCurrentProcess()) {
    SetLastError(ERROR_INVALID_HANDLE);  // only the process's own token is reachable on the rig
    return FALSE;
  }
  auto object = std::make_shared<Token>();
  object->access = desiredAccess;
  *token = zw::insertHandle(std::move(object));
  return *token != nullptr;
}

ZW_API BOOL WINAPI LookupPrivilegeValueA(LPCSTR systemName, LPCSTR name, PLUID luid) {
  if (!name || !luid) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (systemName && *systemName) {
    SetLastError(ERROR_BAD_NETPATH);
    return FALSE;
  }
  for (const auto& known : kPrivileges)
    if (zw::text::iequals(known.name, name)) {
      *luid = {known.luid, 0};
      SetLastError(ERROR_SUCCESS);
      return TRUE;
    }
  SetLastError(ERROR_NO_SUCH_PRIVILEGE);
  return FALSE;
}

ZW_API BOOL WINAPI AdjustTokenPrivileges(HANDLE tokenHandle, BOOL disableAllPrivileges,
                                         PTOKEN_PRIVILEGES newState, DWORD bufferLength,
                                         PTOKEN_PRIVILEGES previousState, PDWORD returnLength) {
  const auto token = zw::lookupHandleAs<Token>(tokenHandle);
  if (!token) return FALSE;
  if (!(token->access & TOKEN_ADJUST_PRIVILEGES) || (previousState && !(token->access & TOKEN_QUERY))) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (!disableAllPrivileges && !newState) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto& state = tokenState();
  std::lock_guard lock(state.mutex);
  std::map<DWORD, bool> changes;
  bool allAssigned = true;
  if (disableAllPrivileges) {
    for (const auto& [luid, on] : state.enabled) changes[luid] = false;
  } else {
    for (DWORD i = 0; i < newState->PrivilegeCount; ++i) {
      const LUID_AND_ATTRIBUTES& entry = newState->Privileges[i];
      if (entry.Luid.HighPart != 0 || !held(entry.Luid.LowPart)) {
        allAssigned = false;
        continue;
      }
      changes[entry.Luid.LowPart] = (entry.Attributes & SE_PRIVILEGE_ENABLED) != 0;
    }
  }
  if (previousState) {
    const DWORD needed =
        static_cast<DWORD>(offsetof(TOKEN_PRIVILEGES, Privileges) +
                           (changes.empty() ? 1 : changes.size()) * sizeof(LUID_AND_ATTRIBUTES));
    if (returnLength) *returnLength = needed;
    if (bufferLength < needed) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return FALSE;
    }
    previousState->PrivilegeCount = 0;
    for (const auto& [luid, on] : changes) {
      auto& previous = previousState->Privileges[previousState->PrivilegeCount++];
      previous.Luid = {luid, 0};
      previous.Attributes = state.enabled[luid] ? SE_PRIVILEGE_ENABLED : 0;
    }
  }
  for (const auto& [luid, on] : changes) state.enabled[luid] = on;
  SetLastError(allAssigned ? ERROR_SUCCESS : ERROR_NOT_ALL_ASSIGNED);
  return TRUE;
}

ZW_API BOOL WINAPI InitiateSystemShutdownExA(LPSTR machineName, LPSTR message, DWORD timeoutSeconds,
                                             BOOL forceAppsClosed, BOOL rebootAfterShutdown, DWORD reason) {
  if (machineName && *machineName) {
    SetLastError(ERROR_BAD_NETPATH);  // the rig reaches no other machine
    return FALSE;
  }
  {
    auto& state = tokenState();
    std::lock_guard lock(state.mutex);
    if (!held(kShutdownLuid) || !state.enabled[kShutdownLuid]) {
      SetLastError(ERROR_PRIVILEGE_NOT_HELD);
      return FALSE;
    }
  }
  if (timeoutSeconds > kMaxShutdownTimeout) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  char reasonText[16];
  std::snprintf(reasonText, sizeof(reasonText), "0x%08X", reason);
  zw::machine::appendLog("shutdown",
                         zw::logs::record({message ? message : "", std::to_string(timeoutSeconds),
                                           forceAppsClosed ? "force" : "no-force",
                                           rebootAfterShutdown ? "restart" : "power-off", reasonText}));
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

ZW_API BOOL WINAPI InitiateSystemShutdownA(LPSTR machineName, LPSTR message, DWORD timeoutSeconds,
                                           BOOL forceAppsClosed, BOOL rebootAfterShutdown) {
  // The reason Windows records for a shutdown without one: other, unplanned.
  return InitiateSystemShutdownExA(machineName, message, timeoutSeconds, forceAppsClosed, rebootAfterShutdown,
                                   0);
}
