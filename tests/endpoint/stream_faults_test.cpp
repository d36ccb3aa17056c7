// Faults of the device from the machine profile: an unplug invalidates the stream and the device,
// a stall only stops the clock.
#include <string>
#include <vector>

#include "sim/record/device_record.h"
#include "tests/endpoint/endpoint_fixture.h"

namespace endpointtest {
namespace {

using zw::sim::record::recordedStreams;

class FaultTest : public EndpointTest {
 protected:
  // Answers events with silent periods until they stop coming; returns the last GetBuffer result.
  HRESULT playUntilEventsStop() {
    BYTE* data = nullptr;
    EXPECT_EQ(render->GetBuffer(bufferFrames, &data), S_OK);
    EXPECT_EQ(render->ReleaseBuffer(bufferFrames, AUDCLNT_BUFFERFLAGS_SILENT), S_OK);
    EXPECT_EQ(client->Start(), S_OK);
    HRESULT last = S_OK;
    for (int period = 0; period < 1000 && waitForPeriod(300); ++period) {
      last = render->GetBuffer(bufferFrames, &data);
      if (FAILED(last)) break;
      EXPECT_EQ(render->ReleaseBuffer(bufferFrames, AUDCLNT_BUFFERFLAGS_SILENT), S_OK);
    }
    return last;
  }

  // The fault line of the only stream: its event name and frame.
  std::vector<std::string> streamEvents() {
    const auto streams = recordedStreams();
    EXPECT_EQ(streams.size(), 1u);
    return streams.empty() ? std::vector<std::string>{} : streams[0].events;
  }
};

TEST_F(FaultTest, UnplugInvalidatesTheStreamAndLaterStreams) {
  configureMachine({{"device.faults", "unplug_after_ms", "60"}});
  ASSERT_NO_FATAL_FAILURE(openStream(pcmFormat(48000, 32, 32, 2), 480));  // 10 ms periods
  const HRESULT last = playUntilEventsStop();
  EXPECT_TRUE(last == S_OK || last == AUDCLNT_E_DEVICE_INVALIDATED);

  BYTE* data = nullptr;
  UINT32 frames = 0;
  EXPECT_EQ(render->GetBuffer(bufferFrames, &data), AUDCLNT_E_DEVICE_INVALIDATED);
  EXPECT_EQ(render->ReleaseBuffer(0, 0), AUDCLNT_E_DEVICE_INVALIDATED);
  EXPECT_EQ(client->GetBufferSize(&frames), AUDCLNT_E_DEVICE_INVALIDATED);
  EXPECT_EQ(client->Stop(), AUDCLNT_E_DEVICE_INVALIDATED);
  EXPECT_EQ(client->Start(), AUDCLNT_E_DEVICE_INVALIDATED);
  EXPECT_EQ(client->Reset(), AUDCLNT_E_DEVICE_INVALIDATED);

  ComPtr<IAudioClient> later = activate();
  ASSERT_TRUE(later);
  const WAVEFORMATEXTENSIBLE format = pcmFormat(48000, 32, 32, 2);
  EXPECT_EQ(later->Initialize(AUDCLNT_SHAREMODE_EXCLUSIVE, AUDCLNT_STREAMFLAGS_EVENTCALLBACK, 100000, 100000,
                              &format.Format, nullptr),
            AUDCLNT_E_DEVICE_INVALIDATED)
      << "an unplugged device takes no new stream";
  render.reset();
  client.reset();

  const std::vector<std::string> events = streamEvents();
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events[0], "start pcm off");
  ASSERT_TRUE(events[1].starts_with("unplug ")) << events[1];
  const unsigned long long frame = std::stoull(events[1].substr(7));
  EXPECT_GT(frame, 0u);
  EXPECT_LE(frame, 5u * 480) << "the device never plays faster than real time";
  EXPECT_EQ(frame % 480, 0u);
  EXPECT_TRUE(events.back().starts_with("stream-close " + std::to_string(frame) + " 0 ")) << events.back();
}

TEST_F(FaultTest, StallStopsTheEventsOnly) {
  configureMachine({{"device.faults", "stall_after_ms", "60"}});
  ASSERT_NO_FATAL_FAILURE(openStream(pcmFormat(48000, 16, 16, 2), 480));
  EXPECT_EQ(playUntilEventsStop(), S_OK);

  UINT32 padding = 0;
  EXPECT_EQ(client->GetCurrentPadding(&padding), S_OK);
  EXPECT_EQ(padding, bufferFrames) << "the period released last is never taken";
  EXPECT_EQ(client->Stop(), S_OK);
  EXPECT_EQ(client->Start(), S_OK);
  EXPECT_FALSE(waitForPeriod(100)) << "a stalled device stays silent after a new start";
  EXPECT_EQ(client->Stop(), S_OK);
  render.reset();
  client.reset();

  const std::vector<std::string> events = streamEvents();
  ASSERT_EQ(events.size(), 6u);
  EXPECT_EQ(events[0], "start pcm off");
  EXPECT_TRUE(events[1].starts_with("stall ")) << events[1];
  EXPECT_EQ(events[2], "stop " + events[1].substr(6));
  EXPECT_EQ(events[3], "start pcm off");
  EXPECT_EQ(events[4], events[2]);
  EXPECT_TRUE(events[5].starts_with("stream-close " + events[1].substr(6) + " 0 ")) << events[5];
}

}  // namespace
}  // namespace endpointtest
