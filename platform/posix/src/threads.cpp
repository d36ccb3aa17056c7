// Threads: creation (suspended or running), suspension counts, exit codes, priorities (recorded, and
// applied to the Linux scheduler), and the process's affinity.
//
// A thread's suspend count doubles as a futex word. A thread created suspended waits on it before
// its start routine runs; SuspendThread stops a running thread by sending it a signal whose
// handler waits on the same word, as Windows stops a thread wherever it is. ResumeThread wakes it
// when the count falls to zero.
#include <linux/futex.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <thread>

#include "fault_switches.h"
#include "handles.h"
#include "scheduling.h"
#include "zwsim/diagnostics.h"

namespace zw {
namespace {

// The most suspensions a thread can hold, as on Windows.
constexpr std::int32_t kMaximumSuspendCount = 127;

std::atomic<std::size_t> liveThreads{0};

DWORD_PTR allProcessorsMask() {
  const unsigned count = std::clamp(std::thread::hardware_concurrency(), 1u, unsigned{sizeof(DWORD_PTR) * 8});
  return count == sizeof(DWORD_PTR) * 8 ? ~DWORD_PTR{0} : (DWORD_PTR{1} << count) - 1;
}

DWORD_PTR systemAffinity() {
  static const DWORD_PTR mask = allProcessorsMask();
  return mask;
}

std::atomic<DWORD_PTR>& processAffinity() {
  static std::atomic<DWORD_PTR> mask{systemAffinity()};
  return mask;
}

int suspendSignal() {
  return SIGRTMIN + 4;
}

void futexWait(std::atomic<std::int32_t>& word, std::int32_t expected) {
  (void)syscall(SYS_futex, reinterpret_cast<std::int32_t*>(&word), FUTEX_WAIT_PRIVATE, expected, nullptr,
                nullptr,
                0);  // a spurious return only repeats the caller's check
}

void futexWakeAll(std::atomic<std::int32_t>& word) {
  (void)syscall(SYS_futex, reinterpret_cast<std::int32_t*>(&word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr,
                nullptr,
                0);  // waking nobody is fine
}

struct Thread final : Waitable {
  static constexpr WaitableKind kKind = WaitableKind::thread;
  Thread(LPTHREAD_START_ROUTINE start, LPVOID parameter, std::int32_t suspendCount)
      : Waitable(kKind), start(start), parameter(parameter), suspendCount(suspendCount) {}

  // Blocks while the thread is suspended; safe inside a signal handler.
  void waitWhileSuspended() {
    for (std::int32_t count; (count = suspendCount.load()) > 0;) futexWait(suspendCount, count);
  }

  // Marks the thread ended: its handle becomes signalled with the exit code.
  void finish(DWORD code) {
    // A suspension that arrives from now on would stop a thread that no longer runs code of its own.
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, suspendSignal());
    pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
    {
      std::lock_guard lock(controlMutex);
      running = false;
    }
    if (!foreign) --liveThreads;
    WaitLock lock;
    exitCode = code;
    state = true;  // ended
    wakeWaiters(*this);
  }

  // Runs the thread at the higher of its priority's level and its MMCSS task's. A thread that has
  // ended keeps its record only.
  void schedule() {
    std::lock_guard lock(controlMutex);
    if (running)
      scheduling::apply(native, std::max(scheduling::levelOfThreadPriority(priority), taskLevel.load()));
  }

  const LPTHREAD_START_ROUTINE start;  // null for threads the layer did not start
  const LPVOID parameter;
  bool foreign = false;
  std::atomic<DWORD> id{0};
  std::atomic<std::int32_t> suspendCount;
  DWORD exitCodeOnReturn = 0;       // the start routine's result, or ExitThread's code
  HMODULE libraryToFree = nullptr;  // FreeLibraryAndExitThread's library, freed once unwound

  std::mutex controlMutex;  // guards running and native against the thread's end
  bool running = false;
  pthread_t native{};

  DWORD exitCode = STILL_ACTIVE;  // guarded by waitMutex(), as the signalled state (ended) is

  std::atomic<int> priority{THREAD_PRIORITY_NORMAL};
  std::atomic<int> taskLevel{0};  // the level of the MMCSS task the thread is in, 0 when none
  std::atomic<bool> priorityBoostOff{false};
  std::atomic<DWORD_PTR> affinityMask{processAffinity().load()};
};

// The calling thread's record. For threads the layer did not start it is made on first use and
// ends with the thread.
struct CurrentThread {
  std::shared_ptr<Thread> record;
  ~CurrentThread() {
    if (record && record->foreign) record->finish(record->exitCodeOnReturn);
  }
};
thread_local CurrentThread current;
thread_local Thread* currentForSignal = nullptr;  // plain pointer, read by the signal handler

void onSuspendSignal(int) {
  const int savedErrno = errno;
  if (currentForSignal) currentForSignal->waitWhileSuspended();
  errno = savedErrno;
}

void installSuspendHandler() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction action {};
    action.sa_handler = onSuspendSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(suspendSignal(), &action, nullptr);
  });
}

void adopt(std::shared_ptr<Thread> record) {
  currentForSignal = record.get();
  current.record = std::move(record);
}

