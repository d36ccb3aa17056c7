// What the control panel application may do through the status block: its buffer period and bit
// depth settings reach the next init and are saved when an initialised driver is destroyed.
#include <gtest/gtest.h>

#include <ostream>

#include <atomic>

#include "asio/asio_names.h"
#include "tests/control_panel/control_panel_fixture.h"
#include "tools/host/host_callbacks.h"

namespace zelvo::test {
namespace {

TEST_F(ControlPanelTest, SettingsReachTheNextInitAndAreSaved) {
  createSettingsKey();  // a key the settings were loaded from, so the shared values are saved
  StatusBlockView block;
  {
    std::optional<host::AsioDriver> first = createInitialisedDriver();
    ASSERT_TRUE(first);
    ASSERT_TRUE(block.open());
    ASSERT_EQ(block->settingsLoaded, 1u);
    block->changeFlag = 0;
    ASSERT_EQ(runControlPanel("--once --buffer-period 50 --bit-depth 24"), 0u);
    EXPECT_EQ(block->bufferPeriodSetting, 50u);
    EXPECT_EQ(block->bitDepthSetting, 24u);
    EXPECT_EQ(block->changeFlag, 1u);
    EXPECT_EQ(countLines("control-panel", "settings buffer-period=50 bit-depth=24"), 1u);
  }
  EXPECT_EQ(readSetting("BufferSize"), 50u) << "saved when the initialised driver was destroyed";
  EXPECT_EQ(readSetting("BitsPerSample"), 24u);

  std::optional<host::AsioDriver> next = createInitialisedDriver();
  ASSERT_TRUE(next);
  EXPECT_EQ(block->currentBuffer, 50u) << "init applied the 5 ms period";
  EXPECT_EQ(block->bitDepthInUse, 24u);
  ASIOChannelInfo info = {};
  info.isInput = ASIOFalse;
  ASSERT_EQ((*next)->getChannelInfo(&info), ASE_OK);
  EXPECT_EQ(info.type, ASIOSTInt24LSB) << asio::sampleTypeName(info.type);
}

TEST_F(ControlPanelTest, ARunningPanelAppliesItsSettingsOnceTheBlockExists) {
  const Process panel("--hidden --bit-depth 32 --exit-after 30");
  ASSERT_TRUE(eventually([] { return FindWindowA(nullptr, panelWindowTitle) != nullptr; }));
  std::optional<host::AsioDriver> driver = createInitialisedDriver();
  ASSERT_TRUE(driver);
  StatusBlockView block;
  ASSERT_TRUE(block.open());
  EXPECT_TRUE(eventually([&block] { return block->bitDepthSetting == 32; }));
}

TEST_F(ControlPanelTest, AResetRequestReachesTheStreamingHost) {
  std::optional<host::AsioDriver> driver = createInitialisedDriver();
  ASSERT_TRUE(driver);
  host::HostCallbacks host;
  std::atomic<int> switches{0};
  host.onBufferSwitch = [&switches](LONG) { ++switches; };
  ASIOCallbacks callbacks = host::HostCallbacks::callbacks();
  LONG minimum = 0, maximum = 0, preferred = 0, granularity = 0;
  ASSERT_EQ((*driver)->getBufferSize(&minimum, &maximum, &preferred, &granularity), ASE_OK);
  ASIOBufferInfo buffers[2] = {{ASIOFalse, 0, {nullptr, nullptr}}, {ASIOFalse, 1, {nullptr, nullptr}}};
  ASSERT_EQ((*driver)->createBuffers(buffers, 2, preferred, &callbacks), ASE_OK);
  ASSERT_EQ((*driver)->start(), ASE_OK);
  ASSERT_TRUE(eventually([&switches] { return switches > 2; })) << "the driver streams";
  EXPECT_EQ(host.messageCount(kAsioResetRequest), 0u);

  ASSERT_EQ(runControlPanel("--once --reset"), 0u);
  EXPECT_TRUE(eventually([&host] { return host.messageCount(kAsioResetRequest) == 1; }));
  StatusBlockView block;
  ASSERT_TRUE(block.open());
  EXPECT_EQ(blockLoad(block->resetRequest), 0u) << "the streaming thread consumed the request";
  EXPECT_EQ((*driver)->stop(), ASE_OK);
  EXPECT_EQ((*driver)->disposeBuffers(), ASE_OK);
  EXPECT_EQ(host.messageCount(kAsioResetRequest), 1u) << "one request, one reset";
}

// Command lines the stand-in refuses, and the exit status of each.
struct RefusedCommand {
  const char* name;
  const char* parameters;
  DWORD status;
};

void PrintTo(const RefusedCommand& item, std::ostream* out) {
  *out << item.name;
}

class RefusedCommandTest : public ControlPanelTest, public ::testing::WithParamInterface<RefusedCommand> {};

TEST_P(RefusedCommandTest, EndsWithItsStatusAndTouchesNothing) {
  EXPECT_EQ(runControlPanel(GetParam().parameters), GetParam().status);
  EXPECT_EQ(FindWindowA(nullptr, panelWindowTitle), nullptr);
  EXPECT_TRUE(logLines("control-panel").empty());
}

INSTANTIATE_TEST_SUITE_P(
    Commands, RefusedCommandTest,
    ::testing::Values(RefusedCommand{"BitDepthNotOffered", "--once --bit-depth 20", 1},
                      RefusedCommand{"ZeroBufferPeriod", "--once --buffer-period 0", 1},
                      // The drivers honour 2 ms to 500 ms (20 to 5000).
                      RefusedCommand{"PeriodBelow2ms", "--once --buffer-period 19", 1},
                      RefusedCommand{"PeriodAbove500ms", "--once --buffer-period 5001", 1},
                      RefusedCommand{"PeriodWrapsNegative", "--once --buffer-period 4294967295", 1},
                      RefusedCommand{"NotANumber", "--buffer-period 5ms", 1},
                      RefusedCommand{"UnknownOption", "--colour blue", 1},
                      RefusedCommand{"NoBlockYet", "--once --reset", 2}),
    [](const ::testing::TestParamInfo<RefusedCommand>& info) { return info.param.name; });

}  // namespace
}  // namespace zelvo::test
