// ShellExecuteA and ShellExecuteExA on the simulated machine: every call is logged, and programs
// (".exe", ".com") run through CreateProcessA. The machine's own system programs (the registration
// tool, the command interpreter) live beside the layer, in "../bin/system32" of its library
// folder, and are found there when the machine's "Path" folders do not hold a file of that name,
// or by a full path into the machine's system folder that names no file on the C: drive.
#include <dlfcn.h>

#include <cstring>
#include <filesystem>
#include <optional>

#include "log_fields.h"
#include "platform/win32.h"
#include "text.h"
#include "zwsim/machine.h"

namespace {

namespace fs = std::filesystem;

constexpr std::uintptr_t kStarted = 42;  // what Windows returns for a started program

struct Request {
  const char* function;
  LPCSTR verb;
  LPCSTR file;
  LPCSTR parameters;
  LPCSTR directory;
  INT show;
};

struct Outcome {
  DWORD error;  // ERROR_SUCCESS when started
  int shellError;
  HANDLE process;
};

const char* orEmpty(LPCSTR text) {
  return text ? text : "";
}

fs::path systemProgramsFolder() {
  Dl_info info = {};
  if (!dladdr(reinterpret_cast<void*>(&ShellExecuteExA), &info) || !info.dli_fname) return {};
  return fs::path(info.dli_fname).parent_path() / ".." / "bin" / "system32";
}

// The file of that name in a host folder, compared without regard to case.
std::optional<fs::path> findInFolder(const fs::path& folder, const std::string& name) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error))
    if (entry.is_regular_file(error) && zw::text::iequals(entry.path().filename().string(), name))
      return entry.path();
  return std::nullopt;
}

// Whether a Windows path names a file directly in the machine's system folder.
bool inSystemFolder(const std::string& file) {
  char systemDirectory[MAX_PATH] = {};
  const UINT length = GetSystemDirectoryA(systemDirectory, sizeof(systemDirectory));
  const std::size_t separator = file.find_last_of("\\/");
  if (length == 0 || length >= sizeof(systemDirectory) || separator == std::string::npos) return false;
  return zw::machine::hostPath(file.substr(0, separator)) == zw::machine::hostPath(systemDirectory);
}

std::string machineVariable(const char* name) {
  char value[2048] = {};
  const DWORD length = GetEnvironmentVariableA(name, value, sizeof(value));
  return length && length < sizeof(value) ? std::string(value, length) : std::string();
}

// The host file a file name refers to: a path as it is, a bare name in the directory given, the
// folders of "Path" and the system programs; ".exe" is tried when the name has no extension.
std::optional<fs::path> resolve(const std::string& file, LPCSTR directory) {
  std::vector<std::string> names{file};
  if (fs::path(file).extension().empty()) names.push_back(file + ".exe");
  std::error_code error;
  if (file.find_first_of("\\/:") != std::string::npos) {
    for (const std::string& name : names) {
      const fs::path host = zw::machine::hostPath(name);
      if (!host.empty() && fs::is_regular_file(host, error)) return host;
    }
    // The system programs stand in the system folder: a full path there finds them too.
    if (!inSystemFolder(file)) return std::nullopt;
    for (const std::string& name : names)
      if (auto found = findInFolder(systemProgramsFolder(), name.substr(name.find_last_of("\\/") + 1)))
        return found;
    return std::nullopt;
  }
  std::vector<fs::path> folders;
  if (directory && *directory) folders.push_back(zw::machine::hostPath(directory));
  const std::string path = machineVariable("Path");
  for (std::size_t start = 0; start < path.size();) {
    std::size_t end = path.find(';', start);
    if (end == std::string::npos) end = path.size();
    if (end > start) folders.push_back(zw::machine::hostPath(path.substr(start, end - start)));
    start = end + 1;
  }
  folders.push_back(systemProgramsFolder());
  for (const fs::path& folder : folders)
    for (const std::string& name : names)
      if (!folder.empty())
        if (auto found = findInFolder(folder, name)) return found;
  return std::nullopt;
}

