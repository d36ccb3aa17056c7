// Which driver object owns the status block and the device's mode: only the object that claimed the
// block gives it up, and only the object that switched the device into a DSD mode switches it back.
// A second object of the same build (another application, or a host listing its drivers), in this
// process or another, leaves a running owner's block, settings and device mode alone; a block owned
// by a live driver of another build stays as it is through a whole session. What an object offers
// (native DSD) is its own, whoever owns the block. An owner whose application ended without
// releasing it is replaced by the next object, whose PCM session leaves any DSD mode left behind.
#include <cstring>
#include <string>

#include "tests/driver/both_builds.h"
#include "tests/support/dop_samples.h"
#include "tools/media/signals.h"
#include "zwsim/machine.h"

namespace zelvo::test {
namespace {

// What the second application does with its driver object.
enum class SecondUse { probe, failedCreate };

struct SecondObjectCase {
  const char* name;
  SecondUse use;
  bool otherProcess;
};

void useInThisProcess(SecondUse use) {
  std::optional<host::AsioDriver> second;
  // Where the first object holds the device exclusively, creating a second one may fail: it then
  // has nothing to disturb.
  if (host::AsioDriver::createByName("Zelvo Audio", second) != S_OK) return;
  ASSERT_EQ(second->get()->init(nullptr), ASIOTrue);
  if (use == SecondUse::failedCreate) {
    ASIOBufferInfo entry{ASIOFalse, 5, {nullptr, nullptr}};
    ASIOCallbacks callbacks{};
    EXPECT_NE(second->get()->createBuffers(&entry, 1, 480, &callbacks), ASE_OK);
    EXPECT_EQ(second->get()->disposeBuffers(), ASE_OK) << "a stray disposeBuffers";
  }
}

// Runs the second application (session_peer.cpp) with `use` to its end; its exit code.
DWORD runSessionPeer(const char* use) {
  std::string commandLine = std::string("driver_session_peer ") + use;
  const std::string program = zw::machine::windowsPath(ZELVO_SESSION_PEER);
  STARTUPINFOA startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process)) {
    ADD_FAILURE() << "the peer did not start";
    return STILL_ACTIVE;
  }
  EXPECT_EQ(WaitForSingleObject(process.hProcess, INFINITE), WAIT_OBJECT_0);
  DWORD exitCode = STILL_ACTIVE;
  EXPECT_TRUE(GetExitCodeProcess(process.hProcess, &exitCode));
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return exitCode;
}

void useInAnotherProcess(SecondUse use) {
  const DWORD exitCode = runSessionPeer(use == SecondUse::probe ? "probe" : "failed-create");
  EXPECT_TRUE(exitCode == 0 || exitCode == 20) << "the peer's step that failed: " << exitCode;
}

// The line of the device record with which the stream started: "start <mode> <dop>".
std::string startLineOf(const zw::sim::record::StreamRecord& stream) {
  for (const std::string& event : stream.events)
    if (event.starts_with("start ")) return event;
  return "never started";
}

class SecondObjectTest : public BothBuildsTest, public ::testing::WithParamInterface<SecondObjectCase> {};

