// side_by_side RATE SECONDS normal|realtime: plays SECONDS through the driver as a host does and, at
// the same time, with a bare exclusive client (bench/bare_client.h) on the machine's last render
// endpoint, at the driver's smallest buffer and the streaming thread's priority, so that both see
// the same load; then prints for both the periods played, the device's glitches and the
// wake-to-release time. "normal" first takes the process's right to real-time scheduling away, so
// every thread, the devices' clocks included, runs under the ordinary scheduler.
//
// Wake-to-release is measured from the return of the thread's wait to the release of the period:
// for the client around its own loop; for the driver from its streaming thread's last
// WaitForMultipleObjects (this program wraps that function) to the host's buffer-switch callback,
// which the driver makes after its ReleaseBuffer.
#include <dlfcn.h>
#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/bare_client.h"
#include "bench/driver_session.h"
#include "sim/record/device_record.h"
#include "zwsim/machine.h"

namespace {

using Clock = std::chrono::steady_clock;
using zelvo::host::ComPtr;

thread_local Clock::time_point lastWaitReturn;

// Wake-to-release times of one run, recorded on the streaming thread into storage reserved up front.
class Latencies {
 public:
  explicit Latencies(std::size_t capacity) : samples_(capacity) {}
  void add(Clock::duration elapsed) {
    const std::size_t index = count_.fetch_add(1, std::memory_order_relaxed);
    if (index < samples_.size()) samples_[index] = elapsed;
  }
  std::size_t count() const { return std::min(count_.load(), samples_.size()); }
  // "p50 .. p99 .. p99.9 .. max .." in microseconds.
  void print() {
    std::vector<Clock::duration> sorted(samples_.begin(),
                                        samples_.begin() + static_cast<std::ptrdiff_t>(count()));
    std::ranges::sort(sorted);
    const auto at = [&](double fraction) {
      if (sorted.empty()) return 0.0;
      const auto index = std::min(sorted.size() - 1,
                                  static_cast<std::size_t>(fraction * static_cast<double>(sorted.size())));
      return std::chrono::duration<double, std::micro>(sorted[index]).count();
    };
    std::printf("wake-to-release us p50 %.1f p99 %.1f p99.9 %.1f max %.1f\n", at(0.5), at(0.99), at(0.999),
                at(1.0));
  }

 private:
  std::vector<Clock::duration> samples_;
  std::atomic<std::size_t> count_{0};
};

// Removes CAP_SYS_NICE and the real-time priority limit, as for a process that may not use real-time
// scheduling.
bool dropRealTimeRight() {
  const rlimit none{0, 0};
  if (setrlimit(RLIMIT_RTPRIO, &none) != 0) return false;
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2]{};
  if (syscall(SYS_capget, &header, data) != 0) return false;
  constexpr unsigned bit = 1u << (CAP_SYS_NICE % 32);
  auto& word = data[CAP_SYS_NICE / 32];
  word.effective &= ~bit;
  word.permitted &= ~bit;
  word.inheritable &= ~bit;
  return syscall(SYS_capset, &header, data) == 0;
}

// The glitches of streams first to end before frame.
std::uint64_t glitchesOf(const std::vector<zw::sim::record::StreamRecord>& streams, std::size_t first,
                         std::size_t end, std::uint64_t frame) {
  std::uint64_t glitches = 0;
  for (std::size_t i = first; i < std::min(end, streams.size()); ++i)
    glitches += bench::glitchesBefore(streams[i], frame);
  return glitches;
}

}  // namespace

// Wraps the layer's function: the driver's streaming thread notes when its wait returned.
ZW_API DWORD WINAPI WaitForMultipleObjects(DWORD count, const HANDLE* objects, BOOL waitAll,
                                           DWORD milliseconds) {
  using Wait = DWORD (*)(DWORD, const HANDLE*, BOOL, DWORD);
  static const auto next = reinterpret_cast<Wait>(dlsym(RTLD_NEXT, "WaitForMultipleObjects"));
  const DWORD result = next(count, objects, waitAll, milliseconds);
  lastWaitReturn = Clock::now();
  return result;
}

int main(int argc, char** argv) {
  if (argc != 4 || (std::string_view(argv[3]) != "normal" && std::string_view(argv[3]) != "realtime")) {
    std::fprintf(stderr, "usage: side_by_side RATE SECONDS normal|realtime\n");
    return 1;
  }
  const double rate = std::atof(argv[1]);
  const double seconds = std::atof(argv[2]);
  if (std::string_view(argv[3]) == "normal" && !dropRealTimeRight())
    return bench::fail("side_by_side", "giving up real-time scheduling", errno);
  zelvo::host::ComApartment apartment;
  if (FAILED(apartment.status())) return bench::fail("side_by_side", "CoInitializeEx", apartment.status());
  // Far more periods than the run can hold at the smallest buffer the driver reports.
  const auto capacity = static_cast<std::size_t>(seconds * rate / 32) + 16;
  Latencies driverLatencies(capacity);
  Latencies clientLatencies(capacity);
  std::size_t switches = 0;
  std::size_t clientPeriods = 0;
  std::atomic<const char*> driverScheduler{"unknown"};
  const char* clientScheduler = "unknown";
  LONG frames = 0;
  {
    zelvo::host::HostCallbacks host;
    std::atomic<std::size_t> counted{0};
    host.onBufferSwitch = [&](LONG) {
      driverLatencies.add(Clock::now() - lastWaitReturn);
      if (counted.fetch_add(1, std::memory_order_relaxed) == 0)
        driverScheduler = bench::schedulerOfThisThread();
    };
    bench::DriverSession session;
    if (const char* step = session.start(rate, host))
      return bench::fail("side_by_side", step, session.result());
    frames = session.frames();
    bench::BareExclusiveClient client;
    if (const char* step = client.start(static_cast<DWORD>(rate), static_cast<UINT32>(frames),
                                        [&](Clock::duration elapsed) { clientLatencies.add(elapsed); }))
      return bench::fail("side_by_side", step, client.result());
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    switches = counted.load();
    if (!client.stop()) return bench::fail("side_by_side", "the bare client", 0);
    clientPeriods = client.periods();
    clientScheduler = client.scheduler();
  }
  // The client's stream was opened last.
  const auto streams = zw::sim::record::recordedStreams();
  const std::size_t clientStream = streams.empty() ? 0 : streams.size() - 1;
  std::printf("rate %.0f Hz, buffer %ld frames, %.0f s both at once, %s\n", rate, static_cast<long>(frames),
              seconds, argv[3]);
  std::printf("client   thread %s, %zu periods, glitches %llu, ", clientScheduler, clientPeriods,
              static_cast<unsigned long long>(glitchesOf(streams, clientStream, streams.size(), UINT64_MAX)));
  clientLatencies.print();
  std::printf("driver   thread %s, %zu buffer switches, glitches %llu, ", driverScheduler.load(), switches,
              static_cast<unsigned long long>(
                  glitchesOf(streams, 0, clientStream, switches * static_cast<std::uint64_t>(frames))));
  driverLatencies.print();
  return 0;
}
