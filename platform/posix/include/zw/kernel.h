// Kernel services: handles, events, waitable timers, threads, waits, heaps, Interlocked operations
// and time, with the signatures, constants and semantics Windows documents.
#pragma once

#include "zw/base.h"

// ---- Constants ----
#define MAXLONG 0x7fffffffL
#define STILL_ACTIVE 259L
#define MAXIMUM_WAIT_OBJECTS 64

#define WAIT_OBJECT_0 0x00000000L
#define WAIT_ABANDONED_0 0x00000080L
#define WAIT_IO_COMPLETION 0x000000C0L
#define WAIT_FAILED 0xFFFFFFFFu

#define EVENT_MODIFY_STATE 0x0002
#define EVENT_ALL_ACCESS 0x001F0003
#define TIMER_MODIFY_STATE 0x0002
#define TIMER_ALL_ACCESS 0x001F0003
#define CREATE_EVENT_MANUAL_RESET 0x00000001
#define CREATE_EVENT_INITIAL_SET 0x00000002
#define CREATE_WAITABLE_TIMER_MANUAL_RESET 0x00000001
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002

#define DUPLICATE_CLOSE_SOURCE 0x00000001
#define DUPLICATE_SAME_ACCESS 0x00000002

#define CREATE_SUSPENDED 0x00000004
#define STACK_SIZE_PARAM_IS_A_RESERVATION 0x00010000

#define THREAD_PRIORITY_IDLE (-15)
#define THREAD_PRIORITY_LOWEST (-2)
#define THREAD_PRIORITY_BELOW_NORMAL (-1)
#define THREAD_PRIORITY_NORMAL 0
#define THREAD_PRIORITY_ABOVE_NORMAL 1
#define THREAD_PRIORITY_HIGHEST 2
#define THREAD_PRIORITY_TIME_CRITICAL 15
#define THREAD_PRIORITY_ERROR_RETURN MAXLONG

#define HEAP_NO_SERIALIZE 0x00000001
#define HEAP_GENERATE_EXCEPTIONS 0x00000004
#define HEAP_ZERO_MEMORY 0x00000008
#define HEAP_REALLOC_IN_PLACE_ONLY 0x00000010
#define HEAP_CREATE_ENABLE_EXECUTE 0x00040000

#define LMEM_FIXED 0x0000
#define LMEM_MOVEABLE 0x0002
#define LMEM_ZEROINIT 0x0040
#define LPTR (LMEM_FIXED | LMEM_ZEROINIT)

#define TIMERR_NOERROR 0
#define TIMERR_BASE 96
#define TIMERR_NOCANDO (TIMERR_BASE + 1)

typedef UINT MMRESULT;
typedef HANDLE HLOCAL;
typedef DWORD(WINAPI* PTHREAD_START_ROUTINE)(LPVOID parameter);
typedef PTHREAD_START_ROUTINE LPTHREAD_START_ROUTINE;
typedef void(CALLBACK* PTIMERAPCROUTINE)(LPVOID argument, DWORD timerLowValue, DWORD timerHighValue);

// ---- Handles ----
ZW_API BOOL WINAPI CloseHandle(HANDLE object);
ZW_API BOOL WINAPI DuplicateHandle(HANDLE sourceProcess, HANDLE source, HANDLE targetProcess, LPHANDLE target,
                                   DWORD desiredAccess, BOOL inheritHandle, DWORD options);

// ---- Events ----
// Names are known within the process: a second creation under the same name opens the first object
// and reports ERROR_ALREADY_EXISTS.
ZW_API HANDLE WINAPI CreateEventA(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState,
                                  LPCSTR name);
ZW_API HANDLE WINAPI OpenEventA(DWORD desiredAccess, BOOL inheritHandle, LPCSTR name);
ZW_API BOOL WINAPI SetEvent(HANDLE event);
ZW_API BOOL WINAPI ResetEvent(HANDLE event);

// ---- Waitable timers ----
ZW_API HANDLE WINAPI CreateWaitableTimerA(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, LPCSTR name);
ZW_API HANDLE WINAPI CreateWaitableTimerExA(LPSECURITY_ATTRIBUTES attributes, LPCSTR name, DWORD flags,
                                            DWORD desiredAccess);
// dueTime in 100 ns units: negative is relative to now, positive an absolute FILETIME value.
// A completion routine is refused with ERROR_NOT_SUPPORTED: the layer queues no APCs.
ZW_API BOOL WINAPI SetWaitableTimer(HANDLE timer, const LARGE_INTEGER* dueTime, LONG periodMs,
                                    PTIMERAPCROUTINE completionRoutine, LPVOID completionArgument,
                                    BOOL resume);
ZW_API BOOL WINAPI CancelWaitableTimer(HANDLE timer);

// ---- Waits ----
ZW_API DWORD WINAPI WaitForSingleObject(HANDLE object, DWORD milliseconds);
ZW_API DWORD WINAPI WaitForMultipleObjects(DWORD count, const HANDLE* objects, BOOL waitAll,
                                           DWORD milliseconds);
