// What the host sees of a running driver: which buffer-switch callback it gets, the halves and
// positions, the time info flags after a rate change, getSamplePosition and the start/stop handshake.
#include <algorithm>
#include <atomic>
#include <thread>

#include "tests/driver/streaming_host.h"

namespace zelvo::test {
namespace {

constexpr LONG bufferSize = 480;  // 10 ms at 48000 Hz

class HostViewTest : public StreamingTest {
 protected:
  void SetUp() override {
    StreamingTest::SetUp();
    if (HasFatalFailure()) return;
    setSetting("SampleRate", 48000);  // init's own choice: no rate change before the buffers
    openDriver(48000.0);
  }
  // Buffers for both outputs.
  void createStereoBuffers() {
    entries = outputEntries({0, 1});
    ASSERT_EQ(createBuffers(entries, bufferSize), ASE_OK);
  }
  std::vector<ASIOBufferInfo> entries;
};

TEST_F(HostViewTest, SwitchesAlternateFromHalfOneWithPositionsInStepsOfTheBufferSize) {
  createStereoBuffers();
  ASSERT_EQ(asio()->start(), ASE_OK);
  ASSERT_TRUE(host.waitForSwitches(5));
  ASSERT_EQ(asio()->stop(), ASE_OK);
  const std::vector<SwitchRecord> switches = host.switches();
  for (std::size_t n = 0; n < switches.size(); ++n) {
    EXPECT_EQ(switches[n].half, n % 2 == 0 ? 1 : 0) << n;
    EXPECT_TRUE(switches[n].withTimeInfo);
    EXPECT_EQ(switches[n].samplePosition, (n + 1) * bufferSize) << n;
    EXPECT_EQ(switches[n].flags, kSystemTimeValid | kSamplePositionValid | kSampleRateValid) << n;
    EXPECT_EQ(switches[n].sampleRate, 48000.0);
  }
  // After stop, getSamplePosition gives what the last switch published.
  ASIOSamples position{};
  ASIOTimeStamp stamp{};
  ASSERT_EQ(asio()->getSamplePosition(&position, &stamp), ASE_OK);
  EXPECT_EQ((std::uint64_t{position.hi} << 32) | position.lo, switches.back().samplePosition);
  EXPECT_NE(stamp.lo | stamp.hi, 0u);
  EXPECT_EQ(((std::uint64_t{stamp.hi} << 32) | stamp.lo) % 1000000, 0u) << "whole milliseconds";
}

// The host's answers decide between bufferSwitchTimeInfo and bufferSwitch; a host of engine version 1
// or one without asioMessage is asked nothing beyond the version.
struct AnswerCase {
  const char* name;
  bool answersMessages;
  LONG engineVersion;
  LONG timeInfoAnswer;
  bool expectTimeInfo;
  std::vector<LONG> expectedQuestions;
};

class HostAnswersTest : public HostViewTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(HostAnswersTest, DecideTheCallback) {
  const AnswerCase& c = GetParam();
  host.answersMessages = c.answersMessages;
  host.engineVersion = c.engineVersion;
  host.timeInfoAnswer = c.timeInfoAnswer;
  createStereoBuffers();
  EXPECT_EQ(host.messageSelectors(), c.expectedQuestions);
  ASSERT_EQ(asio()->start(), ASE_OK);
  ASSERT_TRUE(host.waitForSwitches(2));
  ASSERT_EQ(asio()->stop(), ASE_OK);
  for (const SwitchRecord& record : host.switches()) EXPECT_EQ(record.withTimeInfo, c.expectTimeInfo);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, HostAnswersTest,
    ::testing::Values(
        AnswerCase{"TimeInfo", true, 2, 1, true, {kAsioEngineVersion, kAsioSupportsTimeInfo}},
        AnswerCase{"NoTimeInfo", true, 2, 0, false, {kAsioEngineVersion, kAsioSupportsTimeInfo}},
        AnswerCase{"TimeInfoAnswerNotOne", true, 2, 2, false, {kAsioEngineVersion, kAsioSupportsTimeInfo}},
        AnswerCase{"EngineVersion1", true, 1, 1, false, {kAsioEngineVersion}},
        AnswerCase{"NoAsioMessage", false, 2, 1, false, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HostViewTest, RateChangeWhileRunningIsFlaggedOnceInTheNextTimeInfo) {
  createStereoBuffers();
  ASSERT_EQ(asio()->start(), ASE_OK);
  ASSERT_TRUE(host.waitForSwitches(2));
  ASSERT_EQ(asio()->setSampleRate(96000.0), ASE_OK);
  const std::size_t before = host.switches().size();
  ASSERT_TRUE(host.waitForSwitches(before + 3));
  ASSERT_EQ(asio()->stop(), ASE_OK);
  const std::vector<SwitchRecord> switches = host.switches();
  std::size_t flagged = 0;
  for (std::size_t n = 0; n < switches.size(); ++n)
    if (switches[n].flags & kSampleRateChanged) {
      ++flagged;
      EXPECT_EQ(switches[n].flags, 0x17u);
      EXPECT_EQ(switches[n].sampleRate, 96000.0);
      ASSERT_LT(n + 1, switches.size());
      EXPECT_EQ(switches[n + 1].flags, 0x7u);
    }
  EXPECT_EQ(flagged, 1u);
  EXPECT_EQ(host.rateChanges(), std::vector<ASIOSampleRate>{96000.0}) << "only setSampleRate reported it";
}

TEST_F(HostViewTest, StartAndStopAreIdempotentAndStopFreezesTheCallbacks) {
  createStereoBuffers();
  ASSERT_EQ(asio()->start(), ASE_OK);
  ASSERT_EQ(asio()->start(), ASE_OK);
  ASSERT_TRUE(host.waitForSwitches(2));
  ASSERT_EQ(asio()->stop(), ASE_OK);
  ASSERT_EQ(asio()->stop(), ASE_OK);
  const std::size_t stopped = host.switches().size();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(host.switches().size(), stopped);
  // Restarting counts from the start again.
  ASSERT_EQ(asio()->start(), ASE_OK);
  ASSERT_TRUE(host.waitForSwitches(stopped + 1));
  ASSERT_EQ(asio()->stop(), ASE_OK);
  EXPECT_EQ(host.switches()[stopped].samplePosition, static_cast<std::uint64_t>(bufferSize));
  EXPECT_EQ(host.switches()[stopped].half, 1);
  const auto streams = zw::sim::record::recordedStreams();
  ASSERT_EQ(streams.size(), 1u);
  EXPECT_GE(std::count(streams[0].events.begin(), streams[0].events.end(), std::string("reset")), 2)
      << "every stop resets the stream";
}

TEST_F(HostViewTest, StartBeforeCreateBuffersStreamsAsSoonAsTheBuffersExist) {
  EXPECT_EQ(asio()->start(), ASE_OK);
  ASIOChannelInfo info{0, ASIOFalse};
  createStereoBuffers();
  EXPECT_TRUE(host.waitForSwitches(2)) << "no start call after createBuffers";
  ASSERT_EQ(asio()->getChannelInfo(&info), ASE_OK);
  EXPECT_EQ(info.isActive, ASIOTrue);
}

TEST_F(HostViewTest, StopBetweenStartAndCreateBuffersCancelsTheEarlyStart) {
  EXPECT_EQ(asio()->start(), ASE_OK);
  EXPECT_EQ(asio()->stop(), ASE_OK);
  createStereoBuffers();
  EXPECT_FALSE(host.waitForSwitches(1, std::chrono::milliseconds(100)));
}

TEST_F(HostViewTest, StartOrStopInsideACallbackIsRefused) {
  std::atomic<ASIOError> startInside{ASE_OK};
  std::atomic<ASIOError> stopInside{ASE_OK};
  std::atomic<ASIOError> disposeInside{ASE_OK};
  host.onSwitch = [&](std::size_t n, LONG) {
    if (n != 1) return;
    startInside = asio()->start();
    stopInside = asio()->stop();
    disposeInside = asio()->disposeBuffers();
  };
  createStereoBuffers();
  ASSERT_EQ(asio()->start(), ASE_OK);
  ASSERT_TRUE(host.waitForSwitches(3)) << "the callbacks go on";
  EXPECT_EQ(startInside.load(), ASE_InvalidMode);
  EXPECT_EQ(stopInside.load(), ASE_InvalidMode);
  EXPECT_EQ(disposeInside.load(), ASE_InvalidMode);
  EXPECT_EQ(asio()->stop(), ASE_OK);
}

}  // namespace
}  // namespace zelvo::test
