// The fault switches: per function, whether it is armed, how many calls may still succeed, and how
// many it refused. Lock-free, as the switched functions are called from every thread.
#include <array>
#include <atomic>

#include "fault_switches.h"

namespace zw::faults {
namespace {

struct Switch {
  std::atomic<bool> armed{false};
  std::atomic<std::size_t> remaining{0};  // calls that still succeed while armed
  std::atomic<std::size_t> refused{0};
};

std::array<Switch, 2> switches;

Switch& switchOf(Call call) {
  return switches[static_cast<std::size_t>(call)];
}

}  // namespace

void failAfter(Call call, std::size_t succeeding) {
  Switch& s = switchOf(call);
  s.armed.store(false);
  s.remaining.store(succeeding);
  s.refused.store(0);
  s.armed.store(true);
}

void clear(Call call) {
  switchOf(call).armed.store(false);
}

std::size_t refusals(Call call) {
  return switchOf(call).refused.load();
}

bool refuseNow(Call call) {
  Switch& s = switchOf(call);
  if (!s.armed.load(std::memory_order_relaxed)) return false;
  std::size_t remaining = s.remaining.load();
  while (remaining > 0)
    if (s.remaining.compare_exchange_weak(remaining, remaining - 1)) return false;
  s.refused.fetch_add(1);
  return true;
}

}  // namespace zw::faults
