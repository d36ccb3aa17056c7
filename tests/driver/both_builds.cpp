// The fixture of the tests built for both drivers.
#include "tests/driver/both_builds.h"

#include <cstring>

namespace zelvo::test {

bool blockOwnedBy(const SharedStatusBlock& block, REFCLSID clsid) {
  return std::memcmp(block.ownerClsid, &clsid, sizeof(clsid)) == 0;
}

std::vector<std::string> deviceModeChanges() {
  return deviceLogLinesStartingWith("mode ");
}

void BothBuildsTest::SetUp() {
  StreamingTest::SetUp();
#if defined(__SANITIZE_THREAD__)
  // Under ThreadSanitizer the callbacks and copies take many times longer: the device clocks run
  // slower, so what is checked stays the behaviour, not the rig's speed.
  setProfile("device.ks", "time_scale", "0.2");
#endif
}

BothBuildsTest::BufferSizes BothBuildsTest::bufferSizes() const {
  BufferSizes sizes;
  if (asio()->getBufferSize(&sizes.minimum, &sizes.maximum, &sizes.preferred, &sizes.granularity) != ASE_OK)
    sizes = BufferSizes{};
  return sizes;
}

void BothBuildsTest::startStreaming(ASIOSampleRate rate, std::vector<ASIOBufferInfo>& entries) {
  openDriver(rate);
  if (::testing::Test::HasFatalFailure()) return;
  entries = outputEntries({0, 1});
  ASSERT_EQ(createBuffers(entries, preferredBufferSize()), ASE_OK);
  ASSERT_EQ(asio()->start(), ASE_OK);
  ASSERT_TRUE(host.waitForSwitches(2));
}

void BothBuildsTest::playOneSession() {
  std::vector<ASIOBufferInfo> entries;
  startStreaming(48000.0, entries);
  if (!::testing::Test::HasFatalFailure()) closeDriver();
}

}  // namespace zelvo::test
