// Waits on kernel objects. Every waitable object keeps the list of threads waiting on it; a thread
// that cannot be satisfied at once links one block per object and sleeps on its own futex word.
// Whoever signals an object completes, under waitMutex(), the waits the object now satisfies,
// consuming for them what they take, and wakes only those threads. Timers are looked at by their
// own waiters, which sleep until the earliest due time among the objects they wait on.
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <ctime>
#include <optional>
#include <span>
#include <thread>

#include "handles.h"

namespace zw {

// A wait: its objects (null once one is destroyed), and how it ended. Only the first count objects
// and linked blocks are ever set or read.
struct Waiter {
  std::array<Waitable*, MAXIMUM_WAIT_OBJECTS> objects;
  std::size_t count = 0;
  bool waitAll = false;
  bool timed = false;  // a timer is among the objects: the wait needs the time to look at them
  DWORD result = WAIT_FAILED;
  std::atomic<std::uint32_t> done{0};  // the futex word: 1 once result is set
  std::array<WaitBlock, MAXIMUM_WAIT_OBJECTS> blocks;
  std::size_t linked = 0;

  std::span<Waitable* const> waited() const { return {objects.data(), count}; }
  std::span<Waitable*> waited() { return {objects.data(), count}; }
};

namespace {

// The time, read from the clock only when somebody needs it.
class LazyNow {
 public:
  Clock::time_point operator()() {
    if (!read_) {
      value_ = Clock::now();
      read_ = true;
    }
    return value_;
  }
  Clock::time_point forWait(const Waiter& waiter) { return waiter.timed ? (*this)() : Clock::time_point{}; }

 private:
  Clock::time_point value_;
  bool read_ = false;
};

// The wait's result when it is satisfied at time now, consuming what it takes.
std::optional<DWORD> trySatisfy(std::span<Waitable* const> objects, bool waitAll, Clock::time_point now) {
  if (!waitAll) {
    for (std::size_t i = 0; i < objects.size(); ++i) {
      if (objects[i] != nullptr && objects[i]->signalled(now)) {
        objects[i]->consume();
        return WAIT_OBJECT_0 + static_cast<DWORD>(i);
      }
    }
    return std::nullopt;
  }
  if (!std::ranges::all_of(objects,
                           [&](Waitable* object) { return object != nullptr && object->signalled(now); }))
    return std::nullopt;
  for (Waitable* object : objects) object->consume();
  return WAIT_OBJECT_0;
}

void link(Waiter& waiter, Waitable& object) {
  // The same object twice in one wait gets one block: its index is found by trySatisfy anyway.
  if (object.lastWaiter != nullptr && object.lastWaiter->waiter == &waiter) return;
  WaitBlock& block = waiter.blocks[waiter.linked++];
  block = {&waiter, &object, object.lastWaiter, nullptr};
  (object.lastWaiter != nullptr ? object.lastWaiter->next : object.firstWaiter) = &block;
  object.lastWaiter = &block;
}

void unlink(WaitBlock& block) {
  Waitable& object = *block.object;
  (block.previous != nullptr ? block.previous->next : object.firstWaiter) = block.next;
  (block.next != nullptr ? block.next->previous : object.lastWaiter) = block.previous;
  block.object = nullptr;
}

void unlinkAll(Waiter& waiter) {
  for (std::size_t i = 0; i < waiter.linked; ++i)
    if (waiter.blocks[i].object != nullptr) unlink(waiter.blocks[i]);
  waiter.linked = 0;
}

void futexWake(std::atomic<std::uint32_t>& word) {
  // The waiter may already have seen its word and returned: a wake of a stale address at most ends
  // somebody's futex wait early, which every futex user here checks for.
  (void)syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr,
                0);
}

// Sleeps while the word is 0, until a wake, a signal or the deadline (on the steady clock).
void futexWait(std::atomic<std::uint32_t>& word, std::optional<Clock::time_point> deadline) {
  timespec until{};
  if (deadline) {
    const auto since = deadline->time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
    until.tv_sec = static_cast<time_t>(seconds.count());
    until.tv_nsec =
        static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds).count());
  }
  // steady_clock is CLOCK_MONOTONIC, the clock FUTEX_WAIT_BITSET measures absolute time-outs in.
  (void)syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAIT_BITSET_PRIVATE, 0,
                deadline ? &until : nullptr, nullptr, FUTEX_BITSET_MATCH_ANY);
}

// The futex words to wake once this thread has unlocked waitMutex(); beyond the room here, a word
// is woken at once.
struct PendingWakes {
  std::array<std::atomic<std::uint32_t>*, MAXIMUM_WAIT_OBJECTS> words;
  std::size_t count = 0;

