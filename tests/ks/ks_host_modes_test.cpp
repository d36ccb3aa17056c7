// Hosts without time info: outputReady is optional in ASIO. A host that calls it from its callback
// has its half copied then; one that calls it from a worker thread of its own shortly after the
// callback has returned is waited for; for one that never calls it the driver copies the half itself
// once the callback returns. Each is played bit for bit.
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "tests/ks/ks_streaming.h"

namespace zelvo::test {
namespace {

constexpr UINT rate = 48000;
constexpr LONG bufferSize = 480;
constexpr std::size_t switches = 10;

class KsHostModeTest : public KsStreamingTest {
 protected:
  void SetUp() override {
    KsStreamingTest::SetUp();
    host.timeInfoAnswer = 0;
    openKsDriver(rate, 24);
  }
};

// Whether the host calls outputReady from its callback.
struct HostModeCase {
  const char* name;
  bool callsOutputReady;
};

class KsHostModeCaseTest : public KsHostModeTest, public ::testing::WithParamInterface<HostModeCase> {};

TEST_P(KsHostModeCaseTest, TheHostsHalvesArePlayedAsWritten) {
  if (HasFatalFailure()) return;
  const media::PcmAudio pattern = testPattern(rate, 2, 24, (switches + 4) * bufferSize);
  std::vector<ASIOBufferInfo> entries = outputEntries({0, 1});
  const bool callsOutputReady = GetParam().callsOutputReady;
  host.onSwitch = [&](std::size_t n, LONG half) {
    writeBlock(pattern, n, half, entries, bufferSize);
    if (callsOutputReady) EXPECT_EQ(asio()->outputReady(), ASE_OK);
  };
  ASSERT_EQ(createBuffers(entries, bufferSize), ASE_OK);
  ASSERT_EQ(asio()->start(), ASE_OK);
  ASSERT_TRUE(host.waitForSwitches(switches));
  closeDriver();
  const std::vector<SwitchRecord> seen = host.switches();
  EXPECT_FALSE(seen.front().withTimeInfo);
  const auto stream = onlyStream();
  ASSERT_TRUE(stream);
  expectStreamPlayedAsWritten(*stream, pattern, bufferSize, switches - 4, primedPeriods);
}

INSTANTIATE_TEST_SUITE_P(Hosts, KsHostModeCaseTest,
                         ::testing::Values(HostModeCase{"CallsOutputReady", true},
                                           HostModeCase{"NeverCallsOutputReady", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(KsHostModeTest, HalvesAWorkerFillsAfterTheCallbackArePlayedAsWritten) {
  if (HasFatalFailure()) return;
  constexpr LONG workerBufferSize = 19200;  // 400 ms: the driver waits up to half of it for the worker
  constexpr std::size_t workerSwitches = 7;
  const media::PcmAudio pattern = testPattern(rate, 2, 24, (workerSwitches + 4) * workerBufferSize);
  std::vector<ASIOBufferInfo> entries = outputEntries({0, 1});
  std::mutex jobsMutex;
  std::condition_variable jobArrived;
  std::deque<std::pair<std::size_t, LONG>> jobs;
  bool ending = false;
  std::thread worker([&] {
    std::unique_lock lock(jobsMutex);
    for (;;) {
      jobArrived.wait(lock, [&] { return ending || !jobs.empty(); });
      if (jobs.empty()) return;
      const auto [n, half] = jobs.front();
      jobs.pop_front();
      lock.unlock();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));  // the callback has long returned
      writeBlock(pattern, n, half, entries, workerBufferSize);
      EXPECT_EQ(asio()->outputReady(), ASE_OK);
      lock.lock();
    }
  });
  host.onSwitch = [&](std::size_t n, LONG half) {
    {
      std::lock_guard lock(jobsMutex);
      jobs.emplace_back(n, half);
    }
    jobArrived.notify_one();
  };
  const ASIOError created = createBuffers(entries, workerBufferSize);
  // Hosts ask once whether the driver takes outputReady before they rely on it.
  EXPECT_EQ(asio()->outputReady(), ASE_OK);
  const bool started = created == ASE_OK && asio()->start() == ASE_OK;
  const bool switched = started && host.waitForSwitches(workerSwitches, std::chrono::seconds(20));
  (void)asio()->stop();
  {
    std::lock_guard lock(jobsMutex);
    ending = true;
  }
  jobArrived.notify_one();
  worker.join();
  closeDriver();
  ASSERT_EQ(created, ASE_OK);
  ASSERT_TRUE(started);
  ASSERT_TRUE(switched);
  const auto stream = onlyStream();
  ASSERT_TRUE(stream);
  expectStreamPlayedAsWritten(*stream, pattern, workerBufferSize, workerSwitches - 4, primedPeriods);
}

}  // namespace
}  // namespace zelvo::test
