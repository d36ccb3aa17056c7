// The simulated KS pin refuses what the class driver and the device refuse, and its record shows
// what a wrong client did: data written after queueing, packets queued too late, skipped states,
// connections outside the standard interface, requests answered pending, a pin factory asked for
// more pins than it has, the device taken while its endpoint streams, an unplugged device used.
#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>

#include "sim/record/device_record.h"
#include "tests/endpoint/endpoint_fixture.h"
#include "tests/ks/ks_pin_client.h"
#include "tests/ks/ks_time_scale.h"
#include "zwsim/machine.h"

namespace zelvo::test {
namespace {

constexpr DWORD rate = 48000;
constexpr std::size_t periodFrames = 480;  // 10 ms
constexpr DWORD periodWaitMs = 2000;

void setProfile(const char* section, const char* key, const char* value) {
  ASSERT_TRUE(zw::machine::setProfileValue(section, key, value)) << section << "." << key;
}

zw::sim::record::StreamRecord onlyStream() {
  const std::vector<zw::sim::record::StreamRecord> streams = zw::sim::record::recordedStreams();
  EXPECT_EQ(streams.size(), 1u);
  return streams.empty() ? zw::sim::record::StreamRecord{} : streams.front();
}

// What the stream played with its glitch periods taken out, as whole periods of one byte value each.
std::vector<BYTE> periodFills(const zw::sim::record::StreamRecord& stream) {
  const auto played = zw::sim::record::loadPlayed(stream);
  EXPECT_TRUE(played.ok());
  if (!played.ok()) return {};
  const std::vector<std::uint8_t> kept = zw::sim::record::withoutGlitches(stream, played.value().frames, 4);
  std::vector<BYTE> fills;
  for (std::size_t at = 0; at + periodFrames * 4 <= kept.size(); at += periodFrames * 4) {
    const BYTE fill = kept[at];
    EXPECT_TRUE(std::all_of(kept.begin() + at, kept.begin() + at + periodFrames * 4,
                            [fill](std::uint8_t b) { return b == fill; }))
        << "period " << at / (periodFrames * 4) << " is not one packet";
    fills.push_back(fill);
  }
  return fills;
}

// A new pin of the standard connection at rate, taken to PAUSE, where it takes packets.
void openPaused(KsPinClient& client) {
  ASSERT_EQ(client.createPin(standardConnection(rate)), ERROR_SUCCESS);
  ASSERT_EQ(client.setState(KSSTATE_ACQUIRE), ERROR_SUCCESS);
  ASSERT_EQ(client.setState(KSSTATE_PAUSE), ERROR_SUCCESS);
}

TEST(KsPinRulesTest, WritesAfterQueueingDoNotReachTheDevice) {
  KsPinClient client;
  openPaused(client);
  if (::testing::Test::HasFatalFailure()) return;
  std::vector<ClientPacket> packets = numberedPackets(3, periodFrames);
  for (ClientPacket& packet : packets) {
    ASSERT_EQ(client.queue(packet), static_cast<DWORD>(ERROR_IO_PENDING));
    std::fill(packet.block.begin(), packet.block.end(), BYTE{0xEE});  // too late: the device has it
  }
  ASSERT_EQ(client.setState(KSSTATE_RUN), ERROR_SUCCESS);
  EXPECT_EQ(WaitForSingleObject(packets.back().event.get(), periodWaitMs), WAIT_OBJECT_0);
  client.stop();
  client.closePin();
  const std::vector<BYTE> fills = periodFills(onlyStream());
  ASSERT_GE(fills.size(), 3u);
  EXPECT_EQ(std::vector<BYTE>(fills.begin(), fills.begin() + 3), (std::vector<BYTE>{1, 2, 3}));
}

// A client that queues the next packet when the last one completes: `ahead` packets are queued
// before RUN, and every completion queues one more, for `total` packets.
struct AheadCase {
  const char* name;
  std::size_t ahead;
};

class KsPinAheadTest : public ::testing::TestWithParam<AheadCase> {};

TEST_P(KsPinAheadTest, DevicePlaysQueuedPacketsOnePerPeriod) {
  constexpr std::size_t total = 20;
  setProfile("device.ks", "time_scale", std::to_string(ksTimeScale).c_str());
  KsPinClient client;
  openPaused(client);
  if (::testing::Test::HasFatalFailure()) return;
  std::vector<ClientPacket> packets = numberedPackets(total, periodFrames);
  const std::size_t ahead = GetParam().ahead;
  for (std::size_t k = 0; k < ahead; ++k)
    ASSERT_EQ(client.queue(packets[k]), static_cast<DWORD>(ERROR_IO_PENDING));
  ASSERT_EQ(client.setState(KSSTATE_RUN), ERROR_SUCCESS);
  for (std::size_t done = 0; done < total; ++done) {
    ASSERT_EQ(WaitForSingleObject(packets[done].event.get(), periodWaitMs), WAIT_OBJECT_0)
        << "packet " << done;
    if (done + ahead < total)
      ASSERT_EQ(client.queue(packets[done + ahead]), static_cast<DWORD>(ERROR_IO_PENDING));
  }
  client.stop();
  client.closePin();
  const zw::sim::record::StreamRecord stream = onlyStream();
  std::vector<BYTE> expected(total);
  for (std::size_t k = 0; k < total; ++k) expected[k] = static_cast<BYTE>(k + 1);
  EXPECT_EQ(periodFills(stream), expected);
  if (ahead == 1) {
    // Every packet after the first is queued only once the period it was meant for has begun.
    EXPECT_GE(stream.glitches.size(), total - 1);
  } else {
    // A period of time to answer each completion; the rig's scheduler may hold the client up for a
    // period now and then, so one period in ten may glitch.
    EXPECT_LE(stream.glitches.size(), total / 10);
  }
}

INSTANTIATE_TEST_SUITE_P(Clients, KsPinAheadTest,
                         ::testing::Values(AheadCase{"OneAhead", 1}, AheadCase{"TwoAhead", 2}),
                         [](const auto& info) { return std::string(info.param.name); });

struct StepCase {
  KSSTATE from;  // reached one step at a time
  KSSTATE to;
  DWORD error;
};

class KsPinStateTest : public ::testing::TestWithParam<StepCase> {};

TEST_P(KsPinStateTest, StatesChangeOneStepAtATime) {
  KsPinClient client;
  ASSERT_EQ(client.createPin(standardConnection(rate)), ERROR_SUCCESS);
  for (int s = KSSTATE_ACQUIRE; s <= GetParam().from; ++s)
    ASSERT_EQ(client.setState(static_cast<KSSTATE>(s)), ERROR_SUCCESS);
  EXPECT_EQ(client.setState(GetParam().to), GetParam().error);
  EXPECT_EQ(client.state(), GetParam().error == ERROR_SUCCESS ? GetParam().to : GetParam().from);
}

INSTANTIATE_TEST_SUITE_P(Steps, KsPinStateTest,
                         ::testing::Values(StepCase{KSSTATE_STOP, KSSTATE_ACQUIRE, ERROR_SUCCESS},
                                           StepCase{KSSTATE_STOP, KSSTATE_PAUSE, ERROR_BAD_COMMAND},
                                           StepCase{KSSTATE_STOP, KSSTATE_RUN, ERROR_BAD_COMMAND},
                                           StepCase{KSSTATE_ACQUIRE, KSSTATE_RUN, ERROR_BAD_COMMAND},
                                           StepCase{KSSTATE_PAUSE, KSSTATE_STOP, ERROR_BAD_COMMAND},
                                           StepCase{KSSTATE_PAUSE, KSSTATE_ACQUIRE, ERROR_SUCCESS},
                                           StepCase{KSSTATE_RUN, KSSTATE_ACQUIRE, ERROR_BAD_COMMAND},
                                           StepCase{KSSTATE_RUN, KSSTATE_STOP, ERROR_BAD_COMMAND}));

TEST(KsPinRulesTest, RecordHoldsEveryStateChange) {
  KsPinClient client;
  openPaused(client);
  if (::testing::Test::HasFatalFailure()) return;
  std::vector<ClientPacket> packets = numberedPackets(1, periodFrames);
  ASSERT_EQ(client.queue(packets[0]), static_cast<DWORD>(ERROR_IO_PENDING));
  ASSERT_EQ(client.setState(KSSTATE_STOP), ERROR_BAD_COMMAND);  // refused: no line
  ASSERT_EQ(client.setState(KSSTATE_RUN), ERROR_SUCCESS);
  client.stop();
  client.closePin();
  std::vector<std::string> changes;
  for (const std::string& event : onlyStream().events)
    if (event.rfind("ks-state ", 0) == 0) changes.push_back(event.substr(9));
  EXPECT_EQ(changes, (std::vector<std::string>{"stop acquire", "acquire pause", "pause run", "run pause",
                                               "pause acquire", "acquire stop"}));
}

struct ConnectCase {
  const char* name;
  void (*change)(PinConnection&);
  DWORD error;
};

class KsPinConnectTest : public ::testing::TestWithParam<ConnectCase> {};

TEST_P(KsPinConnectTest, ConnectionFieldsAreChecked) {
  KsPinClient client;
  PinConnection request = standardConnection(rate);
  GetParam().change(request);
  EXPECT_EQ(client.createPin(request), GetParam().error);
  EXPECT_EQ(client.pinHandle() != nullptr, GetParam().error == ERROR_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(
    Connections, KsPinConnectTest,
    ::testing::Values(
        ConnectCase{"standard", [](PinConnection&) {}, ERROR_SUCCESS},
        ConnectCase{"looped_interface",
                    [](PinConnection& r) { r.connect.Interface.Id = KSINTERFACE_STANDARD_LOOPED_STREAMING; },
                    ERROR_NO_MATCH},
        ConnectCase{"other_interface_set",
                    [](PinConnection& r) { r.connect.Interface.Set = KSMEDIUMSETID_Standard; },
                    ERROR_NO_MATCH},
        ConnectCase{"other_medium_set",
                    [](PinConnection& r) { r.connect.Medium.Set = KSINTERFACESETID_Standard; },
                    ERROR_NO_MATCH},
        ConnectCase{"other_medium", [](PinConnection& r) { r.connect.Medium.Id = 1; }, ERROR_NO_MATCH},
        ConnectCase{"no_priority_class", [](PinConnection& r) { r.connect.Priority.PriorityClass = 0; },
                    ERROR_INVALID_PARAMETER}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(KsPinRulesTest, RequestsCanCompletePending) {
  setProfile("device.ks", "pending_requests", "yes");
  KsPinClient client;
  ASSERT_EQ(client.createPin(standardConnection(rate)), ERROR_SUCCESS);
  OwnedHandle event(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  OVERLAPPED overlapped{};
  overlapped.hEvent = event.get();
  KSPROPERTY request{KSPROPSETID_Connection, KSPROPERTY_CONNECTION_STATE, KSPROPERTY_TYPE_SET};
  KSSTATE next = KSSTATE_ACQUIRE;
  DWORD bytes = 0;
  EXPECT_FALSE(DeviceIoControl(client.pinHandle(), IOCTL_KS_PROPERTY, &request, sizeof(request), &next,
                               sizeof(next), &bytes, &overlapped));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
  EXPECT_TRUE(GetOverlappedResult(client.pinHandle(), &overlapped, &bytes, TRUE));
  EXPECT_EQ(client.state(), KSSTATE_ACQUIRE);
  // A refusal arrives through the completion as well.
  EXPECT_EQ(client.setState(KSSTATE_RUN), static_cast<DWORD>(ERROR_BAD_COMMAND));
}

// Two render pin factories, so that one factory's limit can be seen not to hold the other back.
constexpr const char* twoRenderPins = "in sink: pcm 2 16-32 32000-384000 | in sink: pcm 2 16-32 32000-384000";

PinConnection connectionTo(ULONG pinId) {
  PinConnection request = standardConnection(rate);
  request.connect.PinId = pinId;
  return request;
}

// CINSTANCES of a pin factory as (possible, current).
using Instances = std::pair<ULONG, ULONG>;

Instances instancesOf(KsPinClient& client, ULONG pinId) {
  KSPIN_CINSTANCES answer{~0u, ~0u};
  EXPECT_EQ(client.instances(pinId, answer), ERROR_SUCCESS);
  return {answer.PossibleCount, answer.CurrentCount};
}

class KsPinInstancesTest : public ::testing::TestWithParam<ULONG> {};

// A factory takes its possible count of pins, through one filter handle or several, and no more
// until one of them is closed; CINSTANCES counts the pins of the handle asked.
TEST_P(KsPinInstancesTest, FactoryTakesItsPossibleCountOfPins) {
  const ULONG possible = GetParam();
  setProfile("device.ks", "pins", twoRenderPins);
  setProfile("device.ks", "pin_instances", std::to_string(possible).c_str());
  KsPinClient first;
  KsPinClient second;
  EXPECT_EQ(instancesOf(first, 0), (Instances{possible, 0}));
  ASSERT_EQ(first.createPin(connectionTo(0)), ERROR_SUCCESS);
  std::vector<OwnedHandle> extra(possible - 1);
  for (OwnedHandle& pin : extra) ASSERT_EQ(first.createExtraPin(connectionTo(0), pin), ERROR_SUCCESS);
  EXPECT_EQ(instancesOf(first, 0), (Instances{possible, possible}));

  OwnedHandle refused;
  EXPECT_EQ(first.createExtraPin(connectionTo(0), refused), static_cast<DWORD>(ERROR_NO_SYSTEM_RESOURCES));
  EXPECT_EQ(second.createPin(connectionTo(0)), static_cast<DWORD>(ERROR_NO_SYSTEM_RESOURCES))
      << "another filter handle, as another driver object or application opens";
  EXPECT_FALSE(refused.valid());
  EXPECT_EQ(instancesOf(second, 0), (Instances{possible, 0}));
  EXPECT_EQ(second.createExtraPin(connectionTo(1), refused), ERROR_SUCCESS) << "the other factory";
  EXPECT_EQ(endpointtest::runPeer(ZELVO_KS_PIN_PEER, "try"), 1u) << "another process is refused as well";

  first.closePin();
  EXPECT_EQ(instancesOf(first, 0), (Instances{possible, possible - 1}));
  EXPECT_EQ(second.createPin(connectionTo(0)), ERROR_SUCCESS) << "a closed pin frees its place";
  EXPECT_EQ(instancesOf(second, 0), (Instances{possible, 1}));
}

INSTANTIATE_TEST_SUITE_P(PossibleCounts, KsPinInstancesTest, ::testing::Values(1u, 2u));

// The pins and the endpoint's exclusive stream use the same USB stream: each holder refuses the
// other, in this process or another, and gives the device up when it ends.
class KsPinEndpointTest : public ::testing::Test {
 protected:
  zelvo::host::ComApartment apartment;
};

TEST_F(KsPinEndpointTest, PinHoldsTheExclusiveStreamOff) {
  KsPinClient client;
  ASSERT_EQ(client.createPin(connectionTo(0)), ERROR_SUCCESS);
  {
    zelvo::host::ComPtr<IAudioClient> stream;
    EXPECT_EQ(endpointtest::openExclusiveStream(stream), AUDCLNT_E_DEVICE_IN_USE);
  }
  EXPECT_EQ(endpointtest::runPeer(ZELVO_EXCLUSIVE_PEER, "try"), 1u)
      << "the peer's Initialize must give AUDCLNT_E_DEVICE_IN_USE";
  client.closePin();
  zelvo::host::ComPtr<IAudioClient> stream;
  EXPECT_EQ(endpointtest::openExclusiveStream(stream), S_OK);
}

TEST_F(KsPinEndpointTest, ExclusiveStreamHoldsThePinsOff) {
  zelvo::host::ComPtr<IAudioClient> stream;
  ASSERT_EQ(endpointtest::openExclusiveStream(stream), S_OK);
  KsPinClient client;
  EXPECT_EQ(client.createPin(connectionTo(0)), static_cast<DWORD>(ERROR_NO_SYSTEM_RESOURCES));
  EXPECT_EQ(client.pinHandle(), nullptr);
  EXPECT_EQ(endpointtest::runPeer(ZELVO_KS_PIN_PEER, "try"), 1u) << "the peer's KsCreatePin";
  stream.reset();
  EXPECT_EQ(client.createPin(connectionTo(0)), ERROR_SUCCESS) << "the stream's end frees the device";
}

// The device paths of the machine's KSCATEGORY_AUDIO interfaces, as SetupAPI lists them.
std::vector<std::string> audioInterfacePaths() {
  std::vector<std::string> paths;
  const HDEVINFO set =
      SetupDiGetClassDevsA(&KSCATEGORY_AUDIO, nullptr, nullptr, DIGCF_DEVICEINTERFACE | DIGCF_PRESENT);
  EXPECT_NE(set, INVALID_HANDLE_VALUE);
  if (set == INVALID_HANDLE_VALUE) return paths;
  SP_DEVICE_INTERFACE_DATA item{};
  item.cbSize = sizeof(item);
  for (DWORD index = 0; SetupDiEnumDeviceInterfaces(set, nullptr, &KSCATEGORY_AUDIO, index, &item); ++index) {
    alignas(SP_DEVICE_INTERFACE_DETAIL_DATA_A) char buffer[512];
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(buffer);
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
    if (SetupDiGetDeviceInterfaceDetailA(set, &item, detail, sizeof(buffer), nullptr, nullptr))
      paths.emplace_back(detail->DevicePath);
  }
  (void)SetupDiDestroyDeviceInfoList(set);  // nothing to do about a failed release in a test
  return paths;
}

bool listed(const std::vector<std::string>& paths, const std::string& path) {
  return std::find(paths.begin(), paths.end(), path) != paths.end();
}

// An unplugged device's filter is gone: no longer listed, no longer opened, and every handle opened
// before, of the filter and of any of its pins, fails every request; queued packets complete so.
// Another filter stays; the marker's removal plugs the device back in.
TEST(KsPinRulesTest, UnpluggedDeviceFailsEveryRequestOfItsOldHandles) {
  setProfile("device.ks", "pins", twoRenderPins);
  setProfile("ks.0", "vid", "0xfff0");
  setProfile("device.faults", "unplug_after_ms", "0");
  const std::string path = packageFilterPath();
  ASSERT_TRUE(listed(audioInterfacePaths(), path));
  KsPinClient streaming;
  openPaused(streaming);
  if (::testing::Test::HasFatalFailure()) return;
  KsPinClient sibling;
  ASSERT_EQ(sibling.createPin(connectionTo(1)), ERROR_SUCCESS);
  ASSERT_EQ(sibling.setState(KSSTATE_ACQUIRE), ERROR_SUCCESS);
  ASSERT_EQ(sibling.setState(KSSTATE_PAUSE), ERROR_SUCCESS);
  std::vector<ClientPacket> packets = numberedPackets(2, periodFrames);
  ASSERT_EQ(sibling.queue(packets[1]), static_cast<DWORD>(ERROR_IO_PENDING));
  ASSERT_EQ(streaming.queue(packets[0]), static_cast<DWORD>(ERROR_IO_PENDING));
  ASSERT_EQ(streaming.setState(KSSTATE_RUN), ERROR_SUCCESS);  // unplugged at the end of this period
  DWORD bytes = 0;
  EXPECT_FALSE(GetOverlappedResult(streaming.pinHandle(), &packets[0].overlapped, &bytes, TRUE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED));

  const std::vector<std::string> paths = audioInterfacePaths();
  EXPECT_FALSE(listed(paths, path));
  EXPECT_EQ(paths.size(), 1u) << "the other filter stays";
  OwnedHandle reopened(CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_OVERLAPPED, nullptr));
  EXPECT_FALSE(reopened.valid());
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  KSPIN_CINSTANCES answer{};
  EXPECT_EQ(sibling.instances(0, answer), static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED));
  OwnedHandle refused;
  EXPECT_EQ(sibling.createExtraPin(connectionTo(0), refused), static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED));
  EXPECT_EQ(sibling.setState(KSSTATE_RUN), static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED));
  EXPECT_FALSE(GetOverlappedResult(sibling.pinHandle(), &packets[1].overlapped, &bytes, TRUE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED)) << "the sibling's queued packet";
  KSSTATE state = KSSTATE_STOP;
  EXPECT_EQ(sibling.queryState(state), static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED)) << "a state query too";

  std::filesystem::remove(zw::machine::root() / "devices" / "endpoint.unplugged");
  EXPECT_TRUE(listed(audioInterfacePaths(), path)) << "plugged in again";
}

}  // namespace
}  // namespace zelvo::test
