// What the platform layer holds for the process: handles, threads, heaps and their blocks, mapped
// views, MMCSS tasks and the timer-period balance. Tests take one before and one after a series of
// sessions and compare them: a driver that cleans up leaves them equal.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <ostream>

#include "zwsim/diagnostics.h"
#include "zwsim/mmcss.h"

namespace zelvo::test {

struct LayerHoldings {
  std::size_t handles = zw::diag::openHandleCount();
  std::size_t threads = zw::diag::liveThreadCount();
  std::size_t heaps = zw::diag::liveHeapCount();
  std::size_t heapBlocks = zw::diag::liveHeapBlockCount();
  std::size_t processBlocks = zw::diag::processHeapBlockCount();
  std::size_t views = zw::diag::mappedViewCount();
  std::size_t mmcssTasks = zw::diag::liveMmcssTaskCount();
  long timerPeriods = zw::diag::timerPeriodBalance();
  bool operator==(const LayerHoldings&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const LayerHoldings& h) {
  return out << "handles " << h.handles << ", threads " << h.threads << ", heaps " << h.heaps
             << ", heap blocks " << h.heapBlocks << ", process blocks " << h.processBlocks << ", views "
             << h.views << ", MMCSS " << h.mmcssTasks << ", timer periods " << h.timerPeriods;
}

// Runs `session` once, which loads the driver library and makes what lives as long as the process
// (the status block), then `count` times more: the layer must then hold exactly what it held after
// the first.
template <typename Session>
void expectSessionsHoldNothing(int count, Session session) {
  session();
  if (::testing::Test::HasFatalFailure()) return;
  const LayerHoldings before;
  for (int n = 0; n < count && !::testing::Test::HasFatalFailure(); ++n) session();
  EXPECT_EQ(LayerHoldings{}, before);
}

}  // namespace zelvo::test
