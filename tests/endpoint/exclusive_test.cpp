// One exclusive stream per endpoint on the whole machine: a second one, or a shared-mode client,
// is refused with AUDCLNT_E_DEVICE_IN_USE from this process or another, until the first stream
// ends, also by its process dying.
#include <string>

#include "tests/endpoint/endpoint_fixture.h"
#include "zwsim/machine.h"

namespace endpointtest {
namespace {

const WAVEFORMATEXTENSIBLE stereo48k32 = pcmFormat(48000, 32, 32, 2);

HRESULT initializeExclusive(IAudioClient& audio) {
  const REFERENCE_TIME duration = durationOf(480, 48000);
  return audio.Initialize(AUDCLNT_SHAREMODE_EXCLUSIVE, AUDCLNT_STREAMFLAGS_EVENTCALLBACK, duration, duration,
                          &stereo48k32.Format, nullptr);
}

// Runs the peer client process with `mode` and gives its exit code.
DWORD runPeer(const char* mode) {
  return endpointtest::runPeer(ZELVO_EXCLUSIVE_PEER, mode);
}

using ExclusiveTest = EndpointTest;

TEST_F(ExclusiveTest, SecondStreamInThisProcessIsRefusedUntilTheFirstEnds) {
  ASSERT_NO_FATAL_FAILURE(openStream(stereo48k32, 480));
  ComPtr<IAudioClient> second = activate();
  ASSERT_TRUE(second);
  EXPECT_EQ(initializeExclusive(*second.get()), AUDCLNT_E_DEVICE_IN_USE);
  const REFERENCE_TIME duration = durationOf(480, 48000);
  EXPECT_EQ(second->Initialize(AUDCLNT_SHAREMODE_SHARED, 0, duration, 0, &stereo48k32.Format, nullptr),
            AUDCLNT_E_DEVICE_IN_USE)
      << "a shared-mode client of an endpoint held exclusively";
  EXPECT_EQ(initializeExclusive(*second.get()), AUDCLNT_E_DEVICE_IN_USE) << "a refused client may ask again";

  render.reset();
  EXPECT_EQ(initializeExclusive(*second.get()), AUDCLNT_E_DEVICE_IN_USE)
      << "the render client keeps the stream";
  client.reset();
  EXPECT_EQ(initializeExclusive(*second.get()), S_OK) << "the first stream's end frees the endpoint";
  EXPECT_EQ(second->Initialize(AUDCLNT_SHAREMODE_SHARED, 0, duration, 0, &stereo48k32.Format, nullptr),
            AUDCLNT_E_ALREADY_INITIALIZED);
}

TEST_F(ExclusiveTest, AnotherProcessIsRefusedWhileThisOneHoldsTheEndpoint) {
  ASSERT_NO_FATAL_FAILURE(openStream(stereo48k32, 480));
  EXPECT_EQ(runPeer("try"), 1u) << "the peer's Initialize must give AUDCLNT_E_DEVICE_IN_USE";
  render.reset();
  client.reset();
  EXPECT_EQ(runPeer("try"), 0u) << "freed by this process's release";
}

TEST_F(ExclusiveTest, AProcessThatDiesHoldingTheEndpointFreesIt) {
  ASSERT_EQ(runPeer("die-holding"), 0u);
  ComPtr<IAudioClient> audio = activate();
  ASSERT_TRUE(audio);
  EXPECT_EQ(initializeExclusive(*audio.get()), S_OK);
  EXPECT_EQ(runPeer("try"), 1u) << "now this process holds it";
}

TEST_F(ExclusiveTest, ARefusedInitializeClaimsNothing) {
  ComPtr<IAudioClient> refused = activate();
  ASSERT_TRUE(refused);
  const WAVEFORMATEXTENSIBLE mono22k = pcmFormat(22050, 16, 16, 1);
  EXPECT_EQ(refused->Initialize(AUDCLNT_SHAREMODE_EXCLUSIVE, AUDCLNT_STREAMFLAGS_EVENTCALLBACK, 100000,
                                100000, &mono22k.Format, nullptr),
            AUDCLNT_E_UNSUPPORTED_FORMAT);
  ComPtr<IAudioClient> audio = activate();
  ASSERT_TRUE(audio);
  EXPECT_EQ(initializeExclusive(*audio.get()), S_OK);
}

TEST_F(ExclusiveTest, EveryEndpointHasItsOwnClaim) {
  configureMachine({{"endpoint.1", "instance_path", "{1}.ROOT\\MEDIA\\0001"}});
  ASSERT_NO_FATAL_FAILURE(openStream(stereo48k32, 480));
  ComPtr<IMMDeviceEnumerator> enumerator;
  ASSERT_EQ(CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_INPROC_SERVER, IID_IMMDeviceEnumerator,
                             enumerator.put()),
            S_OK);
  ComPtr<IMMDeviceCollection> endpoints;
  ASSERT_EQ(enumerator->EnumAudioEndpoints(eRender, DEVICE_STATE_ACTIVE,
                                           reinterpret_cast<IMMDeviceCollection**>(endpoints.put())),
            S_OK);
  UINT count = 0;
  ASSERT_EQ(endpoints->GetCount(&count), S_OK);
  ASSERT_EQ(count, 2u);
  ComPtr<IMMDevice> other;
  ASSERT_EQ(endpoints->Item(1, reinterpret_cast<IMMDevice**>(other.put())), S_OK);
  ComPtr<IAudioClient> audio;
  ASSERT_EQ(other->Activate(IID_IAudioClient, CLSCTX_INPROC_SERVER, nullptr, audio.put()), S_OK);
  EXPECT_EQ(initializeExclusive(*audio.get()), S_OK) << "the other endpoint is not held";
}

}  // namespace
}  // namespace endpointtest
