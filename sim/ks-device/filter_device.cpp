// The test KS render filter under wine's kernel: a root-enumerated PnP device whose filter is
// listed in KSCATEGORY_AUDIO and KSCATEGORY_RENDER once the device host has configured it from the
// machine profile, answering the pin, topology and connection properties the 32-bit driver sends,
// creating render pins through the test-only KsCreatePin's private request, and handing what its
// pins play to the device host's record reads.
#include "sim/ks-device/filter_device.h"

#include "sim/ks-device/ks_wire.h"
#include "sim/ks-device/render_pin.h"

namespace zw::sim::ksdevice {
namespace {

using namespace wire;
using kernel::SpinLockHold;

constexpr uint32_t recordRingBytes = 32u << 20;  // many seconds of the highest rate, for a late host

const GUID controlInterface = controlInterfaceAs<GUID>();

// What a file of the device is: the filter, or a pin created on it.
struct OpenFile {
  RenderPin* pin;
};

FilterDevice& filterOf(DEVICE_OBJECT* device) {
  return *static_cast<FilterDevice*>(device->DeviceExtension);
}

OpenFile* openFileOf(IRP* irp) {
  return static_cast<OpenFile*>(IoGetCurrentIrpStackLocation(irp)->FileObject->FsContext);
}

template <typename Value>
NTSTATUS answer(IRP* irp, const Value& value) {
  const ULONG room = IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.OutputBufferLength;
  if (room < sizeof(value))
    return kernel::complete(irp, room == 0 ? STATUS_BUFFER_OVERFLOW : STATUS_BUFFER_TOO_SMALL, sizeof(value));
  RtlCopyMemory(irp->UserBuffer, &value, sizeof(value));
  return kernel::complete(irp, STATUS_SUCCESS, sizeof(value));
}

// KSMULTIPLE_ITEM and the ranges. An empty buffer learns the size needed, one of a ULONG the size
// alone, as the class drivers answer.
NTSTATUS dataRanges(IRP* irp, const PinConfig& pin, bool shortRanges) {
  const ULONG room = IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.OutputBufferLength;
  const ULONG count = pin.rangeCount < maxRangesPerPin ? pin.rangeCount : maxRangesPerPin;
  // The malformed answer of the short-ranges fault: a Size (4) below its own 8-byte header.
  const MultipleItem head{shortRanges ? static_cast<ULONG>(sizeof(ULONG))
                                      : static_cast<ULONG>(sizeof(MultipleItem) + count * rangeBytes),
                          count};
  if (shortRanges)
    return room == 0 ? kernel::complete(irp, STATUS_BUFFER_OVERFLOW, sizeof(head)) : answer(irp, head);
  if (room == 0) return kernel::complete(irp, STATUS_BUFFER_OVERFLOW, head.Size);
  if (room == sizeof(ULONG)) return answer(irp, head.Size);
  if (room < head.Size) return kernel::complete(irp, STATUS_BUFFER_TOO_SMALL);
  auto* out = static_cast<uint8_t*>(irp->UserBuffer);
  RtlCopyMemory(out, &head, sizeof(head));
  for (ULONG i = 0; i < count; ++i)
    RtlCopyMemory(out + sizeof(head) + i * rangeBytes, pin.ranges[i], rangeBytes);
  return kernel::complete(irp, STATUS_SUCCESS, head.Size);
}

// The filter's one node: the converter that feeds the USB stream.
NTSTATUS nodes(IRP* irp) {
  struct {
    MultipleItem head;
    GUID types[1];
  } const list{{sizeof(list), 1}, {nodeTypeDac}};
  return answer(irp, list);
}

NTSTATUS filterProperty(FilterDevice& filter, IRP* irp) {
  const IO_STACK_LOCATION* stack = IoGetCurrentIrpStackLocation(irp);
  const ULONG inputBytes = stack->Parameters.DeviceIoControl.InputBufferLength;
  PinProperty request{};
  if (inputBytes < sizeof(Identifier)) return kernel::complete(irp, STATUS_INVALID_PARAMETER);
  RtlCopyMemory(&request, stack->Parameters.DeviceIoControl.Type3InputBuffer,
                inputBytes < sizeof(request) ? inputBytes : sizeof(request));
  if ((request.Property.Flags & typeGet) == 0) return kernel::complete(irp, STATUS_INVALID_DEVICE_REQUEST);
  if (sameGuid(request.Property.Set, propsetTopology)) {
    if (request.Property.Id == topologyNodes) return nodes(irp);
    return kernel::complete(irp, STATUS_NOT_FOUND);
  }
  if (!sameGuid(request.Property.Set, propsetPin)) return kernel::complete(irp, STATUS_PROPSET_NOT_FOUND);
  PinConfig pin;
  ULONG pinCount;
  ULONG instances = 0;
  Fault fault;
  {
    SpinLockHold hold(filter.lock);
    if (filter.unplugged) return kernel::complete(irp, STATUS_DEVICE_NOT_CONNECTED);
    fault = filter.config.fault;
    pinCount = filter.config.pinCount;
    if (request.PinId < pinCount) {
      pin = filter.config.pins[request.PinId];
      instances = filter.openInstances[request.PinId];
    }
  }
  if (fault == Fault::pins) return kernel::complete(irp, STATUS_UNSUCCESSFUL);
  if (request.Property.Id == pinCTypes) return answer(irp, pinCount);
  // The other pin properties name a pin factory.
  if (inputBytes < sizeof(PinProperty)) return kernel::complete(irp, STATUS_INVALID_PARAMETER);
  if (request.PinId >= pinCount) return kernel::complete(irp, STATUS_NOT_FOUND);
  switch (request.Property.Id) {
    case pinCInstances:
      return answer(irp, PinInstances{1, instances});
    case pinDataFlow:
      return answer(irp, pin.dataFlow);
    case pinCommunication:
      return answer(irp, pin.communication);
    case pinDataRanges:
      return dataRanges(irp, pin, fault == Fault::shortRanges);
    default:
      return kernel::complete(irp, STATUS_NOT_FOUND);
  }
}

void setInterfaces(FilterDevice& filter, BOOLEAN enable) {
  (void)IoSetDeviceInterfaceState(&filter.audioLink, enable);  // a failure leaves the filter unlisted
  (void)IoSetDeviceInterfaceState(&filter.renderLink, enable);
}

NTSTATUS configure(FilterDevice& filter, IRP* irp) {
  const IO_STACK_LOCATION* stack = IoGetCurrentIrpStackLocation(irp);
  KsDeviceConfig config;
  if (stack->Parameters.DeviceIoControl.InputBufferLength != sizeof(config))
    return kernel::complete(irp, STATUS_INVALID_PARAMETER);
  RtlCopyMemory(&config, irp->AssociatedIrp.SystemBuffer, sizeof(config));
  if (config.size != sizeof(config) || config.pinCount > maxPins)
    return kernel::complete(irp, STATUS_INVALID_PARAMETER);
  bool enable;
  {
    SpinLockHold hold(filter.lock);
    filter.config = config;
    filter.configured = true;
    enable = !filter.interfacesEnabled && !filter.unplugged;
    filter.interfacesEnabled = filter.interfacesEnabled || enable;
  }
  if (enable) setInterfaces(filter, TRUE);
  return kernel::complete(irp, STATUS_SUCCESS);
}

// The audio interface's path as a program opens it: "\??\" becomes "\\?\".
NTSTATUS filterPath(FilterDevice& filter, IRP* irp) {
  const IO_STACK_LOCATION* stack = IoGetCurrentIrpStackLocation(irp);
  const UNICODE_STRING& link = filter.audioLink;
  const ULONG bytes = link.Length + sizeof(WCHAR);
  if (stack->Parameters.DeviceIoControl.OutputBufferLength < bytes)
    return kernel::complete(irp, STATUS_BUFFER_TOO_SMALL);
  auto* path = static_cast<WCHAR*>(irp->AssociatedIrp.SystemBuffer);
  RtlCopyMemory(path, link.Buffer, link.Length);
  path[link.Length / sizeof(WCHAR)] = 0;
  if (link.Length >= 4 * sizeof(WCHAR) && path[1] == L'?' && path[2] == L'?') path[1] = L'\\';
  return kernel::complete(irp, STATUS_SUCCESS, bytes);
}

NTSTATUS createPin(FilterDevice& filter, OpenFile& file, IRP* irp) {
  if (file.pin != nullptr) return kernel::complete(irp, STATUS_INVALID_DEVICE_REQUEST);
  const IO_STACK_LOCATION* stack = IoGetCurrentIrpStackLocation(irp);
  NTSTATUS status;
  file.pin =
      createRenderPin(filter, static_cast<const uint8_t*>(irp->AssociatedIrp.SystemBuffer),
                      stack->Parameters.DeviceIoControl.InputBufferLength, IoIs32bitProcess(irp), status);
  return kernel::complete(irp, status);
}

// Whether the profile makes this request complete after its call has returned: the property and
// reset requests of the filter and its pins (write-stream requests pend by their nature).
bool pendsByProfile(FilterDevice& filter, ULONG code) {
  if (code != ioctlKsProperty && code != ioctlKsResetState) return false;
  SpinLockHold hold(filter.lock);
  return filter.config.pendingRequests != 0;
}

NTSTATUS dispatchControl(DEVICE_OBJECT* device, IRP* irp) {
  FilterDevice& filter = filterOf(device);
  OpenFile* file = openFileOf(irp);
  if (file == nullptr) return kernel::complete(irp, STATUS_INVALID_HANDLE);
  const ULONG code = IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.IoControlCode;
  if (!kernel::chooseCompletion(irp, pendsByProfile(filter, code) ? device : nullptr))
    return kernel::complete(irp, STATUS_INSUFFICIENT_RESOURCES);
  switch (code) {
    case ioctlConfigure:
      return configure(filter, irp);
    case ioctlReadRecord:
      return filter.record.read(irp);
    case ioctlFilterPath:
      return filterPath(filter, irp);
    case ioctlCreatePin:
      return createPin(filter, *file, irp);
    default:
      if (file->pin != nullptr) return renderPinIoctl(*file->pin, irp);
      if (code == ioctlKsProperty) return filterProperty(filter, irp);
      return kernel::complete(irp, STATUS_INVALID_DEVICE_REQUEST);
  }
}

NTSTATUS dispatchCreate(DEVICE_OBJECT* device, IRP* irp) {
  FilterDevice& filter = filterOf(device);
  {
    SpinLockHold hold(filter.lock);
    if (filter.unplugged) return kernel::complete(irp, STATUS_DEVICE_NOT_CONNECTED);
    if (filter.configured && filter.config.fault == Fault::open)
      return kernel::complete(irp, STATUS_ACCESS_DENIED);
  }
  auto* file = kernel::allocate<OpenFile>();
  if (file == nullptr) return kernel::complete(irp, STATUS_INSUFFICIENT_RESOURCES);
  IoGetCurrentIrpStackLocation(irp)->FileObject->FsContext = file;
  return kernel::complete(irp, STATUS_SUCCESS);
}

// The handle's end ends its pin.
NTSTATUS dispatchCleanup(DEVICE_OBJECT*, IRP* irp) {
  OpenFile* file = openFileOf(irp);
  if (file != nullptr && file->pin != nullptr) {
    closeRenderPin(file->pin);
    file->pin = nullptr;
  }
  return kernel::complete(irp, STATUS_SUCCESS);
}

NTSTATUS dispatchClose(DEVICE_OBJECT*, IRP* irp) {
  FILE_OBJECT* fileObject = IoGetCurrentIrpStackLocation(irp)->FileObject;
  auto* file = static_cast<OpenFile*>(fileObject->FsContext);
  if (file != nullptr && file->pin != nullptr) closeRenderPin(file->pin);
  kernel::release(file);
  fileObject->FsContext = nullptr;
  return kernel::complete(irp, STATUS_SUCCESS);
}

NTSTATUS signalEvent(DEVICE_OBJECT*, IRP*, void* event) {
  KeSetEvent(static_cast<KEVENT*>(event), IO_NO_INCREMENT, FALSE);
  return STATUS_MORE_PROCESSING_REQUIRED;
}

// Passes the request to the bus driver and waits for its answer.
NTSTATUS forwardAndWait(FilterDevice& filter, IRP* irp) {
  KEVENT done;
  KeInitializeEvent(&done, NotificationEvent, FALSE);
  IoCopyCurrentIrpStackLocationToNext(irp);
  IoSetCompletionRoutine(irp, &signalEvent, &done, TRUE, TRUE, TRUE);
  if (IoCallDriver(filter.lower, irp) == STATUS_PENDING)
    (void)KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
  return irp->IoStatus.Status;
}

void removeDevice(FilterDevice& filter) {
  setInterfaces(filter, FALSE);
  (void)IoSetDeviceInterfaceState(&filter.controlLink, FALSE);
  filter.record.destroy();
  RtlFreeUnicodeString(&filter.audioLink);
  RtlFreeUnicodeString(&filter.renderLink);
  RtlFreeUnicodeString(&filter.controlLink);
  if (filter.unplugWork != nullptr) IoFreeWorkItem(filter.unplugWork);
  IoDetachDevice(filter.lower);
  IoDeleteDevice(filter.self);
}

NTSTATUS dispatchPnp(DEVICE_OBJECT* device, IRP* irp) {
  FilterDevice& filter = filterOf(device);
  switch (IoGetCurrentIrpStackLocation(irp)->MinorFunction) {
    case IRP_MN_START_DEVICE: {
      NTSTATUS status = forwardAndWait(filter, irp);
      if (NT_SUCCESS(status)) status = IoSetDeviceInterfaceState(&filter.controlLink, TRUE);
      return kernel::complete(irp, status);
    }
    case IRP_MN_REMOVE_DEVICE: {
      irp->IoStatus.Status = STATUS_SUCCESS;
      IoSkipCurrentIrpStackLocation(irp);
      DEVICE_OBJECT* lower = filter.lower;
      removeDevice(filter);
      return IoCallDriver(lower, irp);
    }
    case IRP_MN_SURPRISE_REMOVAL:
    case IRP_MN_QUERY_REMOVE_DEVICE:
    case IRP_MN_CANCEL_REMOVE_DEVICE:
    case IRP_MN_QUERY_STOP_DEVICE:
    case IRP_MN_CANCEL_STOP_DEVICE:
    case IRP_MN_STOP_DEVICE:
      irp->IoStatus.Status = STATUS_SUCCESS;
      break;
    default:
      break;
  }
  IoSkipCurrentIrpStackLocation(irp);
  return IoCallDriver(filter.lower, irp);
}

NTSTATUS addDevice(DRIVER_OBJECT* driver, DEVICE_OBJECT* pdo) {
  DEVICE_OBJECT* device = nullptr;
  NTSTATUS status = IoCreateDevice(driver, sizeof(FilterDevice), nullptr, FILE_DEVICE_KS,
                                   FILE_DEVICE_SECURE_OPEN, FALSE, &device);
  if (!NT_SUCCESS(status)) return status;
  FilterDevice& filter = filterOf(device);
  RtlZeroMemory(&filter, sizeof(filter));
  filter.self = device;
  filter.pdo = pdo;
  KeInitializeSpinLock(&filter.lock);
  filter.config.size = sizeof(filter.config);
  filter.unplugWork = IoAllocateWorkItem(device);
  if (filter.unplugWork == nullptr || !filter.record.init(recordRingBytes))
    status = STATUS_INSUFFICIENT_RESOURCES;
  if (NT_SUCCESS(status)) status = IoRegisterDeviceInterface(pdo, &categoryAudio, nullptr, &filter.audioLink);
  if (NT_SUCCESS(status))
    status = IoRegisterDeviceInterface(pdo, &categoryRender, nullptr, &filter.renderLink);
  if (NT_SUCCESS(status))
    status = IoRegisterDeviceInterface(pdo, &controlInterface, nullptr, &filter.controlLink);
  if (NT_SUCCESS(status)) {
    filter.lower = IoAttachDeviceToDeviceStack(device, pdo);
    if (filter.lower == nullptr) status = STATUS_NO_SUCH_DEVICE;
  }
  if (!NT_SUCCESS(status)) {
    filter.record.destroy();
    RtlFreeUnicodeString(&filter.audioLink);
    RtlFreeUnicodeString(&filter.renderLink);
    RtlFreeUnicodeString(&filter.controlLink);
    if (filter.unplugWork != nullptr) IoFreeWorkItem(filter.unplugWork);
    IoDeleteDevice(device);
    return status;
  }
  device->Flags |= DO_DIRECT_IO;
  device->Flags &= ~DO_DEVICE_INITIALIZING;
  return STATUS_SUCCESS;
}

void disableAfterUnplug(DEVICE_OBJECT* device, void*) {
  setInterfaces(filterOf(device), FALSE);
}

void unload(DRIVER_OBJECT*) {}

}  // namespace

void unplugFilter(FilterDevice& filter) {
  {
    SpinLockHold hold(filter.lock);
    if (filter.unplugged) return;
    filter.unplugged = true;
  }
  // Interfaces change state at passive level.
  IoQueueWorkItem(filter.unplugWork, &disableAfterUnplug, DelayedWorkQueue, nullptr);
}

}  // namespace zw::sim::ksdevice

extern "C" NTSTATUS NTAPI DriverEntry(DRIVER_OBJECT* driver, UNICODE_STRING*) {
  using namespace zw::sim::ksdevice;
  driver->MajorFunction[IRP_MJ_CREATE] = &dispatchCreate;
  driver->MajorFunction[IRP_MJ_CLEANUP] = &dispatchCleanup;
  driver->MajorFunction[IRP_MJ_CLOSE] = &dispatchClose;
  driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = &dispatchControl;
  driver->MajorFunction[IRP_MJ_PNP] = &dispatchPnp;
  driver->DriverExtension->AddDevice = &addDevice;
  driver->DriverUnload = &unload;
  return STATUS_SUCCESS;
}
