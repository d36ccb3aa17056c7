// The events a test device hands its user-mode recorder (plain layout: kernel and Windows builds).
// Each starts on an 8-byte boundary; size counts the header and the payload, not the padding. kind
// and value mean what the device says; lostEvents is the one kind every device shares.
#pragma once

#include <stdint.h>

namespace zw::sim::kernel {

struct RecordEvent {
  uint32_t size;
  uint32_t kind;
  uint32_t source;  // the device's number of what the event is about (a pin, a collection)
  uint32_t value;
};

// value: events the device had no room for since the last one it kept.
inline constexpr uint32_t lostEvents = 0xFFFFFFFFu;

constexpr uint32_t paddedEventSize(uint32_t size) {
  return (size + 7u) & ~7u;
}

}  // namespace zw::sim::kernel