bool isProgram(const fs::path& file) {
  const std::string extension = zw::text::upperCase(file.extension().string());
  return extension == ".EXE" || extension == ".COM";
}

int shellErrorOf(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
      return SE_ERR_FNF;
    case ERROR_PATH_NOT_FOUND:
      return SE_ERR_PNF;
    case ERROR_ACCESS_DENIED:
      return SE_ERR_ACCESSDENIED;
    case ERROR_NOT_ENOUGH_MEMORY:
      return SE_ERR_OOM;
    case ERROR_NO_ASSOCIATION:
      return SE_ERR_NOASSOC;
    case ERROR_SHARING_VIOLATION:
      return SE_ERR_SHARE;
    case ERROR_BAD_EXE_FORMAT:
      return 11;  // ERROR_BAD_FORMAT, as ShellExecute reports it
    default:
      return SE_ERR_NOASSOC;
  }
}

Outcome failed(DWORD error) {
  return {error, shellErrorOf(error), nullptr};
}

Outcome start(const Request& request, bool keepProcess) {
  const std::string verb = zw::text::upperCase(orEmpty(request.verb));
  if (!verb.empty() && verb != "OPEN" && verb != "RUNAS") return failed(ERROR_NO_ASSOCIATION);
  if (!request.file || !*request.file) return failed(ERROR_FILE_NOT_FOUND);
  const auto program = resolve(request.file, request.directory);
  if (!program) return failed(ERROR_FILE_NOT_FOUND);
  if (!isProgram(*program)) return failed(ERROR_NO_ASSOCIATION);

  const std::string application = zw::machine::windowsPath(*program);
  std::string commandLine = "\"" + application + "\"";
  if (request.parameters && *request.parameters) commandLine += std::string(" ") + request.parameters;
  STARTUPINFOA startup = {};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = static_cast<WORD>(request.show);
  PROCESS_INFORMATION started = {};
  const LPCSTR directory = request.directory && *request.directory ? request.directory : nullptr;
  if (!CreateProcessA(application.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, directory,
                      &startup, &started))
    return failed(GetLastError());
  (void)CloseHandle(started.hThread);  // the thread handle is never handed out
  if (!keepProcess) {
    (void)CloseHandle(started.hProcess);
    started.hProcess = nullptr;
  }
  return {ERROR_SUCCESS, 0, started.hProcess};
}

Outcome execute(const Request& request, bool keepProcess) {
  const Outcome outcome = start(request, keepProcess);
  zw::machine::appendLog("programs",
                         zw::logs::record({request.function, orEmpty(request.verb), orEmpty(request.file),
                                           orEmpty(request.parameters), orEmpty(request.directory),
                                           std::to_string(request.show), std::to_string(outcome.error)}));
  return outcome;
}

}  // namespace

ZW_API HINSTANCE WINAPI ShellExecuteA(HWND owner, LPCSTR verb, LPCSTR file, LPCSTR parameters,
                                      LPCSTR directory, INT showCommand) {
  const Outcome outcome = execute({"ShellExecuteA", verb, file, parameters, directory, showCommand}, false);
  SetLastError(outcome.error);
  return reinterpret_cast<HINSTANCE>(
      outcome.error == ERROR_SUCCESS ? kStarted : static_cast<std::uintptr_t>(outcome.shellError));
}

ZW_API BOOL WINAPI ShellExecuteExA(SHELLEXECUTEINFOA* info) {
  if (!info || info->cbSize != sizeof(SHELLEXECUTEINFOA)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const bool keep = info->fMask & SEE_MASK_NOCLOSEPROCESS;
  const Outcome outcome = execute(
      {"ShellExecuteExA", info->lpVerb, info->lpFile, info->lpParameters, info->lpDirectory, info->nShow},
      keep);
  info->hInstApp = reinterpret_cast<HINSTANCE>(
      outcome.error == ERROR_SUCCESS ? kStarted : static_cast<std::uintptr_t>(outcome.shellError));
  if (keep) info->hProcess = outcome.process;
  SetLastError(outcome.error);
  return outcome.error == ERROR_SUCCESS;
}
