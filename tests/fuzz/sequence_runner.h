// Runs one sequence against a freshly created driver and checks every answer against what the ASIO
// contract allows in the state the driver is in. The runner follows the driver's real state (a
// createBuffers that was refused leaves it initialised), so every check is about the call at hand:
// - a call in a state where it cannot work returns an error, never ASE_OK; a call in the state it
//   belongs to, with plausible arguments, succeeds; implausible arguments are refused;
// - buffer switches come only between a start and the stop, disposeBuffers or Release that ends the
//   run, and none is still running when one of those returns; in the 64-bit build a start asked for
//   before createBuffers makes createBuffers return running, with switches coming;
// - a running stream switches buffers; answers are consistent (the rate set is the rate reported,
//   the buffer sizes are in order, strings are terminated, buffers exist for every output entry);
// - no call waits forever (HangGuard).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tests/fuzz/call_sequence.h"
#include "tests/fuzz/fuzz_host.h"
#include "tests/fuzz/hang_guard.h"
#include "tools/host/asio_driver.h"

namespace zelvo::fuzz {

struct RunnerOptions {
  bool kernelStreaming;  // the 32-bit build: a start before createBuffers is not remembered
  double timeScale;      // the device clock's speed-up, for the hold-up's length
};

class SequenceRunner {
 public:
  SequenceRunner(const Sequence& sequence, RunnerOptions options, HangGuard& guard);

  // Creates the driver, runs every step and releases it. The faults found, each with its step.
  std::vector<std::string> run();
  // Buffer switches the host saw.
  std::size_t switches() const { return host.switchCount(); }

 private:
  struct BufferSizes {
    LONG minimum = 0, maximum = 0, preferred = 0, granularity = 0;
  };

  void execute(const Step& step);
  void check(bool holds, const std::string& what);
  std::string context() const;

  void doInit();
  void doQueryInterface(int variant);
  void doText(Op op, int variant);
  void doChannels(int variant);
  void doLatencies(int variant);
  void doBufferSize(int variant);
  void doCanSampleRate(int variant);
  void doGetSampleRate(int variant);
  void doSetSampleRate(int variant);
  void doClockSources(int variant);
  void doClockSource(int variant);
  void doSamplePosition(int variant);
  void doChannelInfo(int variant);
  void doFuture(int variant);
  void doCreateBuffers(const Step& step);
  void doDispose();
  void doStart();
  void doStop();
  void doRun(int variant);
  void doRelease();

  // After a call that may have ended the stream: no switch may come now, and none may be running.
  void streamEnded(const char* call);
  bool streamMayRun() const;
  // A stream that createBuffers started from an earlier start request: the driver is running and
  // switches come before any start of the host's.
  void checkStartedByCreation();
  std::optional<BufferSizes> bufferSizes() const;
  LONG resolveSize(SizeKind kind, const BufferSizes& sizes) const;
  DWORD periodMs() const;

  const Sequence& sequence;
  const RunnerOptions options;
  HangGuard& guard;
  FuzzHost host;
  std::optional<host::AsioDriver> driver;
  CLSID clsid{};

  std::size_t stepIndex = 0;
  std::vector<std::string> faults;

  int stateBefore = 1;  // the state the current step began in
  int state = 1;        // 0 released, 1 created, 2 initialised, 3 prepared, 4 running
  // 64-bit build: a start asked for without buffers, which the next createBuffers runs. A stop, or a
  // disposeBuffers or refused createBuffers on the initialised driver, withdraws it.
  bool earlyStart = false;
  bool outputsStream = false;  // the buffer set has output buffers, so a running stream switches
  double rate = 0;             // the rate the driver reports
  LONG bufferSize = 0;         // of the live buffer set
  std::uint64_t lastQueriedPosition = 0;
};

}  // namespace zelvo::fuzz
