#include "bench/bare_client.h"

#include <pthread.h>
#include <sched.h>

#include <cstring>

namespace bench {
namespace {

using zelvo::host::ComPtr;

// The machine's last active render endpoint, when it has more than the package device's one.
HRESULT lastRenderEndpoint(ComPtr<IMMDevice>& device) {
  ComPtr<IMMDeviceEnumerator> enumerator;
  HRESULT result = CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_INPROC_SERVER,
                                    IID_IMMDeviceEnumerator, enumerator.put());
  if (FAILED(result)) return result;
  ComPtr<IMMDeviceCollection> endpoints;
  result = enumerator->EnumAudioEndpoints(eRender, DEVICE_STATE_ACTIVE,
                                          reinterpret_cast<IMMDeviceCollection**>(endpoints.put()));
  if (FAILED(result)) return result;
  UINT count = 0;
  if (FAILED(result = endpoints->GetCount(&count))) return result;
  if (count < 2) return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
  return endpoints->Item(count - 1, reinterpret_cast<IMMDevice**>(device.put()));
}

}  // namespace

const char* schedulerOfThisThread() {
  int policy = 0;
  sched_param parameters{};
  if (pthread_getschedparam(pthread_self(), &policy, &parameters) != 0) return "unknown";
  return policy == SCHED_FIFO ? "SCHED_FIFO" : policy == SCHED_RR ? "SCHED_RR" : "ordinary";
}

BareClient::~BareClient() {
  (void)stop();
  if (event_ != nullptr) (void)CloseHandle(event_);
}

const char* BareClient::failed(const char* step, HRESULT result) {
  result_ = result;
  return step;
}

HRESULT BareClient::open(DWORD rate, UINT32 frames) {
  ComPtr<IMMDevice> device;
  HRESULT result = lastRenderEndpoint(device);
  if (FAILED(result)) return result;
  result = device->Activate(IID_IAudioClient, CLSCTX_INPROC_SERVER, nullptr, client_.put());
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
  result = client_->Initialize(AUDCLNT_SHAREMODE_EXCLUSIVE, AUDCLNT_STREAMFLAGS_EVENTCALLBACK, duration,
                               duration, &format.Format, nullptr);
  if (FAILED(result)) return result;
  if (FAILED(result = client_->GetBufferSize(&frames_))) return result;
  if (FAILED(result = client_->SetEventHandle(event_))) return result;
  silence_.assign(std::size_t{frames_} * format.Format.nBlockAlign, 0);
  return client_->GetService(IID_IAudioRenderClient, render_.put());
}

const char* BareClient::start(DWORD rate, UINT32 frames, PeriodHook onPeriod) {
  if (event_ == nullptr) return failed("CreateEventA", E_OUTOFMEMORY);
  if (const HRESULT opened = open(rate, frames); FAILED(opened))
    return failed("opening the client's stream", opened);
  onPeriod_ = std::move(onPeriod);
  thread_ = CreateThread(nullptr, 0, threadEntry, this, CREATE_SUSPENDED, nullptr);
  if (thread_ == nullptr) return failed("CreateThread", E_OUTOFMEMORY);
  (void)SetThreadPriority(thread_, THREAD_PRIORITY_TIME_CRITICAL);  // as the driver sets its thread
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

// Fills and releases the free period: S_OK, S_FALSE when the device has not taken the last one yet
// (an event left from a late period; the driver skips such a wake the same way), or the failure.
HRESULT BareClient::releasePeriod() {
  BYTE* data = nullptr;
  const HRESULT got = render_->GetBuffer(frames_, &data);
  if (got == AUDCLNT_E_BUFFER_TOO_LARGE) return S_FALSE;
  if (FAILED(got)) return got;
  std::memcpy(data, silence_.data(), silence_.size());
  return render_->ReleaseBuffer(frames_, 0);
}

DWORD BareClient::run() {
  DWORD taskIndex = 0;
  HANDLE task = AvSetMmThreadCharacteristicsA("Pro Audio", &taskIndex);  // as the driver's thread does
  scheduler_ = schedulerOfThisThread();
  DWORD status = 0;
  if (releasePeriod() == S_OK && SUCCEEDED(client_->Start())) {
    while (!stopRequested_.load(std::memory_order_relaxed)) {
      if (WaitForSingleObject(event_, 2000) != WAIT_OBJECT_0) continue;
      const auto woke = onPeriod_ ? Clock::now() : Clock::time_point{};  // read only when reported
      const HRESULT released = releasePeriod();
      if (FAILED(released)) {
        status = 1;
        break;
      }
      if (released != S_OK) continue;
      if (onPeriod_) onPeriod_(Clock::now() - woke);
      periods_.fetch_add(1, std::memory_order_relaxed);
    }
    (void)client_->Stop();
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
