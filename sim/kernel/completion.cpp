// Completing requests, now or after their dispatch has returned.
#include "sim/kernel/kernel.h"

namespace zw::sim::kernel {
namespace {

// The request's context slots of a deferred completion (the queue and the owner use 0 and 1).
constexpr int deferredWork = 2;

void completeDeferred(DEVICE_OBJECT*, void* context) {
  auto* irp = static_cast<IRP*>(context);
  auto* work = static_cast<PIO_WORKITEM>(irp->Tail.Overlay.DriverContext[deferredWork]);
  irp->Tail.Overlay.DriverContext[deferredWork] = nullptr;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  IoFreeWorkItem(work);
}

}  // namespace

bool chooseCompletion(IRP* irp, DEVICE_OBJECT* deferTo) {
  const PIO_WORKITEM work = deferTo != nullptr ? IoAllocateWorkItem(deferTo) : nullptr;
  irp->Tail.Overlay.DriverContext[deferredWork] = work;
  return deferTo == nullptr || work != nullptr;
}

NTSTATUS complete(IRP* irp, NTSTATUS status, ULONG_PTR information) {
  irp->IoStatus.Status = status;
  irp->IoStatus.Information = information;
  auto* work = static_cast<PIO_WORKITEM>(irp->Tail.Overlay.DriverContext[deferredWork]);
  if (work == nullptr) {
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
  }
  IoMarkIrpPending(irp);
  IoQueueWorkItem(work, &completeDeferred, DelayedWorkQueue, irp);
  return STATUS_PENDING;
}

}  // namespace zw::sim::kernel
