// The bare clients the drivers are measured against, each on its own simulated device beside the
// package device's, so that a bare client and a driver can play at once:
// - BareExclusiveClient, beside the 64-bit driver: one exclusive event-driven stream on the
//   machine's last render endpoint; it waits for the stream's event, takes the buffer, copies one
//   period of silence into it and releases it.
// - BareKsClient, beside the 32-bit driver: one render pin of the machine's first KS audio filter
//   (a [ks.N] filter is listed before the package's) with a ring of eight packets of one period
//   each; it waits for the oldest packet, copies one period of silence into it and queues it again.
// Both play at the driver's smallest buffer, on one thread with the streaming thread's priority and
// MMCSS task, in 32-bit stereo.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <vector>

#include "tools/host/holders.h"
#include "zwsim/machine.h"

namespace bench {

// The thread and the counts both clients share; a client provides its stream's steps.
class BareClient {
 public:
  using Clock = std::chrono::steady_clock;
  // Called on the client's thread for every period it released, with its wake-to-release time.
  using PeriodHook = std::function<void(Clock::duration)>;

  BareClient() = default;
  BareClient(const BareClient&) = delete;
  BareClient& operator=(const BareClient&) = delete;
  virtual ~BareClient();

  // Opens the stream and starts the client's thread: null on success, else the step that failed
  // (with its result in result()).
  const char* start(DWORD rate, UINT32 frames, PeriodHook onPeriod);
  // Stops the thread and the stream; false when the thread ended with a failure. A client is
  // stopped before its stream's holders go (by its destructor at the latest).
  bool stop();
  std::size_t periods() const { return periods_.load(); }
  const char* scheduler() const { return scheduler_.load(); }
  HRESULT result() const { return result_; }

 protected:
  static constexpr std::size_t frameBytes = 8;  // 32-bit stereo
  // On the caller's thread: the stream, ready to begin; null or the step that failed.
  virtual const char* open(DWORD rate, UINT32 frames, HRESULT& result) = 0;
  // On the client's thread: starts the stream.
  virtual HRESULT begin() = 0;
  // Waits for the next period and releases it: S_OK, S_FALSE when there was none to release, or the
  // failure; woke is set to when the wait returned.
  virtual HRESULT period(Clock::time_point& woke, bool timed) = 0;
  virtual void end() = 0;

  std::vector<BYTE> silence_;  // one period

 private:
  DWORD run();
  static DWORD WINAPI threadEntry(LPVOID client);

  HANDLE thread_ = nullptr;
  PeriodHook onPeriod_;
  std::atomic<bool> stopRequested_{false};
  std::atomic<std::size_t> periods_{0};
  std::atomic<const char*> scheduler_{"unknown"};
  HRESULT result_ = S_OK;
};

class BareExclusiveClient final : public BareClient {
 public:
  BareExclusiveClient() = default;
  ~BareExclusiveClient() override;

 private:
  const char* open(DWORD rate, UINT32 frames, HRESULT& result) override;
  HRESULT begin() override;
  HRESULT period(Clock::time_point& woke, bool timed) override;
  void end() override;
  HRESULT releasePeriod();

  zelvo::host::ComPtr<IAudioClient> client_;
  zelvo::host::ComPtr<IAudioRenderClient> render_;
  HANDLE event_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  UINT32 frames_ = 0;
};

class BareKsClient final : public BareClient {
 public:
  BareKsClient() = default;
  ~BareKsClient() override;

 private:
  static constexpr std::size_t ringPackets = 8;
  struct Packet {
    std::vector<BYTE> block;
    KSSTREAM_HEADER header{};
    OVERLAPPED overlapped{};
  };

  const char* open(DWORD rate, UINT32 frames, HRESULT& result) override;
  HRESULT begin() override;
  HRESULT period(Clock::time_point& woke, bool timed) override;
  void end() override;
  DWORD setState(KSSTATE state);
  DWORD queue(Packet& packet);

  HANDLE filter_ = INVALID_HANDLE_VALUE;
  HANDLE pin_ = nullptr;
  std::array<Packet, ringPackets> ring_;
  std::size_t due_ = 0;  // the oldest packet in flight
};

// The format both bare clients play: 32-bit stereo PCM at rate.
WAVEFORMATEXTENSIBLE stereo32Format(DWORD rate);

// The scheduling class of the calling thread: "SCHED_FIFO", "SCHED_RR" or "ordinary".
const char* schedulerOfThisThread();

}  // namespace bench
