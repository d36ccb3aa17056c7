// What the test devices' kernel drivers share: the DDK headers of the Windows build, pool memory
// and request completion. The drivers import ntoskrnl.exe only (wine loads a driver that imports
// anything else as a plain DLL, and its DriverEntry then fails).
#pragma once

// The DDK header's own copies of two intrinsics clash with intrin.h's in C++: they are renamed away.
#include <intrin.h>
#define InterlockedBitTestAndSet zwDdkInterlockedBitTestAndSet
#define InterlockedBitTestAndReset zwDdkInterlockedBitTestAndReset
#include <ntddk.h>
#undef InterlockedBitTestAndSet
#undef InterlockedBitTestAndReset
#include <stdint.h>

// The function wine's ntoskrnl.exe exports (ntoskrnl_time.def), not the DDK's macro.
#undef KeQuerySystemTime
extern "C" __declspec(dllimport) void NTAPI KeQuerySystemTime(LARGE_INTEGER* time);

namespace zw::sim::kernel {

inline constexpr ULONG poolTag = 0x6D69535A;  // "ZSim"

// Zeroed non-paged memory, or null.
template <typename T>
T* allocate(SIZE_T bytes = sizeof(T)) {
  void* memory = ExAllocatePoolWithTag(NonPagedPool, bytes, poolTag);
  if (memory != nullptr) RtlZeroMemory(memory, bytes);
  return static_cast<T*>(memory);
}

// The system time in 100 ns units: the test devices' clock.
inline LONGLONG timeNow() {
  LARGE_INTEGER now;
  KeQuerySystemTime(&now);
  return now.QuadPart;
}

inline void release(void* memory) {
  if (memory != nullptr) ExFreePoolWithTag(memory, poolTag);
}

// How complete() ends a request just dispatched: at once (deferTo null, as for every request that
// was not chosen for), or pended and completed by a work item of deferTo after the dispatch has
// returned, as a device whose requests complete asynchronously does. False when no work item is
// to be had.
bool chooseCompletion(IRP* irp, DEVICE_OBJECT* deferTo);

// Completes the request, or for one chosen to be deferred pends it and completes it later.
NTSTATUS complete(IRP* irp, NTSTATUS status, ULONG_PTR information = 0);

// A spin lock held for a scope.
class SpinLockHold {
 public:
  explicit SpinLockHold(KSPIN_LOCK& lock) : lock(lock) { KeAcquireSpinLock(&lock, &irql); }
  SpinLockHold(const SpinLockHold&) = delete;
  SpinLockHold& operator=(const SpinLockHold&) = delete;
  ~SpinLockHold() { KeReleaseSpinLock(&lock, irql); }

 private:
  KSPIN_LOCK& lock;
  KIRQL irql;
};

// Pending requests, safe against cancellation: a request is either in the queue, taken by the
// owner, or completed as cancelled by the cancel routine, never two of them. The owner's lock guards
// the queue; discard (when set) frees what the owner attached to a request it never takes.
class IrpQueue {
 public:
  void init(KSPIN_LOCK* ownerLock, void (*discardRequest)(IRP*));
  // With the lock held: queues irp and marks it pending; false when it was cancelled already (the
  // caller completes it as cancelled).
  bool pendLocked(IRP* irp);
  // With the lock held: the oldest queued request, now the caller's to complete; null when none.
  IRP* takeLocked();
  // With the lock held: puts a taken request back at the head.
  bool returnLocked(IRP* irp);
  bool emptyLocked() const { return IsListEmpty(&head) != FALSE; }

 private:
  static void cancel(DEVICE_OBJECT* device, IRP* irp);
  bool insertLocked(IRP* irp, bool atHead);

  KSPIN_LOCK* lock;
  void (*discard)(IRP*);
  mutable LIST_ENTRY head;
};

}  // namespace zw::sim::kernel
