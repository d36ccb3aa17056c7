// glitch_run RATE SECONDS: registers the driver on the machine, plays silence through it for SECONDS
// at RATE with the smallest buffer it reports, as a host does, and prints the buffer size, the buffer
// switches and the device's glitch count. Exit status 0 when it played, 1 when a step failed.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "sim/record/device_record.h"
#include "tools/host/asio_driver.h"
#include "tools/host/host_callbacks.h"
#include "zwsim/machine.h"

namespace {

int fail(const char* step, long result) {
  std::fprintf(stderr, "glitch_run: %s failed (%ld)\n", step, result);
  return 1;
}

bool registerDriver() {
  HMODULE library = LoadLibraryA(zw::machine::windowsPath(ZELVO_DRIVER_LIBRARY).c_str());
  if (library == nullptr) return false;
  auto entry = reinterpret_cast<HRESULT(STDAPICALLTYPE*)()>(
      reinterpret_cast<void (*)()>(GetProcAddress(library, "DllRegisterServer")));
  const bool registered = entry != nullptr && SUCCEEDED(entry());
  (void)FreeLibrary(library);
  return registered;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: glitch_run RATE SECONDS\n");
    return 1;
  }
  const double rate = std::atof(argv[1]);
  const double seconds = std::atof(argv[2]);
  zelvo::host::ComApartment apartment;
  if (FAILED(apartment.status())) return fail("CoInitializeEx", apartment.status());
  if (!registerDriver()) return fail("DllRegisterServer", 0);
  std::size_t switches = 0;
  {
    std::optional<zelvo::host::AsioDriver> driver;
    const HRESULT created = zelvo::host::AsioDriver::createByName("Zelvo Audio", driver);
    if (FAILED(created)) return fail("creating the driver", created);
    if ((*driver)->init(nullptr) != ASIOTrue) return fail("init", 0);
    if (const ASIOError result = (*driver)->setSampleRate(rate); result != ASE_OK)
      return fail("setSampleRate", result);
    LONG minimum = 0, maximum = 0, preferred = 0, granularity = 0;
    if (const ASIOError result = (*driver)->getBufferSize(&minimum, &maximum, &preferred, &granularity);
        result != ASE_OK)
      return fail("getBufferSize", result);
    zelvo::host::HostCallbacks host;
    std::atomic<std::size_t> counted{0};
    host.onBufferSwitch = [&](LONG) { counted.fetch_add(1, std::memory_order_relaxed); };
    ASIOBufferInfo entries[2] = {{ASIOFalse, 0, {nullptr, nullptr}}, {ASIOFalse, 1, {nullptr, nullptr}}};
    ASIOCallbacks callbacks = zelvo::host::HostCallbacks::callbacks();
    if (const ASIOError result = (*driver)->createBuffers(entries, 2, minimum, &callbacks); result != ASE_OK)
      return fail("createBuffers", result);
    if (const ASIOError result = (*driver)->start(); result != ASE_OK) return fail("start", result);
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    (void)(*driver)->stop();
    (void)(*driver)->disposeBuffers();
    switches = counted.load();
    std::printf("rate %.0f Hz, buffer %ld samples, %zu buffer switches\n", rate, static_cast<long>(minimum),
                switches);
  }
  std::uint64_t glitches = 0;
  for (const zw::sim::record::StreamRecord& stream : zw::sim::record::recordedStreams())
    glitches += stream.glitches.size();
  std::printf("glitches %llu\n", static_cast<unsigned long long>(glitches));
  return switches > 0 ? 0 : 1;
}