TEST_P(SecondObjectTest, LeavesTheOwnersBlockAndDsdModeAlone) {
  const SecondObjectCase& c = GetParam();
  std::vector<ASIOBufferInfo> entries;
  startStreaming(2822400.0, entries);
  if (HasFatalFailure()) return;
  StatusBlockView block;
  ASSERT_TRUE(block.open());
  ASSERT_EQ(deviceModeChanges(), std::vector<std::string>{"mode dsd64"});

  if (c.otherProcess)
    useInAnotherProcess(c.use);
  else
    useInThisProcess(c.use);
  if (HasFatalFailure()) return;

  EXPECT_EQ(deviceModeChanges(), std::vector<std::string>{"mode dsd64"}) << "still in DSD64 while it streams";
  EXPECT_TRUE(blockOwnedBy(*block, registeredClsid()));
  EXPECT_EQ(block->driverState, 4u);
  EXPECT_EQ(block->nativeDsdMode, 1u);
  EXPECT_EQ(block->dsdSignalPresent, 1u);
  EXPECT_EQ(asio()->canSampleRate(2822400.0), ASE_OK);
  // The owner still serves the control panel's reset request.
  blockStore(block->resetRequest, 1);
  EXPECT_TRUE(host.waitForMessages(kAsioResetRequest, 1, std::chrono::seconds(2)));
  EXPECT_EQ(blockLoad(block->resetRequest), 0u);

  ASSERT_EQ(asio()->stop(), ASE_OK);
  ASSERT_EQ(asio()->disposeBuffers(), ASE_OK);
  EXPECT_EQ(deviceModeChanges(), (std::vector<std::string>{"mode dsd64", "mode pcm"}));
  for (DWORD field :
       {block->dsdSignalPresent, block->dsd128, block->dsd256, block->dsd512, block->nativeDsdMode})
    EXPECT_EQ(field, 0u);
  EXPECT_EQ(block->driverState, 2u);
  driver.reset();
  EXPECT_TRUE(blockOwnedBy(*block, GUID_NULL)) << "the owner gives the block up";
  EXPECT_EQ(block->driverState, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Uses, SecondObjectTest,
    ::testing::Values(SecondObjectCase{"ProbedHere", SecondUse::probe, false},
                      SecondObjectCase{"FailedCreateHere", SecondUse::failedCreate, false},
                      SecondObjectCase{"ProbedByAnotherProcess", SecondUse::probe, true},
                      SecondObjectCase{"FailedCreateInAnotherProcess", SecondUse::failedCreate, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The device plays one application's stream at a time: a second object's createBuffers is refused
// while the first streams and, as a refusal holds nothing, succeeds once the first has disposed.
TEST_F(BothBuildsTest, SecondObjectGetsNoStreamWhileTheFirstStreams) {
  std::vector<ASIOBufferInfo> entries;
  startStreaming(48000, entries);
  if (HasFatalFailure()) return;
  std::optional<host::AsioDriver> second;
  ASSERT_EQ(host::AsioDriver::createByName("Zelvo Audio", second), S_OK);
  ASSERT_EQ(second->get()->init(nullptr), ASIOTrue);
  ASSERT_EQ(second->get()->setSampleRate(48000), ASE_OK);
  std::vector<ASIOBufferInfo> secondEntries = outputEntries({0, 1});
  ASIOCallbacks callbacks = host.callbacks();
  const LONG size = preferredBufferSize();
  EXPECT_NE(second->get()->createBuffers(secondEntries.data(), 2, size, &callbacks), ASE_OK);
  EXPECT_EQ(second->get()->disposeBuffers(), ASE_OK) << "a stray disposeBuffers";

  ASSERT_EQ(asio()->stop(), ASE_OK);
  ASSERT_EQ(asio()->disposeBuffers(), ASE_OK);
  EXPECT_EQ(second->get()->createBuffers(secondEntries.data(), 2, size, &callbacks), ASE_OK);
  EXPECT_EQ(second->get()->disposeBuffers(), ASE_OK);
}

// Without a settings key when the block is made, the shared settings stay unloaded; a later object's
// save creates the key, and the next init must still not load defaults over the values the owner
// published and uses.
TEST_F(BothBuildsTest, SettingsAreNeverReloadedUnderAnInitialisedOwner) {
  ASSERT_FALSE(settingsKeyExists());
  auto owner = createInitialisedDriver();
  ASSERT_TRUE(owner);
  StatusBlockView block;
  ASSERT_TRUE(block.open());
  const DWORD depthMask = block->supportedBitDepthMask;
  ASSERT_EQ(depthMask, 0xEu);
  { auto passing = createInitialisedDriver(); }
  ASSERT_TRUE(settingsKeyExists()) << "the passing object's save made the key";
  auto next = createInitialisedDriver();
  ASSERT_TRUE(next);
  EXPECT_EQ(block->supportedBitDepthMask, depthMask);
  EXPECT_EQ(block->bufferPeriodSetting, 0u);
  EXPECT_EQ((*owner)->canSampleRate(2822400.0), ASE_OK);
}

// Sessions whose host writes stereo 32-bit DoP (tests/support/dop_samples.h) in buffers of 10 ms.
class DopHostTest : public BothBuildsTest {
 protected:
  // Buffers for outputs 0 and 1 on the opened driver, the host writing `blocks` buffers of DoP.
  void createDopBuffers(UINT rate, std::size_t blocks) {
    bufferSize = static_cast<LONG>(rate / 100);
    auto pattern = media::makeTestPattern(media::PcmFormat{rate, 2, 4, 32, 0}, blocks * bufferSize);
    ASSERT_TRUE(pattern.ok());
    written = std::move(pattern.value());
    writeDopSamples(written, bufferSize,
                    [](std::uint64_t frame) -> std::uint8_t { return frame % 2 == 0 ? 0x05 : 0xFA; });
    entries = outputEntries({0, 1});
    host.onSwitch = [this](std::size_t n, LONG half) { writeBlock(written, n, half, entries, bufferSize); };
    ASSERT_EQ(createBuffers(entries, bufferSize), ASE_OK);
  }

  LONG bufferSize = 0;
  media::PcmAudio written;
  std::vector<ASIOBufferInfo> entries;
};

// A block owned by a live driver of another build (in another process) stays exactly as that owner
// left it through a whole session of this build, and its fields decide nothing: native DSD is this
// object's to offer, and the session plays 32-bit DoP, recognised and played as written.
TEST_F(DopHostTest, ForeignOwnedBlockThroughAWholeSession) {
  StatusBlockView block;
  ASSERT_TRUE(block.create());
  OwnerLease owner;
  ASSERT_TRUE(owner.held());
  markOwned(*block, otherBuildClsid, 4);
  block->bufferPeriodSetting = 30;
  block->bitDepthSetting = 16;
  block->currentBuffer = 882;
  block->streamSampleRate = 88200;
  block->bitDepthInUse = 32;
  block->supportedRateMask = 0x1FF;
  block->supportedBitDepthMask = 0xE;
  std::strcpy(block->deviceName, "Other build");
  block->dsdSignalPresent = 1;
  block->dsd128 = 1;
  block->nativeDsdMode = 1;
  const SharedStatusBlock before = *block;

  constexpr UINT rate = 176400;
  openDriver(rate);
  if (HasFatalFailure()) return;
  EXPECT_EQ(asio()->canSampleRate(2822400.0), ASE_OK) << "the object's own probe decides native DSD";
  ASIOChannelInfo info{0, ASIOFalse};
  ASSERT_EQ(asio()->getChannelInfo(&info), ASE_OK);
  ASSERT_EQ(info.type, ASIOSTInt32LSB) << "the device's widest samples: the block's depth is not ours";

  constexpr std::size_t switches = 16;
  createDopBuffers(rate, switches + 4);
  if (HasFatalFailure()) return;
  LONG input = 0;
  LONG output = 0;
  EXPECT_EQ(asio()->getLatencies(&input, &output), ASE_OK);
  EXPECT_EQ(output, bufferSize);
  ASSERT_EQ(asio()->start(), ASE_OK);
  ASSERT_TRUE(host.waitForSwitches(switches));
  closeDriver();

  EXPECT_EQ(deviceLogLinesStartingWith("dop"), (std::vector<std::string>{"dop on", "dop off"}))
      << "DoP is recognised whatever the block's DSD fields say";
  EXPECT_TRUE(deviceModeChanges().empty());
  EXPECT_EQ(deviceLogLinesStartingWith("hid-report device.hid 00 f8").size(), 2u) << "DoP on and off";
  const auto stream = onlyStream();
  ASSERT_TRUE(stream);
  expectStreamPlayedAsWritten(*stream, written, bufferSize, switches - 4, silentPeriodsBeforeTheHost);

  EXPECT_EQ(std::memcmp(&*block, &before, sizeof(before)), 0) << "only the owner writes its block";
  EXPECT_TRUE(blockOwnedBy(*block, otherBuildClsid));
}

// The host's idle instance (created to list the driver, never initialised) owns the block; the object
// the host streams with still offers and plays native DSD, as its own probe found the device able to,
// and writes nothing into the idle owner's block.
TEST_F(BothBuildsTest, AnIdleOwnerLeavesNativeDsdToTheStreamingObjectAndItsBlockUnwritten) {
  std::optional<host::AsioDriver> idle = createDriver();
  ASSERT_TRUE(idle);
  StatusBlockView block;
  ASSERT_TRUE(block.open());
  ASSERT_TRUE(blockOwnedBy(*block, registeredClsid()));
  const SharedStatusBlock before = *block;

  std::vector<ASIOBufferInfo> entries;
  startStreaming(2822400.0, entries);
  if (HasFatalFailure()) return;
  ASIOChannelInfo info{0, ASIOFalse};
  ASSERT_EQ(asio()->getChannelInfo(&info), ASE_OK);
  EXPECT_EQ(info.type, ASIOSTDSDInt8MSB1);
  closeDriver();

  EXPECT_EQ(deviceModeChanges(), (std::vector<std::string>{"mode dsd64", "mode pcm"}));
  const auto stream = onlyStream();
  ASSERT_TRUE(stream);
  EXPECT_EQ(startLineOf(*stream), "start dsd64 off");
  EXPECT_EQ(std::memcmp(&*block, &before, sizeof(before)), 0) << "only the owner writes its block";
}

// The owner plays DoP DSD64 (176400 Hz) after a second object set another rate and a stray write put
// 352800 into the block's rate field: the published DSD fields say DSD64 all along, as the owner
// classifies DoP by its own stream's rate.
TEST_F(DopHostTest, DopIsClassifiedByTheOwnStreamsRate) {
  constexpr UINT rate = 176400;
  openDriver(rate);
  if (HasFatalFailure()) return;
  StatusBlockView block;
  ASSERT_TRUE(block.open());
  host.block = &*block;
  constexpr std::size_t switches = 16;
  createDopBuffers(rate, switches + 4);
  if (HasFatalFailure()) return;

  std::optional<host::AsioDriver> second = createDriver();
  ASSERT_TRUE(second);
  ASSERT_EQ((*second)->init(nullptr), ASIOTrue);
  ASSERT_EQ((*second)->setSampleRate(352800.0), ASE_OK);
  EXPECT_EQ(block->streamSampleRate, rate) << "the second object's rate is not published";
  blockStore(block->streamSampleRate, 352800);  // a writer that breaks the rules
  ASSERT_EQ(asio()->start(), ASE_OK);
  ASSERT_TRUE(host.waitForSwitches(switches));
  closeDriver();

  std::size_t publishedDop = 0;
  for (const SwitchRecord& seen : host.switches()) {
    publishedDop += seen.dsdFields[0];
    EXPECT_EQ(seen.dsdFields[1], 0u) << "DoP at 176400 Hz is DSD64, not DSD128";
    EXPECT_EQ(seen.dsdFields[2], 0u);
  }
  EXPECT_GT(publishedDop, 0u);
}

// A block that names a driver of another build no live object owns (that driver's host died while it
// played DSD128; the control panel kept the block) is taken over: the owner ID then names this build.
TEST_F(BothBuildsTest, ABlockOfADeadOwnerOfAnotherBuildIsTakenOver) {
  StatusBlockView block;
  ASSERT_TRUE(block.create());
  markOwned(*block, otherBuildClsid, 4);
  block->dsdSignalPresent = 1;
  block->dsd128 = 1;
  block->nativeDsdMode = 1;

  auto driver = createInitialisedDriver();
  ASSERT_TRUE(driver);
  EXPECT_TRUE(blockOwnedBy(*block, registeredClsid()));
  EXPECT_EQ(block->driverState, 2u);
  for (DWORD field :
       {block->dsdSignalPresent, block->dsd128, block->dsd256, block->dsd512, block->nativeDsdMode})
    EXPECT_EQ(field, 0u);
}

// The application of an owner ended without releasing it (a host that crashed), with or without the
// control panel keeping the block mapped. The next object replaces the dead owner: the block follows
// its state and stream, it serves the panel's reset request, the settings the dead owner never had
// are loaded; and its PCM session plays in PCM mode, whatever mode the dead session left the device in.
struct DeadOwnerCase {
  const char* name;
  const char* peerUse;  // how the owner's application ends (session_peer.cpp)
  bool leftInDsd64;
  bool panelKeepsTheBlock;
};

class DeadOwnerTest : public BothBuildsTest, public ::testing::WithParamInterface<DeadOwnerCase> {};

TEST_P(DeadOwnerTest, IsReplacedByTheNextObjectWhoseSessionPlaysPcm) {
  const DeadOwnerCase& c = GetParam();
  std::optional<StatusBlockView> panel;
  if (c.panelKeepsTheBlock) {
    panel.emplace();
    ASSERT_TRUE(panel->create());
    blockStore((*panel)->magic, sharedStatusBlockMagic);
  }
  ASSERT_EQ(runSessionPeer(c.peerUse), 0u);
  ASSERT_EQ(deviceModeChanges(),
            c.leftInDsd64 ? std::vector<std::string>{"mode dsd64"} : std::vector<std::string>{});
  if (panel) {
    ASSERT_TRUE(blockOwnedBy(**panel, registeredClsid()));
    ASSERT_EQ((*panel)->nativeDsdMode, c.leftInDsd64 ? 1u : 0u);
    ASSERT_EQ((*panel)->settingsLoaded, 0u) << "no settings key when the dead owner started";
  }
  setSetting("BufferSize", 50);

  constexpr UINT rate = 48000;
  openDriver(rate);
  if (HasFatalFailure()) return;
  StatusBlockView block;
  ASSERT_TRUE(block.open());
  EXPECT_TRUE(blockOwnedBy(*block, registeredClsid()));
  EXPECT_EQ(block->driverState, 2u);
  EXPECT_EQ(block->nativeDsdMode, 0u);
  EXPECT_EQ(block->dsdSignalPresent, 0u);
  EXPECT_EQ(block->bufferPeriodSetting, 50u);
  EXPECT_EQ(block->settingsLoaded, 1u);
  EXPECT_EQ(preferredBufferSize(), static_cast<LONG>(rate / 200)) << "the 5 ms setting applies";
  EXPECT_EQ(asio()->canSampleRate(2822400.0), ASE_OK);

  std::vector<ASIOBufferInfo> entries = outputEntries({0, 1});
  ASSERT_EQ(createBuffers(entries, preferredBufferSize()), ASE_OK);
  ASSERT_EQ(asio()->start(), ASE_OK);
  ASSERT_TRUE(host.waitForSwitches(2));
  EXPECT_EQ(block->driverState, 4u);
  EXPECT_EQ(block->streamSampleRate, rate);
  blockStore(block->resetRequest, 1);
  EXPECT_TRUE(host.waitForMessages(kAsioResetRequest, 1, std::chrono::seconds(10)));
  closeDriver();
  EXPECT_TRUE(blockOwnedBy(*block, GUID_NULL)) << "the new owner gives the block up";
  EXPECT_EQ(block->driverState, 0u);

  EXPECT_EQ(deviceModeChanges(), c.leftInDsd64 ? (std::vector<std::string>{"mode dsd64", "mode pcm"})
                                               : std::vector<std::string>{});
  const std::vector<zw::sim::record::StreamRecord> streams = zw::sim::record::recordedStreams();
  ASSERT_FALSE(streams.empty());
  EXPECT_EQ(startLineOf(streams.back()), "start pcm off") << "PCM samples played as PCM";
}

INSTANTIATE_TEST_SUITE_P(Ends, DeadOwnerTest,
                         ::testing::Values(DeadOwnerCase{"DiedInitialised", "die-initialised", false, true},
                                           DeadOwnerCase{"DiedPlayingDsd64", "die-playing-dsd64", true, true},
                                           DeadOwnerCase{"DiedPlayingDsd64WithNoOneKeepingTheBlock",
                                                         "die-playing-dsd64", true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zelvo::test
