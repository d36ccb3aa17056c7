// The edges of the driver object both builds share: the timer resolution request, buffer period
// settings the driver cannot honour, the watchdog and the control panel's reset requests, a join that
// waits without spinning, a release from inside the buffer switch, and native DSD only where the
// device can be switched into it.
#include <time.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "tests/driver/both_builds.h"
#include "tests/support/layer_holdings.h"
#include "zwsim/diagnostics.h"

namespace zelvo::test {
namespace {

using namespace std::chrono_literals;

TEST_F(BothBuildsTest, FailedCreationEndsNoTimerRequestOfTheHost) {
  setProfile("device", "present", "no");
  ASSERT_EQ(timeBeginPeriod(1), static_cast<MMRESULT>(TIMERR_NOERROR));  // the host's own request
  const long balance = zw::diag::timerPeriodBalance();
  for (int attempt = 0; attempt < 3; ++attempt) {
    HRESULT result = S_OK;
    EXPECT_FALSE(createDriver(&result));
    EXPECT_EQ(result, E_FAIL);
  }
  EXPECT_EQ(zw::diag::timerPeriodBalance(), balance);
  (void)timeEndPeriod(1);
}

// A "BufferSize" setting (0.1 ms units) and what init makes of it: the drivers honour 2 to 500 ms
// and takes anything else like an unset value, 10 ms.
struct PeriodCase {
  const char* name;
  DWORD setting;
  UINT rate;
  ULONGLONG periodIn100ns;
};

class BufferPeriodTest : public BothBuildsTest, public ::testing::WithParamInterface<PeriodCase> {};

TEST_P(BufferPeriodTest, GivesSizesWithinTheDriversOwnRange) {
  const PeriodCase& c = GetParam();
  createSettingsKey();
  setSetting("BufferSize", c.setting);
  openDriver(c.rate);
  if (HasFatalFailure()) return;
  const auto [minimum, maximum, preferred, granularity] = bufferSizes();
  ASSERT_NE(preferred, 0);
  EXPECT_EQ(preferred, static_cast<LONG>(c.rate * c.periodIn100ns / 10000000));
  EXPECT_GE(preferred, minimum);
  EXPECT_LE(preferred, maximum);
  LONG input = -1;
  LONG output = -1;
  ASSERT_EQ(asio()->getLatencies(&input, &output), ASE_OK);
  EXPECT_EQ(output, preferred);
  EXPECT_GE(input, 0);
  std::vector<ASIOBufferInfo> entries = outputEntries({0, 1});
  EXPECT_EQ(createBuffers(entries, preferred), ASE_OK) << "the driver takes its own preferred size";
}

constexpr ULONGLONG defaultPeriod = 100000;

INSTANTIATE_TEST_SUITE_P(
    Settings, BufferPeriodTest,
    ::testing::Values(PeriodCase{"ZeroLowest", 0, 32000, defaultPeriod},
                      PeriodCase{"Below2msLowest", 19, 32000, defaultPeriod},
                      PeriodCase{"Exactly2msLowest", 20, 32000, 20000},
                      PeriodCase{"Exactly500msLowest", 5000, 32000, 5000000},
                      PeriodCase{"Above500msLowest", 5001, 32000, defaultPeriod},
                      PeriodCase{"OneSecondLowest", 10000, 32000, defaultPeriod},
                      PeriodCase{"AllBitsLowest", 0xFFFFFFFF, 32000, defaultPeriod},
                      PeriodCase{"Below2msHighest", 19, highestTableRate, defaultPeriod},
                      PeriodCase{"Exactly2msHighest", 20, highestTableRate, 20000},
                      PeriodCase{"Exactly500msHighest", 5000, highestTableRate, 5000000},
                      PeriodCase{"OneSecondHighest", 10000, highestTableRate, defaultPeriod},
                      PeriodCase{"AllBitsHighest", 0xFFFFFFFF, highestTableRate, defaultPeriod}),
    [](const auto& info) { return std::string(info.param.name); });

// createBuffers takes only sizes getBufferSize offers, at PCM and native DSD rates alike; a refusal
// leaves nothing behind and the edges themselves are taken.
TEST_F(BothBuildsTest, CreateBuffersTakesOnlySizesWithinGetBufferSizesRange) {
  for (const ASIOSampleRate rate : {48000.0, 2822400.0}) {
    SCOPED_TRACE(rate);
    openDriver(rate);
    if (HasFatalFailure()) return;
    const auto [minimum, maximum, preferred, granularity] = bufferSizes();
    ASSERT_NE(preferred, 0);
    const LayerHoldings before;
    for (const LONG size : {minimum - 1, maximum + 1, LONG{4194304}}) {
      std::vector<ASIOBufferInfo> entries = outputEntries({0, 1});
      EXPECT_EQ(createBuffers(entries, size), ASE_InvalidParameter) << size;
    }
    EXPECT_EQ(LayerHoldings{}, before);
    for (const LONG size : {minimum, maximum}) {
      std::vector<ASIOBufferInfo> entries = outputEntries({0, 1});
      EXPECT_EQ(createBuffers(entries, size), ASE_OK) << size;
      EXPECT_EQ(asio()->disposeBuffers(), ASE_OK);
    }
    closeDriver();
  }
}

// The watchdog asks for a reset only when the device stops: a healthy stream of more than its 2 s
// gets none, and a stream that stalls gets one, once per buffer set, even when it stalls again.
TEST_F(BothBuildsTest, HealthyStreamLongerThanTheWatchdogGetsNoResetRequest) {
  std::vector<ASIOBufferInfo> entries;
  startStreaming(48000.0, entries);
  if (HasFatalFailure()) return;
  std::this_thread::sleep_for(2100ms);
  const std::size_t switchesAfterTheWatchdogsTime = host.switches().size();
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(resetRequests(), 0u);
  EXPECT_GT(host.switches().size(), switchesAfterTheWatchdogsTime) << "the stream still runs";
}

TEST_F(BothBuildsTest, SecondStallOnTheSameBuffersGivesNoSecondRequest) {
  setProfile("device.faults", "stall_after_ms", "200");
  std::vector<ASIOBufferInfo> entries;
  startStreaming(48000.0, entries);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(host.waitForMessages(kAsioResetRequest, 1, 4s));
  // The host ignores the request and restarts the same buffers; the device stays stalled.
  ASSERT_EQ(asio()->stop(), ASE_OK);
  ASSERT_EQ(asio()->start(), ASE_OK);
  EXPECT_FALSE(host.waitForMessages(kAsioResetRequest, 2, 2600ms));
  // New buffers have a watchdog of their own.
  ASSERT_EQ(asio()->stop(), ASE_OK);
  ASSERT_EQ(asio()->disposeBuffers(), ASE_OK);
  ASSERT_EQ(createBuffers(entries, preferredBufferSize()), ASE_OK);
  ASSERT_EQ(asio()->start(), ASE_OK);
  EXPECT_TRUE(host.waitForMessages(kAsioResetRequest, 2, 4s));
}

// The control panel's reset requests reach the host at most once a second: a user's second press,
// while the host let the first pass, is heard a second after the first, and a writer that keeps the
// request set gets one a second. The driver clears the field each time.
TEST_F(BothBuildsTest, PanelResetRequestsReachTheHostAtMostOnceASecond) {
  std::mutex arrivalsMutex;
  std::vector<std::chrono::steady_clock::time_point> arrivals;
  host.onMessage = [&](LONG selector) {
    if (selector != kAsioResetRequest) return;
    std::lock_guard lock(arrivalsMutex);
    arrivals.push_back(std::chrono::steady_clock::now());
  };
  std::vector<ASIOBufferInfo> entries;
  startStreaming(48000.0, entries);
  if (HasFatalFailure()) return;
  StatusBlockView block;
  ASSERT_TRUE(block.open());
  blockStore(block->resetRequest, 1);
  ASSERT_TRUE(host.waitForMessages(kAsioResetRequest, 1, 5s));
  blockStore(block->resetRequest, 1);
  EXPECT_TRUE(host.waitForMessages(kAsioResetRequest, 2, 5s)) << "the second press never reached the host";

  std::atomic<bool> writing = true;
  std::thread writer([&] {
    while (writing) {
      blockStore(block->resetRequest, 1);
      std::this_thread::sleep_for(1ms);
    }
  });
  EXPECT_TRUE(host.waitForMessages(kAsioResetRequest, 4, 10s));
  writing = false;
  writer.join();
  closeDriver();
  host.onMessage = nullptr;
  std::lock_guard lock(arrivalsMutex);
  for (std::size_t n = 1; n < arrivals.size(); ++n)
    // The driver times the second by its own clock; the host sees each request a little after.
    EXPECT_GE(arrivals[n] - arrivals[n - 1], 900ms) << "requests " << n - 1 << " and " << n;
}

// Processor time of the calling thread.
std::chrono::nanoseconds threadCpuTime() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// disposeBuffers waits for a streaming thread held up in the host's callback: the host's thread
// blocks for the rest of the hold and uses next to no processor time meanwhile.
TEST_F(BothBuildsTest, DisposeBuffersWaitsForAHeldCallbackWithoutSpinning) {
  constexpr auto hold = 400ms;
  std::atomic<bool> holding = false;
  host.onSwitch = [&](std::size_t n, LONG) {
    if (n != 3) return;
    holding = true;
    std::this_thread::sleep_for(hold);
  };
  std::vector<ASIOBufferInfo> entries;
  startStreaming(48000.0, entries);
  if (HasFatalFailure()) return;
  while (!holding) std::this_thread::sleep_for(1ms);
  const auto cpuBefore = threadCpuTime();
  const auto wallBefore = std::chrono::steady_clock::now();
  EXPECT_EQ(asio()->disposeBuffers(), ASE_OK);
  const auto waited = std::chrono::steady_clock::now() - wallBefore;
  const auto used = threadCpuTime() - cpuBefore;
  EXPECT_GE(waited, hold / 2) << "the join waited for the callback";
  EXPECT_LT(used, waited / 4) << "the host's thread spun while it waited";
}

// A host that releases its last reference inside bufferSwitch: the object is destroyed once the
// callback has returned, from another thread, and nothing of it is touched after it was freed.
TEST_F(BothBuildsTest, ReleaseInsideTheBufferSwitchDestroysTheDriverAfterwards) {
  DriverLibrary library;  // a reference of the test's own, so that DllCanUnloadNow can be asked
  playOneSession();
  if (HasFatalFailure()) return;
  const LayerHoldings before;
  std::atomic<bool> released = false;
  host.onSwitch = [&](std::size_t n, LONG) {
    if (n != 3 || released) return;
    driver.reset();
    released = true;
  };
  std::vector<ASIOBufferInfo> entries;
  startStreaming(48000.0, entries);
  if (HasFatalFailure()) return;
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (!released && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  ASSERT_TRUE(released);
  while (library.canUnloadNow() != S_OK && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(1ms);
  EXPECT_EQ(library.canUnloadNow(), S_OK) << "the object was destroyed";
  while (zw::diag::liveThreadCount() != before.threads && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(1ms);
  const std::size_t switchesSeen = host.switches().size();
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(host.switches().size(), switchesSeen) << "no callback after the destruction";
  EXPECT_EQ(LayerHoldings{}, before);
}

// Native DSD is offered only where the vendor commands can switch the device: otherwise its DSD
// bits would play as full-scale PCM noise.
struct SwitchlessCase {
  const char* name;
  ProfileKey key;
};

class SwitchlessDeviceTest : public BothBuildsTest, public ::testing::WithParamInterface<SwitchlessCase> {};

TEST_P(SwitchlessDeviceTest, OffersNoNativeDsdRate) {
  setProfile({GetParam().key});
  auto driver = createInitialisedDriver();
  ASSERT_TRUE(driver);
  for (const ASIOSampleRate rate : {2822400.0, 5644800.0, 11289600.0}) {
    EXPECT_EQ((*driver)->canSampleRate(rate), ASE_NoClock) << rate;
    EXPECT_EQ((*driver)->setSampleRate(rate), ASE_NoClock) << rate;
  }
  EXPECT_EQ((*driver)->canSampleRate(88200.0), ASE_OK) << "the carrier rate as PCM";
}

INSTANTIATE_TEST_SUITE_P(Devices, SwitchlessDeviceTest,
                         ::testing::Values(SwitchlessCase{"HidAbsent", {"device.hid", "present", "no"}},
                                           SwitchlessCase{"HidRefusesOpens", {"device.hid", "fault", "open"}},
                                           SwitchlessCase{"ReportTooShortForACommand",
                                                          {"device.hid", "output_report_length", "4"}},
                                           SwitchlessCase{"NoOutputReports",
                                                          {"device.hid", "output_report_length", "0"}}),
                         [](const auto& info) { return std::string(info.param.name); });

// A control interface that opens but takes no report: createBuffers at a DSD rate fails with a clear
// error, nothing streams, and the host keeps no pointer to the freed halves.
TEST_F(BothBuildsTest, CreateBuffersAtADsdRateFailsWhenTheDeviceCannotBeSwitched) {
  setProfile("device.hid", "fault", "write");
  openDriver(2822400.0);
  if (HasFatalFailure()) return;
  const LONG bufferSize = preferredBufferSize();
  const LayerHoldings before;
  std::vector<ASIOBufferInfo> entries = outputEntries({0, 1});
  EXPECT_EQ(createBuffers(entries, bufferSize), ASE_HWMalfunction);
  for (const ASIOBufferInfo& entry : entries) {
    EXPECT_EQ(entry.buffers[0], nullptr);
    EXPECT_EQ(entry.buffers[1], nullptr);
  }
  char message[124] = {};
  asio()->getErrorMessage(message);
  EXPECT_NE(std::string(message).find("DSD"), std::string::npos) << message;
  EXPECT_EQ(LayerHoldings{}, before);
  EXPECT_EQ(asio()->start(), ASE_OK) << "not prepared: nothing to start";
  EXPECT_FALSE(host.waitForSwitches(1, 100ms));
  // The 64-bit driver opened its stream before the command failed; none ever started.
  for (const zw::sim::record::StreamRecord& stream : zw::sim::record::recordedStreams()) {
    EXPECT_TRUE(stream.closed);
    EXPECT_EQ(stream.framesPlayed, 0u);
    for (const std::string& event : stream.events) EXPECT_NE(event.rfind("start", 0), 0u) << event;
  }
  EXPECT_TRUE(deviceModeChanges().empty());
}

#if ZELVO_KS_BUILD
// The 32-bit build's own numbers at its native DSD rates: its buffer sizes (preferred the minimum,
// maximum ten times it), the block's fields for the buffers, and no DSD512.
struct KsDsdCase {
  const char* name;
  UINT hostRate;
  LONG minimum, maximum, preferred;
  DWORD dsd128, dsd256;
};

class KsDsdNumbersTest : public BothBuildsTest, public ::testing::WithParamInterface<KsDsdCase> {};

TEST_P(KsDsdNumbersTest, BufferSizesAndBlockFields) {
  const KsDsdCase& c = GetParam();
  openDriver(c.hostRate);
  if (HasFatalFailure()) return;
  EXPECT_EQ(asio()->canSampleRate(22579200.0), ASE_NotPresent) << "no DSD512 in this build";
  const auto [minimum, maximum, preferred, granularity] = bufferSizes();
  ASSERT_NE(preferred, 0);
  EXPECT_EQ(minimum, c.minimum);
  EXPECT_EQ(maximum, c.maximum);
  EXPECT_EQ(preferred, c.preferred);
  EXPECT_EQ(granularity, c.minimum);
  ASIOSampleRate rate = 0;
  ASSERT_EQ(asio()->getSampleRate(&rate), ASE_OK);
  EXPECT_EQ(rate, static_cast<ASIOSampleRate>(c.hostRate));

  StatusBlockView block;
  ASSERT_TRUE(block.open());
  std::vector<ASIOBufferInfo> entries = outputEntries({0, 1});
  ASSERT_EQ(createBuffers(entries, c.maximum), ASE_OK);
  EXPECT_EQ(block->driverState, 3u);
  EXPECT_EQ(block->currentBuffer, static_cast<DWORD>(c.maximum) >> 5);
  EXPECT_EQ(block->dsdSignalPresent, 1u);
  EXPECT_EQ(block->dsd128, c.dsd128);
  EXPECT_EQ(block->dsd256, c.dsd256);
  EXPECT_EQ(block->dsd512, 0u);
  EXPECT_EQ(block->nativeDsdMode, 1u);
  ASSERT_EQ(asio()->disposeBuffers(), ASE_OK);
  EXPECT_EQ(deviceLogLinesStartingWith("hid-report").size(), 5u) << "one enabling, four disabling";
}

INSTANTIATE_TEST_SUITE_P(Rates, KsDsdNumbersTest,
                         ::testing::Values(KsDsdCase{"dsd64", 2822400, 28224, 282240, 28224, 0, 0},
                                           KsDsdCase{"dsd128", 5644800, 56448, 564480, 56448, 1, 0},
                                           KsDsdCase{"dsd256", 11289600, 112896, 1128960, 112896, 0, 1}),
                         [](const auto& info) { return std::string(info.param.name); });
#endif

}  // namespace
}  // namespace zelvo::test