std::shared_ptr<Thread> currentThread() {
  if (!current.record) {
    auto record = makeWaitable<Thread>(nullptr, nullptr, 0);
    record->foreign = true;
    record->id = static_cast<DWORD>(gettid());
    record->native = pthread_self();
    record->running = true;
    adopt(std::move(record));
  }
  return current.record;
}

// Ends the thread's record when its start routine returns or ExitThread unwinds it.
struct FinishOnExit {
  Thread& thread;
  ~FinishOnExit() {
    // The unwinding went through the frames in the library: only now may it be unloaded.
    if (thread.libraryToFree != nullptr) (void)FreeLibrary(thread.libraryToFree);  // as on Windows
    thread.finish(thread.exitCodeOnReturn);
  }
};

void* threadMain(void* argument) {
  std::shared_ptr<Thread> self = std::move(*static_cast<std::shared_ptr<Thread>*>(argument));
  delete static_cast<std::shared_ptr<Thread>*>(argument);
  adopt(self);
  self->id = static_cast<DWORD>(gettid());
  self->id.notify_all();
  self->waitWhileSuspended();
  FinishOnExit finish{*self};
  self->exitCodeOnReturn = self->start(self->parameter);
  return nullptr;
}

std::shared_ptr<Thread> threadOf(HANDLE handle) {
  return lookupHandleAs<Thread>(handle);
}

bool isValidPriority(int priority) {
  constexpr int valid[] = {THREAD_PRIORITY_IDLE,         THREAD_PRIORITY_LOWEST,
                           THREAD_PRIORITY_BELOW_NORMAL, THREAD_PRIORITY_NORMAL,
                           THREAD_PRIORITY_ABOVE_NORMAL, THREAD_PRIORITY_HIGHEST,
                           THREAD_PRIORITY_TIME_CRITICAL};
  return std::ranges::find(valid, priority) != std::end(valid);
}

bool isCurrentProcess(HANDLE process) {
  return lookupHandleAs<CurrentProcess>(process) != nullptr;
}

}  // namespace

std::shared_ptr<KernelObject> currentThreadObject() {
  return currentThread();
}

Waitable* currentThreadWaitable() {
  return current.record ? current.record.get() : currentThread().get();
}

void setThreadTaskLevel(KernelObject& thread, int level) {
  auto& record = static_cast<Thread&>(thread);
  record.taskLevel = level;
  record.schedule();
}

}  // namespace zw

ZW_API HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES attributes, SIZE_T stackSize,
                                  LPTHREAD_START_ROUTINE startAddress, LPVOID parameter, DWORD creationFlags,
                                  LPDWORD threadId) {
  if (zw::faults::refuseNow(zw::faults::Call::createThread)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if (!startAddress) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  zw::installSuspendHandler();
  const bool suspended = (creationFlags & CREATE_SUSPENDED) != 0;
  auto thread = zw::makeWaitable<zw::Thread>(startAddress, parameter, suspended ? 1 : 0);
  HANDLE handle = zw::insertHandle(thread);
  if (!handle) return nullptr;

  pthread_attr_t attributesOfThread;
  pthread_attr_init(&attributesOfThread);
  pthread_attr_setdetachstate(&attributesOfThread, PTHREAD_CREATE_DETACHED);
  // The thread gets at least the stack it asks for, never less than the system's default.
  std::size_t defaultStack = 0;
  pthread_attr_getstacksize(&attributesOfThread, &defaultStack);
  if (stackSize > defaultStack) pthread_attr_setstacksize(&attributesOfThread, stackSize);

  auto* startArgument = new std::shared_ptr<zw::Thread>(thread);
  ++zw::liveThreads;
  int failed;
  {
    std::lock_guard lock(thread->controlMutex);
    failed = pthread_create(&thread->native, &attributesOfThread, zw::threadMain, startArgument);
    thread->running = failed == 0;
  }
  pthread_attr_destroy(&attributesOfThread);
  if (failed) {
    --zw::liveThreads;
    delete startArgument;
    (void)zw::removeHandle(handle);  // the handle was never given out
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  thread->id.wait(0);  // the new thread publishes its id at once
  if (threadId) *threadId = thread->id;
  return handle;
}

ZW_API void WINAPI ExitThread(DWORD exitCode) {
  const auto self = zw::currentThread();
  self->exitCodeOnReturn = exitCode;  // the thread's record ends with it as the stack unwinds
  pthread_exit(nullptr);
}

ZW_API void WINAPI FreeLibraryAndExitThread(HMODULE module, DWORD exitCode) {
  const auto self = zw::currentThread();
  // A thread the layer started unwinds out of the library's code before the library is freed; for
  // any other thread the library goes first, as Windows does it.
  if (self->foreign)
    (void)FreeLibrary(module);  // the thread ends whatever FreeLibrary reports
  else
    self->libraryToFree = module;
  ExitThread(exitCode);
}

ZW_API DWORD WINAPI ResumeThread(HANDLE thread) {
  const auto object = zw::threadOf(thread);
  if (!object) return static_cast<DWORD>(-1);
  std::int32_t count = object->suspendCount.load();
  while (count > 0 && !object->suspendCount.compare_exchange_weak(count, count - 1)) {
  }
  if (count == 1) zw::futexWakeAll(object->suspendCount);
  return static_cast<DWORD>(count);
}

// A thread that has ended cannot be suspended (ERROR_ACCESS_DENIED, as Windows reports).
ZW_API DWORD WINAPI SuspendThread(HANDLE thread) {
  const auto object = zw::threadOf(thread);
  if (!object) return static_cast<DWORD>(-1);
  zw::installSuspendHandler();
  std::lock_guard lock(object->controlMutex);
  if (!object->running) {
    SetLastError(ERROR_ACCESS_DENIED);
    return static_cast<DWORD>(-1);
  }
  std::int32_t count = object->suspendCount.load();
  do {
    if (count >= zw::kMaximumSuspendCount) {
      SetLastError(ERROR_SIGNAL_REFUSED);
      return static_cast<DWORD>(-1);
    }
  } while (!object->suspendCount.compare_exchange_weak(count, count + 1));
  if (count == 0) pthread_kill(object->native, zw::suspendSignal());
  return static_cast<DWORD>(count);
}

ZW_API BOOL WINAPI GetExitCodeThread(HANDLE thread, LPDWORD exitCode) {
  const auto object = zw::threadOf(thread);
  if (!object) return FALSE;
  if (!exitCode) {
    SetLastError(ERROR_NOACCESS);
    return FALSE;
  }
  std::lock_guard lock(zw::waitMutex());
  *exitCode = object->exitCode;
  return TRUE;
}

ZW_API HANDLE WINAPI GetCurrentThread() {
  return reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-2));
}

