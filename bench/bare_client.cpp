#include "bench/bare_client.h"

#include <pthread.h>
#include <sched.h>

namespace bench {

const char* schedulerOfThisThread() {
  int policy = 0;
  sched_param parameters{};
  if (pthread_getschedparam(pthread_self(), &policy, &parameters) != 0) return "unknown";
  return policy == SCHED_FIFO ? "SCHED_FIFO" : policy == SCHED_RR ? "SCHED_RR" : "ordinary";
}

WAVEFORMATEXTENSIBLE stereo32Format(DWORD rate) {
  WAVEFORMATEXTENSIBLE format{};
  format.Format = {
      WAVE_FORMAT_EXTENSIBLE, 2, rate, 8 * rate, 8, 32, sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX)};
  format.Samples.wValidBitsPerSample = 32;
  format.dwChannelMask = SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT;
  format.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
  return format;
}

BareClient::~BareClient() {
  (void)stop();
}

const char* BareClient::start(DWORD rate, UINT32 frames, PeriodHook onPeriod) {
  if (const char* step = open(rate, frames, result_)) return step;
  onPeriod_ = std::move(onPeriod);
  thread_ = CreateThread(nullptr, 0, threadEntry, this, CREATE_SUSPENDED, nullptr);
  if (thread_ == nullptr) {
    result_ = E_OUTOFMEMORY;
    return "CreateThread";
  }
  (void)SetThreadPriority(thread_, THREAD_PRIORITY_TIME_CRITICAL);  // as the drivers set their threads
  (void)ResumeThread(thread_);
  return nullptr;
}

bool BareClient::stop() {
  if (thread_ == nullptr) return false;
  stopRequested_ = true;
  (void)WaitForSingleObject(thread_, INFINITE);
  DWORD status = 1;
  (void)GetExitCodeThread(thread_, &status);
  (void)CloseHandle(thread_);
  thread_ = nullptr;
  return status == 0;
}

DWORD BareClient::run() {
  DWORD taskIndex = 0;
  HANDLE task = AvSetMmThreadCharacteristicsA("Pro Audio", &taskIndex);  // as the drivers' threads do
  scheduler_ = schedulerOfThisThread();
  DWORD status = 0;
  if (SUCCEEDED(begin())) {
    const bool timed = static_cast<bool>(onPeriod_);  // the clock is read only when reported
    while (!stopRequested_.load(std::memory_order_relaxed)) {
      Clock::time_point woke;
      const HRESULT released = period(woke, timed);
      if (FAILED(released)) {
        status = 1;
        break;
      }
      if (released != S_OK) continue;
      if (timed) onPeriod_(Clock::now() - woke);
      periods_.fetch_add(1, std::memory_order_relaxed);
    }
    end();
  } else {
    status = 1;
  }
  if (task != nullptr) (void)AvRevertMmThreadCharacteristics(task);
  return status;
}

DWORD WINAPI BareClient::threadEntry(LPVOID client) {
  if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return 1;
  const DWORD status = static_cast<BareClient*>(client)->run();
  CoUninitialize();
  return status;
}

}  // namespace bench
