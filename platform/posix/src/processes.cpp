// CreateProcessA over posix_spawn. Each child has a reaper thread that waits for it and then
// signals the process object, so process handles work with every wait function. The exact
// command line reaches the child in ZELVO_COMMAND_LINE, which the child's layer takes out of its
// environment when it loads.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "command_line.h"
#include "handles.h"
#include "module_map.h"
#include "zwsim/machine.h"

extern char** environ;

namespace {

constexpr std::string_view kCommandLineVariable = "ZELVO_COMMAND_LINE";
constexpr std::string_view kMachineVariable = "ZELVO_MACHINE";

// What a child's process and main-thread handles share. Read and written under waitMutex().
struct ChildState {
  pid_t pid = 0;
  bool ended = false;
  DWORD exitCode = STILL_ACTIVE;
  bool terminated = false;                        // TerminateProcess chose the exit code
  zw::Waitable* objects[2] = {nullptr, nullptr};  // the thread and process objects while they exist
};

// The process handle, and the handle of its main thread: both signalled when the child ends.
struct ChildObject final : zw::Waitable {
  static constexpr zw::WaitableKind kKind = zw::WaitableKind::child;
  ChildObject(std::shared_ptr<ChildState> state, bool isProcess)
      : Waitable(kKind), state(std::move(state)), isProcess(isProcess) {
    std::lock_guard lock(zw::waitMutex());
    this->state->objects[isProcess] = this;
    Waitable::state = this->state->ended;
  }
  // Runs with waitMutex() held, as every waitable's destruction does.
  ~ChildObject() override { state->objects[isProcess] = nullptr; }
  std::shared_ptr<ChildState> state;
  bool isProcess;
};

std::string commandLineFromArguments() {
  std::ifstream file("/proc/self/cmdline", std::ios::binary);
  const std::string raw((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<std::string> arguments;
  for (std::size_t start = 0; start < raw.size();) {
    const std::size_t end = raw.find('\0', start);
    arguments.push_back(raw.substr(start, end - start));
    start = end == std::string::npos ? raw.size() : end + 1;
  }
  return zw::process::joinCommandLine(arguments);
}

std::string takeCommandLine() {
  const std::string name(kCommandLineVariable);
  if (const char* passed = std::getenv(name.c_str())) {
    std::string line = passed;
    unsetenv(name.c_str());
    return line;
  }
  return commandLineFromArguments();
}

std::string& processCommandLine() {
  static std::string line = takeCommandLine();
  return line;
}

// Taken while the layer loads, before the program can start threads or children.
[[maybe_unused]] const bool commandLineTaken = (processCommandLine(), true);

bool isFile(const std::filesystem::path& path) {
  std::error_code error;
  return !path.empty() && std::filesystem::is_regular_file(path, error);
}

// The host program a Windows program name stands for: a bare name is looked for next to this
// program first, and a missing "x.exe" is also tried as "x" (host programs have no extension).
std::filesystem::path resolveProgram(const std::string& name) {
  std::vector<std::filesystem::path> candidates;
  if (name.find_first_of("\\/:") == std::string::npos) {
    candidates.push_back(zw::modules::programFile().parent_path() / name);
  }
  candidates.push_back(zw::machine::hostPath(name));
  for (auto& candidate : candidates) {
    if (isFile(candidate)) return candidate;
    auto withoutExtension = candidate;
    if (candidate.extension() == ".exe" || candidate.extension() == ".EXE") {
      withoutExtension.replace_extension();
      if (isFile(withoutExtension)) return withoutExtension;
    }
  }
  return {};
}

bool hasName(const std::string& entry, std::string_view name) {
  return entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 && entry[name.size()] == '=';
}

// The child's environment: ours, the variables of the caller's block, the machine, the command line.
std::vector<std::string> childEnvironment(const char* block, const std::string& commandLine) {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry; ++entry) entries.emplace_back(*entry);
  for (const char* entry = block; entry && *entry; entry += std::strlen(entry) + 1) {
    const std::string text = entry;
    const auto equals = text.find('=', 1);  // names like "=C:" start with '='
    if (equals == std::string::npos) continue;
    const std::string name = text.substr(0, equals);
    std::erase_if(entries, [&](const std::string& e) { return hasName(e, name); });
    entries.push_back(text);
  }
  std::erase_if(entries, [](const std::string& e) {
    return hasName(e, kCommandLineVariable) || hasName(e, kMachineVariable);
  });
  entries.push_back(std::string(kMachineVariable) + "=" + zw::machine::root().string());
  entries.push_back(std::string(kCommandLineVariable) + "=" + commandLine);
  return entries;
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> list;
  for (auto& s : strings) list.push_back(s.data());
  list.push_back(nullptr);
  return list;
}

DWORD errorFromSpawn(int error) {
  switch (error) {
    case ENOENT:
      return ERROR_FILE_NOT_FOUND;
    case ENOEXEC:
      return ERROR_BAD_EXE_FORMAT;
    case ENOMEM:
    case EAGAIN:
      return ERROR_NOT_ENOUGH_MEMORY;
    default:
      return ERROR_ACCESS_DENIED;
  }
}

// Exit codes of children ended by a signal, as Windows reports the matching failure.
struct SignalExit {
  int signal;
  DWORD exitCode;
};
constexpr SignalExit kSignalExits[] = {
    {SIGSEGV, 0xC0000005},                        // access violation
    {SIGBUS, 0xC0000005},  {SIGILL, 0xC000001D},  // illegal instruction
    {SIGFPE, 0xC0000094},                         // integer divide by zero
    {SIGABRT, 3},                                 // abort()
    {SIGINT, 0xC000013A},                         // control-C exit
};

DWORD exitCodeOf(int status) {
  if (WIFEXITED(status)) return static_cast<DWORD>(WEXITSTATUS(status));
  const int signal = WTERMSIG(status);
  for (auto& entry : kSignalExits) {
    if (entry.signal == signal) return entry.exitCode;
  }
  return 128 + static_cast<DWORD>(signal);  // as a POSIX shell reports it
}

// Waits for the child to end (leaving it a zombie, so its pid cannot be reused while
// TerminateProcess may still signal it), then records its exit and reaps it.
void reap(std::shared_ptr<ChildState> state) {
  siginfo_t info{};
  while (waitid(P_PID, static_cast<id_t>(state->pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
  }
  {
    zw::WaitLock lock;
    int status = 0;
    while (waitpid(state->pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!state->terminated) state->exitCode = exitCodeOf(status);
    state->ended = true;
    for (zw::Waitable* object : state->objects) {
      if (object == nullptr) continue;
      object->state = true;
      zw::wakeWaiters(*object);
    }
  }
}

BOOL fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

bool isCurrentProcess(HANDLE process) {
  return process == GetCurrentProcess();
}

std::shared_ptr<ChildState> childOf(HANDLE process) {
  auto object = zw::lookupHandleAs<ChildObject>(process);
  if (!object || !object->isProcess) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return object->state;
}

}  // namespace

ZW_API BOOL WINAPI CreateProcessA(LPCSTR applicationName, LPSTR commandLine, LPSECURITY_ATTRIBUTES,
                                  LPSECURITY_ATTRIBUTES, BOOL, DWORD creationFlags, LPVOID environment,
                                  LPCSTR currentDirectory, LPSTARTUPINFOA startupInfo,
                                  LPPROCESS_INFORMATION processInformation) {
  if ((!applicationName && !commandLine) || !startupInfo || !processInformation) {
    return fail(ERROR_INVALID_PARAMETER);
  }
  if (creationFlags & (CREATE_SUSPENDED | DEBUG_PROCESS | DEBUG_ONLY_THIS_PROCESS))
    return fail(ERROR_NOT_SUPPORTED);
  if (creationFlags & CREATE_UNICODE_ENVIRONMENT) return fail(ERROR_NOT_SUPPORTED);
  // Without a command line the program's name is the whole command line.
  const std::string line =
      commandLine ? std::string(commandLine) : zw::process::joinCommandLine({std::string(applicationName)});
  std::vector<std::string> arguments = zw::process::splitCommandLine(line);
  const auto program = resolveProgram(applicationName ? std::string(applicationName) : arguments.front());
  if (program.empty()) return fail(ERROR_FILE_NOT_FOUND);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  std::filesystem::path directory;
  if (currentDirectory) {
    directory = zw::machine::hostPath(currentDirectory);
    std::error_code error;
    if (!std::filesystem::is_directory(directory, error)) {
      posix_spawn_file_actions_destroy(&actions);
      return fail(ERROR_DIRECTORY);
    }
    posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
  }
  auto environmentStrings = childEnvironment(static_cast<const char*>(environment), line);
  auto argv = pointers(arguments);
  auto envp = pointers(environmentStrings);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return fail(errorFromSpawn(spawned));

  auto state = std::make_shared<ChildState>();
  state->pid = pid;
  std::thread(reap, state).detach();
  const HANDLE process = zw::insertHandle(zw::makeWaitable<ChildObject>(state, true));
  const HANDLE thread = zw::insertHandle(zw::makeWaitable<ChildObject>(state, false));
  if (!process || !thread) {
    if (process) CloseHandle(process);
    return fail(ERROR_NOT_ENOUGH_MEMORY);  // the child runs on, as one whose handles were closed
  }
  *processInformation = {process, thread, static_cast<DWORD>(pid), static_cast<DWORD>(pid)};
  return TRUE;
}

ZW_API BOOL WINAPI GetExitCodeProcess(HANDLE process, LPDWORD exitCode) {
  if (!exitCode) return fail(ERROR_INVALID_PARAMETER);
  if (isCurrentProcess(process)) {
    *exitCode = STILL_ACTIVE;
    return TRUE;
  }
  const auto state = childOf(process);
  if (!state) return FALSE;
  std::lock_guard lock(zw::waitMutex());
  *exitCode = state->exitCode;
  return TRUE;
}

ZW_API BOOL WINAPI TerminateProcess(HANDLE process, UINT exitCode) {
  if (isCurrentProcess(process)) ExitProcess(exitCode);
  const auto state = childOf(process);
  if (!state) return FALSE;
  std::lock_guard lock(zw::waitMutex());
  if (state->ended) return fail(ERROR_ACCESS_DENIED);  // as Windows answers for an ended process
  if (!state->terminated) {
    state->terminated = true;
    state->exitCode = exitCode;
  }
  kill(state->pid, SIGKILL);
  return TRUE;
}

ZW_API DWORD WINAPI GetProcessId(HANDLE process) {
  if (isCurrentProcess(process)) return static_cast<DWORD>(getpid());
  const auto state = childOf(process);
  return state ? static_cast<DWORD>(state->pid) : 0;
}

ZW_API void WINAPI ExitProcess(UINT exitCode) {
  // Like Windows, no static destructors run while other threads may still be running; only
  // buffered output is written out.
  std::fflush(nullptr);
  _exit(static_cast<int>(exitCode));
}

ZW_API LPSTR WINAPI GetCommandLineA() {
  return processCommandLine().data();
}
