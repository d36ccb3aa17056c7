// The lock that guards every waitable's state and list of waiters (waitMutex()). It is taken on
// every wait and every signal, so it is a bare futex word rather than a pthread mutex: uncontended,
// taking and releasing it is one atomic operation each.
#pragma once

#include <atomic>
#include <cstdint>

namespace zw {

class WaitMutex {
 public:
  constexpr WaitMutex() = default;
  WaitMutex(const WaitMutex&) = delete;
  WaitMutex& operator=(const WaitMutex&) = delete;

  void lock() {
    std::uint32_t expected = kFree;
    if (!word_.compare_exchange_strong(expected, kHeld, std::memory_order_acquire, std::memory_order_relaxed))
      lockContended();
  }
  bool try_lock() {
    std::uint32_t expected = kFree;
    return word_.compare_exchange_strong(expected, kHeld, std::memory_order_acquire,
                                         std::memory_order_relaxed);
  }
  void unlock() {
    if (word_.exchange(kFree, std::memory_order_release) == kHeldWithSleepers) wakeOne();
  }

 private:
  static constexpr std::uint32_t kFree = 0;
  static constexpr std::uint32_t kHeld = 1;
  static constexpr std::uint32_t kHeldWithSleepers = 2;

  void lockContended();
  void wakeOne();

  std::atomic<std::uint32_t> word_{kFree};
};

}  // namespace zw
