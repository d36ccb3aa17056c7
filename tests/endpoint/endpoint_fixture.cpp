#include "tests/endpoint/endpoint_fixture.h"

#include <cstring>
#include <filesystem>
#include <string>

#include "zwsim/machine.h"

namespace endpointtest {

void configureMachine(std::initializer_list<ProfileSetting> settings) {
  for (const ProfileSetting& setting : settings)
    ASSERT_TRUE(zw::machine::setProfileValue(setting.section, setting.key, setting.value))
        << setting.section << "." << setting.key;
}

WAVEFORMATEXTENSIBLE pcmFormat(DWORD rate, WORD containerBits, WORD validBits, WORD channels) {
  WAVEFORMATEXTENSIBLE format{};
  format.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
  format.Format.nChannels = channels;
  format.Format.nSamplesPerSec = rate;
  format.Format.wBitsPerSample = containerBits;
  format.Format.nBlockAlign = static_cast<WORD>(containerBits / 8 * channels);
  format.Format.nAvgBytesPerSec = format.Format.nBlockAlign * rate;
  format.Format.cbSize = 22;
  format.Samples.wValidBitsPerSample = validBits;
  format.dwChannelMask = SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT;
  format.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
  return format;
}

REFERENCE_TIME durationOf(UINT32 frames, DWORD rate) {
  return static_cast<REFERENCE_TIME>(std::uint64_t{frames} * 10'000'000 / rate);
}

HRESULT openExclusiveStream(ComPtr<IAudioClient>& client) {
  ComPtr<IMMDeviceEnumerator> enumerator;
  HRESULT result = CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_INPROC_SERVER,
                                    IID_IMMDeviceEnumerator, enumerator.put());
  if (FAILED(result)) return result;
  ComPtr<IMMDevice> device;
  result =
      enumerator->GetDefaultAudioEndpoint(eRender, eConsole, reinterpret_cast<IMMDevice**>(device.put()));
  if (FAILED(result)) return result;
  result = device->Activate(IID_IAudioClient, CLSCTX_INPROC_SERVER, nullptr, client.put());
  if (FAILED(result)) return result;
  const WAVEFORMATEXTENSIBLE format = pcmFormat(48000, 32, 32, 2);
  const REFERENCE_TIME duration = durationOf(480, 48000);
  return client->Initialize(AUDCLNT_SHAREMODE_EXCLUSIVE, AUDCLNT_STREAMFLAGS_EVENTCALLBACK, duration,
                            duration, &format.Format, nullptr);
}

DWORD runPeer(const char* program, const char* mode) {
  std::string commandLine = std::filesystem::path(program).filename().string() + " " + mode;
  const std::string path = zw::machine::windowsPath(program);
  STARTUPINFOA startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(path.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process)) {
    ADD_FAILURE() << "the peer did not start";
    return 255;
  }
  EXPECT_EQ(WaitForSingleObject(process.hProcess, INFINITE), WAIT_OBJECT_0);
  DWORD exitCode = STILL_ACTIVE;
  EXPECT_TRUE(GetExitCodeProcess(process.hProcess, &exitCode));
  (void)CloseHandle(process.hThread);  // nothing to do about a failed close in a test
  (void)CloseHandle(process.hProcess);
  return exitCode;
}

ComPtr<IAudioClient> EndpointTest::activate() {
  ComPtr<IMMDeviceEnumerator> enumerator;
  EXPECT_EQ(CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_INPROC_SERVER, IID_IMMDeviceEnumerator,
                             enumerator.put()),
            S_OK);
  ComPtr<IAudioClient> audioClient;
  if (!enumerator) return audioClient;
  ComPtr<IMMDevice> device;
  EXPECT_EQ(
      enumerator->GetDefaultAudioEndpoint(eRender, eConsole, reinterpret_cast<IMMDevice**>(device.put())),
      S_OK);
  if (device) {
    EXPECT_EQ(device->Activate(IID_IAudioClient, CLSCTX_INPROC_SERVER, nullptr, audioClient.put()), S_OK);
  }
  return audioClient;
}

