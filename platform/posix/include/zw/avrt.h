// Multimedia Class Scheduler (MMCSS) task membership: a thread joins a task by name and leaves it
// with the handle it got. The rig schedules nothing differently; it keeps who joined which task.
#pragma once

#include "zw/base.h"

#define ERROR_INVALID_TASK_NAME 1550L
#define ERROR_INVALID_TASK_INDEX 1551L

// Joins the calling thread to the task ("Audio", "Capture", "Distribution", "Games", "Playback",
// "Pro Audio", "Window Manager"). *taskIndex must be 0 the first time and receives the task's
// index. Null with ERROR_INVALID_TASK_NAME for an unknown task.
ZW_API HANDLE WINAPI AvSetMmThreadCharacteristicsA(LPCSTR taskName, LPDWORD taskIndex);
// Leaves the task the handle stands for; FALSE with ERROR_INVALID_HANDLE for any other value.
ZW_API BOOL WINAPI AvRevertMmThreadCharacteristics(HANDLE avrtHandle);