ZW_API void WINAPI Sleep(DWORD milliseconds);
// No APC is ever queued by the layer, so an alertable sleep runs to its end and returns 0.
ZW_API DWORD WINAPI SleepEx(DWORD milliseconds, BOOL alertable);
ZW_API BOOL WINAPI SwitchToThread();

// ---- Threads and the process ----
ZW_API HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES attributes, SIZE_T stackSize,
                                  LPTHREAD_START_ROUTINE startAddress, LPVOID parameter, DWORD creationFlags,
                                  LPDWORD threadId);
ZW_API __attribute__((noreturn)) void WINAPI ExitThread(DWORD exitCode);
ZW_API DWORD WINAPI ResumeThread(HANDLE thread);
ZW_API DWORD WINAPI SuspendThread(HANDLE thread);
ZW_API BOOL WINAPI GetExitCodeThread(HANDLE thread, LPDWORD exitCode);
ZW_API HANDLE WINAPI GetCurrentThread();
ZW_API DWORD WINAPI GetCurrentThreadId();
ZW_API DWORD WINAPI GetThreadId(HANDLE thread);
ZW_API HANDLE WINAPI GetCurrentProcess();
ZW_API DWORD WINAPI GetCurrentProcessId();
// Priorities, boost and affinities are recorded per thread (the rig schedules threads as the host
// system does); GetThreadPriority and GetThreadPriorityBoost read them back.
ZW_API BOOL WINAPI SetThreadPriority(HANDLE thread, int priority);
ZW_API int WINAPI GetThreadPriority(HANDLE thread);
ZW_API BOOL WINAPI SetThreadPriorityBoost(HANDLE thread, BOOL disablePriorityBoost);
ZW_API BOOL WINAPI GetThreadPriorityBoost(HANDLE thread, PBOOL disablePriorityBoost);
ZW_API DWORD_PTR WINAPI SetThreadAffinityMask(HANDLE thread, DWORD_PTR affinityMask);
ZW_API BOOL WINAPI GetProcessAffinityMask(HANDLE process, PDWORD_PTR processAffinityMask,
                                          PDWORD_PTR systemAffinityMask);
ZW_API BOOL WINAPI SetProcessAffinityMask(HANDLE process, DWORD_PTR processAffinityMask);

// ---- Heaps ----
ZW_API HANDLE WINAPI HeapCreate(DWORD options, SIZE_T initialSize, SIZE_T maximumSize);
ZW_API BOOL WINAPI HeapDestroy(HANDLE heap);
ZW_API LPVOID WINAPI HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes);
ZW_API LPVOID WINAPI HeapReAlloc(HANDLE heap, DWORD flags, LPVOID memory, SIZE_T bytes);
ZW_API BOOL WINAPI HeapFree(HANDLE heap, DWORD flags, LPVOID memory);
ZW_API SIZE_T WINAPI HeapSize(HANDLE heap, DWORD flags, LPCVOID memory);
ZW_API HANDLE WINAPI GetProcessHeap();
// Fixed blocks only (LMEM_FIXED, LPTR), taken from the process heap; LMEM_MOVEABLE is refused.
ZW_API HLOCAL WINAPI LocalAlloc(UINT flags, SIZE_T bytes);
ZW_API HLOCAL WINAPI LocalFree(HLOCAL memory);

// ---- Time ----
ZW_API DWORD WINAPI GetTickCount();
ZW_API ULONGLONG WINAPI GetTickCount64();
ZW_API BOOL WINAPI QueryPerformanceCounter(LARGE_INTEGER* count);
ZW_API BOOL WINAPI QueryPerformanceFrequency(LARGE_INTEGER* frequency);
ZW_API void WINAPI GetSystemTimeAsFileTime(LPFILETIME systemTime);
ZW_API DWORD WINAPI timeGetTime();
ZW_API MMRESULT WINAPI timeBeginPeriod(UINT periodMs);
ZW_API MMRESULT WINAPI timeEndPeriod(UINT periodMs);

// ---- Interlocked operations: sequentially consistent, as the Windows intrinsics are ----
inline LONG InterlockedIncrement(LONG volatile* target) {
  return __atomic_add_fetch(target, 1, __ATOMIC_SEQ_CST);
}
inline LONG InterlockedDecrement(LONG volatile* target) {
  return __atomic_sub_fetch(target, 1, __ATOMIC_SEQ_CST);
}
inline LONG InterlockedExchange(LONG volatile* target, LONG value) {
  return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}
inline LONG InterlockedExchangeAdd(LONG volatile* target, LONG value) {
  return __atomic_fetch_add(target, value, __ATOMIC_SEQ_CST);
}
inline LONG InterlockedCompareExchange(LONG volatile* target, LONG exchange, LONG comparand) {
  __atomic_compare_exchange_n(target, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  return comparand;
}
inline PVOID InterlockedExchangePointer(PVOID volatile* target, PVOID value) {
  return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}
inline PVOID InterlockedCompareExchangePointer(PVOID volatile* target, PVOID exchange, PVOID comparand) {
  __atomic_compare_exchange_n(target, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  return comparand;
}
inline void MemoryBarrier() {
  __atomic_thread_fence(__ATOMIC_SEQ_CST);
}
