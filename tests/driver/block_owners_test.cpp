// Which driver object owns the status block and the device's mode: only the object that claimed the
// block gives it up, and only the object that switched the device into a DSD mode switches it back.
// A second object of the same build (another application, or a host listing its drivers), in this
// process or another, leaves a running owner's block, settings and device mode alone; a block owned
// by another build stays as it is through a whole session.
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

void useInAnotherProcess(SecondUse use) {
  std::string commandLine =
      std::string("driver_session_peer ") + (use == SecondUse::probe ? "probe" : "failed-create");
  const std::string program = zw::machine::windowsPath(ZELVO_SESSION_PEER);
  STARTUPINFOA startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  ASSERT_TRUE(CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                             nullptr, &startup, &process));
  EXPECT_EQ(WaitForSingleObject(process.hProcess, INFINITE), WAIT_OBJECT_0);
  DWORD exitCode = STILL_ACTIVE;
  EXPECT_TRUE(GetExitCodeProcess(process.hProcess, &exitCode));
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  EXPECT_TRUE(exitCode == 0 || exitCode == 20) << "the peer's step that failed: " << exitCode;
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

// A block owned by another build (a driver that died while playing DSD64, the block kept alive by the
// control panel) keeps its owned fields through a whole session, and its DSD fields decide nothing:
// the session plays 32-bit DoP, which is recognised and played as written, and no DSD mode is left.
TEST_F(BothBuildsTest, ForeignOwnedBlockThroughAWholeSession) {
  StatusBlockView block;
  ASSERT_TRUE(block.create());
  block->magic = sharedStatusBlockMagic;
  block->settingsLoaded = 1;
  std::memcpy(block->ownerClsid, &otherBuildClsid, sizeof(otherBuildClsid));
  block->driverState = 4;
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
  EXPECT_EQ(asio()->canSampleRate(2822400.0), ASE_NoClock) << "native DSD needs an owned block";
  ASIOChannelInfo info{0, ASIOFalse};
  ASSERT_EQ(asio()->getChannelInfo(&info), ASE_OK);
  ASSERT_EQ(info.type, ASIOSTInt32LSB) << "the device's widest samples: the block's depth is not ours";

  const LONG bufferSize = rate / 100;
  constexpr std::size_t switches = 16;
  const media::PcmFormat format{rate, 2, 4, 32, 0};
  auto written = media::makeTestPattern(format, (switches + 4) * bufferSize);
  ASSERT_TRUE(written.ok());
  writeDopSamples(written.value(), bufferSize,
                  [](std::uint64_t frame) -> std::uint8_t { return frame % 2 == 0 ? 0x05 : 0xFA; });
  std::vector<ASIOBufferInfo> entries = outputEntries({0, 1});
  host.onSwitch = [&](std::size_t n, LONG half) {
    writeBlock(written.value(), n, half, entries, bufferSize);
  };
  ASSERT_EQ(createBuffers(entries, bufferSize), ASE_OK);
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
  EXPECT_EQ(deviceLogLinesStartingWith("hid-report").size(), 2u) << "DoP on and off, no DSD-mode command";
  const auto stream = onlyStream();
  ASSERT_TRUE(stream);
  expectStreamPlayedAsWritten(*stream, written.value(), bufferSize, switches - 4, silentPeriodsBeforeTheHost);

  SharedStatusBlock expected = before;
  expected.streamSampleRate = rate;  // setSampleRate writes a valid block
  expected.changeFlag = 1;
  EXPECT_EQ(std::memcmp(&*block, &expected, sizeof(expected)), 0);
  EXPECT_TRUE(blockOwnedBy(*block, otherBuildClsid));
}

}  // namespace
}  // namespace zelvo::test