  void add(std::atomic<std::uint32_t>& word) {
    if (count < words.size()) {
      words[count++] = &word;
    } else {
      futexWake(word);
    }
  }
};
// Initial-exec: the layer is loaded with every program that uses it, never later, so its
// thread-locals sit in the static block and cost no lookup on the wait path.
[[gnu::tls_model("initial-exec")]] thread_local PendingWakes pendingWakes;

void complete(Waiter& waiter, DWORD result) {
  unlinkAll(waiter);
  waiter.result = result;
  waiter.done.store(1, std::memory_order_release);
  pendingWakes.add(waiter.done);
}

// The earliest of the time-out and the due times of the timers waited on.
std::optional<Clock::time_point> nextWakeUp(const Waiter& waiter, std::optional<Clock::time_point> timeout) {
  auto wakeUp = timeout;
  if (!waiter.timed) return wakeUp;
  for (Waitable* object : waiter.waited()) {
    Clock::time_point when;
    if (object != nullptr && object->selfSignalling && object->nextDeadline(when) &&
        (!wakeUp || when < *wakeUp))
      wakeUp = when;
  }
  return wakeUp;
}

bool hasDuplicates(std::span<Waitable* const> objects) {
  for (std::size_t i = 0; i < objects.size(); ++i) {
    for (std::size_t j = i + 1; j < objects.size(); ++j) {
      if (objects[i] == objects[j]) return true;
    }
  }
  return false;
}

// With the lock held, the wait not satisfied and its blocks linked: sleeps until the wait is
// completed for it, a timer it waits on comes due, or the time-out passes.
DWORD block(Waiter& waiter, std::unique_lock<std::mutex>& lock, std::optional<Clock::time_point> timeout) {
  for (;;) {
    const auto wakeUp = nextWakeUp(waiter, timeout);
    lock.unlock();
    wakeCompleted();  // the waits a due timer completed for others
    futexWait(waiter.done, wakeUp);
    // Completed: result was written before done, and nothing else of the waiter is touched again.
    if (waiter.done.load(std::memory_order_acquire) != 0) return waiter.result;
    lock.lock();
    if (waiter.done.load(std::memory_order_relaxed) != 0) return waiter.result;
    const auto now = Clock::now();
    // A timer that came due releases its waiters, this one among them, in the order they waited.
    for (Waitable* object : waiter.waited()) {
      if (object != nullptr && object->selfSignalling && object->signalled(now)) wakeWaiters(*object);
      if (waiter.done.load(std::memory_order_relaxed) != 0) return waiter.result;
    }
    if (timeout && now >= *timeout) {
      unlinkAll(waiter);
      return WAIT_TIMEOUT;
    }
  }
}

// The objects of the calling thread's last wait whose handles were all valid, by handle: a thread
// that waits on the same handles again (a streaming loop) skips the lookups while no waitable
// handle has been closed since.
struct LastLookup {
  std::uint64_t closedWaitables = ~std::uint64_t{0};
  std::size_t count = 0;
  bool timed = false;  // a timer is among the objects
  std::array<HANDLE, MAXIMUM_WAIT_OBJECTS> handles;
  std::array<Waitable*, MAXIMUM_WAIT_OBJECTS> objects;

  // With waitMutex() held: makes objects those of the wanted handles; false with
  // ERROR_INVALID_HANDLE when one names no open waitable.
  bool lookUp(std::span<const HANDLE> wanted) {
    const std::uint64_t closed = handle_slots::closedWaitables.load(std::memory_order_acquire);
    if (closed == closedWaitables && wanted.size() == count &&
        std::equal(wanted.begin(), wanted.end(), handles.begin()))
      return true;
    count = 0;
    timed = false;
    for (std::size_t i = 0; i < wanted.size(); ++i) {
      Waitable* object = lookupWaitableLocked(wanted[i]);
      if (object == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
      }
      handles[i] = wanted[i];
      objects[i] = object;
      timed |= object->selfSignalling;
    }
    count = wanted.size();
    closedWaitables = closed;
    return true;
  }
};
[[gnu::tls_model("initial-exec")]] thread_local LastLookup lastLookup;  // as pendingWakes

// Ends a wait that did not block: its blocks go, the result is returned.
DWORD endUnblocked(Waiter& waiter, DWORD result) {
  unlinkAll(waiter);
  return result;
}

