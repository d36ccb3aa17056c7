// Faults of the device from the machine profile: an unplug invalidates the stream and the device,
// a stall only stops the clock.
#include <algorithm>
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

// The buffer-error fault refuses every third GetBuffer of the running stream (none before Start)
// with AUDCLNT_E_BUFFER_ERROR and no buffer, holds nothing, and logs each refusal; the period it
// refused plays as a glitch.
TEST_F(FaultTest, BufferErrorRefusesEveryNthGetBufferWhileRunning) {
  configureMachine({{"device.faults", "buffer_error_every", "3"}});
  ASSERT_NO_FATAL_FAILURE(openStream(pcmFormat(48000, 16, 16, 2), 480));
  BYTE* data = nullptr;
  for (int primed = 0; primed < 3; ++primed) {
    ASSERT_EQ(render->GetBuffer(bufferFrames, &data), S_OK) << "not running yet";
    ASSERT_EQ(render->ReleaseBuffer(bufferFrames, AUDCLNT_BUFFERFLAGS_SILENT), S_OK);
    ASSERT_EQ(client->Reset(), S_OK);
  }
  ASSERT_EQ(render->GetBuffer(bufferFrames, &data), S_OK);
  ASSERT_EQ(render->ReleaseBuffer(bufferFrames, AUDCLNT_BUFFERFLAGS_SILENT), S_OK);
  ASSERT_EQ(client->Start(), S_OK);
  std::vector<HRESULT> answers;
  for (int period = 0; period < 6; ++period) {
    ASSERT_TRUE(waitForPeriod());
    data = nullptr;
    answers.push_back(render->GetBuffer(bufferFrames, &data));
    if (SUCCEEDED(answers.back())) {
      ASSERT_EQ(render->ReleaseBuffer(bufferFrames, AUDCLNT_BUFFERFLAGS_SILENT), S_OK);
    } else {
      EXPECT_EQ(data, nullptr);
      EXPECT_EQ(render->ReleaseBuffer(bufferFrames, 0), AUDCLNT_E_OUT_OF_ORDER) << "nothing is held";
    }
  }
  EXPECT_EQ(answers,
            (std::vector<HRESULT>{S_OK, S_OK, AUDCLNT_E_BUFFER_ERROR, S_OK, S_OK, AUDCLNT_E_BUFFER_ERROR}));
  ASSERT_TRUE(waitForPeriod());
  ASSERT_EQ(client->Stop(), S_OK);
  render.reset();
  client.reset();
  const std::vector<std::string> events = streamEvents();
  EXPECT_EQ(std::count_if(events.begin(), events.end(),
                          [](const std::string& line) { return line.rfind("buffer-error ", 0) == 0; }),
            2);
  const auto streams = recordedStreams();
  ASSERT_EQ(streams.size(), 1u);
  EXPECT_GE(streams[0].glitches.size(), 1u) << "the first refused period was due before the stop";
}

}  // namespace
}  // namespace endpointtest
