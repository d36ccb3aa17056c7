// Buffer requests the driver refuses before it prepares anything, and the request for inputs of an
// output-only driver, which it takes without preparing anything.
#include "tests/driver/streaming_host.h"
#include "zwsim/diagnostics.h"

namespace zelvo::test {
namespace {

// What the layer holds; a refused request must leave all of it as it was.
struct Holdings {
  std::size_t handles = zw::diag::openHandleCount();
  std::size_t threads = zw::diag::liveThreadCount();
  std::size_t heapBlocks = zw::diag::liveHeapBlockCount();
  std::size_t processBlocks = zw::diag::processHeapBlockCount();
  std::size_t views = zw::diag::mappedViewCount();
  bool operator==(const Holdings&) const = default;
};

struct RefusedCase {
  const char* name;
  std::vector<ASIOBufferInfo> entries;
  LONG bufferSize;
  ASIOSampleRate rate;
  bool withCallbacks;
};

ASIOBufferInfo output(LONG channel) {
  return ASIOBufferInfo{ASIOFalse, channel, {nullptr, nullptr}};
}

class RefusedRequestTest : public StreamingTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedRequestTest, IsAnInvalidParameterAndHoldsNothing) {
  const RefusedCase& c = GetParam();
  openDriver(c.rate);
  if (HasFatalFailure()) return;
  std::vector<ASIOBufferInfo> entries = c.entries;
  const Holdings before;
  ASIOCallbacks callbacks = host.callbacks();
  EXPECT_EQ(asio()->createBuffers(entries.data(), static_cast<LONG>(entries.size()), c.bufferSize,
                                  c.withCallbacks ? &callbacks : nullptr),
            ASE_InvalidParameter);
  EXPECT_EQ(Holdings{}, before);
  for (const ASIOBufferInfo& entry : entries) EXPECT_EQ(entry.buffers[0], nullptr);
  EXPECT_TRUE(zw::sim::record::recordedStreams().empty());
  EXPECT_EQ(asio()->start(), ASE_OK) << "not prepared: nothing to start";
  EXPECT_FALSE(host.waitForSwitches(1, std::chrono::milliseconds(50)));
  // The driver is still usable, at a size it offers for the rate (the endpoint refuses periods
  // below its minimum).
  LONG minimum = 0;
  LONG maximum = 0;
  LONG preferred = 0;
  LONG granularity = 0;
  ASSERT_EQ(asio()->getBufferSize(&minimum, &maximum, &preferred, &granularity), ASE_OK);
  entries = outputEntries({0, 1});
  EXPECT_EQ(createBuffers(entries, preferred), ASE_OK);
}

INSTANTIATE_TEST_SUITE_P(
    Requests, RefusedRequestTest,
    ::testing::Values(RefusedCase{"ChannelBeyondTheOutputs", {output(0), output(2)}, 480, 48000.0, true},
                      RefusedCase{"NegativeChannel", {output(-1)}, 480, 48000.0, true},
                      RefusedCase{"SameChannelTwice", {output(1), output(0), output(1)}, 480, 48000.0, true},
                      RefusedCase{"ZeroBufferSize", {output(0)}, 0, 48000.0, true},
                      RefusedCase{"NegativeBufferSize", {output(0)}, -480, 48000.0, true},
                      RefusedCase{"OverflowingBufferSize", {output(0)}, 0x7FFFFFFF, 48000.0, true},
                      RefusedCase{"DsdBufferBelowOneFrame", {output(0)}, 16, 2822400.0, true},
                      // getBufferSize's limits at 48000 Hz are 96 and 28800.
                      RefusedCase{"BelowTheMinimum", {output(0)}, 95, 48000.0, true},
                      RefusedCase{"AboveTheMaximum", {output(0)}, 28801, 48000.0, true},
                      RefusedCase{"FarAboveTheMaximum", {output(0)}, 4194304, 48000.0, true},
                      // At DSD64 (28224 to 564480 in the 64-bit build) halves hold whole 32-bit samples.
                      RefusedCase{"DsdBitsNotWholeSamples", {output(0)}, 28228, 2822400.0, true},
                      RefusedCase{"DsdAboveTheMaximum", {output(0)}, 564512, 2822400.0, true},
                      RefusedCase{"NoCallbacks", {output(0)}, 480, 48000.0, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The driver's shortest buffer is within the device's minimum period by the profile's default; an
// endpoint whose minimum lies one unit above it makes the stream's buffer longer than the half, and
// createBuffers refuses the buffers instead of streaming halves of the wrong length.
TEST_F(StreamingTest, ShortestBufferMeetsTheDevicesMinimumPeriodAtItsEdge) {
  constexpr LONG shortest = 88;          // 2 ms at 44100 Hz, the driver's minimum
  constexpr long shortestUnits = 19954;  // 88 frames in 100 ns units, truncated as the driver does
  for (const long minimumPeriod : {shortestUnits, shortestUnits + 1}) {
    SCOPED_TRACE(minimumPeriod);
    setProfile("device.endpoint", "minimum_period", std::to_string(minimumPeriod).c_str());
    openDriver(44100.0);
    if (HasFatalFailure()) return;
    LONG minimum = 0, maximum = 0, preferred = 0, granularity = 0;
    ASSERT_EQ(asio()->getBufferSize(&minimum, &maximum, &preferred, &granularity), ASE_OK);
    ASSERT_EQ(minimum, shortest);
    std::vector<ASIOBufferInfo> entries = outputEntries({0, 1});
    const Holdings before;
    const ASIOError created = createBuffers(entries, shortest);
    if (minimumPeriod == shortestUnits) {
      EXPECT_EQ(created, ASE_OK);
      EXPECT_EQ(asio()->disposeBuffers(), ASE_OK);
    } else {
      EXPECT_EQ(created, ASE_InvalidParameter);
      EXPECT_EQ(Holdings{}, before);
    }
    closeDriver();
  }
}

// Every size getBufferSize offers opens: the longest is within what an event-driven exclusive
// stream takes (500 ms).
TEST_F(StreamingTest, LongestOfferedBufferOpens) {
  for (const ASIOSampleRate rate : {44100.0, 768000.0}) {
    SCOPED_TRACE(rate);
    openDriver(rate);
    if (HasFatalFailure()) return;
    LONG minimum = 0, maximum = 0, preferred = 0, granularity = 0;
    ASSERT_EQ(asio()->getBufferSize(&minimum, &maximum, &preferred, &granularity), ASE_OK);
    std::vector<ASIOBufferInfo> entries = outputEntries({0, 1});
    EXPECT_EQ(createBuffers(entries, maximum), ASE_OK) << maximum;
    closeDriver();
  }
}

TEST_F(StreamingTest, CreateBuffersWhileBuffersExistIsRefusedAndKeepsThem) {
  openDriver(48000.0);
  if (HasFatalFailure()) return;
  std::vector<ASIOBufferInfo> first = outputEntries({0, 1});
  ASSERT_EQ(createBuffers(first, 480), ASE_OK);
  const Holdings before;
  std::vector<ASIOBufferInfo> second = outputEntries({0, 1});
  EXPECT_EQ(createBuffers(second, 480), ASE_InvalidMode);
  EXPECT_EQ(Holdings{}, before);
  EXPECT_EQ(second[0].buffers[0], nullptr);
  ASSERT_EQ(asio()->start(), ASE_OK);
  EXPECT_EQ(createBuffers(second, 480), ASE_InvalidMode) << "also while running";
  EXPECT_TRUE(host.waitForSwitches(2)) << "the first buffers still play";
  EXPECT_EQ(zw::sim::record::recordedStreams().size(), 1u);
}

TEST_F(StreamingTest, InputEntriesOfAnOutputOnlyDriverGetNothing) {
  openDriver(48000.0);
  if (HasFatalFailure()) return;
  std::vector<ASIOBufferInfo> entries{ASIOBufferInfo{ASIOTrue, 0, {nullptr, nullptr}}};
  ASSERT_EQ(createBuffers(entries, 480), ASE_OK);
  EXPECT_EQ(entries[0].buffers[0], nullptr);
  EXPECT_EQ(entries[0].buffers[1], nullptr);
  EXPECT_TRUE(zw::sim::record::recordedStreams().empty());
}

}  // namespace
}  // namespace zelvo::test
