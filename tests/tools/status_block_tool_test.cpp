// status-block run beside a driver: the block decoded field by field, and --watch reporting a
// change made by another writer while it watches.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/driver/driver_fixture.h"
#include "tests/tools/tool_runner.h"
#include "tools/host/driver_list.h"

namespace zelvo::test {
namespace {

using ::testing::HasSubstr;

TEST_F(InitialisedDriverTest, StatusBlockPrintsEveryField) {
  const ToolRun run = runTool(ZELVO_STATUS_BLOCK, "");
  ASSERT_EQ(run.status, 0) << run.output;
  for (const std::string& expected : {std::string("magic                  0x20130107 (valid)\n"),
                                      std::string("driver state           2 (initialised)\n"),
                                      "owner CLSID            " + host::clsidToText(registeredClsid()) + "\n",
                                      std::string("device name            \"Zelvo Audio\"\n"),
                                      std::string("supported bit depths   0x0000000E (16 24 32)\n"),
                                      std::string("reset request          0\n")})
    EXPECT_THAT(run.output, HasSubstr(expected));
}

TEST(StatusBlockTool, WithoutABlockSaysSo) {
  const ToolRun run = runTool(ZELVO_STATUS_BLOCK, "");
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.output, "status-block: no status block on this machine (no driver has been loaded)\n");
  EXPECT_EQ(runTool(ZELVO_STATUS_BLOCK, "--interval 0").status, 1);
}

TEST_F(InitialisedDriverTest, StatusBlockWatchReportsAChange) {
  RunningTool watcher(ZELVO_STATUS_BLOCK, "--watch --interval 10 --seconds 2");
  std::string line;
  while (watcher.readLine(line) && !line.starts_with("reset request")) {
  }
  ASSERT_TRUE(line.starts_with("reset request")) << "the whole block comes first";
  StatusBlockView block;
  ASSERT_TRUE(block.open());
  blockStore(block->bufferPeriodSetting, 50);
  std::string changes;
  while (watcher.readLine(line)) changes += line + "\n";
  EXPECT_EQ(watcher.finish(), 0);
  EXPECT_THAT(changes, HasSubstr("] buffer period setting: 0 (0.0 ms) -> 50 (5.0 ms)\n"));
}

}  // namespace
}  // namespace zelvo::test
