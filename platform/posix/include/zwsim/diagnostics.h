// What the layer holds right now, for leak checks (counts before and after a run of cycles must
// match) and for tests that assert what a program asked of the scheduler. Used by tests and sim/,
// never by product code.
#pragma once

#include <cstddef>
#include <optional>

#include "platform/win32.h"
#include "zwsim/machine.h"

namespace zw::diag {

// Open kernel handles of the process (events, timers, threads, files, mappings, ...).
ZW_EXPORT std::size_t openHandleCount();
// Threads started by CreateThread that have not ended yet.
ZW_EXPORT std::size_t liveThreadCount();
// Heaps made by HeapCreate and not destroyed.
ZW_EXPORT std::size_t liveHeapCount();
// Blocks allocated from private heaps and not freed (a destroyed heap's blocks are freed with it).
ZW_EXPORT std::size_t liveHeapBlockCount();
// Blocks allocated from the process heap (HeapAlloc on GetProcessHeap(), LocalAlloc) and not freed.
ZW_EXPORT std::size_t processHeapBlockCount();
// Views of file mappings mapped and not unmapped.
ZW_EXPORT std::size_t mappedViewCount();

// What a thread was asked for through SetThreadPriority, SetThreadPriorityBoost and
// SetThreadAffinityMask (a new thread starts normal, boosted, with the process's affinity).
struct ThreadSettings {
  int priority;            // THREAD_PRIORITY_*
  bool priorityBoostOff;   // the last SetThreadPriorityBoost's disable flag
  DWORD_PTR affinityMask;  // the last SetThreadAffinityMask's mask
};
// The settings of the thread behind a handle (or GetCurrentThread()); empty for a bad handle.
ZW_EXPORT std::optional<ThreadSettings> threadSettings(HANDLE thread);

// timeBeginPeriod calls minus timeEndPeriod calls (in range), over all periods; negative after an
// unmatched timeEndPeriod.
ZW_EXPORT long timerPeriodBalance();

}  // namespace zw::diag
