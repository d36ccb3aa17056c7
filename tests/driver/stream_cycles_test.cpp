// 200 whole sessions (create, init, createBuffers, start, stop, disposeBuffers, release) leave the
// layer holding exactly what it held before.
#include "tests/driver/streaming_host.h"
#include "zwsim/diagnostics.h"
#include "zwsim/mmcss.h"

namespace zelvo::test {
namespace {

struct Holdings {
  std::size_t handles = zw::diag::openHandleCount();
  std::size_t threads = zw::diag::liveThreadCount();
  std::size_t heaps = zw::diag::liveHeapCount();
  std::size_t heapBlocks = zw::diag::liveHeapBlockCount();
  std::size_t processBlocks = zw::diag::processHeapBlockCount();
  std::size_t views = zw::diag::mappedViewCount();
  std::size_t mmcssTasks = zw::diag::liveMmcssTaskCount();
  long timerPeriods = zw::diag::timerPeriodBalance();
  bool operator==(const Holdings&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Holdings& h) {
  return out << "handles " << h.handles << ", threads " << h.threads << ", heaps " << h.heaps
             << ", heap blocks " << h.heapBlocks << ", process blocks " << h.processBlocks << ", views "
             << h.views << ", MMCSS " << h.mmcssTasks << ", timer periods " << h.timerPeriods;
}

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
  const Holdings before;
  for (int n = 0; n < 200 && !HasFatalFailure(); ++n) cycle();
  EXPECT_EQ(Holdings{}, before);
}

}  // namespace
}  // namespace zelvo::test
