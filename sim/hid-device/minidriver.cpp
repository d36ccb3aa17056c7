// The test HID device's kernel driver: a HID minidriver under hidclass.sys on a root device that
// carries the package device's VID, PID and control interface. It presents one vendor-defined
// top-level collection with the profile's input and output report lengths (report ID 0) and is
// polled (hidclass then reads nothing from it but on a caller's request). Each output report waits
// for the firmware (the user-mode side, through a private interface of the root device) to take it
// and answer; without a firmware attached a write fails as to a device gone.
#include "sim/hid-device/hid_device_control.h"
#include "sim/hid-device/hid_wire.h"

namespace zw::sim::hiddevice {
namespace {

using zw::sim::kernel::complete;
using zw::sim::kernel::IrpQueue;
using zw::sim::kernel::SpinLockHold;

HidDeviceConfig config;  // read once when the driver loads

constexpr GUID firmwareInterfaceGuid = firmwareInterface<GUID>();

// The device's one root device and the firmware's channel to it. hidclass owns the driver's create,
// close and control dispatch; requests for the root device's own object (the firmware's interface)
// are answered here, everything else goes to hidclass.
struct Device {
  DEVICE_OBJECT* fdo;
  UNICODE_STRING firmwareLink;
  KSPIN_LOCK lock;
  FILE_OBJECT* firmware;  // the firmware's open file, or null
  IrpQueue reads;         // the firmware's requests for the next report
  IrpQueue waiting;       // writes not yet taken by the firmware
  IrpQueue taken;         // writes taken, in order, waiting for their answers
} device;

DRIVER_DISPATCH* hidclassCreate;
DRIVER_DISPATCH* hidclassClose;
DRIVER_DISPATCH* hidclassControl;

constexpr USHORT hidVersion = 0x0111;  // bcdHID 1.11

// The report descriptor: vendor page 0xFF00, usage 1, one application collection with an input
// and (when longer than its ID byte) an output report of bytes, without report IDs.
struct ReportDescriptor {
  UCHAR bytes[40];
  USHORT length;
};

void appendItems(ReportDescriptor& descriptor, const UCHAR* items, USHORT count) {
  for (USHORT i = 0; i < count; ++i) descriptor.bytes[descriptor.length++] = items[i];
}

void appendReport(ReportDescriptor& descriptor, USHORT lengthWithId, UCHAR mainItem) {
  if (lengthWithId <= 1) return;
  const USHORT count = lengthWithId - 1;
  const UCHAR items[] = {0x96,
                         static_cast<UCHAR>(count & 0xFF),
                         static_cast<UCHAR>(count >> 8),  // count
                         0x09,
                         0x01,  // usage
                         mainItem,
                         0x02};  // Data, Var, Abs
  appendItems(descriptor, items, sizeof(items));
}

ReportDescriptor reportDescriptor() {
  ReportDescriptor descriptor{};
  const UCHAR head[] = {0x06, 0x00, 0xFF,  // usage page (vendor 0xFF00)
                        0x09, 0x01,        // usage 1
                        0xA1, 0x01,        // collection (application)
                        0x15, 0x00,        // logical minimum 0
                        0x26, 0xFF, 0x00,  // logical maximum 255
                        0x75, 0x08};       // report size 8
  appendItems(descriptor, head, sizeof(head));
  appendReport(descriptor, config.inputReportLength, 0x81);
  appendReport(descriptor, config.outputReportLength, 0x91);
  const UCHAR end = 0xC0;
  appendItems(descriptor, &end, 1);
  return descriptor;
}

// Copies a reply into a METHOD_NEITHER request's output buffer.
NTSTATUS reply(IRP* irp, const void* data, ULONG bytes) {
  const IO_STACK_LOCATION* stack = IoGetCurrentIrpStackLocation(irp);
  if (irp->UserBuffer == nullptr || stack->Parameters.DeviceIoControl.OutputBufferLength < bytes)
    return complete(irp, STATUS_BUFFER_TOO_SMALL);
  RtlCopyMemory(irp->UserBuffer, data, bytes);
  return complete(irp, STATUS_SUCCESS, bytes);
}

const HidXferPacket& packetOf(IRP* irp) {
  return *static_cast<const HidXferPacket*>(irp->UserBuffer);
}

// Hands waiting reports to the firmware's pending requests, oldest first.
void handReports() {
  for (;;) {
    IRP* read;
    ULONG bytes = 0;
    {
      SpinLockHold hold(device.lock);
      if (device.waiting.emptyLocked()) return;
      read = device.reads.takeLocked();
      if (read == nullptr) return;
      IRP* write = device.waiting.takeLocked();
      if (write == nullptr) {
        (void)device.reads.returnLocked(read);
        return;
      }
      const HidXferPacket& packet = packetOf(write);
      auto* out = static_cast<UCHAR*>(read->AssociatedIrp.SystemBuffer);
      bytes = packet.reportBufferLen + 1;  // the report ID byte first
      out[0] = packet.reportId;
      RtlCopyMemory(out + 1, packet.reportBuffer, packet.reportBufferLen);
      if (!device.taken.pendLocked(write)) (void)complete(write, STATUS_CANCELLED);
    }
    (void)complete(read, STATUS_SUCCESS, bytes);
  }
}

NTSTATUS writeReport(IRP* irp) {
  const auto* packet = static_cast<const HidXferPacket*>(irp->UserBuffer);
  if (packet == nullptr || packet->reportBuffer == nullptr || packet->reportBufferLen + 1 > maxReportBytes)
    return complete(irp, STATUS_INVALID_PARAMETER);
  {
    SpinLockHold hold(device.lock);
    if (device.firmware == nullptr) return complete(irp, STATUS_DEVICE_NOT_CONNECTED);
    if (!device.waiting.pendLocked(irp)) return complete(irp, STATUS_CANCELLED);
  }
  handReports();
  return STATUS_PENDING;
}

NTSTATUS nextReport(IRP* irp) {
  const IO_STACK_LOCATION* stack = IoGetCurrentIrpStackLocation(irp);
  if (stack->Parameters.DeviceIoControl.OutputBufferLength < maxReportBytes)
    return complete(irp, STATUS_BUFFER_TOO_SMALL);
  {
    SpinLockHold hold(device.lock);
    if (stack->FileObject != device.firmware) return complete(irp, STATUS_ACCESS_DENIED);
    if (!device.reads.pendLocked(irp)) return complete(irp, STATUS_CANCELLED);
  }
  handReports();
  return STATUS_PENDING;
}

NTSTATUS answerReport(IRP* irp) {
  const IO_STACK_LOCATION* stack = IoGetCurrentIrpStackLocation(irp);
  if (stack->Parameters.DeviceIoControl.InputBufferLength != sizeof(FirmwareAnswer))
    return complete(irp, STATUS_INVALID_PARAMETER);
  const auto* answer = static_cast<const FirmwareAnswer*>(irp->AssociatedIrp.SystemBuffer);
  IRP* write;
  {
    SpinLockHold hold(device.lock);
    if (stack->FileObject != device.firmware) return complete(irp, STATUS_ACCESS_DENIED);
    write = device.taken.takeLocked();
  }
  if (write == nullptr) return complete(irp, STATUS_INVALID_DEVICE_STATE);
  // The caller is told the whole report was written, its ID byte included, as by the device on USB
  // (hidclass passes the count on).
  if (answer->accepted != 0)
    (void)complete(write, STATUS_SUCCESS, packetOf(write).reportBufferLen + 1);
  else
    (void)complete(write, STATUS_DEVICE_NOT_CONNECTED);
  return complete(irp, STATUS_SUCCESS);
}

// The firmware's file ends: writes it had not answered fail as to a device gone.
void detachFirmware(FILE_OBJECT* file) {
  for (;;) {
    IRP* irp;
    {
      SpinLockHold hold(device.lock);
      if (device.firmware != file) return;
      irp = device.taken.takeLocked();
      if (irp == nullptr) irp = device.waiting.takeLocked();
      if (irp == nullptr) irp = device.reads.takeLocked();
      if (irp == nullptr) {
        device.firmware = nullptr;
        return;
      }
    }
    (void)complete(irp, STATUS_DEVICE_NOT_CONNECTED);
  }
}

NTSTATUS dispatchInternalControl(DEVICE_OBJECT*, IRP* irp) {
  const IO_STACK_LOCATION* stack = IoGetCurrentIrpStackLocation(irp);
  switch (stack->Parameters.DeviceIoControl.IoControlCode) {
    case ioctlGetDeviceDescriptor: {
      const HidDescriptor descriptor{sizeof(HidDescriptor), hidDescriptorType,        hidVersion, 0, 1,
                                     reportDescriptorType,  reportDescriptor().length};
      return reply(irp, &descriptor, sizeof(descriptor));
    }
    case ioctlGetReportDescriptor: {
      const ReportDescriptor descriptor = reportDescriptor();
      return reply(irp, descriptor.bytes, descriptor.length);
    }
    case ioctlGetDeviceAttributes: {
      HidDeviceAttributes attributes{};
      attributes.Size = sizeof(attributes);
      attributes.VendorID = config.vendorId;
      attributes.ProductID = config.productId;
      attributes.VersionNumber = config.versionNumber;
      return reply(irp, &attributes, sizeof(attributes));
    }
    case ioctlWriteReport:
      return writeReport(irp);
    case ioctlActivateDevice:
    case ioctlDeactivateDevice:
      return complete(irp, STATUS_SUCCESS);
    default:  // input reads, strings, features: the device has none
      return complete(irp, STATUS_NOT_SUPPORTED);
  }
}

bool firmwareRequest(DEVICE_OBJECT* target) {
  return target == device.fdo;
}

// hidclass's PDO refuses the opens the profile's fault names; the root device takes one firmware.
NTSTATUS dispatchCreate(DEVICE_OBJECT* target, IRP* irp) {
  const IO_STACK_LOCATION* stack = IoGetCurrentIrpStackLocation(irp);
  if (!firmwareRequest(target)) {
    const bool synchronous =
        (stack->Parameters.Create.Options & (FILE_SYNCHRONOUS_IO_ALERT | FILE_SYNCHRONOUS_IO_NONALERT)) != 0;
    if (config.openFault == OpenFault::open ||
        (config.openFault == OpenFault::overlappedOpen && !synchronous))
      return complete(irp, STATUS_ACCESS_DENIED);
    return hidclassCreate(target, irp);
  }
  SpinLockHold hold(device.lock);
  if (device.firmware != nullptr) return complete(irp, STATUS_SHARING_VIOLATION);
  device.firmware = stack->FileObject;
  return complete(irp, STATUS_SUCCESS);
}

NTSTATUS dispatchCleanup(DEVICE_OBJECT* target, IRP* irp) {
  if (firmwareRequest(target)) detachFirmware(IoGetCurrentIrpStackLocation(irp)->FileObject);
  return complete(irp, STATUS_SUCCESS);
}

NTSTATUS dispatchClose(DEVICE_OBJECT* target, IRP* irp) {
  if (!firmwareRequest(target)) return hidclassClose(target, irp);
  return complete(irp, STATUS_SUCCESS);
}

NTSTATUS dispatchControl(DEVICE_OBJECT* target, IRP* irp) {
  if (!firmwareRequest(target)) return hidclassControl(target, irp);
  switch (IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.IoControlCode) {
    case ioctlNextReport:
      return nextReport(irp);
    case ioctlAnswerReport:
      return answerReport(irp);
    default:
      return complete(irp, STATUS_INVALID_DEVICE_REQUEST);
  }
}

// Plug and Play goes to the root device below, which starts and removes it.
NTSTATUS dispatchPnp(DEVICE_OBJECT* device, IRP* irp) {
  const auto* hid = static_cast<const HidDeviceExtension*>(device->DeviceExtension);
  IoSkipCurrentIrpStackLocation(irp);
  return IoCallDriver(hid->NextDeviceObject, irp);
}

NTSTATUS dispatchPower(DEVICE_OBJECT* device, IRP* irp) {
  const auto* hid = static_cast<const HidDeviceExtension*>(device->DeviceExtension);
  PoStartNextPowerIrp(irp);
  IoSkipCurrentIrpStackLocation(irp);
  return PoCallDriver(hid->NextDeviceObject, irp);
}

// hidclass hands the root device's object it made (one device: the profile's HID interface).
NTSTATUS addDevice(DRIVER_OBJECT*, DEVICE_OBJECT* fdo) {
  if (device.fdo != nullptr) return STATUS_DEVICE_CONFIGURATION_ERROR;
  const auto* hid = static_cast<const HidDeviceExtension*>(fdo->DeviceExtension);
  NTSTATUS status = IoRegisterDeviceInterface(hid->PhysicalDeviceObject, &firmwareInterfaceGuid, nullptr,
                                              &device.firmwareLink);
  if (NT_SUCCESS(status)) status = IoSetDeviceInterfaceState(&device.firmwareLink, TRUE);
  if (!NT_SUCCESS(status)) return status;
  device.fdo = fdo;
  fdo->Flags &= ~DO_DEVICE_INITIALIZING;
  return STATUS_SUCCESS;
}

void unload(DRIVER_OBJECT*) {}

// The "Config" value of the service's Parameters key; false when it is missing or malformed.
bool readConfig(UNICODE_STRING* registryPath) {
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, registryPath, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, nullptr,
                             nullptr);
  HANDLE service = nullptr;
  if (!NT_SUCCESS(ZwOpenKey(&service, KEY_READ, &attributes))) return false;
  UNICODE_STRING parametersName;
  RtlInitUnicodeString(&parametersName, L"Parameters");
  InitializeObjectAttributes(&attributes, &parametersName, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, service,
                             nullptr);
  HANDLE parameters = nullptr;
  NTSTATUS status = ZwOpenKey(&parameters, KEY_READ, &attributes);
  (void)ZwClose(service);
  if (!NT_SUCCESS(status)) return false;
  UNICODE_STRING valueName;
  RtlInitUnicodeString(&valueName, configValueName);
  struct {
    KEY_VALUE_PARTIAL_INFORMATION info;
    UCHAR room[sizeof(HidDeviceConfig)];
  } value{};
  ULONG bytes = 0;
  status = ZwQueryValueKey(parameters, &valueName, KeyValuePartialInformation, &value, sizeof(value), &bytes);
  (void)ZwClose(parameters);
  if (!NT_SUCCESS(status) || value.info.Type != REG_BINARY ||
      value.info.DataLength != sizeof(HidDeviceConfig))
    return false;
  RtlCopyMemory(&config, value.info.Data, sizeof(config));
  return config.size == sizeof(config) && config.inputReportLength <= maxReportBytes &&
         config.outputReportLength <= maxReportBytes && config.openFault <= OpenFault::overlappedOpen;
}

}  // namespace
}  // namespace zw::sim::hiddevice

