// The watcher of the fuzzer's calls.
#include "tests/fuzz/hang_guard.h"

#include <cstdio>
#include <cstdlib>

namespace zelvo::fuzz {

// A watcher thread waits for arm to set a deadline and ends the process if it passes while the
// call is still armed. The mutex covers all shared fields; watcher is declared last, so they exist
// before its thread starts.
HangGuard::HangGuard() : watcher([this] { watch(); }) {}

HangGuard::~HangGuard() {
  {
    std::lock_guard lock(mutex);
    ending = true;
  }
  changed.notify_all();
  watcher.join();
}

void HangGuard::arm(std::string what, std::string sequenceSoFar) {
  {
    std::lock_guard lock(mutex);
    armed = true;
    deadline = std::chrono::steady_clock::now() + callLimit;
    call = std::move(what);
    context = std::move(sequenceSoFar);
  }
  changed.notify_all();
}

void HangGuard::disarm() {
  std::lock_guard lock(mutex);
  armed = false;
}

void HangGuard::watch() {
  std::unique_lock lock(mutex);
  while (!ending) {
    if (!armed) {
      changed.wait(lock);
      continue;
    }
    const auto due = deadline;
    // A later arm moves the deadline, so a timeout counts only if it is unchanged. disarm wakes
    // nobody: the old wait runs out harmlessly.
    if (changed.wait_until(lock, due) == std::cv_status::timeout && armed && deadline == due) {
      std::fprintf(stderr, "%s has not returned within %lld s: it waits forever.\n%s", call.c_str(),
                   static_cast<long long>(callLimit.count()), context.c_str());
      std::fflush(nullptr);
      std::_Exit(EXIT_FAILURE);
    }
  }
}

}  // namespace zelvo::fuzz
