// The start/stop handshake of the 64-bit driver over whole sequences of calls: a start asked for
// before createBuffers, buffers disposed while running, repeated start/stop pairs. Every buffer set
// begins with no request and no acknowledgement left over, and stop never returns while one of the
// host's buffer-switch callbacks runs.
#include <atomic>
#include <chrono>
#include <thread>

#include "tests/driver/streaming_host.h"

namespace zelvo::test {
namespace {

constexpr LONG bufferSize = 480;  // 10 ms at 48000 Hz
constexpr auto callbackLength = std::chrono::milliseconds(30);

class HandshakeTest : public StreamingTest {
 protected:
  void SetUp() override {
    StreamingTest::SetUp();
    if (HasFatalFailure()) return;
    setSetting("SampleRate", 48000);
    openDriver(48000.0);
    if (HasFatalFailure()) return;
    // Every callback takes a while and says when it runs, so a stop that returns during one shows.
    host.onSwitch = [this](std::size_t, LONG) {
      inCallback = true;
      std::this_thread::sleep_for(callbackLength);
      inCallback = false;
    };
  }
  void createStereoBuffers(LONG size = bufferSize) {
    entries = outputEntries({0, 1});
    ASSERT_EQ(createBuffers(entries, size), ASE_OK);
  }
  // Waits until a callback is running, stops, and checks that none runs or follows once stop returned.
  void stopDuringACallback() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!inCallback && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    ASSERT_TRUE(inCallback) << "no callback came";
    ASSERT_EQ(asio()->stop(), ASE_OK);
    EXPECT_FALSE(inCallback) << "stop returned while a buffer switch ran";
    const std::size_t stopped = host.switches().size();
    std::this_thread::sleep_for(callbackLength * 2);
    EXPECT_EQ(host.switches().size(), stopped) << "a switch after stop returned";
  }
  // The block's driver state, as the control panel reads it.
  DWORD blockState() const {
    StatusBlockView block;
    return block.open() ? block->driverState : 0;
  }

  std::vector<ASIOBufferInfo> entries;
  std::atomic<bool> inCallback{false};
};

TEST_F(HandshakeTest, EarlyStartRunsTheBuffersAndStopWaitsForThem) {
  ASSERT_EQ(asio()->start(), ASE_OK);
  createStereoBuffers();
  EXPECT_EQ(blockState(), 4u) << "the buffers run, so the driver is running";
  ASSERT_NO_FATAL_FAILURE(stopDuringACallback());
  EXPECT_EQ(blockState(), 3u);
  EXPECT_EQ(asio()->disposeBuffers(), ASE_OK);
}

TEST_F(HandshakeTest, NextBufferSetAfterAnEarlyStartKeepsNoAcknowledgement) {
  ASSERT_EQ(asio()->start(), ASE_OK);
  createStereoBuffers();
  ASSERT_TRUE(host.waitForSwitches(1));
  ASSERT_EQ(asio()->stop(), ASE_OK);
  ASSERT_EQ(asio()->disposeBuffers(), ASE_OK);

  createStereoBuffers();
  const std::size_t before = host.switches().size();
  EXPECT_FALSE(host.waitForSwitches(before + 1, std::chrono::milliseconds(100))) << "not started yet";
  ASSERT_EQ(asio()->start(), ASE_OK);
  ASSERT_NO_FATAL_FAILURE(stopDuringACallback());
  ASSERT_EQ(asio()->start(), ASE_OK);
  ASSERT_NO_FATAL_FAILURE(stopDuringACallback());
}

TEST_F(HandshakeTest, BuffersDisposedWhileRunningLeaveNoStartForTheNextSet) {
  // 100 ms periods: the second start's request is still unread by the thread when the buffers go.
  createStereoBuffers(4800);
  ASSERT_EQ(asio()->start(), ASE_OK);
  ASSERT_TRUE(host.waitForSwitches(1));
  ASSERT_EQ(asio()->start(), ASE_OK);
  ASSERT_EQ(asio()->disposeBuffers(), ASE_OK);
  const std::size_t disposed = host.switches().size();

  createStereoBuffers();
  EXPECT_FALSE(host.waitForSwitches(disposed + 1, std::chrono::milliseconds(200)))
      << "the new buffers streamed without a start";
  EXPECT_EQ(blockState(), 3u);
}

TEST_F(HandshakeTest, RepeatedStartStopPairsEachWaitForTheThread) {
  createStereoBuffers();
  for (int pair = 0; pair < 10; ++pair) {
    SCOPED_TRACE(pair);
    ASSERT_EQ(asio()->start(), ASE_OK);
    ASSERT_NO_FATAL_FAILURE(stopDuringACallback());
  }
  // Stop followed at once by start on the same buffers streams again from the start.
  ASSERT_EQ(asio()->start(), ASE_OK);
  ASSERT_TRUE(host.waitForSwitches(host.switches().size() + 1));
  ASSERT_EQ(asio()->stop(), ASE_OK);
  ASSERT_EQ(asio()->start(), ASE_OK);
  const std::size_t restarted = host.switches().size();
  ASSERT_TRUE(host.waitForSwitches(restarted + 1));
  EXPECT_EQ(host.switches()[restarted].samplePosition, static_cast<std::uint64_t>(bufferSize));
  ASSERT_NO_FATAL_FAILURE(stopDuringACallback());
}

// At a native DSD rate the host's first callback of an early start comes with the device already
// switched and the block showing the stream.
TEST_F(HandshakeTest, EarlyStartCallsTheHostOnlyAfterTheSetUp) {
  ASSERT_EQ(asio()->setSampleRate(2822400.0), ASE_OK);
  LONG minimum = 0, maximum = 0, preferred = 0, granularity = 0;
  ASSERT_EQ(asio()->getBufferSize(&minimum, &maximum, &preferred, &granularity), ASE_OK);
  std::atomic<DWORD> stateAtFirstSwitch{0};
  std::atomic<bool> modeAtFirstSwitch{false};
  host.onSwitch = [&](std::size_t n, LONG) {
    if (n != 0) return;
    stateAtFirstSwitch = blockState();
    modeAtFirstSwitch = !deviceLogLinesStartingWith("mode dsd64").empty();
  };
  ASSERT_EQ(asio()->start(), ASE_OK);
  createStereoBuffers(preferred);
  ASSERT_TRUE(host.waitForSwitches(1));
  EXPECT_EQ(stateAtFirstSwitch.load(), 4u);
  EXPECT_TRUE(modeAtFirstSwitch.load()) << "the host was called before the device left PCM";
  ASSERT_EQ(asio()->stop(), ASE_OK);
}

}  // namespace
}  // namespace zelvo::test
