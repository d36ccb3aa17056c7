// A streaming thread that ends while its buffers exist: start and stop come back with
// ASE_HWMalfunction instead of waiting for an acknowledgement that cannot come, disposeBuffers ends
// what is left, and new buffers stream again. The thread is ended from the host's own buffer-switch
// callback (ExitThread on the streaming thread): of the ways the thread can end early, the one a
// host can bring about.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <thread>

#include "tests/driver/streaming_host.h"

namespace zelvo::test {
namespace {

constexpr LONG bufferSize = 480;
constexpr auto callLimit = std::chrono::seconds(10);  // far beyond any answer; only a hang reaches it

// Makes the call on a thread of its own and waits for its answer. A call that has not answered
// within callLimit never will: the test fails and the process ends, since nothing can unblock it.
ASIOError answerWithinLimit(const char* what, std::function<ASIOError()> call) {
  auto task = std::make_shared<std::packaged_task<ASIOError()>>(std::move(call));
  std::future<ASIOError> answer = task->get_future();
  std::thread([task] { (*task)(); }).detach();
  if (answer.wait_for(callLimit) != std::future_status::ready) {
    ADD_FAILURE() << what << " waits forever";
    std::fflush(nullptr);
    std::_Exit(EXIT_FAILURE);
  }
  return answer.get();
}

class StreamThreadEndTest : public StreamingTest {
 protected:
  void SetUp() override {
    StreamingTest::SetUp();
    openDriver(48000.0);
    if (HasFatalFailure()) return;
    // The third switch ends the thread it runs on, once.
    host.onSwitch = [this](std::size_t n, LONG) {
      if (n != 2 || !endThread.exchange(false)) return;
      threadEnding.store(true);
      ExitThread(0);
    };
  }

  void createAndStart() {
    entries = outputEntries({0, 1});
    ASSERT_EQ(createBuffers(entries, bufferSize), ASE_OK);
    ASSERT_EQ(answerWithinLimit("start", [this] { return asio()->start(); }), ASE_OK);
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

TEST_F(StreamThreadEndTest, StartAndStopReportTheEndedThreadAndNewBuffersStream) {
  createAndStart();
  ASSERT_TRUE(waitForThreadEnding());

  EXPECT_EQ(answerWithinLimit("stop", [this] { return asio()->stop(); }), ASE_HWMalfunction);
  EXPECT_EQ(answerWithinLimit("start", [this] { return asio()->start(); }), ASE_HWMalfunction)
      << "the buffers are still prepared, but nothing can run them";
  EXPECT_EQ(answerWithinLimit("stop", [this] { return asio()->stop(); }), ASE_OK) << "nothing was running";
  ASSERT_EQ(answerWithinLimit("disposeBuffers", [this] { return asio()->disposeBuffers(); }), ASE_OK);

  const std::size_t switchesBefore = host.switches().size();
  createAndStart();
  EXPECT_TRUE(host.waitForSwitches(switchesBefore + 5)) << "new buffers stream";
  EXPECT_EQ(answerWithinLimit("stop", [this] { return asio()->stop(); }), ASE_OK);
  EXPECT_EQ(answerWithinLimit("disposeBuffers", [this] { return asio()->disposeBuffers(); }), ASE_OK);
}

TEST_F(StreamThreadEndTest, DisposeBuffersWhileRunningEndsWhatIsLeft) {
  createAndStart();
  ASSERT_TRUE(waitForThreadEnding());
  ASSERT_EQ(answerWithinLimit("disposeBuffers", [this] { return asio()->disposeBuffers(); }), ASE_OK);
  EXPECT_EQ(answerWithinLimit("stop", [this] { return asio()->stop(); }), ASE_OK);

  createAndStart();
  const std::size_t switchesBefore = host.switches().size();
  EXPECT_TRUE(host.waitForSwitches(switchesBefore + 5)) << "new buffers stream";
}

}  // namespace
}  // namespace zelvo::test
