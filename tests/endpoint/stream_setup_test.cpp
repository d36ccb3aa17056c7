// Initialize and the stream calls of the simulated endpoint, driven as an exclusive-mode client.
#include <string>
#include <vector>

#include "tests/endpoint/endpoint_fixture.h"

namespace endpointtest {
namespace {

struct InitializeCase {
  const char* name;
  std::vector<ProfileSetting> profile;
  WAVEFORMATEXTENSIBLE format;
  AUDCLNT_SHAREMODE mode;
  REFERENCE_TIME duration;
  REFERENCE_TIME periodicity;
  HRESULT result;
  // GetBufferSize after Initialize: the stream's buffer, or after an unaligned request the next
  // aligned size; 0 when a refused Initialize leaves nothing to report.
  UINT32 bufferFrames;
};

std::ostream& operator<<(std::ostream& os, const InitializeCase& c) {
  return os << c.name;
}

const WAVEFORMATEXTENSIBLE stereo48k32 = pcmFormat(48000, 32, 32, 2);

std::vector<InitializeCase> initializeCases() {
  constexpr auto exclusive = AUDCLNT_SHAREMODE_EXCLUSIVE;
  return {
      {"exact_frames", {}, stereo48k32, exclusive, 106666, 106666, S_OK, 512},
      {"truncated_duration_at_44100", {}, pcmFormat(44100, 16, 16, 2), exclusive, 116099, 116099, S_OK, 512},
      {"packed_24_at_768000_rounds_up", {}, pcmFormat(768000, 24, 24, 2), exclusive, 10003, 10003, S_OK, 769},
      {"rounding_nearest_takes_the_closest",
       {{"device.endpoint", "frame_rounding", "nearest"}},
       pcmFormat(768000, 24, 24, 2),
       exclusive,
       10003,
       10003,
       S_OK,
       768},
      {"rounding_down_reports_fewer",
       {{"device.endpoint", "frame_rounding", "down"}},
       stereo48k32,
       exclusive,
       106666,
       106666,
       S_OK,
       511},
      {"rounding_up_reports_more", {}, stereo48k32, exclusive, 106667, 106667, S_OK, 513},
      {"unaligned_period",
       {{"device.endpoint", "frame_alignment", "64"}},
       stereo48k32,
       exclusive,
       20000,
       20000,
       AUDCLNT_E_BUFFER_SIZE_NOT_ALIGNED,
       128},
      {"aligned_period",
       {{"device.endpoint", "frame_alignment", "64"}},
       stereo48k32,
       exclusive,
       26666,
       26666,
       S_OK,
       128},
      {"refused_sample_form",
       {{"device.endpoint", "formats", "16 32"}},
       pcmFormat(48000, 24, 24, 2),
       exclusive,
       106666,
       106666,
       AUDCLNT_E_UNSUPPORTED_FORMAT,
       0},
      {"refused_at_one_rate",
       {{"device.endpoint", "formats.96000", "16"}},
       pcmFormat(96000, 32, 24, 2),
       exclusive,
       53333,
       53333,
       AUDCLNT_E_UNSUPPORTED_FORMAT,
       0},
      {"refused_mono",
       {{"device.endpoint", "mono", "refuse"}},
       pcmFormat(48000, 32, 32, 1),
       exclusive,
       106666,
       106666,
       AUDCLNT_E_UNSUPPORTED_FORMAT,
       0},
      {"rate_not_offered",
       {},
       pcmFormat(22050, 16, 16, 2),
       exclusive,
       100000,
       100000,
       AUDCLNT_E_UNSUPPORTED_FORMAT,
       0},
      {"shared_mode",
       {},
       stereo48k32,
       AUDCLNT_SHAREMODE_SHARED,
       106666,
       106666,
       AUDCLNT_E_EXCLUSIVE_MODE_ONLY,
       0},
      {"period_differs_from_duration",
       {},
       stereo48k32,
       exclusive,
       106666,
       53333,
       AUDCLNT_E_BUFDURATION_PERIOD_NOT_EQUAL,
       0},
      {"zero_duration", {}, stereo48k32, exclusive, 0, 0, AUDCLNT_E_BUFFER_SIZE_ERROR, 0},
      {"event_buffer_at_500_ms", {}, stereo48k32, exclusive, 5'000'000, 5'000'000, S_OK, 24000},
      {"event_buffer_over_500_ms",
       {},
       stereo48k32,
       exclusive,
       5'000'001,
       5'000'001,
       AUDCLNT_E_BUFFER_SIZE_ERROR,
       0},
      {"period_at_the_minimum",
       {{"device.endpoint", "minimum_period", "30000"}},
       stereo48k32,
       exclusive,
       30000,
       30000,
       S_OK,
       144},
      {"period_below_the_minimum_is_raised_to_it",
       {{"device.endpoint", "minimum_period", "30000"}},
       stereo48k32,
       exclusive,
       durationOf(143, 48000),
       durationOf(143, 48000),
       S_OK,
       144},
  };
}

class InitializeTest : public EndpointTest, public testing::WithParamInterface<InitializeCase> {};

TEST_P(InitializeTest, AnswersAsTheProfileSays) {
  const InitializeCase& c = GetParam();
  for (const ProfileSetting& setting : c.profile) configureMachine({setting});
  ComPtr<IAudioClient> audio = activate();
  ASSERT_TRUE(audio);
  EXPECT_EQ(audio->Initialize(c.mode, AUDCLNT_STREAMFLAGS_EVENTCALLBACK, c.duration, c.periodicity,
                              &c.format.Format, nullptr),
            c.result);
  UINT32 frames = 0;
  if (c.bufferFrames != 0) {
    ASSERT_EQ(audio->GetBufferSize(&frames), S_OK);
    EXPECT_EQ(frames, c.bufferFrames);
  } else {
    EXPECT_EQ(audio->GetBufferSize(&frames), AUDCLNT_E_NOT_INITIALIZED)
        << "a refused Initialize leaves no stream";
  }
}

INSTANTIATE_TEST_SUITE_P(Endpoint, InitializeTest, testing::ValuesIn(initializeCases()),
                         [](const auto& info) { return std::string(info.param.name); });

using StreamCallsTest = EndpointTest;

TEST_F(StreamCallsTest, CallsBeforeInitializeReportNotInitialized) {
  ComPtr<IAudioClient> audio = activate();
  ASSERT_TRUE(audio);
  UINT32 frames = 0;
  void* service = nullptr;
  EXPECT_EQ(audio->GetBufferSize(&frames), AUDCLNT_E_NOT_INITIALIZED);
  EXPECT_EQ(audio->GetCurrentPadding(&frames), AUDCLNT_E_NOT_INITIALIZED);
  EXPECT_EQ(audio->Start(), AUDCLNT_E_NOT_INITIALIZED);
  EXPECT_EQ(audio->Stop(), AUDCLNT_E_NOT_INITIALIZED);
  EXPECT_EQ(audio->Reset(), AUDCLNT_E_NOT_INITIALIZED);
  EXPECT_EQ(audio->SetEventHandle(event.get()), AUDCLNT_E_NOT_INITIALIZED);
  EXPECT_EQ(audio->GetService(IID_IAudioRenderClient, &service), AUDCLNT_E_NOT_INITIALIZED);
  EXPECT_EQ(service, nullptr);
}

TEST_F(StreamCallsTest, ControlCallsKeepTheirOrder) {
  client = activate();
  ASSERT_TRUE(client);
  const REFERENCE_TIME duration = durationOf(480, 48000);
  ASSERT_EQ(client->Initialize(AUDCLNT_SHAREMODE_EXCLUSIVE, AUDCLNT_STREAMFLAGS_EVENTCALLBACK, duration,
                               duration, &stereo48k32.Format, nullptr),
            S_OK);
  EXPECT_EQ(client->Initialize(AUDCLNT_SHAREMODE_EXCLUSIVE, AUDCLNT_STREAMFLAGS_EVENTCALLBACK, duration,
                               duration, &stereo48k32.Format, nullptr),
            AUDCLNT_E_ALREADY_INITIALIZED);
  EXPECT_EQ(client->Start(), AUDCLNT_E_EVENTHANDLE_NOT_SET);
  EXPECT_EQ(client->SetEventHandle(nullptr), E_INVALIDARG);
  ASSERT_EQ(client->SetEventHandle(event.get()), S_OK);
  void* other = nullptr;
  EXPECT_EQ(client->GetService(IID_IAudioClient, &other), E_NOINTERFACE);
  EXPECT_EQ(client->Stop(), S_FALSE) << "stopping a stream that is not running";
  ASSERT_EQ(client->Start(), S_OK);
  EXPECT_EQ(client->Start(), AUDCLNT_E_NOT_STOPPED);
  EXPECT_EQ(client->Reset(), AUDCLNT_E_NOT_STOPPED);
  EXPECT_EQ(client->Stop(), S_OK);
  EXPECT_EQ(client->Reset(), S_OK);
}

// An event-driven exclusive stream moves whole buffers: any other packet size is refused, and a
// refused release leaves the packet with the client.
TEST_F(StreamCallsTest, RenderBufferMovesOnlyWholeFreeBuffers) {
  ASSERT_NO_FATAL_FAILURE(openStream(stereo48k32, 480));
  BYTE* data = nullptr;
  UINT32 padding = 0;
  for (const UINT32 frames : {0u, 1u, bufferFrames - 1, bufferFrames + 1})
    EXPECT_EQ(render->GetBuffer(frames, &data), AUDCLNT_E_BUFFER_SIZE_ERROR) << frames << " frames";
  EXPECT_EQ(render->ReleaseBuffer(1, 0), AUDCLNT_E_OUT_OF_ORDER) << "release without GetBuffer";
  ASSERT_EQ(render->GetBuffer(bufferFrames, &data), S_OK);
  ASSERT_NE(data, nullptr);
  BYTE* second = nullptr;
  EXPECT_EQ(render->GetBuffer(bufferFrames, &second), AUDCLNT_E_OUT_OF_ORDER);
  EXPECT_EQ(client->Reset(), AUDCLNT_E_BUFFER_OPERATION_PENDING);
  EXPECT_EQ(render->ReleaseBuffer(bufferFrames + 1, 0), AUDCLNT_E_INVALID_SIZE);
  EXPECT_EQ(render->ReleaseBuffer(bufferFrames - 1, 0), AUDCLNT_E_BUFFER_SIZE_ERROR);
  EXPECT_EQ(client->Reset(), AUDCLNT_E_BUFFER_OPERATION_PENDING) << "the refused release kept the packet";
  ASSERT_EQ(render->ReleaseBuffer(bufferFrames, 0), S_OK);
  ASSERT_EQ(client->GetCurrentPadding(&padding), S_OK);
  EXPECT_EQ(padding, bufferFrames);
  EXPECT_EQ(render->GetBuffer(bufferFrames, &data), AUDCLNT_E_BUFFER_TOO_LARGE)
      << "the primed period fills the buffer";
  ASSERT_EQ(client->Reset(), S_OK);
  ASSERT_EQ(client->GetCurrentPadding(&padding), S_OK);
  EXPECT_EQ(padding, 0u) << "Reset empties the buffer";
  EXPECT_EQ(render->GetBuffer(bufferFrames, &data), S_OK);
}

// A client that asks for a period below the device's minimum and goes on with its own frame count
// is caught: its buffer is the minimum period's, and packets of its count are refused.
TEST_F(StreamCallsTest, ClientBelowTheMinimumPeriodIsCaught) {
  configureMachine({{"device.endpoint", "minimum_period", "30000"}});  // 144 frames at 48000 Hz
  client = activate();
  ASSERT_TRUE(client);
  const REFERENCE_TIME asked = durationOf(96, 48000);
  ASSERT_EQ(client->Initialize(AUDCLNT_SHAREMODE_EXCLUSIVE, AUDCLNT_STREAMFLAGS_EVENTCALLBACK, asked, asked,
                               &stereo48k32.Format, nullptr),
            S_OK);
  ASSERT_EQ(client->GetBufferSize(&bufferFrames), S_OK);
  EXPECT_EQ(bufferFrames, 144u);
  ASSERT_EQ(client->GetService(IID_IAudioRenderClient, render.put()), S_OK);
  BYTE* data = nullptr;
  EXPECT_EQ(render->GetBuffer(96, &data), AUDCLNT_E_BUFFER_SIZE_ERROR);
  EXPECT_EQ(data, nullptr);
}

TEST_F(StreamCallsTest, DevicePeriodsComeFromTheProfile) {
  ComPtr<IAudioClient> audio = activate();
  ASSERT_TRUE(audio);
  REFERENCE_TIME defaultPeriod = 0;
  REFERENCE_TIME minimumPeriod = 0;
  ASSERT_EQ(audio->GetDevicePeriod(&defaultPeriod, &minimumPeriod), S_OK);
  EXPECT_EQ(defaultPeriod, 100000);
  EXPECT_EQ(minimumPeriod, 10000);
  EXPECT_LT(minimumPeriod, durationOf(88, 44100)) << "the driver's shortest buffer is within the device's";
  configureMachine(
      {{"device.endpoint", "minimum_period", "30000"}, {"device.endpoint", "default_period", "50000"}});
  audio = activate();
  ASSERT_TRUE(audio);
  ASSERT_EQ(audio->GetDevicePeriod(&defaultPeriod, &minimumPeriod), S_OK);
  EXPECT_EQ(defaultPeriod, 50000);
  EXPECT_EQ(minimumPeriod, 30000);
  EXPECT_EQ(audio->GetDevicePeriod(nullptr, nullptr), E_POINTER);
}

TEST_F(StreamCallsTest, RenderClientKeepsItsAudioClient) {
  ASSERT_NO_FATAL_FAILURE(openStream(stereo48k32, 480));
  client.reset();
  BYTE* data = nullptr;
  EXPECT_EQ(render->GetBuffer(bufferFrames, &data), S_OK);
  EXPECT_EQ(render->ReleaseBuffer(bufferFrames, AUDCLNT_BUFFERFLAGS_SILENT), S_OK);
}

}  // namespace
}  // namespace endpointtest
