// The test filter's render pin: connection checks, KS states, the packet queue and the device clock.
#include "sim/ks-device/render_pin.h"

namespace zw::sim::ksdevice {

using namespace wire;
using kernel::SpinLockHold;

struct Packet {
  ULONG bytes;
  uint8_t data[1];  // the packet's DataUsed bytes as they were when it was queued
};

struct RenderPin {
  FilterDevice* filter;
  ULONG factory;
  ULONG serial;
  WaveFormatExtensible format;
  uint32_t timeScaleThousandths;
  int64_t unplugAfterMs;
  int64_t stallAfterMs;
  bool failReset;
  kernel::CallerProcess caller;
  KTIMER timer;
  KDPC dpc;

  KSPIN_LOCK lock;  // guards what follows
  State state;
  bool resetting;
  bool unplugged;
  bool stalled;
  bool clockRunning;
  kernel::IrpQueue queue;
  IRP* playing;  // the packet of the period under way; null in a glitch period
  ULONG periodFrames;
  LONGLONG runStart;  // system time at the start of the run's first period
  uint64_t periodsDone;
  LONGLONG firstRun;  // 0 before the first run
  uint64_t glitchCount;
};

namespace {

constexpr LONG clockTickMs = 1;
constexpr uint64_t ticksPerSecond = 10000000;  // of the system time
constexpr LONGLONG ticksPerMs = 10000;

Packet* packetOf(IRP* irp) {
  return static_cast<Packet*>(irp->Tail.Overlay.DriverContext[1]);
}

void discardPacket(IRP* irp) {
  kernel::release(packetOf(irp));
  irp->Tail.Overlay.DriverContext[1] = nullptr;
}

void finishPacket(IRP* irp, NTSTATUS status, ULONG_PTR information = 0) {
  discardPacket(irp);
  (void)kernel::complete(irp, status, information);
}

void record(RenderPin& pin, RecordKind kind, uint32_t value = 0, const void* payload = nullptr,
            ULONG bytes = 0) {
  pin.filter->record.append(static_cast<uint32_t>(kind), pin.serial, value, payload, bytes);
}

// Completes every queued packet with status (without the pin's lock).
void abortQueued(RenderPin& pin, NTSTATUS status) {
  for (;;) {
    IRP* irp;
    {
      SpinLockHold hold(pin.lock);
      irp = pin.queue.takeLocked();
    }
    if (irp == nullptr) return;
    finishPacket(irp, status);
  }
}

// With the lock held: the unfinished period's packet back at the head of the queue, unplayed. A
// packet cancelled meanwhile is returned for cancellation.
IRP* unplayLocked(RenderPin& pin) {
  IRP* irp = pin.playing;
  pin.playing = nullptr;
  if (irp != nullptr && pin.queue.returnLocked(irp)) irp = nullptr;
  return irp;
}

void cancelUnplayed(IRP* irp) {
  if (irp != nullptr) finishPacket(irp, STATUS_CANCELLED);
}

void stopClock(RenderPin& pin) {
  KeCancelTimer(&pin.timer);  // waits for a DPC under way under wine
  KeFlushQueuedDpcs();
}

// The clock's step: ends every period that is due, one at a time, recording and completing outside
// the lock.
void clockTick(KDPC*, void* context, void*, void*) {
  auto& pin = *static_cast<RenderPin*>(context);
  for (;;) {
    IRP* finished = nullptr;
    IRP* aborted = nullptr;
    uint64_t glitches = 0;
    enum { none, ended, unplug, stall } outcome = none;
    {
      SpinLockHold hold(pin.lock);
      if (!pin.clockRunning || pin.state != run) return;
      const LONGLONG now = kernel::timeNow();
      const uint64_t due = static_cast<uint64_t>(now - pin.runStart) * pin.format.Format.nSamplesPerSec *
                           pin.timeScaleThousandths / (ticksPerSecond * 1000);
      if ((pin.periodsDone + 1) * pin.periodFrames > due) return;
      const LONGLONG sinceFirstRun = (now - pin.firstRun) / ticksPerMs;
      if (pin.unplugAfterMs != noTime && sinceFirstRun >= pin.unplugAfterMs) {
        pin.unplugged = true;
        pin.clockRunning = false;
        aborted = unplayLocked(pin);
        outcome = unplug;
      } else if (pin.stallAfterMs != noTime && sinceFirstRun >= pin.stallAfterMs) {
        pin.stalled = true;
        pin.clockRunning = false;
        outcome = stall;
      } else {
        ++pin.periodsDone;
        finished = pin.playing;
        pin.playing = pin.queue.takeLocked();
        if (pin.playing == nullptr) glitches = ++pin.glitchCount;
        outcome = ended;
      }
    }
    if (outcome == unplug) {
      record(pin, RecordKind::unplugged);
      if (aborted != nullptr) finishPacket(aborted, STATUS_DEVICE_NOT_CONNECTED);
      abortQueued(pin, STATUS_DEVICE_NOT_CONNECTED);
      unplugFilter(*pin.filter);
      return;
    }
    if (outcome == stall) {
      record(pin, RecordKind::stalled);
      return;
    }
    if (finished != nullptr) {
      const Packet* packet = packetOf(finished);
      const ULONG periodBytes = pin.periodFrames * pin.format.Format.nBlockAlign;
      // A block longer than the pin's period is played up to one period.
      record(pin, RecordKind::played, 0, packet->data,
             packet->bytes < periodBytes ? packet->bytes : periodBytes);
      const IO_STACK_LOCATION* stack = IoGetCurrentIrpStackLocation(finished);
      finishPacket(finished, STATUS_SUCCESS, stack->Parameters.DeviceIoControl.OutputBufferLength);
    }
    if (glitches != 0) record(pin, RecordKind::glitch, static_cast<uint32_t>(glitches));
  }
}

bool rangeCovers(const DataRangeAudio& range, const WaveFormatEx& wave) {
  const DataFormat& head = range.DataRange;
  const GUID wildcard{};
  if (!sameGuid(head.MajorFormat, formatTypeAudio) && !sameGuid(head.MajorFormat, wildcard)) return false;
  if (!sameGuid(head.SubFormat, subtypePcm) && !sameGuid(head.SubFormat, wildcard)) return false;
  if (!sameGuid(head.Specifier, specifierWaveFormatEx) && !sameGuid(head.Specifier, wildcard)) return false;
  return wave.nChannels <= range.MaximumChannels && wave.wBitsPerSample >= range.MinimumBitsPerSample &&
         wave.wBitsPerSample <= range.MaximumBitsPerSample &&
         wave.nSamplesPerSec >= range.MinimumSampleFrequency &&
         wave.nSamplesPerSec <= range.MaximumSampleFrequency;
}

// The request's format as an extensible record, or false when it is malformed or not PCM.
bool connectionFormat(const uint8_t* format, ULONG bytes, WaveFormatExtensible& out, bool& extensible) {
  if (bytes < sizeof(DataFormat) + sizeof(WaveFormatEx)) return false;
  DataFormat head;
  RtlCopyMemory(&head, format, sizeof(head));
  if (!sameGuid(head.MajorFormat, formatTypeAudio) || !sameGuid(head.Specifier, specifierWaveFormatEx))
    return false;
  const uint8_t* wave = format + sizeof(DataFormat);
  const ULONG waveBytes = bytes - sizeof(DataFormat);
  RtlZeroMemory(&out, sizeof(out));
  RtlCopyMemory(&out.Format, wave, sizeof(WaveFormatEx));
  extensible = out.Format.wFormatTag == formatExtensible;
  if (extensible) {
    if (out.Format.cbSize < sizeof(WaveFormatExtensible) - sizeof(WaveFormatEx) ||
        waveBytes < sizeof(WaveFormatExtensible))
      return false;
    RtlCopyMemory(&out, wave, sizeof(out));
    if (!sameGuid(out.SubFormat, subtypePcm) || !sameGuid(head.SubFormat, subtypePcm) ||
        out.wValidBitsPerSample > out.Format.wBitsPerSample)
      return false;
  } else if (out.Format.wFormatTag != formatPcm) {
    return false;
  }
  const WaveFormatEx& base = out.Format;
  return base.nChannels != 0 && base.wBitsPerSample != 0 && base.wBitsPerSample % 8 == 0 &&
         base.nBlockAlign == base.nChannels * (base.wBitsPerSample / 8) &&
         base.nAvgBytesPerSec == static_cast<ULONG>(base.nBlockAlign) * base.nSamplesPerSec;
}

// The KSPIN_CONNECT of either layout; false when the request is too short.
bool readConnect(const uint8_t* request, ULONG size, bool caller32, PinConnect& connect,
                 ULONG& connectBytes) {
  if (caller32) {
    PinConnect32 narrow;
    if (size < sizeof(narrow)) return false;
    RtlCopyMemory(&narrow, request, sizeof(narrow));
    connect = {narrow.Interface,   narrow.Medium,        narrow.PinId,
               narrow.PinToHandle, narrow.PriorityClass, narrow.PrioritySubClass};
    connectBytes = sizeof(narrow);
    return true;
  }
  if (size < sizeof(connect)) return false;
  RtlCopyMemory(&connect, request, sizeof(connect));
  connectBytes = sizeof(connect);
  return true;
}

bool standardConnection(const PinConnect& request) {
  return sameGuid(request.Interface.Set, interfaceSetStandard) &&
         request.Interface.Id == interfaceStandardStreaming && request.Interface.Flags == 0 &&
         sameGuid(request.Medium.Set, mediumSetStandard) && request.Medium.Id == mediumAnyInstance &&
         request.Medium.Flags == 0 && request.PinToHandle == 0;
}

bool validPriority(ULONG priorityClass) {
  for (const ULONG known : priorityClasses)
    if (known == priorityClass) return true;
  return false;
}

NTSTATUS checkConnection(const KsDeviceConfig& config, const PinConnect& connect, const uint8_t* format,
                         ULONG formatBytes, WaveFormatExtensible& wave, bool& extensible) {
  if (connect.PinId >= config.pinCount || !validPriority(connect.PriorityClass))
    return STATUS_INVALID_PARAMETER;
  const PinConfig& factory = config.pins[connect.PinId];
  if (factory.dataFlow != dataFlowIn ||
      (factory.communication != communicationSink && factory.communication != communicationBoth))
    return STATUS_INVALID_PARAMETER;
  if (!standardConnection(connect) || !connectionFormat(format, formatBytes, wave, extensible))
    return STATUS_NO_MATCH;
  for (ULONG i = 0; i < config.refusedChannelCount && i < maxRefusedChannels; ++i)
    if (config.refusedChannels[i] == wave.Format.nChannels) return STATUS_NO_MATCH;
  for (ULONG i = 0; i < factory.rangeCount && i < maxRangesPerPin; ++i) {
    DataRangeAudio range;
    RtlCopyMemory(&range, factory.ranges[i], sizeof(range));
    if (rangeCovers(range, wave.Format)) return STATUS_SUCCESS;
  }
  return STATUS_NO_MATCH;
}

NTSTATUS setState(RenderPin& pin, State next) {
  State previous;
  bool startClock = false;
  {
    SpinLockHold hold(pin.lock);
    if (pin.unplugged) return STATUS_DEVICE_NOT_CONNECTED;
    previous = pin.state;
    if (previous == next) return STATUS_SUCCESS;
    // One step at a time: a skipped state is refused and the pin keeps its state.
    if (next != previous + 1 && next + 1 != previous) return STATUS_INVALID_DEVICE_STATE;
    pin.state = next;
    if (next == run) {
      if (pin.firstRun == 0) pin.firstRun = kernel::timeNow();
      startClock = !pin.stalled && pin.periodFrames != 0;
    }
    if (previous == run) pin.clockRunning = false;
  }
  record(pin, RecordKind::state, static_cast<uint32_t>(previous) << 8 | next);
  if (previous == run) {
    stopClock(pin);
    IRP* cancelled;
    {
      SpinLockHold hold(pin.lock);
      cancelled = unplayLocked(pin);
    }
    cancelUnplayed(cancelled);
  }
  if (next == stop) abortQueued(pin, STATUS_CANCELLED);
  // A pin run before its first packet has nothing to pace by; it plays once packets come after a new run.
  if (!startClock) return STATUS_SUCCESS;
  uint64_t glitches = 0;
  {
    SpinLockHold hold(pin.lock);
    pin.playing = pin.queue.takeLocked();
    if (pin.playing == nullptr) glitches = ++pin.glitchCount;
    pin.runStart = kernel::timeNow();
    pin.periodsDone = 0;
    pin.clockRunning = true;
  }
  if (glitches != 0) record(pin, RecordKind::glitch, static_cast<uint32_t>(glitches));
  LARGE_INTEGER due;
  due.QuadPart = -10000LL * clockTickMs;
  (void)KeSetTimerEx(&pin.timer, due, clockTickMs, &pin.dpc);
  return STATUS_SUCCESS;
}

// KSPROPSETID_Connection STATE; the value travels in the output buffer both ways.
NTSTATUS property(RenderPin& pin, IRP* irp) {
  const IO_STACK_LOCATION* stack = IoGetCurrentIrpStackLocation(irp);
  const ULONG inputBytes = stack->Parameters.DeviceIoControl.InputBufferLength;
  const ULONG outputBytes = stack->Parameters.DeviceIoControl.OutputBufferLength;
  Identifier request;
  if (inputBytes < sizeof(request)) return kernel::complete(irp, STATUS_INVALID_PARAMETER);
  RtlCopyMemory(&request, stack->Parameters.DeviceIoControl.Type3InputBuffer, sizeof(request));
  if (!sameGuid(request.Set, propsetConnection)) return kernel::complete(irp, STATUS_PROPSET_NOT_FOUND);
  if (request.Id != connectionState) return kernel::complete(irp, STATUS_NOT_FOUND);
  if (outputBytes < sizeof(ULONG)) return kernel::complete(irp, STATUS_BUFFER_TOO_SMALL, sizeof(ULONG));
  ULONG value;
  if ((request.Flags & typeSet) != 0) {
    RtlCopyMemory(&value, irp->UserBuffer, sizeof(value));
    if (value > run) return kernel::complete(irp, STATUS_INVALID_PARAMETER);
    return kernel::complete(irp, setState(pin, static_cast<State>(value)));
  }
  if ((request.Flags & typeGet) == 0) return kernel::complete(irp, STATUS_INVALID_DEVICE_REQUEST);
  {
    SpinLockHold hold(pin.lock);
    value = pin.state;
  }
  RtlCopyMemory(irp->UserBuffer, &value, sizeof(value));
  return kernel::complete(irp, STATUS_SUCCESS, sizeof(value));
}

NTSTATUS resetState(RenderPin& pin, IRP* irp) {
  const IO_STACK_LOCATION* stack = IoGetCurrentIrpStackLocation(irp);
  ULONG value;
  if (stack->Parameters.DeviceIoControl.InputBufferLength < sizeof(value))
    return kernel::complete(irp, STATUS_INVALID_PARAMETER);
  RtlCopyMemory(&value, stack->Parameters.DeviceIoControl.Type3InputBuffer, sizeof(value));
  if (value != resetBegin && value != resetEnd) return kernel::complete(irp, STATUS_INVALID_PARAMETER);
  if (pin.failReset) return kernel::complete(irp, STATUS_UNSUCCESSFUL);
  IRP* cancelled = nullptr;
  {
    SpinLockHold hold(pin.lock);
    if (pin.unplugged) return kernel::complete(irp, STATUS_DEVICE_NOT_CONNECTED);
    pin.resetting = value == resetBegin;
    // The period under way ends with its packet, which is cancelled with the rest.
    if (pin.resetting) cancelled = unplayLocked(pin);
  }
  if (value == resetBegin) {
    cancelUnplayed(cancelled);
    abortQueued(pin, STATUS_CANCELLED);
    record(pin, RecordKind::reset);
  }
  return kernel::complete(irp, STATUS_SUCCESS);
}

NTSTATUS writeStream(RenderPin& pin, IRP* irp) {
  const IO_STACK_LOCATION* stack = IoGetCurrentIrpStackLocation(irp);
  const ULONG outputBytes = stack->Parameters.DeviceIoControl.OutputBufferLength;
  const bool caller32 = IoIs32bitProcess(irp);
  StreamHeader header;
  if (caller32) {
    StreamHeader32 narrow;
    if (outputBytes < sizeof(narrow)) return kernel::complete(irp, STATUS_INVALID_PARAMETER);
    RtlCopyMemory(&narrow, irp->UserBuffer, sizeof(narrow));
    if (narrow.Size != sizeof(narrow)) return kernel::complete(irp, STATUS_INVALID_PARAMETER);
    header.FrameExtent = narrow.FrameExtent;
    header.DataUsed = narrow.DataUsed;
    header.Data = narrow.Data;
  } else {
    if (outputBytes < sizeof(header)) return kernel::complete(irp, STATUS_INVALID_PARAMETER);
    RtlCopyMemory(&header, irp->UserBuffer, sizeof(header));
    if (header.Size != sizeof(header)) return kernel::complete(irp, STATUS_INVALID_PARAMETER);
  }
  if (header.DataUsed > header.FrameExtent || (header.DataUsed != 0 && header.Data == 0))
    return kernel::complete(irp, STATUS_INVALID_PARAMETER);
  const ULONG blockAlign = pin.format.Format.nBlockAlign;
  const ULONG frames = header.DataUsed / blockAlign;
  {
    SpinLockHold hold(pin.lock);
    if (pin.unplugged) return kernel::complete(irp, STATUS_DEVICE_NOT_CONNECTED);
    if (pin.state == stop || pin.resetting) return kernel::complete(irp, STATUS_INVALID_DEVICE_STATE);
    if (pin.periodFrames == 0 && frames == 0) return kernel::complete(irp, STATUS_INVALID_PARAMETER);
  }
  // The device takes the data now: what the client writes into the block later is not played.
  auto* packet = kernel::allocate<Packet>(sizeof(Packet) + header.DataUsed);
  if (packet == nullptr) return kernel::complete(irp, STATUS_INSUFFICIENT_RESOURCES);
  packet->bytes = header.DataUsed;
  if (pin.caller.processId() != PsGetCurrentProcessId() && !pin.caller.open()) {
    kernel::release(packet);
    return kernel::complete(irp, STATUS_ACCESS_DENIED);
  }
  if (header.DataUsed != 0 && !pin.caller.read(header.Data, packet->data, header.DataUsed)) {
    kernel::release(packet);
    return kernel::complete(irp, STATUS_INVALID_USER_BUFFER);
  }
  irp->Tail.Overlay.DriverContext[1] = packet;
  bool opened = false;
  bool queued;
  {
    SpinLockHold hold(pin.lock);
    if (pin.periodFrames == 0) {
      pin.periodFrames = frames;
      opened = true;
    }
    queued = pin.queue.pendLocked(irp);
  }
  if (!queued) {
    finishPacket(irp, STATUS_CANCELLED);
    return STATUS_CANCELLED;
  }
  if (opened) record(pin, RecordKind::streamOpen, frames);
  return STATUS_PENDING;
}

}  // namespace

RenderPin* createRenderPin(FilterDevice& filter, const uint8_t* request, ULONG size, bool caller32,
                           NTSTATUS& status) {
  PinConnect connect;
  ULONG connectBytes = 0;
  status = STATUS_INVALID_PARAMETER;
  if (!readConnect(request, size, caller32, connect, connectBytes)) return nullptr;
  WaveFormatExtensible format;
  bool extensible = false;
  ULONG serial;
  {
    SpinLockHold hold(filter.lock);
    if (filter.unplugged) {
      status = STATUS_DEVICE_NOT_CONNECTED;
      return nullptr;
    }
    status = checkConnection(filter.config, connect, request + connectBytes, size - connectBytes, format,
                             extensible);
    if (!NT_SUCCESS(status)) return nullptr;
    // One instance per pin factory: a second pin while the first is open is refused.
    if (filter.openInstances[connect.PinId] != 0) {
      status = STATUS_DEVICE_BUSY;
      return nullptr;
    }
    ++filter.openInstances[connect.PinId];
    serial = ++filter.nextPinSerial;
  }
  auto* pin = kernel::allocate<RenderPin>();
  if (pin == nullptr) {
    SpinLockHold hold(filter.lock);
    --filter.openInstances[connect.PinId];
    status = STATUS_INSUFFICIENT_RESOURCES;
    return nullptr;
  }
  pin->filter = &filter;
  pin->factory = connect.PinId;
  pin->serial = serial;
  pin->format = format;
  {
    SpinLockHold hold(filter.lock);
    const KsDeviceConfig& config = filter.config;
    pin->timeScaleThousandths = config.timeScaleThousandths != 0 ? config.timeScaleThousandths : 1000;
    pin->unplugAfterMs = config.unplugAfterMs;
    pin->stallAfterMs =
        config.stallPin == ~0u || config.stallPin == connect.PinId ? config.stallAfterMs : noTime;
    pin->failReset = config.fault == Fault::reset;
  }
  KeInitializeSpinLock(&pin->lock);
  pin->queue.init(&pin->lock, &discardPacket);
  KeInitializeTimerEx(&pin->timer, SynchronizationTimer);
  KeInitializeDpc(&pin->dpc, &clockTick, pin);
  pin->state = stop;
  record(*pin, RecordKind::pinCreated, extensible ? 1 : 0, &pin->format, sizeof(pin->format));
  status = STATUS_SUCCESS;
  return pin;
}

void closeRenderPin(RenderPin* pin) {
  {
    SpinLockHold hold(pin->lock);
    pin->clockRunning = false;
  }
  stopClock(*pin);
  IRP* cancelled;
  {
    SpinLockHold hold(pin->lock);
    cancelled = unplayLocked(*pin);
  }
  cancelUnplayed(cancelled);
  abortQueued(*pin, STATUS_CANCELLED);
  record(*pin, RecordKind::pinClosed);
  {
    SpinLockHold hold(pin->filter->lock);
    --pin->filter->openInstances[pin->factory];
  }
  pin->caller.close();
  kernel::release(pin);
}

NTSTATUS renderPinIoctl(RenderPin& pin, IRP* irp) {
  const IO_STACK_LOCATION* stack = IoGetCurrentIrpStackLocation(irp);
  switch (stack->Parameters.DeviceIoControl.IoControlCode) {
    case ioctlKsProperty:
      return property(pin, irp);
    case ioctlKsResetState:
      return resetState(pin, irp);
    case ioctlKsWriteStream:
      return writeStream(pin, irp);
    default:
      return kernel::complete(irp, STATUS_INVALID_DEVICE_REQUEST);
  }
}

}  // namespace zw::sim::ksdevice
