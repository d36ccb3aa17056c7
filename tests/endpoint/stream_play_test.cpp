// What the simulated endpoint plays: periods paced by its clock, one event per period, the primed
// period first, glitches when the client is late, and the recording of every frame.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "sim/record/device_record.h"
#include "tests/endpoint/endpoint_fixture.h"
#include "zwsim/machine.h"

namespace endpointtest {
namespace {

using zw::sim::record::recordedStreams;
using zw::sim::record::StreamRecord;
using zw::sim::record::withoutGlitches;

struct FormCase {
  const char* name;
  DWORD rate;
  WORD containerBits;
  WORD validBits;
  WORD channels;
  UINT32 periodFrames;
};

std::ostream& operator<<(std::ostream& os, const FormCase& c) {
  return os << c.name;
}

// A client stops one period after its last release at the earliest, so the device may play a
// silent period or two before Stop arrives: the glitches at the end of the record. Returns the
// glitches before them.
std::vector<zw::sim::record::Glitch> withoutTrailingGlitches(const StreamRecord& stream) {
  std::vector<zw::sim::record::Glitch> glitches = stream.glitches;
  std::uint64_t end = stream.framesPlayed;
  while (!glitches.empty() && glitches.back().frame + stream.format.periodFrames == end) {
    end = glitches.back().frame;
    glitches.pop_back();
  }
  return glitches;
}

// The frames after the client's own, all of them silence from trailing glitches.
bool silentTail(const std::vector<std::uint8_t>& played, std::size_t clientBytes) {
  return played.size() >= clientBytes &&
         std::all_of(played.begin() + clientBytes, played.end(), [](std::uint8_t b) { return b == 0; });
}

class RecordingTest : public EndpointTest, public testing::WithParamInterface<FormCase> {};

// The client primes one period and answers every event with the next one; the device's record holds
// exactly those frames in order, in the stream's own format.
TEST_P(RecordingTest, DevicePlaysWhatTheClientReleasedBitForBit) {
  const FormCase& c = GetParam();
  configureMachine({{"device.endpoint", "formats", "16 24 24in32 32"}});
  const WAVEFORMATEXTENSIBLE format = pcmFormat(c.rate, c.containerBits, c.validBits, c.channels);
  ASSERT_NO_FATAL_FAILURE(openStream(format, c.periodFrames));
  constexpr std::size_t periods = 12;
  const std::vector<std::uint8_t> written = distinctSamples(periods * c.periodFrames, format);
  const StreamRecord stream = playAndClose(written);
  ASSERT_FALSE(HasFailure());
  EXPECT_EQ(stream.format, (zw::sim::record::StreamFormat{c.rate, c.channels, c.containerBits, c.validBits,
                                                          0x3, c.periodFrames}));
  ASSERT_TRUE(stream.closed);
  EXPECT_EQ(stream.framesPlayed, (periods + stream.glitches.size()) * c.periodFrames);
  EXPECT_EQ(stream.events.front(), "start pcm off");
  const auto played = zw::sim::record::loadPlayed(stream);
  ASSERT_TRUE(played) << played.error();
  EXPECT_EQ(played.value().format.containerBytes, c.containerBits / 8);
  EXPECT_EQ(played.value().format.validBits, c.validBits);
  EXPECT_EQ(played.value().format.channelMask, 0x3u);
  EXPECT_EQ(played.value().frames.size(), stream.framesPlayed * format.Format.nBlockAlign);
  EXPECT_TRUE(withoutGlitches(stream, played.value().frames, format.Format.nBlockAlign) == written)
      << "the recording differs from what was released";
}

INSTANTIATE_TEST_SUITE_P(Endpoint, RecordingTest,
                         // Periods of about 8 ms: the client answers in time on a loaded machine.
                         testing::Values(FormCase{"pcm16_44100", 44100, 16, 16, 2, 352},
                                         FormCase{"pcm24_96000", 96000, 24, 24, 2, 768},
                                         FormCase{"pcm24in32_192000", 192000, 32, 24, 2, 1536},
                                         FormCase{"pcm32_768000", 768000, 32, 32, 2, 6144},
                                         FormCase{"mono32_48000", 48000, 32, 32, 1, 384}),
                         [](const auto& info) { return std::string(info.param.name); });

using ClockTest = EndpointTest;

// At the real rate: no event before one period has passed since Start, and never faster than the
// stream's rate over a run of periods.
TEST_F(ClockTest, PacesOnePeriodPerEventInRealTime) {
  const WAVEFORMATEXTENSIBLE format = pcmFormat(48000, 16, 16, 2);
  ASSERT_NO_FATAL_FAILURE(openStream(format, 480));  // 10 ms
  const std::vector<std::uint8_t> silence(std::size_t{21} * 480 * 4);
  std::span<const std::uint8_t> source(silence);
  ASSERT_NO_FATAL_FAILURE(releasePeriod(source));
  using Clock = std::chrono::steady_clock;
  const Clock::time_point started = Clock::now();
  ASSERT_EQ(client->Start(), S_OK);
  ASSERT_TRUE(waitForPeriod());
  EXPECT_GE(Clock::now() - started, std::chrono::milliseconds(9))
      << "the first event comes one period after Start";
  for (int period = 0; period < 19; ++period) {
    ASSERT_NO_FATAL_FAILURE(releasePeriod(source));
    ASSERT_TRUE(waitForPeriod());
  }
  EXPECT_GE(Clock::now() - started, std::chrono::milliseconds(199)) << "20 periods of 10 ms";
  ASSERT_EQ(client->Stop(), S_OK);
  EXPECT_EQ(WaitForSingleObject(event.get(), 50), static_cast<DWORD>(WAIT_TIMEOUT))
      << "a stopped stream signals nothing";
}

// A client that stops releasing gets one glitch per period it missed; the device plays silence
// there, keeps the stream's timeline, and plays the client's periods again once they come.
TEST_F(ClockTest, CountsAGlitchForEveryPeriodTheClientMissed) {
  configureMachine({{"device.endpoint", "time_scale", "0.5"}});
  const WAVEFORMATEXTENSIBLE format = pcmFormat(48000, 32, 32, 2);
  ASSERT_NO_FATAL_FAILURE(openStream(format, 240));  // 5 ms, 10 ms at the time scale
  const std::vector<std::uint8_t> written = distinctSamples(std::size_t{4} * 240, format);
  std::span<const std::uint8_t> source(written);
  ASSERT_NO_FATAL_FAILURE(releasePeriod(source));
  ASSERT_EQ(client->Start(), S_OK);
  ASSERT_TRUE(waitForPeriod());
  ASSERT_NO_FATAL_FAILURE(releasePeriod(source));
  ASSERT_TRUE(waitForPeriod());
  std::this_thread::sleep_for(std::chrono::milliseconds(60));  // the client misses several periods
  ASSERT_TRUE(ResetEvent(event.get()));
  ASSERT_TRUE(waitForPeriod());  // answer a fresh event, with a whole period ahead
  ASSERT_NO_FATAL_FAILURE(releasePeriod(source));
  ASSERT_TRUE(waitForPeriod());
  ASSERT_NO_FATAL_FAILURE(releasePeriod(source));
  ASSERT_TRUE(waitForPeriod());
  const StreamRecord stream = stopAndClose();
  if (HasFailure()) return;
  const std::vector<zw::sim::record::Glitch> missed = withoutTrailingGlitches(stream);
  ASSERT_GE(missed.size(), 2u);
  for (std::size_t i = 0; i < missed.size(); ++i) {
    EXPECT_EQ(missed[i].number, i + 1);
    EXPECT_EQ(missed[i].frame, (2 + i) * 240) << "silence follows the two periods played";
  }
  const auto played = zw::sim::record::loadPlayed(stream);
  ASSERT_TRUE(played) << played.error();
  const std::size_t periodBytes = 240 * 8;
  const std::size_t silentBytes = missed.size() * periodBytes;
  const std::vector<std::uint8_t>& frames = played.value().frames;
  ASSERT_EQ(frames.size(), written.size() + stream.glitches.size() * periodBytes);
  EXPECT_TRUE(std::equal(written.begin(), written.begin() + 2 * periodBytes, frames.begin()));
  EXPECT_TRUE(std::all_of(frames.begin() + 2 * periodBytes, frames.begin() + 2 * periodBytes + silentBytes,
                          [](std::uint8_t b) { return b == 0; }));
  EXPECT_TRUE(std::equal(written.begin() + 2 * periodBytes, written.end(),
                         frames.begin() + 2 * periodBytes + silentBytes));
  EXPECT_TRUE(silentTail(frames, written.size() + silentBytes));
}

// A client that answers each event three quarters of a period later is on time, also after the
// device's own clock thread woke late: its period counts from the event, not from the due time the
// late clock missed. The quarter period left (20 ms) is the client's margin for the rig's own
// wake-up latency, which under a sanitizer on a loaded machine exceeded 10 ms.
TEST_F(ClockTest, CountsTheClientsPeriodFromTheEventWhenTheClockWokeLate) {
  configureMachine({{"device.faults", "late_clock_every", "2"}});
  const WAVEFORMATEXTENSIBLE format = pcmFormat(48000, 32, 32, 2);
  constexpr UINT32 periodFrames = 3840;  // 80 ms
  ASSERT_NO_FATAL_FAILURE(openStream(format, periodFrames));
  const std::vector<std::uint8_t> written = distinctSamples(std::size_t{9} * periodFrames, format);
  std::span<const std::uint8_t> source(written);
  ASSERT_NO_FATAL_FAILURE(releasePeriod(source));
  ASSERT_EQ(client->Start(), S_OK);
  while (!source.empty()) {
    ASSERT_TRUE(waitForPeriod());
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    ASSERT_NO_FATAL_FAILURE(releasePeriod(source));
  }
  ASSERT_TRUE(waitForPeriod());
  const StreamRecord stream = stopAndClose();
  if (HasFailure()) return;
  EXPECT_TRUE(withoutTrailingGlitches(stream).empty());
  const auto played = zw::sim::record::loadPlayed(stream);
  ASSERT_TRUE(played) << played.error();
  const std::vector<std::uint8_t>& frames = played.value().frames;
  ASSERT_GE(frames.size(), written.size());
  EXPECT_TRUE(std::equal(written.begin(), written.end(), frames.begin()));
}

// Start, Stop and Reset from one thread while another answers events and the clock plays: every
// call gets one of its documented answers, and the stream ends stopped with nothing left running.
TEST_F(ClockTest, ControlCallsRaceSafelyWithTheClockAndTheClient) {
  configureMachine({{"device.endpoint", "time_scale", "4"}});
  ASSERT_NO_FATAL_FAILURE(openStream(pcmFormat(48000, 16, 16, 2), 96));
  std::atomic<bool> done{false};
  std::thread pump([&] {
    while (!done.load()) {
      if (!waitForPeriod(20)) continue;
      BYTE* data = nullptr;
      const HRESULT got = render->GetBuffer(bufferFrames, &data);
      EXPECT_TRUE(got == S_OK || got == AUDCLNT_E_BUFFER_TOO_LARGE) << std::hex << got;
      if (got == S_OK) {
        EXPECT_EQ(render->ReleaseBuffer(bufferFrames, AUDCLNT_BUFFERFLAGS_SILENT), S_OK);
      }
    }
  });
  for (int round = 0; round < 40; ++round) {
    EXPECT_EQ(client->Start(), S_OK);
    std::this_thread::sleep_for(std::chrono::microseconds(500 * (round % 4)));
    EXPECT_EQ(client->Stop(), S_OK);
    const HRESULT reset = client->Reset();
    EXPECT_TRUE(reset == S_OK || reset == AUDCLNT_E_BUFFER_OPERATION_PENDING) << std::hex << reset;
  }
  done = true;
  pump.join();
  EXPECT_EQ(client->Stop(), S_FALSE);
  render.reset();
  client.reset();
  const auto streams = recordedStreams();
  ASSERT_EQ(streams.size(), 1u);
  EXPECT_TRUE(streams[0].closed);
  EXPECT_EQ(std::count(streams[0].events.begin(), streams[0].events.end(), "start pcm off"), 40);
}

// In a native DSD mode the device takes each 32-bit sample as 32 DSD bits of its channel and keeps
// them per channel, in the order the client's bytes came.
TEST_F(ClockTest, RecordsTheDsdBitsOfEachChannelInNativeDsdMode) {
  {
    std::filesystem::create_directories(zw::machine::root() / "devices");
    std::ofstream(zw::machine::root() / "devices" / "hid.state") << "dsd64 off\n";
  }
  const WAVEFORMATEXTENSIBLE format = pcmFormat(88200, 32, 32, 2);
  ASSERT_NO_FATAL_FAILURE(openStream(format, 704));  // 8 ms
  const std::vector<std::uint8_t> written = distinctSamples(std::size_t{3} * 704, format);
  const StreamRecord stream = playAndClose(written);
  ASSERT_FALSE(HasFailure());
  EXPECT_EQ(stream.events.front(), "start dsd64 off");
  for (unsigned channel = 0; channel < 2; ++channel) {
    std::vector<std::uint8_t> expected;
    for (std::size_t frame = 0; frame < 3 * 704; ++frame)
      expected.insert(expected.end(), written.begin() + frame * 8 + channel * 4,
                      written.begin() + frame * 8 + channel * 4 + 4);
    const auto bits = zw::sim::record::loadDsdChannel(stream, channel);
    ASSERT_TRUE(bits) << bits.error();
    EXPECT_TRUE(withoutGlitches(stream, bits.value(), 4) == expected) << "channel " << channel;
  }
}

}  // namespace
}  // namespace endpointtest
