// 200 whole sessions (create, init, createBuffers, start, stop, disposeBuffers, release) leave the
// layer holding exactly what it held before.
#include "tests/driver/streaming_host.h"
#include "tests/support/layer_holdings.h"

namespace zelvo::test {
namespace {

class StreamCyclesTest : public StreamingTest {};

TEST_F(StreamCyclesTest, TwoHundredSessionsHoldNothing) {
  expectSessionsHoldNothing(200, [this] {
    openDriver(48000.0);
    if (!HasFatalFailure()) startAndEndSession();
  });
}

}  // namespace
}  // namespace zelvo::test