ZW_API DWORD WINAPI GetCurrentThreadId() {
  return static_cast<DWORD>(gettid());
}

ZW_API DWORD WINAPI GetThreadId(HANDLE thread) {
  const auto object = zw::threadOf(thread);
  return object ? object->id.load() : 0;
}

ZW_API HANDLE WINAPI GetCurrentProcess() {
  return reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1));
}

ZW_API DWORD WINAPI GetCurrentProcessId() {
  return static_cast<DWORD>(getpid());
}

ZW_API BOOL WINAPI SetThreadPriority(HANDLE thread, int priority) {
  const auto object = zw::threadOf(thread);
  if (!object) return FALSE;
  if (!zw::isValidPriority(priority)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  object->priority = priority;
  object->schedule();
  return TRUE;
}

ZW_API int WINAPI GetThreadPriority(HANDLE thread) {
  const auto object = zw::threadOf(thread);
  return object ? object->priority.load() : THREAD_PRIORITY_ERROR_RETURN;
}

ZW_API BOOL WINAPI SetThreadPriorityBoost(HANDLE thread, BOOL disablePriorityBoost) {
  const auto object = zw::threadOf(thread);
  if (!object) return FALSE;
  object->priorityBoostOff = disablePriorityBoost != FALSE;
  return TRUE;
}

ZW_API BOOL WINAPI GetThreadPriorityBoost(HANDLE thread, PBOOL disablePriorityBoost) {
  const auto object = zw::threadOf(thread);
  if (!object) return FALSE;
  if (!disablePriorityBoost) {
    SetLastError(ERROR_NOACCESS);
    return FALSE;
  }
  *disablePriorityBoost = object->priorityBoostOff ? TRUE : FALSE;
  return TRUE;
}

// A thread may run on processors of the process's affinity only.
ZW_API DWORD_PTR WINAPI SetThreadAffinityMask(HANDLE thread, DWORD_PTR affinityMask) {
  const auto object = zw::threadOf(thread);
  if (!object) return 0;
  if (affinityMask == 0 || (affinityMask & ~zw::processAffinity().load()) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return object->affinityMask.exchange(affinityMask);
}

ZW_API BOOL WINAPI GetProcessAffinityMask(HANDLE process, PDWORD_PTR processAffinityMask,
                                          PDWORD_PTR systemAffinityMask) {
  if (!zw::isCurrentProcess(process)) return FALSE;
  if (!processAffinityMask || !systemAffinityMask) {
    SetLastError(ERROR_NOACCESS);
    return FALSE;
  }
  *processAffinityMask = zw::processAffinity();
  *systemAffinityMask = zw::systemAffinity();
  return TRUE;
}

// The process may run on processors of the system only.
ZW_API BOOL WINAPI SetProcessAffinityMask(HANDLE process, DWORD_PTR processAffinityMask) {
  if (!zw::isCurrentProcess(process)) return FALSE;
  if (processAffinityMask == 0 || (processAffinityMask & ~zw::systemAffinity()) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  zw::processAffinity() = processAffinityMask;
  return TRUE;
}

namespace zw::diag {
std::size_t liveThreadCount() {
  return liveThreads;
}

std::optional<ThreadSettings> threadSettings(HANDLE thread) {
  const auto object = threadOf(thread);
  if (!object) return std::nullopt;
  return ThreadSettings{object->priority, object->priorityBoostOff, object->affinityMask};
}
}  // namespace zw::diag
