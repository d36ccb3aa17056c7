#include "installer/restart.h"

namespace installer {
namespace {

constexpr char kRestartCaption[] = "System restart required";
constexpr char kRestartQuestion[] =
    "If you want to complete the installation of this software package, "
    "you have to restart the system!\n"
    "Please click button \"Yes\" to restart the system right now.\n"
    "If you want to restart the system later yourself, please click button \"No\".\n\n"
    "(If you click button \"Yes\", system will be restarted in 60 seconds.)";
constexpr char kRestartNotice[] = "System will be restarted in 60 seconds!";
constexpr DWORD kRestartDelaySeconds = 60;

class TokenHandle {
 public:
  TokenHandle() = default;
  TokenHandle(const TokenHandle&) = delete;
  TokenHandle& operator=(const TokenHandle&) = delete;
  ~TokenHandle() {
    if (handle_) (void)CloseHandle(handle_);  // the token stays valid for the process anyway
  }
  HANDLE* put() { return &handle_; }
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_ = nullptr;
};

bool setShutdownPrivilege(HANDLE token, const LUID& privilege, DWORD attributes) {
  TOKEN_PRIVILEGES privileges = {};
  privileges.PrivilegeCount = 1;
  privileges.Privileges[0].Luid = privilege;
  privileges.Privileges[0].Attributes = attributes;
  SetLastError(ERROR_SUCCESS);
  // AdjustTokenPrivileges succeeds even when the privilege is not held; the last error tells.
  (void)AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr);
  return GetLastError() == ERROR_SUCCESS;
}

}  // namespace

void askForRestart() {
  // Only a Yes restarts: a box that could not be shown (0, e.g. without an interactive desktop) is
  // no agreement.
  if (MessageBoxA(nullptr, kRestartQuestion, kRestartCaption, MB_YESNO | MB_ICONQUESTION | MB_SYSTEMMODAL) ==
      IDYES)
    (void)restartSystem();  // a refused restart shows nothing; the installation is complete either way
}

HRESULT restartSystem() {
  TokenHandle token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, token.put()))
    return E_FAIL;
  LUID shutdown = {};
  if (!LookupPrivilegeValueA(nullptr, "SeShutdownPrivilege", &shutdown)) return E_FAIL;
  if (!setShutdownPrivilege(token.get(), shutdown, SE_PRIVILEGE_ENABLED)) return E_FAIL;
  char notice[sizeof(kRestartNotice)];
  for (std::size_t i = 0; i < sizeof(kRestartNotice); ++i) notice[i] = kRestartNotice[i];
  if (!InitiateSystemShutdownA(nullptr, notice, kRestartDelaySeconds, FALSE, TRUE)) return E_FAIL;
  (void)setShutdownPrivilege(token.get(), shutdown, 0);  // the restart is under way either way
  return S_OK;
}

}  // namespace installer
