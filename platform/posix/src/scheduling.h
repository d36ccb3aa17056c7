// How Windows priority levels map onto the Linux scheduler. Threads the ordinary scheduler serves on
// Windows stay SCHED_OTHER; the levels above every ordinary thread (HIGHEST, TIME_CRITICAL, an MMCSS
// "Pro Audio" thread, a device's clock) run SCHED_FIFO at their Windows level, so their order holds.
#pragma once

#include <pthread.h>

namespace zw::scheduling {

// The level of a thread of a normal-class process at this THREAD_PRIORITY_*; 0 for levels the
// ordinary scheduler serves.
int levelOfThreadPriority(int priority);
// What MMCSS gives a thread that joined this task; 0 when the task brings no real-time level.
int levelOfTask(const char* task);
// Above every level a Windows thread can have, as a device's interrupt is.
inline constexpr int kDeviceClockLevel = 32;

// Runs the thread at level (0: the ordinary scheduler). A process that may not use real-time
// scheduling logs that once and leaves its threads ordinary; the caller's request still succeeds,
// as Windows grants it.
void apply(pthread_t thread, int level);

}  // namespace zw::scheduling

namespace zw {
struct KernelObject;
// Sets the MMCSS level of a thread's record (from currentThreadObject()) and schedules it anew.
void setThreadTaskLevel(KernelObject& thread, int level);
}  // namespace zw
