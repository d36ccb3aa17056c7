// What a test device records, handed to its user-mode recorder: events (record_events.h) kept in a
// ring in the order they happened and returned to the recorder's pending read requests. Appending
// allocates nothing and may run in a DPC; when the ring is full an event is lost, and the next one
// kept is preceded by a lostEvents event, so the record shows the gap.
#pragma once

#include "sim/kernel/kernel.h"
#include "sim/kernel/record_events.h"

namespace zw::sim::kernel {

class RecordChannel {
 public:
  // False when the ring cannot be allocated.
  bool init(uint32_t capacityBytes);
  // Completes the pending reads as cancelled and frees the ring.
  void destroy();

  void append(uint32_t kind, uint32_t source, uint32_t value, const void* payload = nullptr,
              uint32_t payloadBytes = 0);
  // A read request (buffered output): completed now when an event is waiting, else pended.
  NTSTATUS read(IRP* irp);

 private:
  bool appendLocked(const RecordEvent& event, const void* payload, uint32_t payloadBytes);
  void writeLocked(const void* bytes, uint32_t count);
  // Moves whole events into the request's buffer; the bytes moved.
  uint32_t drainLocked(uint8_t* buffer, uint32_t room);
  void completeReads();

  KSPIN_LOCK lock;
  uint8_t* ring = nullptr;
  uint32_t capacity = 0;
  uint32_t start = 0;  // the oldest event's offset
  uint32_t used = 0;
  uint32_t lost = 0;
  IrpQueue reads;
};

}  // namespace zw::sim::kernel
