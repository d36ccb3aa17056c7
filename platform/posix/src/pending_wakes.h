// The futex words a thread has to wake once it has unlocked waitMutex(): those of the waits it
// completed or rescheduled while it held the lock.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/win32.h"

namespace zw {

struct PendingWakes {
  std::array<std::atomic<std::uint32_t>*, MAXIMUM_WAIT_OBJECTS> words{};
  std::size_t count = 0;

  // Beyond the room here, a word is woken at once.
  void add(std::atomic<std::uint32_t>& word);
};

// Initial-exec: the layer is loaded with every program that uses it, never later, so its
// thread-locals sit in the static block and cost no lookup on the wait path. Constant-initialised
// and trivially destroyed, so reaching it takes no guard.
[[gnu::tls_model("initial-exec")]] extern constinit thread_local PendingWakes pendingWakes;

// Wakes the calling thread's pending words.
void wakePending();

}  // namespace zw
