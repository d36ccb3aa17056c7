// Waits on kernel objects. Every waitable object keeps the list of threads registered with it. A
// thread that has to block registers with the objects of its wait, one block per object, and stays
// registered with them between waits: a thread that waits on the same handles again (a streaming
// loop) neither looks them up nor links them again, whatever their number. Whoever makes an object
// signalled marks it, under waitMutex(), in every registered thread's set of objects that may be
// signalled, completes the blocked waits it now satisfies in the order they began, consuming what
// they take, and wakes only those threads. A wait on its registered handles looks only at the
// objects so marked, and at its timers, which are looked at by their own waiters: those sleep until
// the earliest due time among the objects they wait on.
#include <linux/futex.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <climits>
#include <cstring>
#include <ctime>
#include <optional>
#include <span>
#include <thread>

#include "handles.h"

namespace zw {

// A thread's registration and its wait in progress. The registration is the thread's last set of
// handles that had to block: their objects (null once one is destroyed) and one linked block per
// distinct object. Only the first count objects and linked blocks are ever set or read; everything
// but done is guarded by waitMutex().
struct Waiter {
  bool stale = false;  // a handle of one of the objects was closed: the handles are looked up again
  std::size_t count = 0;
  std::array<HANDLE, MAXIMUM_WAIT_OBJECTS> handles{};
  std::array<Waitable*, MAXIMUM_WAIT_OBJECTS> objects{};
  std::array<WaitBlock, MAXIMUM_WAIT_OBJECTS> blocks{};
  std::size_t linked = 0;
  bool duplicates = false;           // an object appears twice among the handles
  std::uint64_t timers = 0;          // bits of the self-signalling objects: always looked at
  std::uint64_t maybeSignalled = 0;  // holds the bit of every signalled object, and maybe others
  bool exitHooked = false;           // unregistered when the thread ends

  // The wait in progress.
  bool blocked = false;  // a signaller may complete it
  bool waitAll = false;
  std::uint64_t turn = 0;  // the order in which blocked waits began
  DWORD result = WAIT_FAILED;
  std::atomic<std::uint32_t> done{0};  // the futex word: 1 once result is set

  std::span<Waitable* const> waited() const { return {objects.data(), count}; }
  std::span<Waitable*> waited() { return {objects.data(), count}; }
};

namespace {

// The time, read from the clock only when somebody needs it.
class LazyNow {
 public:
  Clock::time_point operator()() {
    if (!read_) {
      value_ = clockNow();
      read_ = true;
    }
    return value_;
  }

