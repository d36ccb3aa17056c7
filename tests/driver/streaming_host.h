// A host that streams through the driver: the host library's callbacks, answering the driver's
// questions as the test sets them; the test fills each half when the driver switches to it, and every
// switch is recorded with its time info, so tests can check what the host saw and, through the
// device record, what was played.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "asio/asio.h"
#include "sim/record/device_record.h"
#include "tools/media/pcm.h"
#include "tests/driver/driver_fixture.h"
#include "tools/host/host_callbacks.h"

namespace zelvo::test {

// One buffer switch as the host saw it.
struct SwitchRecord {
  LONG half;
  bool withTimeInfo;             // bufferSwitchTimeInfo (else bufferSwitch)
  AsioTimeInfoFlags flags;       // time info only
  std::uint64_t samplePosition;  // time info only
  ASIOSampleRate sampleRate;     // time info only
  DWORD dsdFields[3];            // the status block's 0x140, 0x144, 0x148 at the switch
};

// The host library's callbacks, with every switch recorded.
class StreamingHost : public host::HostCallbacks {
 public:
  StreamingHost();  // becomes the active host (ASIO callbacks carry no context)

  // The callbacks to hand to createBuffers; without asioMessage when `answersMessages` is false.
  ASIOCallbacks callbacks() const;

  // Whether the host gives the driver an asioMessage callback at all; engineVersion and
  // timeInfoAnswer (HostCallbacks) are its answers when it does.
  bool answersMessages = true;

  // Called on the driver's streaming thread at every switch, before it is recorded; n counts from 0.
  std::function<void(std::size_t n, LONG half)> onSwitch;
  // Mapped status block the host samples at each switch (optional).
  const SharedStatusBlock* block = nullptr;

  std::vector<SwitchRecord> switches() const;
  std::vector<ASIOSampleRate> rateChanges() const { return sampleRateChanges(); }
  std::vector<LONG> messageSelectors() const;
  // Waits until at least n switches arrived (false after the time-out).
  bool waitForSwitches(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(5));

 private:
  void recordSwitch(LONG half, const ASIOTime* time);

  mutable std::mutex switchMutex;
  std::condition_variable switched;
  std::vector<SwitchRecord> seen;
};

// Buffer entries for the given output channels.
std::vector<ASIOBufferInfo> outputEntries(std::initializer_list<LONG> channels);

// Writes frames [n * B, (n + 1) * B) of source into half `half` of every entry; the entry at index k
// takes source channel k.
void writeBlock(const media::PcmAudio& source, std::size_t n, LONG half,
                const std::vector<ASIOBufferInfo>& entries, std::size_t bufferSize);

// Checks what the device played in channel playedChannel against what the host wrote into its
// channel writtenChannel in blocks of B frames: silentPeriods silent periods (in the 64-bit driver
// three: the primed one and the two halves before the first switch), then the host's blocks in
// order up to the end of `written`, with the stream's glitches taken out (tests/support/client_periods.h).
// At least blocksExpected of the host's blocks must have been played.
void expectPlayedAsWritten(const media::PcmAudio& played, std::uint16_t playedChannel,
                           const media::PcmAudio& written, std::uint16_t writtenChannel,
                           std::uint64_t bufferSize, const zw::sim::record::StreamRecord& stream,
                           std::uint64_t blocksExpected, std::uint64_t silentPeriods = 3);
// expectPlayedAsWritten for every channel of `written`, each against the stream's channel of the
// same number.
void expectStreamPlayedAsWritten(const zw::sim::record::StreamRecord& stream, const media::PcmAudio& written,
                                 std::uint64_t bufferSize, std::uint64_t blocksExpected,
                                 std::uint64_t silentPeriods = 3);

// Lines of the machine's device record.
std::vector<std::string> deviceLogLines();
// The lines that start with prefix.
std::vector<std::string> deviceLogLinesStartingWith(const std::string& prefix);

// A driver fixture that plays: the driver is created when the test has shaped the machine.
class StreamingTest : public DriverTest {
 protected:
  void TearDown() override;
  // Creates and initialises the driver and sets the rate.
  void openDriver(ASIOSampleRate rate);
  IASIO* asio() const { return driver->get(); }
  // createBuffers with the host's callbacks.
  ASIOError createBuffers(std::vector<ASIOBufferInfo>& entries, LONG bufferSize);
  // Ends the session as a host does: stop, disposeBuffers, release.
  void closeDriver();
  // Buffers for the channels, the pattern writer on every switch, start, `switches` switches, close.
  // The pattern is as many channels as entries, B frames per switch.
  void playPattern(const media::PcmAudio& pattern, std::vector<ASIOBufferInfo>& entries, LONG bufferSize,
                   std::size_t switches);
  // playPattern with the host late once, as on a machine that is slow for a moment: the callback of
  // switch lateSwitch (< switches) returns only after `late`. Asserts that the device glitched.
  void playPatternLateOnce(const media::PcmAudio& pattern, std::vector<ASIOBufferInfo>& entries,
                           LONG bufferSize, std::size_t switches, std::size_t lateSwitch,
                           std::chrono::milliseconds late);
  // The rest of a whole session on the opened driver, every call asserted: createBuffers for
  // channels 0 and 1, start, stop, disposeBuffers, release.
  void startAndEndSession();
  // The one stream the device recorded (fails the test when there is not exactly one).
  std::optional<zw::sim::record::StreamRecord> onlyStream();

  StreamingHost host;
  std::optional<host::AsioDriver> driver;
};

}  // namespace zelvo::test
