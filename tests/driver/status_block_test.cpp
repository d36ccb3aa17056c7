// The shared status block: created once and zero-filled with the magic and the shared settings,
// opened by later objects and processes without loading again, claimed only while unowned, and
// given up by its owner at destruction.
#include <string>

#include "tests/driver/driver_fixture.h"
#include "zwsim/diagnostics.h"
#include "zwsim/machine.h"

namespace zelvo::test {
namespace {

// A class ID of another driver build.
constexpr CLSID otherBuildClsid = {
    0x0DDBA11, 0x5EED, 0x4000, {0x80, 0x00, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC}};

bool ownedBy(const SharedStatusBlock& block, REFCLSID clsid) {
  return std::memcmp(block.ownerClsid, &clsid, sizeof(clsid)) == 0;
}

bool unowned(const SharedStatusBlock& block) {
  return ownedBy(block, GUID_NULL);
}

using StatusBlockTest = DriverTest;

TEST_F(StatusBlockTest, FirstObjectCreatesTheBlockAndClaimsIt) {
  createSettingsKey();
  setSetting("BufferSize", 50);
  auto driver = createDriver();
  ASSERT_TRUE(driver);
  StatusBlockView block;
  ASSERT_TRUE(block.open());
  EXPECT_EQ(block->magic, sharedStatusBlockMagic);
  EXPECT_EQ(block->settingsLoaded, 1u);
  EXPECT_EQ(block->bufferPeriodSetting, 50u);
  EXPECT_TRUE(ownedBy(*block, registeredClsid()));
  EXPECT_EQ(block->driverState, 0u) << "the claim records the object's state before the probe";
  EXPECT_STREQ(block->deviceName, "Zelvo Audio");
  EXPECT_EQ(block->changeFlag, 1u);

  ASSERT_EQ((*driver)->init(nullptr), ASIOTrue);
  EXPECT_EQ(block->driverState, 2u);
  EXPECT_EQ(block->currentBuffer, 50u);
  EXPECT_EQ(block->streamSampleRate, 44100u);
  EXPECT_EQ(block->bitDepthInUse, 16u) << "the default \"BitsPerSample\"";
  EXPECT_EQ(block->supportedBitDepthMask, 0xEu);
  EXPECT_EQ(block->supportedRateMask, 0x7FFu);
}

TEST_F(StatusBlockTest, SecondObjectOpensTheBlockWithoutLoadingAgain) {
  setSetting("BufferSize", 50);
  auto first = createInitialisedDriver();
  ASSERT_TRUE(first);
  setSetting("BufferSize", 80);
  setSetting("SampleRate", 48000);
  auto second = createInitialisedDriver();
  ASSERT_TRUE(second);
  StatusBlockView block;
  ASSERT_TRUE(block.open());
  EXPECT_EQ(block->bufferPeriodSetting, 50u) << "the shared settings come from the registry once per block";
  // The second object reads "SampleRate" anew: its latencies are those of 48000 Hz with 5 ms.
  LONG input = 0;
  LONG output = 0;
  ASSERT_EQ((*second)->getLatencies(&input, &output), ASE_OK);
  EXPECT_EQ(input, 240);
}

TEST_F(StatusBlockTest, SecondProcessSeesTheBlockAndDoesNotLoadAgain) {
  setSetting("BufferSize", 50);
  auto driver = createInitialisedDriver();
  ASSERT_TRUE(driver);
  setSetting("BufferSize", 80);

  std::string commandLine = "driver_block_peer 50";
  const std::string program = zw::machine::windowsPath(ZELVO_BLOCK_PEER);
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
  EXPECT_EQ(exitCode, 0u) << "the check of the peer that failed";

  StatusBlockView block;
  ASSERT_TRUE(block.open());
  EXPECT_EQ(block->showPanelRequest, 1u) << "the peer's write reaches this process";
  EXPECT_EQ(block->bufferPeriodSetting, 50u);
}

// A block owned by a live driver of another class ID is neither claimed nor written, whatever this
// driver does; its fields decide nothing of what this driver offers.
TEST_F(StatusBlockTest, BlockOwnedByAnotherClassIsNeverClaimed) {
  StatusBlockView block;
  ASSERT_TRUE(block.create());
  OwnerLease owner;
  ASSERT_TRUE(owner.held());
  markOwned(*block, otherBuildClsid, 3);
  block->bufferPeriodSetting = 30;
  block->bitDepthSetting = 16;
  block->currentBuffer = 777;
  block->streamSampleRate = 192000;
  block->bitDepthInUse = 24;
  block->supportedRateMask = 0x1FF;
  block->supportedBitDepthMask = 0x6;
  std::strcpy(block->deviceName, "Other build");
  block->dsdSignalPresent = 1;
  block->nativeDsdMode = 1;
  const SharedStatusBlock before = *block;

  {
    auto driver = createInitialisedDriver();
    ASSERT_TRUE(driver);
    EXPECT_EQ((*driver)->canSampleRate(2822400.0), ASE_OK) << "the object's own probe decides native DSD";
    ASSERT_EQ((*driver)->setSampleRate(2822400.0), ASE_OK);
    ASIOChannelInfo info{};
    EXPECT_EQ((*driver)->getChannelInfo(&info), ASE_OK);
    ASSERT_EQ((*driver)->setSampleRate(48000.0), ASE_OK);
  }
  EXPECT_EQ(std::memcmp(&*block, &before, sizeof(before)), 0) << "only the owner writes its block";
}

TEST_F(StatusBlockTest, DestroyingTheOwnerReleasesTheBlockForTheNextObject) {
  StatusBlockView block;  // keeps the block alive between the two drivers
  {
    auto driver = createInitialisedDriver();
    ASSERT_TRUE(driver);
    ASSERT_TRUE(block.open());
    EXPECT_EQ(block->driverState, 2u);
  }
  EXPECT_TRUE(unowned(*block));
  EXPECT_EQ(block->driverState, 0u);
  auto next = createDriver();
  ASSERT_TRUE(next);
  EXPECT_TRUE(ownedBy(*block, registeredClsid()));
}

// Each object maps the block and gives its view and handle back at destruction: many driver
// lifetimes leave nothing mapped or open.
TEST_F(StatusBlockTest, DriverLifetimesLeaveNoViewOrHandleBehind) {
  { auto warmUp = createInitialisedDriver(); }
  const std::size_t views = zw::diag::mappedViewCount();
  const std::size_t handles = zw::diag::openHandleCount();
  const std::size_t threads = zw::diag::liveThreadCount();
  for (int i = 0; i < 20; ++i) {
    auto driver = createInitialisedDriver();
    ASSERT_TRUE(driver);
  }
  EXPECT_EQ(zw::diag::mappedViewCount(), views);
  EXPECT_EQ(zw::diag::openHandleCount(), handles);
  EXPECT_EQ(zw::diag::liveThreadCount(), threads);
}

}  // namespace
}  // namespace zelvo::test