 private:
  Clock::time_point value_;
  bool read_ = false;
};

bool signalledNow(Waitable& object, LazyNow& now) {
  return object.signalled(object.selfSignalling ? now() : Clock::time_point{});
}

constexpr std::uint64_t lowBits(std::size_t count) {
  return count == MAXIMUM_WAIT_OBJECTS ? ~std::uint64_t{0} : (std::uint64_t{1} << count) - 1;
}

// The index a wait on objects would return now, consuming nothing: the lowest signalled one, or 0
// when all are signalled for a wait for all. A wait-any looks only at the indexes among candidates.
std::optional<DWORD> satisfiedIndex(std::span<Waitable* const> objects, bool waitAll,
                                    std::uint64_t candidates, LazyNow& now) {
  if (waitAll) {
    if (std::ranges::all_of(
            objects, [&](Waitable* object) { return object != nullptr && signalledNow(*object, now); }))
      return 0;
    return std::nullopt;
  }
  for (; candidates != 0; candidates &= candidates - 1) {
    const auto index = static_cast<std::size_t>(std::countr_zero(candidates));
    if (objects[index] != nullptr && signalledNow(*objects[index], now)) return static_cast<DWORD>(index);
  }
  return std::nullopt;
}

// The same for a registered wait, which forgets the marks of the objects it finds not signalled.
std::optional<DWORD> satisfiedIndex(Waiter& waiter, LazyNow& now) {
  if (waiter.waitAll) return satisfiedIndex(waiter.waited(), true, 0, now);
  const std::uint64_t candidates = waiter.maybeSignalled | waiter.timers;
  const auto index = satisfiedIndex(waiter.waited(), false, candidates, now);
  // Every mark below the index found (or every mark) belongs to an object not signalled now.
  const std::uint64_t looked = index ? lowBits(*index) : ~std::uint64_t{0};
  waiter.maybeSignalled &= ~(candidates & looked);
  return index;
}

// Consumes what a satisfied wait takes.
void take(std::span<Waitable* const> objects, bool waitAll, DWORD index) {
  if (!waitAll) {
    objects[index]->consume();
    return;
  }
  for (Waitable* object : objects) object->consume();
}

// The same for a registered wait: an object it took that is no longer signalled loses its mark.
void take(Waiter& waiter, DWORD index) {
  take(waiter.waited(), waiter.waitAll, index);
  if (!waiter.waitAll && !waiter.objects[index]->state) waiter.maybeSignalled &= ~(std::uint64_t{1} << index);
}

void link(Waiter& waiter, Waitable& object, std::size_t index) {
  // The same object twice in one wait gets one block, at its first index: the lowest one is the
  // index a wait-any returns.
  if (object.lastWaiter != nullptr && object.lastWaiter->waiter == &waiter) {
    waiter.duplicates = true;
    return;
  }
  WaitBlock& block = waiter.blocks[waiter.linked++];
  block = {&waiter, &object, object.lastWaiter, nullptr, std::uint64_t{1} << index};
  (object.lastWaiter != nullptr ? object.lastWaiter->next : object.firstWaiter) = &block;
  object.lastWaiter = &block;
}

void unlink(WaitBlock& block) {
  Waitable& object = *block.object;
  (block.previous != nullptr ? block.previous->next : object.firstWaiter) = block.next;
  (block.next != nullptr ? block.next->previous : object.lastWaiter) = block.previous;
  block.object = nullptr;
}

void unregister(Waiter& waiter) {
  for (std::size_t i = 0; i < waiter.linked; ++i)
    if (waiter.blocks[i].object != nullptr) unlink(waiter.blocks[i]);
  waiter.linked = 0;
  waiter.count = 0;
}

void unregisterAtThreadExit(void* waiter) {
  std::lock_guard lock(waitMutex());
  unregister(*static_cast<Waiter*>(waiter));
}

// Ends the registration when its thread ends: its blocks live in the thread's storage.
void hookThreadExit(Waiter& waiter) {
  static const pthread_key_t key = [] {
    pthread_key_t made{};
    (void)pthread_key_create(&made, unregisterAtThreadExit);  // fails only when the process has none left
    return made;
  }();
  waiter.exitHooked = pthread_setspecific(key, &waiter) == 0;
}

// With waitMutex() held: registers the thread with objects, those of handles.
void registerWith(Waiter& waiter, std::span<const HANDLE> handles, std::span<Waitable* const> objects) {
  unregister(waiter);
  if (!waiter.exitHooked) hookThreadExit(waiter);
  waiter.duplicates = false;
  waiter.timers = 0;
  for (std::size_t i = 0; i < handles.size(); ++i) {
    waiter.handles[i] = handles[i];
    waiter.objects[i] = objects[i];
    if (objects[i]->selfSignalling) waiter.timers |= std::uint64_t{1} << i;
    link(waiter, *objects[i], i);
  }
  waiter.maybeSignalled = lowBits(handles.size());  // looked at once, then marked by the signallers
  waiter.count = handles.size();
  waiter.stale = false;
}

void futexWake(std::atomic<std::uint32_t>& word) {
  // The waiter may already have seen its word and returned: a wake it no longer waits for at most
  // ends one of its later futex waits early, which every futex user here checks for.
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

// Initial-exec, constant-initialised and trivially destroyed, as pendingWakes is.
[[gnu::tls_model("initial-exec")]] constinit thread_local Waiter threadWaiter{};

std::uint64_t lastTurn = 0;  // guarded by waitMutex()

void complete(Waiter& waiter, DWORD result) {
  waiter.blocked = false;
  waiter.result = result;
  waiter.done.store(1, std::memory_order_release);
  pendingWakes.add(waiter.done);
}

// The earliest of the time-out and the due times of the timers waited on.
std::optional<Clock::time_point> nextWakeUp(const Waiter& waiter, std::optional<Clock::time_point> timeout) {
  auto wakeUp = timeout;
  for (std::uint64_t timers = waiter.timers; timers != 0; timers &= timers - 1) {
    Waitable* object = waiter.objects[static_cast<std::size_t>(std::countr_zero(timers))];
    Clock::time_point when;
    if (object != nullptr && object->nextDeadline(when) && (!wakeUp || when < *wakeUp)) wakeUp = when;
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

// With the lock held, the wait registered and not satisfied: sleeps until the wait is completed for
// it, a timer it waits on comes due, or the time-out passes.
DWORD block(Waiter& waiter, std::unique_lock<WaitMutex>& lock, std::optional<Clock::time_point> timeout) {
  waiter.blocked = true;
  waiter.turn = ++lastTurn;
  waiter.done.store(0, std::memory_order_relaxed);
  for (;;) {
    const auto wakeUp = nextWakeUp(waiter, timeout);
    lock.unlock();
    wakeCompleted();  // the waits a due timer completed for others
    futexWait(waiter.done, wakeUp);
    // Completed: result was written before done, and nothing else of the wait is touched again.
    if (waiter.done.load(std::memory_order_acquire) != 0) return waiter.result;
    lock.lock();
    if (waiter.done.load(std::memory_order_relaxed) != 0) return waiter.result;
    const auto now = clockNow();
    // A timer that came due releases its waiters, this one among them, in the order they waited.
    for (std::uint64_t timers = waiter.timers; timers != 0; timers &= timers - 1) {
      Waitable* object = waiter.objects[static_cast<std::size_t>(std::countr_zero(timers))];
      if (object != nullptr && object->signalled(now)) wakeWaiters(*object);
      if (waiter.done.load(std::memory_order_relaxed) != 0) return waiter.result;
    }
    if (timeout && now >= *timeout) {
      waiter.blocked = false;
      return WAIT_TIMEOUT;
    }
  }
}

// A wait on handles other than the registered ones: looked up, taken at once when satisfied,
// otherwise registered with before it blocks.
DWORD waitUnregistered(Waiter& waiter, std::span<const HANDLE> handles, std::unique_lock<WaitMutex>& lock,
                       std::optional<Clock::time_point> timeout) {
  std::array<Waitable*, MAXIMUM_WAIT_OBJECTS> lookedUp;
  const std::span objects(lookedUp.data(), handles.size());
  for (std::size_t i = 0; i < handles.size(); ++i) {
    if ((objects[i] = lookupWaitableLocked(handles[i])) == nullptr) {
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
  }
  // Waiting for all of a set that names one object twice is refused, as Windows does.
  if (waiter.waitAll && hasDuplicates(objects)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  LazyNow now;
  if (const auto index = satisfiedIndex(objects, waiter.waitAll, lowBits(objects.size()), now)) {
    take(objects, waiter.waitAll, *index);
    return WAIT_OBJECT_0 + *index;
  }
  if (timeout && now() >= *timeout) return WAIT_TIMEOUT;
  registerWith(waiter, handles, objects);
  return block(waiter, lock, timeout);
}

DWORD waitFor(std::span<const HANDLE> handles, bool waitAll, DWORD milliseconds) {
  if (handles.empty() || handles.size() > MAXIMUM_WAIT_OBJECTS) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  std::optional<Clock::time_point> timeout;
  if (milliseconds != INFINITE) timeout = clockNow() + std::chrono::milliseconds(milliseconds);

  Waiter& waiter = threadWaiter;
  std::unique_lock lock(waitMutex());
  waiter.waitAll = waitAll;
  // The registered handles name the same objects while none of the objects' handles was closed.
  if (waiter.stale || handles.size() != waiter.count ||
      std::memcmp(handles.data(), waiter.handles.data(), handles.size_bytes()) != 0)
    return waitUnregistered(waiter, handles, lock, timeout);
  // Waiting for all of a set that names one object twice is refused, as Windows does.
  if (waitAll && waiter.duplicates) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  LazyNow now;
  if (const auto index = satisfiedIndex(waiter, now)) {
    take(waiter, *index);
    return WAIT_OBJECT_0 + *index;
  }
  if (timeout && now() >= *timeout) return WAIT_TIMEOUT;
  return block(waiter, lock, timeout);
}

}  // namespace

constinit WaitMutex theWaitMutex;

void wakeWaiters(Waitable& object) {
  for (WaitBlock* block = object.firstWaiter; block != nullptr; block = block->next)
    block->waiter->maybeSignalled |= block->bit;
  LazyNow now;
  while (signalledNow(object, now)) {
    // The blocked wait that began first among those the objects' states now satisfy.
    Waiter* first = nullptr;
    DWORD firstIndex = 0;
    for (WaitBlock* block = object.firstWaiter; block != nullptr; block = block->next) {
      Waiter& waiter = *block->waiter;
      if (!waiter.blocked || (first != nullptr && waiter.turn > first->turn)) continue;
      if (const auto index = satisfiedIndex(waiter, now)) {
        first = &waiter;
        firstIndex = *index;
      }
    }
    if (first == nullptr) return;
    take(*first, firstIndex);
    complete(*first, WAIT_OBJECT_0 + firstIndex);
  }
}

[[gnu::tls_model("initial-exec")]] constinit thread_local PendingWakes pendingWakes{};

void PendingWakes::add(std::atomic<std::uint32_t>& word) {
  if (count < words.size()) {
    words[count++] = &word;
  } else {
    futexWake(word);
  }
}

void wakePending() {
  PendingWakes& pending = pendingWakes;
  for (std::size_t i = 0; i < pending.count; ++i) futexWake(*pending.words[i]);
  pending.count = 0;
}

void rescheduleWaiters(Waitable& object) {
  for (WaitBlock* block = object.firstWaiter; block != nullptr; block = block->next)
    if (block->waiter->blocked) pendingWakes.add(block->waiter->done);
}

void forgetRegistrations(Waitable& object, HANDLE closed) {
  std::lock_guard lock(waitMutex());
  for (WaitBlock* block = object.firstWaiter; block != nullptr; block = block->next) {
    Waiter& waiter = *block->waiter;
    const auto handles = std::span(waiter.handles.data(), waiter.count);
    if (std::ranges::find(handles, closed) != handles.end()) waiter.stale = true;
  }
}

void WaitableDeleter::operator()(Waitable* object) const {
  std::lock_guard lock(waitMutex());
  while (object->firstWaiter != nullptr) {
    Waiter& waiter = *object->firstWaiter->waiter;
    unlink(*object->firstWaiter);
    std::ranges::replace(waiter.waited(), object, nullptr);
    waiter.stale = true;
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
