// The cancel-safe queue of pending requests.
#include "sim/kernel/kernel.h"

namespace zw::sim::kernel {

void IrpQueue::init(KSPIN_LOCK* ownerLock, void (*discardRequest)(IRP*)) {
  lock = ownerLock;
  discard = discardRequest;
  InitializeListHead(&head);
}

bool IrpQueue::insertLocked(IRP* irp, bool atHead) {
  irp->Tail.Overlay.DriverContext[0] = this;
  (void)IoSetCancelRoutine(irp, &IrpQueue::cancel);
  // Cancelled before the routine was set: the request is the caller's again.
  if (irp->Cancel && IoSetCancelRoutine(irp, nullptr) != nullptr) return false;
  if (atHead)
    InsertHeadList(&head, &irp->Tail.Overlay.ListEntry);
  else
    InsertTailList(&head, &irp->Tail.Overlay.ListEntry);
  return true;
}

bool IrpQueue::pendLocked(IRP* irp) {
  if (!insertLocked(irp, false)) return false;
  IoMarkIrpPending(irp);
  return true;
}

bool IrpQueue::returnLocked(IRP* irp) {
  return insertLocked(irp, true);
}

IRP* IrpQueue::takeLocked() {
  while (!IsListEmpty(&head)) {
    LIST_ENTRY* entry = RemoveHeadList(&head);
    InitializeListHead(entry);  // a cancel routine under way unlinks it harmlessly
    IRP* irp = CONTAINING_RECORD(entry, IRP, Tail.Overlay.ListEntry);
    if (IoSetCancelRoutine(irp, nullptr) != nullptr) return irp;
  }
  return nullptr;
}

void IrpQueue::cancel(DEVICE_OBJECT*, IRP* irp) {
  IoReleaseCancelSpinLock(irp->CancelIrql);
  auto* queue = static_cast<IrpQueue*>(irp->Tail.Overlay.DriverContext[0]);
  {
    SpinLockHold hold(*queue->lock);
    RemoveEntryList(&irp->Tail.Overlay.ListEntry);
    InitializeListHead(&irp->Tail.Overlay.ListEntry);
  }
  if (queue->discard != nullptr) queue->discard(irp);
  (void)complete(irp, STATUS_CANCELLED);
}

}  // namespace zw::sim::kernel
