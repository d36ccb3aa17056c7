// glitch_run RATE SECONDS [bare]: registers the driver on the machine, plays silence through it for
// SECONDS at RATE with the smallest buffer it reports, as a host does, and prints the buffer size,
// the buffer switches and the device's glitch count before the stop request. With "bare", the driver's bare
// client plays at the same time on a device of its own (bench/bare_client.h), at the same rate and buffer,
// and its periods are printed too. Exit status 0 when it played, 1 when a step failed.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <thread>

#include "bench/bare_client.h"
#include "bench/driver_session.h"
#include "sim/record/device_record.h"
#include "zwsim/machine.h"

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4 || (argc == 4 && std::string_view(argv[3]) != "bare")) {
    std::fprintf(stderr, "usage: glitch_run RATE SECONDS [bare]\n");
    return 1;
  }
  const double rate = std::atof(argv[1]);
  const double seconds = std::atof(argv[2]);
  const bool bare = argc == 4;
  zelvo::host::ComApartment apartment;
  if (FAILED(apartment.status())) return bench::fail("glitch_run", "CoInitializeEx", apartment.status());
  std::size_t switches = 0;
  LONG frames = 0;
  {
    zelvo::host::HostCallbacks host;
    std::atomic<std::size_t> counted{0};
    host.onBufferSwitch = [&](LONG) { counted.fetch_add(1, std::memory_order_relaxed); };
    bench::DriverSession session;
    if (const char* step = session.start(rate, host))
      return bench::fail("glitch_run", step, session.result());
    ZELVO_BARE_CLIENT client;
    if (bare) {
      if (const char* step =
              client.start(static_cast<DWORD>(rate), static_cast<UINT32>(session.frames()), {}))
        return bench::fail("glitch_run", step, client.result());
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    switches = counted.load();  // the stop request follows
    frames = session.frames();
    if (bare && !client.stop()) return bench::fail("glitch_run", "the bare client", 0);
    std::printf("rate %.0f Hz, buffer %ld samples, %zu buffer switches\n", rate,
                static_cast<long>(session.frames()), switches);
    if (bare) std::printf("bare client %zu periods\n", client.periods());
  }
  // The bare client's stream was opened last.
  const auto streams = zw::sim::record::recordedStreams();
  const std::size_t driverStreams = bare && !streams.empty() ? streams.size() - 1 : streams.size();
  std::uint64_t glitches = 0;
  std::uint64_t afterStop = 0;
  for (std::size_t i = 0; i < driverStreams; ++i) {
    const std::uint64_t before =
        bench::glitchesBefore(streams[i], switches * static_cast<std::uint64_t>(frames));
    glitches += before;
    afterStop += streams[i].glitches.size() - before;
  }
  std::printf("glitches %llu (%llu more after the stop request)\n", static_cast<unsigned long long>(glitches),
              static_cast<unsigned long long>(afterStop));
  if (bare && !streams.empty()) std::printf("bare client glitches %zu\n", streams.back().glitches.size());
  return switches > 0 ? 0 : 1;
}
