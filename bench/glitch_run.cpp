// glitch_run RATE SECONDS: registers the driver on the machine, plays silence through it for SECONDS
// at RATE with the smallest buffer it reports, as a host does, and prints the buffer size, the buffer
// switches and the device's glitch count. Exit status 0 when it played, 1 when a step failed.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "bench/driver_session.h"
#include "sim/record/device_record.h"
#include "zwsim/machine.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: glitch_run RATE SECONDS\n");
    return 1;
  }
  const double rate = std::atof(argv[1]);
  const double seconds = std::atof(argv[2]);
  zelvo::host::ComApartment apartment;
  if (FAILED(apartment.status())) return bench::fail("glitch_run", "CoInitializeEx", apartment.status());
  std::size_t switches = 0;
  {
    zelvo::host::HostCallbacks host;
    std::atomic<std::size_t> counted{0};
    host.onBufferSwitch = [&](LONG) { counted.fetch_add(1, std::memory_order_relaxed); };
    bench::DriverSession session;
    if (const char* step = session.start(rate, host))
      return bench::fail("glitch_run", step, session.result());
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    switches = counted.load();
    std::printf("rate %.0f Hz, buffer %ld samples, %zu buffer switches\n", rate,
                static_cast<long>(session.frames()), switches);
  }
  std::uint64_t glitches = 0;
  for (const zw::sim::record::StreamRecord& stream : zw::sim::record::recordedStreams())
    glitches += stream.glitches.size();
  std::printf("glitches %llu\n", static_cast<unsigned long long>(glitches));
  return switches > 0 ? 0 : 1;
}
