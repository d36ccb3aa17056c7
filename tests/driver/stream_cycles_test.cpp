// 200 whole sessions (create, init, createBuffers, start, stop, disposeBuffers, release) leave the
// layer holding exactly what it held before.
#include "tests/driver/streaming_host.h"
#include "tests/support/layer_holdings.h"

namespace zelvo::test {
namespace {

class StreamCyclesTest : public StreamingTest {
 protected:
  void cycle() {
    openDriver(48000.0);
    if (HasFatalFailure()) return;
    std::vector<ASIOBufferInfo> entries = outputEntries({0, 1});
    ASSERT_EQ(createBuffers(entries, 480), ASE_OK);
    ASSERT_EQ(asio()->start(), ASE_OK);
    ASSERT_EQ(asio()->stop(), ASE_OK);
    ASSERT_EQ(asio()->disposeBuffers(), ASE_OK);
    driver.reset();
  }
};

TEST_F(StreamCyclesTest, TwoHundredSessionsHoldNothing) {
  cycle();  // the first session loads the driver library and makes the status block
  if (HasFatalFailure()) return;
  const LayerHoldings before;
  for (int n = 0; n < 200 && !HasFatalFailure(); ++n) cycle();
  EXPECT_EQ(LayerHoldings{}, before);
}

}  // namespace
}  // namespace zelvo::test
