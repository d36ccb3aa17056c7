// setSampleRate reports a change through the host's callbacks once the driver knows them. Until
// createBuffers hands them over, this test puts the host's callbacks into the driver object itself,
// exactly where createBuffers copies them.
#include <cstddef>
#include <cstring>

#include "driver/core/asio_sample.h"
#include "tests/driver/driver_fixture.h"
#include "tools/host/host_callbacks.h"

namespace zelvo::test {
namespace {

// IASIO is the driver object's first base, so the interface pointer is the object's address and
// the callbacks sit at their field's offset (the object's class is not used, its type information
// stays inside the driver library).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
constexpr std::size_t hostCallbacksOffset = offsetof(CAsioSample, hostCallbacks);
#pragma GCC diagnostic pop

void handCallbacksTo(IASIO* asio, const ASIOCallbacks& callbacks) {
  std::memcpy(reinterpret_cast<char*>(asio) + hostCallbacksOffset, &callbacks, sizeof(callbacks));
}

class RateChangeTest : public InitialisedDriverTest {
 protected:
  void SetUp() override {
    InitialisedDriverTest::SetUp();
    if (HasFatalFailure()) return;
    handCallbacksTo(asio(), host::HostCallbacks::callbacks());
  }

  host::HostCallbacks host;
};

TEST_F(RateChangeTest, ChangeIsReportedWithTheHostsRateAndAResetRequest) {
  ASSERT_EQ(asio()->setSampleRate(48000.0), ASE_OK);
  ASSERT_EQ(asio()->setSampleRate(2822400.0), ASE_OK);
  EXPECT_EQ(host.sampleRateChanges(), (std::vector<ASIOSampleRate>{48000.0, 2822400.0}))
      << "a native DSD rate is reported as the host set it, as getSampleRate gives it";
  EXPECT_EQ(host.messageCount(kAsioResetRequest), 2u);
  ASSERT_EQ(host.messages().size(), 2u);
  EXPECT_EQ(host.messages()[0].value, 0);

  // The carrier itself differs from the host's DSD rate, so it counts as a change too.
  ASSERT_EQ(asio()->setSampleRate(88200.0), ASE_OK);
  EXPECT_EQ(host.sampleRateChanges().size(), 3u);
  EXPECT_EQ(host.messageCount(kAsioResetRequest), 3u);
}

TEST_F(RateChangeTest, CurrentOrRefusedRateCallsNothing) {
  ASSERT_EQ(asio()->setSampleRate(currentRate()), ASE_OK);
  EXPECT_EQ(asio()->setSampleRate(12345.0), ASE_NotPresent);
  EXPECT_TRUE(host.sampleRateChanges().empty());
  EXPECT_TRUE(host.messages().empty());
}

}  // namespace
}  // namespace zelvo::test
