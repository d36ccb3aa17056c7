// The streaming host of the driver tests.
#include "tests/driver/streaming_host.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <thread>

#include "tests/support/client_periods.h"
#include "zwsim/machine.h"

namespace zelvo::test {

StreamingHost::StreamingHost() {
  HostCallbacks::onSwitch = [this](LONG half, const ASIOTime* time) { recordSwitch(half, time); };
}

ASIOCallbacks StreamingHost::callbacks() const {
  ASIOCallbacks all = HostCallbacks::callbacks();
  if (!answersMessages) all.asioMessage = nullptr;
  return all;
}

void StreamingHost::recordSwitch(LONG half, const ASIOTime* time) {
  std::size_t n = 0;
  {
    std::lock_guard lock(switchMutex);
    n = seen.size();
  }
  if (onSwitch) onSwitch(n, half);
  SwitchRecord record{half, time != nullptr, 0, 0, 0.0, {0, 0, 0}};
  if (time != nullptr) {
    record.flags = time->timeInfo.flags;
    record.samplePosition =
        (std::uint64_t{time->timeInfo.samplePosition.hi} << 32) | time->timeInfo.samplePosition.lo;
    record.sampleRate = time->timeInfo.sampleRate;
  }
  if (block != nullptr) {
    record.dsdFields[0] = blockLoad(block->dsdSignalPresent);
    record.dsdFields[1] = blockLoad(block->dsd128);
    record.dsdFields[2] = blockLoad(block->dsd256);
  }
  {
    std::lock_guard lock(switchMutex);
    seen.push_back(record);
  }
  switched.notify_all();
}

std::vector<SwitchRecord> StreamingHost::switches() const {
  std::lock_guard lock(switchMutex);
  return seen;
}

std::vector<LONG> StreamingHost::messageSelectors() const {
  std::vector<LONG> selectors;
  for (const host::AsioMessageCall& call : messages()) selectors.push_back(call.selector);
  return selectors;
}

bool StreamingHost::waitForSwitches(std::size_t n, std::chrono::milliseconds timeout) {
  std::unique_lock lock(switchMutex);
  return switched.wait_for(lock, timeout, [&] { return seen.size() >= n; });
}

std::vector<ASIOBufferInfo> outputEntries(std::initializer_list<LONG> channels) {
  std::vector<ASIOBufferInfo> entries;
  for (const LONG channel : channels)
    entries.push_back(ASIOBufferInfo{ASIOFalse, channel, {nullptr, nullptr}});
  return entries;
}

void writeBlock(const media::PcmAudio& source, std::size_t n, LONG half,
                const std::vector<ASIOBufferInfo>& entries, std::size_t bufferSize) {
  const std::size_t width = source.format.containerBytes;
  if ((n + 1) * bufferSize > source.frameCount()) return;  // beyond what the test prepared
  for (std::size_t k = 0; k < entries.size(); ++k) {
    auto* destination = static_cast<std::uint8_t*>(entries[k].buffers[half]);
    for (std::size_t frame = 0; frame < bufferSize; ++frame) {
      const std::uint32_t raw = source.rawSample(n * bufferSize + frame, static_cast<std::uint16_t>(k));
      std::memcpy(destination + frame * width, &raw, width);
    }
  }
}

void expectPlayedAsWritten(const media::PcmAudio& played, std::uint16_t playedChannel,
                           const media::PcmAudio& written, std::uint16_t writtenChannel,
                           std::uint64_t bufferSize, const zw::sim::record::StreamRecord& stream,
                           std::uint64_t blocksExpected, std::uint64_t silentPeriods) {
  const media::PcmAudio kept = clientPeriods(stream, played);
  const std::uint64_t latency = silentPeriods * bufferSize;
  ASSERT_GE(kept.frameCount(), latency + blocksExpected * bufferSize)
      << "the device played too few of the driver's periods (" << glitchSummary(stream) << ")";
  const std::uint64_t end = std::min(kept.frameCount(), latency + written.frameCount());
  std::uint64_t mismatches = 0;
  for (std::uint64_t frame = 0; frame < end; ++frame) {
    const std::uint32_t expected = frame < latency ? 0 : written.rawSample(frame - latency, writtenChannel);
    const std::uint32_t actual = kept.rawSample(frame, playedChannel);
    if (actual != expected && mismatches++ < 5)
      ADD_FAILURE() << "frame " << frame << " (period " << frame / bufferSize << ") channel " << playedChannel
                    << ": played 0x" << std::hex << actual << ", expected 0x" << expected << std::dec << " ("
                    << glitchSummary(stream) << " taken out)";
  }
  EXPECT_EQ(mismatches, 0u);
}

void expectStreamPlayedAsWritten(const zw::sim::record::StreamRecord& stream, const media::PcmAudio& written,
                                 std::uint64_t bufferSize, std::uint64_t blocksExpected,
                                 std::uint64_t silentPeriods) {
  const auto played = zw::sim::record::loadPlayed(stream);
  ASSERT_TRUE(played.ok());
  for (std::uint16_t channel = 0; channel < written.format.channels; ++channel)
    expectPlayedAsWritten(played.value(), channel, written, channel, bufferSize, stream, blocksExpected,
                          silentPeriods);
}

std::vector<std::string> deviceLogLines() {
  std::vector<std::string> lines;
  std::ifstream file(zw::machine::logPath("device"));
  for (std::string line; std::getline(file, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> deviceLogLinesStartingWith(const std::string& prefix) {
  std::vector<std::string> lines;
  for (const std::string& line : deviceLogLines())
    if (line.rfind(prefix, 0) == 0) lines.push_back(line);
  return lines;
}

void StreamingTest::TearDown() {
  if (driver) closeDriver();
}

void StreamingTest::openDriver(ASIOSampleRate rate) {
#if defined(__SANITIZE_THREAD__)
  // Under ThreadSanitizer the host's callbacks and the copies take many times longer: the device
  // clock runs slower, so what is checked stays the data, not the rig's speed.
  setProfile("device.endpoint", "time_scale", "0.2");
#endif
  driver = createInitialisedDriver();
  ASSERT_TRUE(driver);
  ASSERT_EQ(asio()->setSampleRate(rate), ASE_OK) << rate;
}

ASIOError StreamingTest::createBuffers(std::vector<ASIOBufferInfo>& entries, LONG bufferSize) {
  ASIOCallbacks callbacks = host.callbacks();
  return asio()->createBuffers(entries.data(), static_cast<LONG>(entries.size()), bufferSize, &callbacks);
}

void StreamingTest::closeDriver() {
  (void)asio()->stop();
  (void)asio()->disposeBuffers();
  driver.reset();
}

void StreamingTest::playPattern(const media::PcmAudio& pattern, std::vector<ASIOBufferInfo>& entries,
                                LONG bufferSize, std::size_t switches) {
  playPatternLateOnce(pattern, entries, bufferSize, switches, switches, std::chrono::milliseconds(0));
}

void StreamingTest::playPatternLateOnce(const media::PcmAudio& pattern, std::vector<ASIOBufferInfo>& entries,
                                        LONG bufferSize, std::size_t switches, std::size_t lateSwitch,
                                        std::chrono::milliseconds late) {
  host.onSwitch = [&](std::size_t n, LONG half) {
    writeBlock(pattern, n, half, entries, bufferSize);
    if (n == lateSwitch) std::this_thread::sleep_for(late);
  };
  const ASIOError created = createBuffers(entries, bufferSize);
  const ASIOError started = created == ASE_OK ? asio()->start() : created;
  const bool switched = started == ASE_OK && host.waitForSwitches(switches, late + std::chrono::seconds(5));
  // The driver ends before the callback's references to this frame's arguments do.
  closeDriver();
  host.onSwitch = nullptr;
  ASSERT_EQ(created, ASE_OK);
  ASSERT_EQ(started, ASE_OK);
  ASSERT_TRUE(switched);
  if (lateSwitch >= switches) return;
  const std::optional<zw::sim::record::StreamRecord> stream = onlyStream();
  ASSERT_TRUE(stream);
  ASSERT_FALSE(stream->glitches.empty()) << "the device waits at most a period for the driver";
}

void StreamingTest::startAndEndSession() {
  std::vector<ASIOBufferInfo> entries = outputEntries({0, 1});
  ASSERT_EQ(createBuffers(entries, 480), ASE_OK);
  ASSERT_EQ(asio()->start(), ASE_OK);
  ASSERT_EQ(asio()->stop(), ASE_OK);
  ASSERT_EQ(asio()->disposeBuffers(), ASE_OK);
  driver.reset();
}

std::optional<zw::sim::record::StreamRecord> StreamingTest::onlyStream() {
  std::vector<zw::sim::record::StreamRecord> streams = zw::sim::record::recordedStreams();
  EXPECT_EQ(streams.size(), 1u);
  if (streams.size() != 1) return std::nullopt;
  return streams.front();
}

}  // namespace zelvo::test
