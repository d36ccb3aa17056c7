// Playing through the driver as a host does, for the benchmarks: registers the driver on the machine,
// creates it by name, sets the rate and streams two channels at its smallest buffer until stopped.
#pragma once

#include <cstdio>
#include <optional>

#include "sim/record/device_record.h"
#include "tools/host/asio_driver.h"
#include "tools/host/host_callbacks.h"
#include "zwsim/machine.h"

namespace bench {

inline bool registerDriver() {
  HMODULE library = LoadLibraryA(zw::machine::windowsPath(ZELVO_DRIVER_LIBRARY).c_str());
  if (library == nullptr) return false;
  auto entry = reinterpret_cast<HRESULT(STDAPICALLTYPE*)()>(
      reinterpret_cast<void (*)()>(GetProcAddress(library, "DllRegisterServer")));
  const bool registered = entry != nullptr && SUCCEEDED(entry());
  (void)FreeLibrary(library);
  return registered;
}

// The glitches of a stream before frame: a driver's stream counts those before the host's stop
// request (the frames of the buffer switches it had made by then). The 32-bit driver keeps its pins
// running for a settle time after the request with nothing queued, and the periods it starves then
// are no fault of the period path.
inline std::uint64_t glitchesBefore(const zw::sim::record::StreamRecord& stream, std::uint64_t frame) {
  std::uint64_t glitches = 0;
  for (const zw::sim::record::Glitch& glitch : stream.glitches) glitches += glitch.frame < frame ? 1 : 0;
  return glitches;
}

inline int fail(const char* program, const char* step, long result) {
  std::fprintf(stderr, "%s: %s failed (%ld)\n", program, step, result);
  return 1;
}

// A started driver: created, rate set, two output channels at the smallest buffer, running.
class DriverSession {
 public:
  // Null on success, else the step that failed (with its result in result()).
  const char* start(double rate, zelvo::host::HostCallbacks& host) {
    if (!registerDriver()) return "DllRegisterServer";
    if (const HRESULT created = zelvo::host::AsioDriver::createByName("Zelvo Audio", driver_);
        FAILED(created))
      return failed("creating the driver", created);
    if ((*driver_)->init(nullptr) != ASIOTrue) return failed("init", 0);
    if (const ASIOError result = (*driver_)->setSampleRate(rate); result != ASE_OK)
      return failed("setSampleRate", result);
    LONG maximum = 0, preferred = 0, granularity = 0;
    if (const ASIOError result = (*driver_)->getBufferSize(&frames_, &maximum, &preferred, &granularity);
        result != ASE_OK)
      return failed("getBufferSize", result);
    ASIOBufferInfo entries[2] = {{ASIOFalse, 0, {nullptr, nullptr}}, {ASIOFalse, 1, {nullptr, nullptr}}};
    ASIOCallbacks callbacks = zelvo::host::HostCallbacks::callbacks();
    if (const ASIOError result = (*driver_)->createBuffers(entries, 2, frames_, &callbacks); result != ASE_OK)
      return failed("createBuffers", result);
    buffersCreated_ = true;
    if (const ASIOError result = (*driver_)->start(); result != ASE_OK) return failed("start", result);
    return nullptr;
  }
  ~DriverSession() {
    if (!buffersCreated_) return;
    (void)(*driver_)->stop();  // stopping a driver that did not start changes nothing
    (void)(*driver_)->disposeBuffers();
  }
  LONG frames() const { return frames_; }
  long result() const { return result_; }

 private:
  const char* failed(const char* step, long result) {
    result_ = result;
    return step;
  }
  std::optional<zelvo::host::AsioDriver> driver_;
  LONG frames_ = 0;
  long result_ = 0;
  bool buffersCreated_ = false;
};

}  // namespace bench