DWORD waitFor(std::span<const HANDLE> handles, bool waitAll, DWORD milliseconds) {
  if (handles.empty() || handles.size() > MAXIMUM_WAIT_OBJECTS) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  std::optional<Clock::time_point> timeout;
  if (milliseconds != INFINITE) timeout = Clock::now() + std::chrono::milliseconds(milliseconds);

  Waiter waiter;
  waiter.count = handles.size();
  waiter.waitAll = waitAll;
  LazyNow now;
  std::size_t firstSignalled = handles.size();
  bool allSignalled = true;
  std::unique_lock lock(waitMutex());
  LastLookup& last = lastLookup;
  if (!last.lookUp(handles)) return WAIT_FAILED;
  std::copy_n(last.objects.begin(), handles.size(), waiter.objects.begin());
  waiter.timed = last.timed;
  // One pass looks at each object's state and links the wait to it, as a wait that blocks needs
  // (the streaming thread's usually does); a wait that does not block unlinks again.
  for (std::size_t i = 0; i < handles.size(); ++i) {
    Waitable* object = waiter.objects[i];
    if (object->signalled(object->selfSignalling ? now() : Clock::time_point{})) {
      if (firstSignalled == handles.size()) firstSignalled = i;
    } else {
      allSignalled = false;
    }
    link(waiter, *object);
  }
  // Waiting for all of a set that names one object twice is refused, as Windows does.
  if (waitAll && hasDuplicates(waiter.waited())) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return endUnblocked(waiter, WAIT_FAILED);
  }
  if (!waitAll && firstSignalled < handles.size()) {
    waiter.objects[firstSignalled]->consume();
    return endUnblocked(waiter, WAIT_OBJECT_0 + static_cast<DWORD>(firstSignalled));
  }
  if (waitAll && allSignalled) {
    for (Waitable* object : waiter.waited()) object->consume();
    return endUnblocked(waiter, WAIT_OBJECT_0);
  }
  if (timeout && now() >= *timeout) return endUnblocked(waiter, WAIT_TIMEOUT);
  return block(waiter, lock, timeout);
}

}  // namespace

std::mutex& waitMutex() {
  static auto* instance = new std::mutex;
  return *instance;
}

void wakeWaiters(Waitable& object) {
  LazyNow now;
  for (WaitBlock* block = object.firstWaiter;
       block != nullptr && object.signalled(object.selfSignalling ? now() : Clock::time_point{});) {
    // The next block belongs to another waiter (one block per object and waiter), so it stays.
    WaitBlock* next = block->next;
    Waiter& waiter = *block->waiter;
    if (const auto result = trySatisfy(waiter.waited(), waiter.waitAll, now.forWait(waiter)))
      complete(waiter, *result);
    block = next;
  }
}

void wakeCompleted() {
  PendingWakes& pending = pendingWakes;
  for (std::size_t i = 0; i < pending.count; ++i) futexWake(*pending.words[i]);
  pending.count = 0;
}

void rescheduleWaiters(Waitable& object) {
  for (WaitBlock* block = object.firstWaiter; block != nullptr; block = block->next)
    pendingWakes.add(block->waiter->done);
}

void WaitableDeleter::operator()(Waitable* object) const {
  std::lock_guard lock(waitMutex());
  while (object->firstWaiter != nullptr) {
    Waiter& waiter = *object->firstWaiter->waiter;
    unlink(*object->firstWaiter);
    std::ranges::replace(waiter.waited(), object, nullptr);
  }
  delete object;
}

}  // namespace zw

ZW_API DWORD WINAPI WaitForSingleObject(HANDLE object, DWORD milliseconds) {
  const DWORD result = zw::waitFor(std::span(&object, 1), false, milliseconds);
  zw::wakeCompleted();  // waits a due timer completed for others while this one held the lock
  return result;
}

ZW_API DWORD WINAPI WaitForMultipleObjects(DWORD count, const HANDLE* objects, BOOL waitAll,
                                           DWORD milliseconds) {
  if (!objects && count != 0) {
    SetLastError(ERROR_NOACCESS);
    return WAIT_FAILED;
  }
  const DWORD result = zw::waitFor(std::span(objects, count), waitAll != FALSE, milliseconds);
  zw::wakeCompleted();  // waits a due timer completed for others while this one held the lock
  return result;
}

ZW_API void WINAPI Sleep(DWORD milliseconds) {
  (void)SleepEx(milliseconds, FALSE);
}

ZW_API DWORD WINAPI SleepEx(DWORD milliseconds, BOOL alertable) {
  if (milliseconds == 0) {
    std::this_thread::yield();
    return 0;
  }
  if (milliseconds == INFINITE) {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
  return 0;
}

ZW_API BOOL WINAPI SwitchToThread() {
  std::this_thread::yield();
  return TRUE;
}
