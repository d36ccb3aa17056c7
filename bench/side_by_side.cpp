// side_by_side RATE SECONDS normal|realtime: plays SECONDS on the simulated endpoint with a bare
// exclusive client (event wait, GetBuffer, memcpy, ReleaseBuffer on one thread, at the driver's
// smallest buffer and at the streaming thread's priority), then SECONDS through the driver as a host
// does, on the same machine, and prints for both the periods played, the device's glitches and the
// wake-to-release time. "normal" first takes the process's right to real-time scheduling away, so
// every thread, the devices' clocks included, runs under the ordinary scheduler.
//
// Wake-to-release is measured from the return of the thread's wait to the release of the period:
// for the client around its own loop; for the driver from its streaming thread's last
// WaitForMultipleObjects (this program wraps that function) to the host's buffer-switch callback,
// which the driver makes after its ReleaseBuffer.
#include <dlfcn.h>
#include <linux/capability.h>
#include <pthread.h>
#include <sched.h>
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

const char* schedulerOfThisThread() {
  int policy = 0;
  sched_param parameters{};
  if (pthread_getschedparam(pthread_self(), &policy, &parameters) != 0) return "unknown";
  return policy == SCHED_FIFO ? "SCHED_FIFO" : policy == SCHED_RR ? "SCHED_RR" : "ordinary";
}

// The bare client's stream: opened in exclusive event mode on the default render endpoint.
struct BareStream {
  ComPtr<IAudioClient> client;
  ComPtr<IAudioRenderClient> render;
  HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  UINT32 frames = 0;
  UINT32 frameBytes = 0;
  std::atomic<bool> stopRequested{false};
  std::atomic<std::size_t> periods{0};
  const char* scheduler = "unknown";
  Latencies* latencies = nullptr;
  ~BareStream() {
    if (event != nullptr) (void)CloseHandle(event);
  }
};

HRESULT openBareStream(BareStream& stream, DWORD rate, UINT32 frames) {
  ComPtr<IMMDeviceEnumerator> enumerator;
  HRESULT result = CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_INPROC_SERVER,
                                    IID_IMMDeviceEnumerator, enumerator.put());
  if (FAILED(result)) return result;
  ComPtr<IMMDevice> device;
  result =
      enumerator->GetDefaultAudioEndpoint(eRender, eConsole, reinterpret_cast<IMMDevice**>(device.put()));
  if (FAILED(result)) return result;
  result = device->Activate(IID_IAudioClient, CLSCTX_INPROC_SERVER, nullptr, stream.client.put());
  if (FAILED(result)) return result;
  WAVEFORMATEXTENSIBLE format{};
  format.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
  format.Format.nChannels = 2;
  format.Format.nSamplesPerSec = rate;
  format.Format.wBitsPerSample = 32;
  format.Format.nBlockAlign = 8;
  format.Format.nAvgBytesPerSec = 8 * rate;
  format.Format.cbSize = 22;
  format.Samples.wValidBitsPerSample = 32;
  format.dwChannelMask = SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT;
  format.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
  const auto duration = static_cast<REFERENCE_TIME>(std::uint64_t{frames} * 10'000'000 / rate);
  result = stream.client->Initialize(AUDCLNT_SHAREMODE_EXCLUSIVE, AUDCLNT_STREAMFLAGS_EVENTCALLBACK, duration,
                                     duration, &format.Format, nullptr);
  if (FAILED(result)) return result;
  if (FAILED(result = stream.client->GetBufferSize(&stream.frames))) return result;
  if (FAILED(result = stream.client->SetEventHandle(stream.event))) return result;
  stream.frameBytes = format.Format.nBlockAlign;
  return stream.client->GetService(IID_IAudioRenderClient, stream.render.put());
}

// Fills and releases the free period: S_OK, S_FALSE when the device has not taken the last one yet
// (an event left from a late period; the driver skips such a wake the same way), or the failure.
HRESULT releasePeriod(BareStream& stream, const std::vector<BYTE>& source) {
  BYTE* data = nullptr;
  const HRESULT got = stream.render->GetBuffer(stream.frames, &data);
  if (got == AUDCLNT_E_BUFFER_TOO_LARGE) return S_FALSE;
  if (FAILED(got)) return got;
  std::memcpy(data, source.data(), source.size());
  return stream.render->ReleaseBuffer(stream.frames, 0);
}

