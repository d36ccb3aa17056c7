#include "tools/asio-host/buffer_feeder.h"

#include <algorithm>
#include <cstring>

namespace zelvo::tools {
namespace {

std::chrono::steady_clock::duration periodsOf(double periods, long bufferSize, double rate) {
  return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(periods * static_cast<double>(bufferSize) / rate));
}

}  // namespace

BufferFeeder::BufferFeeder(const PreparedStream& stream, std::uint8_t silence,
                           std::span<const ASIOBufferInfo> entries, long bufferSize, double rate)
    : stream(stream),
      silence(silence),
      entries(entries),
      bufferSize(static_cast<std::uint64_t>(bufferSize)),
      bytesPerHalf(static_cast<std::size_t>(this->bufferSize * stream.bitsPerSample / 8)),
      blocks((stream.samples + this->bufferSize - 1) / this->bufferSize),
      lateAfter(periodsOf(1.5, bufferSize, rate)) {}

void BufferFeeder::silenceHalves() const {
  for (const ASIOBufferInfo& entry : entries)
    for (void* half : entry.buffers)
      if (half != nullptr) std::memset(half, silence, bytesPerHalf);
}

void BufferFeeder::noteTiming(LONG half, const ASIOTime* time) {
  const auto now = std::chrono::steady_clock::now();
  const bool first = previousHalf < 0;
  if (!first && now - previousSwitch > lateAfter) lateCount.fetch_add(1, std::memory_order_relaxed);
  if (time != nullptr && (time->timeInfo.flags & kSamplePositionValid) != 0) {
    const std::uint64_t position =
        (std::uint64_t{time->timeInfo.samplePosition.hi} << 32) | time->timeInfo.samplePosition.lo;
    if (havePosition && position > previousPosition + bufferSize)
      missedCount.fetch_add((position - previousPosition - 1) / bufferSize, std::memory_order_relaxed);
    havePosition = true;
    previousPosition = position;
  } else if (!first && half == previousHalf) {
    missedCount.fetch_add(1, std::memory_order_relaxed);
  }
  previousHalf = half;
  previousSwitch = now;
}

void BufferFeeder::onSwitch(LONG half, const ASIOTime* time) noexcept {
  noteTiming(half, time);
  const std::uint64_t block = switchCount.load(std::memory_order_relaxed);
  if (half == 0 || half == 1) {
    const std::uint64_t offset = block * bytesPerHalf;
    for (std::size_t k = 0; k < entries.size(); ++k) {
      auto* destination = static_cast<std::uint8_t*>(entries[k].buffers[half]);
      if (destination == nullptr) continue;
      const std::vector<std::uint8_t>& source = stream.channels[k];
      const std::size_t copied =
          offset < source.size() ? std::min<std::size_t>(bytesPerHalf, source.size() - offset) : 0;
      if (copied != 0) std::memcpy(destination, source.data() + offset, copied);
      std::memset(destination + copied, silence, bytesPerHalf - copied);
    }
  }
  switchCount.store(block + 1, std::memory_order_release);
}

}  // namespace zelvo::tools
