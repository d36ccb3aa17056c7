#include "wait_mutex.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace zw {

void WaitMutex::lockContended() {
  // Whoever takes the lock from here on marks it as having sleepers, so its unlock wakes one.
  while (word_.exchange(kHeldWithSleepers, std::memory_order_acquire) != kFree) {
    // Returns at once when the word changed meanwhile; the exchange then looks again.
    (void)syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word_), FUTEX_WAIT_PRIVATE, kHeldWithSleepers,
                  nullptr, nullptr, 0);
  }
}

void WaitMutex::wakeOne() {
  (void)syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word_), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr,
                0);
}

}  // namespace zw
