// The 32-bit driver's streaming thread ending while its buffers exist (tests/support/stream_thread_end.h).
#include "tests/ks/ks_streaming.h"
#include "tests/support/stream_thread_end.h"

namespace zelvo::test {
namespace {

class PinStreaming : public KsStreamingTest {
 protected:
  void openStreamingDriver() { openKsDriver(48000, 24); }
};

}  // namespace

INSTANTIATE_TYPED_TEST_SUITE_P(StreamThreadEnd, StreamThreadEndTest, PinStreaming);

}  // namespace zelvo::test
