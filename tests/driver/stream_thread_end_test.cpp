// The 64-bit driver's streaming thread ending while its buffers exist (tests/support/stream_thread_end.h).
#include "tests/support/stream_thread_end.h"

namespace zelvo::test {
namespace {

class EndpointStreaming : public StreamingTest {
 protected:
  void openStreamingDriver() { openDriver(48000.0); }
};

}  // namespace

INSTANTIATE_TYPED_TEST_SUITE_P(StreamThreadEnd, StreamThreadEndTest, EndpointStreaming);

}  // namespace zelvo::test
