// A streaming thread that ends while its buffers exist, for either driver: start and stop come back
// with ASE_HWMalfunction instead of waiting for an acknowledgement that cannot come, disposeBuffers
// ends what is left, and new buffers stream again; every call, to the release at the end, answers
// within callLimit. The thread is ended from the host's own buffer-switch callback (ExitThread on
// the streaming thread): of the ways the thread can end early, the one a host can bring about.
//
// Each driver's tests instantiate the suite with a StreamingTest that has
// `void openStreamingDriver()`, which opens the driver ready for createBuffers:
//   INSTANTIATE_TYPED_TEST_SUITE_P(StreamThreadEnd, StreamThreadEndTest, ThatFixture);
#pragma once

#include <atomic>
#include <chrono>
#include <thread>

#include "tests/driver/streaming_host.h"
#include "tests/support/answer_within_limit.h"

namespace zelvo::test {

template <typename Streaming>
class StreamThreadEndTest : public Streaming {
 protected:
  static constexpr LONG bufferSize = 480;

  void SetUp() override {
    Streaming::SetUp();
    this->openStreamingDriver();
    if (this->HasFatalFailure()) return;
    // The third switch ends the thread it runs on, once.
    this->host.onSwitch = [this](std::size_t n, LONG) {
      if (n != 2 || !endThread.exchange(false)) return;
      threadEnding.store(true);
      ExitThread(0);
    };
  }

  // The end of the session (stop, disposeBuffers, release) must not wait forever either.
  void TearDown() override {
    if (this->driver) answerWithinLimit("closing the driver", [this] { this->closeDriver(); });
    Streaming::TearDown();
  }

  void createAndStart() {
    entries = outputEntries({0, 1});
    ASSERT_EQ(answerWithinLimit("createBuffers", [this] { return this->createBuffers(entries, bufferSize); }),
              ASE_OK);
    ASSERT_EQ(call("start", &IASIO::start), ASE_OK);
  }

  // The driver's method, answered within callLimit.
  ASIOError call(const char* what, ASIOError (ASIOMETHODCALLTYPE IASIO::*method)()) {
    IASIO* driver = this->asio();
    return answerWithinLimit(what, [driver, method] { return (driver->*method)(); });
  }

  // Waits until the callback has begun to end the streaming thread.
  bool waitForThreadEnding() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!threadEnding.load()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  std::vector<ASIOBufferInfo> entries;
  std::atomic<bool> endThread{true};
  std::atomic<bool> threadEnding{false};
};

TYPED_TEST_SUITE_P(StreamThreadEndTest);

TYPED_TEST_P(StreamThreadEndTest, StartAndStopReportTheEndedThreadAndNewBuffersStream) {
  this->createAndStart();
  ASSERT_TRUE(this->waitForThreadEnding());

  EXPECT_EQ(this->call("stop", &IASIO::stop), ASE_HWMalfunction);
  EXPECT_EQ(this->call("start", &IASIO::start), ASE_HWMalfunction)
      << "the buffers are still prepared, but nothing can run them";
  EXPECT_EQ(this->call("stop", &IASIO::stop), ASE_OK) << "nothing was running";
  ASSERT_EQ(this->call("disposeBuffers", &IASIO::disposeBuffers), ASE_OK);

  const std::size_t switchesBefore = this->host.switches().size();
  this->createAndStart();
  EXPECT_TRUE(this->host.waitForSwitches(switchesBefore + 5)) << "new buffers stream";
  EXPECT_EQ(this->call("stop", &IASIO::stop), ASE_OK);
  EXPECT_EQ(this->call("disposeBuffers", &IASIO::disposeBuffers), ASE_OK);
}

TYPED_TEST_P(StreamThreadEndTest, DisposeBuffersWhileRunningEndsWhatIsLeft) {
  this->createAndStart();
  ASSERT_TRUE(this->waitForThreadEnding());
  ASSERT_EQ(this->call("disposeBuffers", &IASIO::disposeBuffers), ASE_OK);
  EXPECT_EQ(this->call("stop", &IASIO::stop), ASE_OK);

  this->createAndStart();
  const std::size_t switchesBefore = this->host.switches().size();
  EXPECT_TRUE(this->host.waitForSwitches(switchesBefore + 5)) << "new buffers stream";
}

REGISTER_TYPED_TEST_SUITE_P(StreamThreadEndTest, StartAndStopReportTheEndedThreadAndNewBuffersStream,
                            DisposeBuffersWhileRunningEndsWhatIsLeft);

}  // namespace zelvo::test
