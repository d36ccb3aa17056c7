// The ring of record events and the recorder's read requests.
#include "sim/kernel/record_channel.h"

namespace zw::sim::kernel {

bool RecordChannel::init(uint32_t capacityBytes) {
  KeInitializeSpinLock(&lock);
  reads.init(&lock, nullptr);
  ring = static_cast<uint8_t*>(ExAllocatePoolWithTag(NonPagedPool, capacityBytes, poolTag));
  capacity = ring != nullptr ? capacityBytes : 0;
  start = used = lost = 0;
  return ring != nullptr;
}

void RecordChannel::destroy() {
  for (;;) {
    IRP* irp;
    {
      SpinLockHold hold(lock);
      irp = reads.takeLocked();
    }
    if (irp == nullptr) break;
    (void)complete(irp, STATUS_CANCELLED);
  }
  release(ring);
  ring = nullptr;
  capacity = 0;
}

void RecordChannel::writeLocked(const void* bytes, uint32_t count) {
  uint32_t at = (start + used) % capacity;
  const auto* from = static_cast<const uint8_t*>(bytes);
  while (count != 0) {
    const uint32_t run = count < capacity - at ? count : capacity - at;
    if (from != nullptr) {
      RtlCopyMemory(ring + at, from, run);
      from += run;
    } else {
      RtlZeroMemory(ring + at, run);
    }
    used += run;
    count -= run;
    at = 0;
  }
}

bool RecordChannel::appendLocked(const RecordEvent& event, const void* payload, uint32_t payloadBytes) {
  const uint32_t padded = paddedEventSize(event.size);
  if (ring == nullptr || capacity - used < padded) return false;
  writeLocked(&event, sizeof(event));
  if (payloadBytes != 0) writeLocked(payload, payloadBytes);
  writeLocked(nullptr, padded - event.size);
  return true;
}

void RecordChannel::append(uint32_t kind, uint32_t source, uint32_t value, const void* payload,
                           uint32_t payloadBytes) {
  const RecordEvent event{static_cast<uint32_t>(sizeof(RecordEvent)) + payloadBytes, kind, source, value};
  {
    SpinLockHold hold(lock);
    if (lost != 0) {
      const RecordEvent gap{sizeof(RecordEvent), lostEvents, 0, lost};
      if (capacity - used < paddedEventSize(gap.size) + paddedEventSize(event.size) ||
          !appendLocked(gap, nullptr, 0)) {
        ++lost;
        return;
      }
      lost = 0;
    }
    if (!appendLocked(event, payload, payloadBytes)) {
      ++lost;
      return;
    }
  }
  completeReads();
}

uint32_t RecordChannel::drainLocked(uint8_t* buffer, uint32_t room) {
  uint32_t moved = 0;
  while (used != 0) {
    RecordEvent head;
    for (uint32_t i = 0; i < sizeof(head); ++i)
      reinterpret_cast<uint8_t*>(&head)[i] = ring[(start + i) % capacity];
    const uint32_t padded = paddedEventSize(head.size);
    if (room - moved < padded) break;
    for (uint32_t i = 0; i < padded; ++i) buffer[moved + i] = ring[(start + i) % capacity];
    start = (start + padded) % capacity;
    used -= padded;
    moved += padded;
  }
  return moved;
}

void RecordChannel::completeReads() {
  for (;;) {
    IRP* irp;
    uint32_t moved = 0;
    {
      SpinLockHold hold(lock);
      if (used == 0) return;
      irp = reads.takeLocked();
      if (irp == nullptr) return;
      const IO_STACK_LOCATION* stack = IoGetCurrentIrpStackLocation(irp);
      moved = drainLocked(static_cast<uint8_t*>(irp->AssociatedIrp.SystemBuffer),
                          stack->Parameters.DeviceIoControl.OutputBufferLength);
    }
    // A buffer too small for the next event fails; the event stays for a larger one.
    (void)complete(irp, moved != 0 ? STATUS_SUCCESS : STATUS_BUFFER_TOO_SMALL, moved);
  }
}

NTSTATUS RecordChannel::read(IRP* irp) {
  {
    SpinLockHold hold(lock);
    if (!reads.pendLocked(irp)) return complete(irp, STATUS_CANCELLED);
  }
  completeReads();
  return STATUS_PENDING;
}

}  // namespace zw::sim::kernel
