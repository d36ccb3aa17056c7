// Clocks: tick counts, the performance counter, the system time and the multimedia timer period.
#include <chrono>
#include <atomic>

#include "kernel_time.h"
#include "wait_clock.h"
#include "platform/win32.h"
#include "zwsim/diagnostics.h"

namespace zw {
namespace {

// Seconds between 1 January 1601 and 1 January 1970, the FILETIME and Unix epochs.
constexpr std::int64_t kUnixEpochInFileTime = 11'644'473'600LL * 10'000'000LL;
// The performance counter counts 100 ns units, as current Windows versions do.
constexpr LONGLONG kPerformanceFrequency = 10'000'000;
// The periods timeBeginPeriod accepts, in ms (what the multimedia timer reports as its range).
constexpr UINT kMinPeriod = 1;
constexpr UINT kMaxPeriod = 1'000'000;

// On the clock of waits and timers, read directly: streaming threads ask every period.
std::uint64_t millisecondsSinceBoot() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(clockNow().time_since_epoch()).count());
}

// timeBeginPeriod calls minus timeEndPeriod calls.
std::atomic<long> periodBalance{0};

}  // namespace

std::int64_t fileTimeNow() {
  using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;
  return std::chrono::duration_cast<Ticks>(std::chrono::system_clock::now().time_since_epoch()).count() +
         kUnixEpochInFileTime;
}

}  // namespace zw

ZW_API DWORD WINAPI GetTickCount() {
  return static_cast<DWORD>(zw::millisecondsSinceBoot());
}

ZW_API ULONGLONG WINAPI GetTickCount64() {
  return zw::millisecondsSinceBoot();
}

ZW_API DWORD WINAPI timeGetTime() {
  return static_cast<DWORD>(zw::millisecondsSinceBoot());
}

ZW_API BOOL WINAPI QueryPerformanceCounter(LARGE_INTEGER* count) {
  using Ticks = std::chrono::duration<LONGLONG, std::ratio<1, zw::kPerformanceFrequency>>;
  count->QuadPart =
      std::chrono::duration_cast<Ticks>(std::chrono::steady_clock::now().time_since_epoch()).count();
  return TRUE;
}

ZW_API BOOL WINAPI QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
  frequency->QuadPart = zw::kPerformanceFrequency;
  return TRUE;
}

ZW_API void WINAPI GetSystemTimeAsFileTime(LPFILETIME systemTime) {
  const auto now = static_cast<std::uint64_t>(zw::fileTimeNow());
  systemTime->dwLowDateTime = static_cast<DWORD>(now);
  systemTime->dwHighDateTime = static_cast<DWORD>(now >> 32);
}

ZW_API MMRESULT WINAPI timeBeginPeriod(UINT periodMs) {
  if (periodMs < zw::kMinPeriod || periodMs > zw::kMaxPeriod) return TIMERR_NOCANDO;
  ++zw::periodBalance;
  return TIMERR_NOERROR;
}

// As Windows documents, only a period out of range is refused; an unmatched call shows as a
// negative balance.
ZW_API MMRESULT WINAPI timeEndPeriod(UINT periodMs) {
  if (periodMs < zw::kMinPeriod || periodMs > zw::kMaxPeriod) return TIMERR_NOCANDO;
  --zw::periodBalance;
  return TIMERR_NOERROR;
}

namespace zw::diag {
long timerPeriodBalance() {
  return periodBalance;
}
}  // namespace zw::diag
