// The bare exclusive client the driver is measured against: one thread that waits for the stream's
// event, takes the buffer, copies one period of silence into it and releases it, at the driver's
// smallest buffer, with the streaming thread's priority and MMCSS task. It plays on the machine's
// last render endpoint, which the benchmarks' machines add beside the package device's (the driver
// plays on the package device's), so the two can run at once.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <vector>

#include "tools/host/holders.h"
#include "zwsim/machine.h"

namespace bench {

class BareClient {
 public:
  using Clock = std::chrono::steady_clock;
  // Called on the client's thread for every period it released, with its wake-to-release time.
  using PeriodHook = std::function<void(Clock::duration)>;

  BareClient() = default;
  BareClient(const BareClient&) = delete;
  BareClient& operator=(const BareClient&) = delete;
  ~BareClient();

  // Opens the stream and starts the client's thread: null on success, else the step that failed
  // (with its result in result()).
  const char* start(DWORD rate, UINT32 frames, PeriodHook onPeriod);
  // Stops the thread and the stream; false when the thread ended with a failure.
  bool stop();
  std::size_t periods() const { return periods_.load(); }
  const char* scheduler() const { return scheduler_.load(); }
  HRESULT result() const { return result_; }

 private:
  const char* failed(const char* step, HRESULT result);
  HRESULT open(DWORD rate, UINT32 frames);
  HRESULT releasePeriod();
  DWORD run();
  static DWORD WINAPI threadEntry(LPVOID client);

  zelvo::host::ComPtr<IAudioClient> client_;
  zelvo::host::ComPtr<IAudioRenderClient> render_;
  HANDLE event_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  HANDLE thread_ = nullptr;
  UINT32 frames_ = 0;
  std::vector<BYTE> silence_;
  PeriodHook onPeriod_;
  std::atomic<bool> stopRequested_{false};
  std::atomic<std::size_t> periods_{0};
  std::atomic<const char*> scheduler_{"unknown"};
  HRESULT result_ = S_OK;
};

// The scheduling class of the calling thread: "SCHED_FIFO", "SCHED_RR" or "ordinary".
const char* schedulerOfThisThread();

}  // namespace bench