DWORD WINAPI bareClientThread(LPVOID argument) {
  auto& stream = *static_cast<BareStream*>(argument);
  if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return 1;
  DWORD taskIndex = 0;
  HANDLE task = AvSetMmThreadCharacteristicsA("Pro Audio", &taskIndex);  // as the driver's thread does
  stream.scheduler = schedulerOfThisThread();
  const std::vector<BYTE> source(std::size_t{stream.frames} * stream.frameBytes, 0);
  DWORD status = 0;
  if (releasePeriod(stream, source) == S_OK && SUCCEEDED(stream.client->Start())) {
    while (!stream.stopRequested.load(std::memory_order_relaxed)) {
      if (WaitForSingleObject(stream.event, 2000) != WAIT_OBJECT_0) continue;
      const auto woke = Clock::now();
      const HRESULT released = releasePeriod(stream, source);
      if (FAILED(released)) {
        status = 1;
        break;
      }
      if (released != S_OK) continue;
      stream.latencies->add(Clock::now() - woke);
      stream.periods.fetch_add(1, std::memory_order_relaxed);
    }
    (void)stream.client->Stop();
  } else {
    status = 1;
  }
  if (task != nullptr) (void)AvRevertMmThreadCharacteristics(task);
  CoUninitialize();
  return status;
}

// Plays through the bare client for seconds; false when a step failed.
bool runBareClient(DWORD rate, UINT32 frames, double seconds, Latencies& latencies) {
  BareStream stream;
  stream.latencies = &latencies;
  if (const HRESULT opened = openBareStream(stream, rate, frames); FAILED(opened)) {
    std::fprintf(stderr, "side_by_side: opening the client's stream failed (0x%08lx)\n",
                 static_cast<unsigned long>(opened));
    return false;
  }
  HANDLE thread = CreateThread(nullptr, 0, bareClientThread, &stream, CREATE_SUSPENDED, nullptr);
  if (thread == nullptr) return false;
  (void)SetThreadPriority(thread, THREAD_PRIORITY_TIME_CRITICAL);  // as the driver sets its thread
  (void)ResumeThread(thread);
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  stream.stopRequested = true;
  (void)WaitForSingleObject(thread, INFINITE);
  DWORD status = 1;
  (void)GetExitCodeThread(thread, &status);
  (void)CloseHandle(thread);
  std::printf("client   thread %s, %zu periods, ", stream.scheduler, stream.periods.load());
  return status == 0;
}

std::uint64_t glitchesOf(const std::vector<zw::sim::record::StreamRecord>& streams, std::size_t first,
                         std::size_t end) {
  std::uint64_t glitches = 0;
  for (std::size_t i = first; i < std::min(end, streams.size()); ++i) glitches += streams[i].glitches.size();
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
  LONG frames = 0;
  std::size_t switches = 0;
  std::atomic<const char*> driverScheduler{"unknown"};
  {
    zelvo::host::HostCallbacks host;
    std::atomic<std::size_t> counted{0};
    host.onBufferSwitch = [&](LONG) {
      driverLatencies.add(Clock::now() - lastWaitReturn);
      if (counted.fetch_add(1, std::memory_order_relaxed) == 0) driverScheduler = schedulerOfThisThread();
    };
    bench::DriverSession session;
    if (const char* step = session.start(rate, host))
      return bench::fail("side_by_side", step, session.result());
    frames = session.frames();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    switches = counted.load();
  }
  const std::size_t driverStreams = zw::sim::record::recordedStreams().size();
  std::printf("rate %.0f Hz, buffer %ld frames, %.0f s each, %s\n", rate, static_cast<long>(frames), seconds,
              argv[3]);
  if (!runBareClient(static_cast<DWORD>(rate), static_cast<UINT32>(frames), seconds, clientLatencies)) {
    std::printf("\n");
    return bench::fail("side_by_side", "the bare client", 0);
  }
  const auto streams = zw::sim::record::recordedStreams();
  std::printf("glitches %llu, ",
              static_cast<unsigned long long>(glitchesOf(streams, driverStreams, streams.size())));
  clientLatencies.print();
  std::printf("driver   thread %s, %zu buffer switches, glitches %llu, ", driverScheduler.load(), switches,
              static_cast<unsigned long long>(glitchesOf(streams, 0, driverStreams)));
  driverLatencies.print();
  return 0;
}