void EndpointTest::openStream(const WAVEFORMATEXTENSIBLE& format, UINT32 periodFrames) {
  client = activate();
  ASSERT_TRUE(client);
  const REFERENCE_TIME duration = durationOf(periodFrames, format.Format.nSamplesPerSec);
  ASSERT_EQ(client->Initialize(AUDCLNT_SHAREMODE_EXCLUSIVE, AUDCLNT_STREAMFLAGS_EVENTCALLBACK, duration,
                               duration, &format.Format, nullptr),
            S_OK);
  ASSERT_EQ(client->GetBufferSize(&bufferFrames), S_OK);
  ASSERT_EQ(bufferFrames, periodFrames);
  ASSERT_EQ(client->SetEventHandle(event.get()), S_OK);
  ASSERT_EQ(client->GetService(IID_IAudioRenderClient, render.put()), S_OK);
  frameBytes = format.Format.nBlockAlign;
}

void EndpointTest::releasePeriod(std::span<const std::uint8_t>& source) {
  BYTE* data = nullptr;
  ASSERT_EQ(render->GetBuffer(bufferFrames, &data), S_OK);
  const std::size_t bytes = std::size_t{bufferFrames} * frameBytes;
  ASSERT_GE(source.size(), bytes);
  std::memcpy(data, source.data(), bytes);
  source = source.subspan(bytes);
  ASSERT_EQ(render->ReleaseBuffer(bufferFrames, 0), S_OK);
}

void EndpointTest::playAll(std::span<const std::uint8_t> source) {
  ASSERT_NO_FATAL_FAILURE(releasePeriod(source));
  ASSERT_EQ(client->Start(), S_OK);
  UINT32 padding = 0;
  do {
    ASSERT_TRUE(waitForPeriod());
    ASSERT_EQ(client->GetCurrentPadding(&padding), S_OK);
    if (padding == 0 && !source.empty()) {
      ASSERT_NO_FATAL_FAILURE(releasePeriod(source));
      padding = bufferFrames;
    }
  } while (padding != 0 || !source.empty());
}

zw::sim::record::StreamRecord EndpointTest::playAndClose(std::span<const std::uint8_t> source) {
  playAll(source);
  return stopAndClose();
}

zw::sim::record::StreamRecord EndpointTest::stopAndClose() {
  EXPECT_EQ(client->Stop(), S_OK);
  render.reset();
  client.reset();
  std::vector<zw::sim::record::StreamRecord> streams = zw::sim::record::recordedStreams();
  EXPECT_EQ(streams.size(), 1u);
  return streams.empty() ? zw::sim::record::StreamRecord{} : std::move(streams.front());
}

bool EndpointTest::waitForPeriod(DWORD timeoutMs) {
  return WaitForSingleObject(event.get(), timeoutMs) == WAIT_OBJECT_0;
}

std::vector<std::uint8_t> distinctSamples(std::size_t frames, const WAVEFORMATEXTENSIBLE& format) {
  const std::size_t container = format.Format.wBitsPerSample / 8;
  const std::size_t padBits = container * 8 - format.Samples.wValidBitsPerSample;  // unused low bits
  std::vector<std::uint8_t> bytes(frames * format.Format.nBlockAlign);
  std::uint32_t counter = 1;
  for (std::size_t sample = 0; sample < bytes.size() / container; ++sample, ++counter) {
    // Spread the counter over the valid bits: odd multiplier, so values stay distinct modulo 2^bits.
    std::uint32_t value = (counter * 2654435761u) << padBits;
    for (std::size_t b = 0; b < container; ++b)
      bytes[sample * container + b] = static_cast<std::uint8_t>(value >> (8 * b));
  }
  return bytes;
}

}  // namespace endpointtest
