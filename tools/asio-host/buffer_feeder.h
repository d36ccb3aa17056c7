// The real-time half of asio-host play. At each buffer switch it copies the next block of the
// prepared stream into the half the driver hands back (silence once the stream has ended), and
// notes what a host can tell about the switches: a sample position that jumps by more than one
// buffer, or (without time info) the same half twice in a row, is a missed switch; one that comes
// more than one and a half buffer periods after the previous one is late. The callback allocates
// nothing and does no I/O; the counters are read from the host's thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <span>

#include "asio/asio.h"
#include "tools/asio-host/play_source.h"

namespace zelvo::tools {

class BufferFeeder {
 public:
  // entries[k] carries stream channel k; bufferSize and rate in the driver's samples (bits for DSD).
  BufferFeeder(const PreparedStream& stream, std::uint8_t silence, std::span<const ASIOBufferInfo> entries,
               long bufferSize, double rate);

  // Fills both halves with silence; called before start, as the driver may hand out memory as it was.
  void silenceHalves() const;
  // The buffer-switch callback's work, on the driver's thread.
  void onSwitch(LONG half, const ASIOTime* time) noexcept;

  std::uint64_t switches() const { return switchCount.load(std::memory_order_acquire); }
  std::uint64_t missed() const { return missedCount.load(std::memory_order_relaxed); }
  std::uint64_t late() const { return lateCount.load(std::memory_order_relaxed); }
  // True once every block and the silent tail that lets the driver play the last one were handed over.
  bool finished() const { return switches() >= blocks + kTailSwitches; }
  std::uint64_t blockCount() const { return blocks; }

  // Switches after the last block; drivers play a half one or two periods after they got it.
  static constexpr std::uint64_t kTailSwitches = 4;

 private:
  void noteTiming(LONG half, const ASIOTime* time);

  const PreparedStream& stream;
  const std::uint8_t silence;
  const std::span<const ASIOBufferInfo> entries;
  const std::uint64_t bufferSize;
  const std::size_t bytesPerHalf;
  const std::uint64_t blocks;
  const std::chrono::steady_clock::duration lateAfter;

  // Only the driver's thread touches these.
  LONG previousHalf = -1;
  bool havePosition = false;
  std::uint64_t previousPosition = 0;
  std::chrono::steady_clock::time_point previousSwitch{};

  std::atomic<std::uint64_t> switchCount{0};
  std::atomic<std::uint64_t> missedCount{0};
  std::atomic<std::uint64_t> lateCount{0};
};

}  // namespace zelvo::tools
