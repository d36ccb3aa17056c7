// asio-host run as a person runs it against the registered driver: what list and info print, and
// the one-line message and exit status of each failure.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>

#include "tests/driver/driver_fixture.h"
#include "tests/tools/tool_runner.h"
#include "tools/host/driver_list.h"

namespace zelvo::test {
namespace {

using ::testing::HasSubstr;

ToolRun asioHost(const std::string& arguments) {
  return runTool(ZELVO_ASIO_HOST, arguments);
}

TEST_F(DriverTest, AsioHostListsTheRegisteredDriver) {
  const ToolRun run = asioHost("list");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_THAT(run.output, HasSubstr("Zelvo Audio\n  CLSID    " + host::clsidToText(registeredClsid()) +
                                    "\n  Library  " + driverLibraryPath() + "\n"));
}

TEST_F(DriverTest, AsioHostInfoShowsWhatAHostLearns) {
  const ToolRun run = asioHost("info \"zelvo audio\"");
  ASSERT_EQ(run.status, 0) << run.output;
  for (const char* expected : {"Name: Zelvo Audio\n", "Channels: 0 inputs, 2 outputs\n",
                               "  output 0: \"Zelvo Audio_OUT_L\" ", "  0: \"Internal\" (current)\n",
                               "     44100 Hz  ASE_OK\n", "   2822400 Hz  ASE_OK\n", "kAsioCanTimeInfo"})
    EXPECT_THAT(run.output, HasSubstr(expected));
}

TEST_F(DriverTest, AsioHostRefusesWhatTheDeviceCannotDo) {
  setProfile("device.endpoint", "formats", "16 24");
  const ToolRun run = asioHost("info");
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_THAT(run.output, HasSubstr("   2822400 Hz  ASE_NoClock\n")) << "native DSD needs 32-bit samples";
}

// A command line or machine that makes asio-host fail, its status and the start of its message.
struct Failure {
  const char* name;
  const char* arguments;
  const char* profileSection;  // a profile change made first, or null
  const char* profileKey;
  const char* profileValue;
  int status;
  const char* message;
};

void PrintTo(const Failure& item, std::ostream* out) {
  *out << item.name;
}

class AsioHostFailureTest : public DriverTest, public ::testing::WithParamInterface<Failure> {};

TEST_P(AsioHostFailureTest, PrintsOneLineAndExitsWithItsStatus) {
  const Failure& failure = GetParam();
  if (failure.profileSection) setProfile(failure.profileSection, failure.profileKey, failure.profileValue);
  const ToolRun run = asioHost(failure.arguments);
  EXPECT_EQ(run.status, failure.status) << run.output;
  EXPECT_EQ(run.output.rfind(std::string("asio-host: ") + failure.message, 0), 0u) << run.output;
  EXPECT_EQ(run.output.find('\n'), run.output.size() - 1) << "one line: " << run.output;
}

INSTANTIATE_TEST_SUITE_P(Failures, AsioHostFailureTest,
                         ::testing::Values(Failure{"UnknownCommand", "frob", nullptr, nullptr, nullptr, 1,
                                                   "unknown command \"frob\""},
                                           Failure{"ListWithArguments", "list extra", nullptr, nullptr,
                                                   nullptr, 1, "list takes no arguments"},
                                           Failure{"InfoUnknownOption", "info --fast", nullptr, nullptr,
                                                   nullptr, 1, "info: unknown option --fast"},
                                           Failure{"NoSuchDriver", "info Nope", nullptr, nullptr, nullptr, 2,
                                                   "no ASIO driver named \"Nope\""},
                                           Failure{"DeviceAbsent", "info", "device", "present", "no", 2,
                                                   "cannot create driver \"Zelvo Audio\""}),
                         [](const ::testing::TestParamInfo<Failure>& info) { return info.param.name; });

TEST(AsioHost, SaysSoWhenNoDriverIsInstalled) {
  const ToolRun list = runTool(ZELVO_ASIO_HOST, "list");
  EXPECT_EQ(list.status, 0);
  EXPECT_EQ(list.output, "No ASIO drivers are installed.\n");
  const ToolRun info = runTool(ZELVO_ASIO_HOST, "info");
  EXPECT_EQ(info.status, 2);
  EXPECT_THAT(info.output, HasSubstr("asio-host: no ASIO driver is installed"));
}

TEST(AsioHost, HelpListsTheCommandsAndStatuses) {
  const ToolRun run = runTool(ZELVO_ASIO_HOST, "--help");
  EXPECT_EQ(run.status, 0);
  for (const char* expected :
       {"  list ", "  info [DRIVER] ", "  1  the command line is wrong", "  2  the driver"})
    EXPECT_THAT(run.output, HasSubstr(expected));
}

}  // namespace
}  // namespace zelvo::test
