// The Linux scheduling behind thread priorities and MMCSS tasks. Each case runs in a child process:
// one that may use real-time scheduling (the test is skipped when this process may not) and one
// whose right to it was taken away, where every request still succeeds and the refusal is logged once.
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>

#include "platform/win32.h"
#include "zwsim/machine.h"
#include "zwsim/scheduling.h"

namespace {

// The calling thread's policy and priority, as "FIFO 15" or "OTHER".
std::string schedulingOfThisThread() {
  int policy = 0;
  sched_param parameters{};
  if (pthread_getschedparam(pthread_self(), &policy, &parameters) != 0) return "unknown";
  if (policy == SCHED_FIFO) return "FIFO " + std::to_string(parameters.sched_priority);
  return policy == SCHED_OTHER ? "OTHER" : "policy " + std::to_string(policy);
}

bool mayUseRealTime() {
  sched_param parameters{};
  parameters.sched_priority = 1;
  if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &parameters) != 0) return false;
  parameters.sched_priority = 0;
  return pthread_setschedparam(pthread_self(), SCHED_OTHER, &parameters) == 0;
}

void dropRealTimeRight() {
  const rlimit none{0, 0};
  ASSERT_EQ(setrlimit(RLIMIT_RTPRIO, &none), 0);
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2]{};
  ASSERT_EQ(syscall(SYS_capget, &header, data), 0);
  const unsigned bit = 1u << (CAP_SYS_NICE % 32);
  data[CAP_SYS_NICE / 32].effective &= ~bit;
  data[CAP_SYS_NICE / 32].permitted &= ~bit;
  ASSERT_EQ(syscall(SYS_capset, &header, data), 0);
  ASSERT_FALSE(mayUseRealTime());
}

// Runs body in a forked child (this process has no other threads of the layer now); its exit
// status is the number of failed expectations, each also printed by the child.
int inChild(const std::function<int()>& body) {
  const pid_t child = fork();
  if (child == 0) _exit(body());
  int status = 0;
  EXPECT_EQ(waitpid(child, &status, 0), child);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

int expectScheduling(const char* step, const std::string& expected) {
  const std::string actual = schedulingOfThisThread();
  if (actual == expected) return 0;
  std::fprintf(stderr, "after %s: %s, expected %s\n", step, actual.c_str(), expected.c_str());
  return 1;
}

// The steps every case takes on the calling thread, with the scheduling expected after each.
int stepThroughLevels(bool realTime) {
  const auto level = [&](int value) {
    return realTime ? "FIFO " + std::to_string(value) : std::string("OTHER");
  };
  int failures = 0;
  failures += SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST) ? 0 : 1;
  failures += expectScheduling("HIGHEST", level(10));
  failures += SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL) ? 0 : 1;
  failures += expectScheduling("TIME_CRITICAL", level(15));
  DWORD taskIndex = 0;
  HANDLE task = AvSetMmThreadCharacteristicsA("Pro Audio", &taskIndex);
  failures += task != nullptr ? 0 : 1;
  failures += expectScheduling("joining Pro Audio", level(26));
  // While in the task, a lower thread priority does not take the task's level away.
  failures += SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_NORMAL) ? 0 : 1;
  failures += expectScheduling("NORMAL in the task", level(26));
  failures += AvRevertMmThreadCharacteristics(task) ? 0 : 1;
  failures += expectScheduling("leaving the task", "OTHER");
  zw::sim::runAsDeviceClock();
  failures += expectScheduling("the device clock's level", level(32));
  return failures;
}

int refusalLines() {
  std::ifstream log(zw::machine::logPath("layer"));
  int lines = 0;
  for (std::string line; std::getline(log, line);)
    lines += line.find("real-time scheduling refused") != std::string::npos;
  return lines;
}

TEST(Scheduling, LevelsFollowPriorityAndTaskWhereRealTimeIsAllowed) {
  if (!mayUseRealTime()) GTEST_SKIP() << "this process may not use real-time scheduling";
  EXPECT_EQ(inChild([] { return stepThroughLevels(true); }), 0);
}

TEST(Scheduling, WithoutTheRightEveryRequestSucceedsOrdinarilyAndIsLoggedOnce) {
  const int before = refusalLines();
  EXPECT_EQ(inChild([] {
              dropRealTimeRight();
              return stepThroughLevels(false);
            }),
            0);
  EXPECT_EQ(refusalLines(), before + 1);
}

}  // namespace
