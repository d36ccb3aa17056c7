// Thread scheduling by Windows priority level.
#include "scheduling.h"

#include <sched.h>

#include <atomic>
#include <cstring>
#include <string>

#include "platform/win32.h"
#include "zwsim/machine.h"
#include "zwsim/scheduling.h"

namespace zw::scheduling {

int levelOfThreadPriority(int priority) {
  switch (priority) {
    case THREAD_PRIORITY_TIME_CRITICAL:
      return 15;
    case THREAD_PRIORITY_HIGHEST:
      return 10;
    default:
      return 0;
  }
}

int levelOfTask(const char* task) {
  // "Pro Audio" is scheduled in MMCSS's high category, in the real-time range.
  return std::string_view(task) == "Pro Audio" ? 26 : 0;
}

void apply(pthread_t thread, int level) {
  sched_param parameters{};
  parameters.sched_priority = level;
  const int failed = pthread_setschedparam(thread, level > 0 ? SCHED_FIFO : SCHED_OTHER, &parameters);
  if (failed == 0 || level == 0) return;
  static std::atomic<bool> reported{false};
  if (reported.exchange(true)) return;
  zw::machine::appendLog("layer", std::string("real-time scheduling refused (") + std::strerror(failed) +
                                      "): threads run under the ordinary scheduler");
}

}  // namespace zw::scheduling

namespace zw::sim {

void runAsDeviceClock() {
  zw::scheduling::apply(pthread_self(), zw::scheduling::kDeviceClockLevel);
}

}  // namespace zw::sim