extern "C" NTSTATUS NTAPI DriverEntry(DRIVER_OBJECT* driver, UNICODE_STRING* registryPath) {
  using namespace zw::sim::hiddevice;
  if (!readConfig(registryPath)) return STATUS_DEVICE_CONFIGURATION_ERROR;
  driver->MajorFunction[IRP_MJ_INTERNAL_DEVICE_CONTROL] = &dispatchInternalControl;
  driver->MajorFunction[IRP_MJ_PNP] = &dispatchPnp;
  driver->MajorFunction[IRP_MJ_POWER] = &dispatchPower;
  driver->DriverExtension->AddDevice = &addDevice;
  driver->DriverUnload = &unload;
  HidMinidriverRegistration registration{};
  registration.Revision = hidRevision;
  registration.DriverObject = driver;
  registration.RegistryPath = registryPath;
  registration.DeviceExtensionSize = 0;
  registration.DevicesArePolled = TRUE;
  KeInitializeSpinLock(&device.lock);
  device.reads.init(&device.lock, nullptr);
  device.waiting.init(&device.lock, nullptr);
  device.taken.init(&device.lock, nullptr);
  const NTSTATUS status = HidRegisterMinidriver(&registration);
  if (!NT_SUCCESS(status)) return status;
  hidclassCreate = driver->MajorFunction[IRP_MJ_CREATE];
  hidclassClose = driver->MajorFunction[IRP_MJ_CLOSE];
  hidclassControl = driver->MajorFunction[IRP_MJ_DEVICE_CONTROL];
  driver->MajorFunction[IRP_MJ_CREATE] = &dispatchCreate;
  driver->MajorFunction[IRP_MJ_CLEANUP] = &dispatchCleanup;
  driver->MajorFunction[IRP_MJ_CLOSE] = &dispatchClose;
  driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = &dispatchControl;
  return STATUS_SUCCESS;
}
