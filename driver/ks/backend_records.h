// The kernel-streaming back end's per-rate records, which the driver object holds (one table per
// direction), and its device references.
//
// Who writes what: buildPinTable (init, host's thread) lays the records out; pin set-up
// (createBuffers) opens the pins, fills the packets and buffers and sets the active and open flags;
// disposeBuffers clears them again; the streaming thread reads a record and queues its packets only
// while its pins are open. Init creates every packet's event and the driver object's destruction
// closes them (releaseDeviceResources).
#pragma once

#include <array>
#include <cstddef>

#include "driver/core/driver_build.h"
#include "platform/win32.h"

class CKsAudPin;
class CKsAudRenFilter;
class CKsAudCapFilter;

inline constexpr DriverBuild thisDriverBuild = DriverBuild::kernelStreaming;

// The rates of the per-rate tables; bit k of every rate mask stands for entry k.
inline constexpr std::array<UINT, 9> KsSampleRateTable{32000,  44100,  48000,  88200, 96000,
                                                       176400, 192000, 352800, 384000};
inline constexpr auto& driverRateTable = KsSampleRateTable;

inline constexpr UINT pinSlotsPerRecord = 3;
inline constexpr UINT ksChannelSlotsPerRecord = 64;
inline constexpr UINT packetsPerPin = 8;

// One KS streaming request on a pin.
struct StreamPacket {
  KSSTREAM_HEADER header;  // pin set-up: FrameExtent, DataUsed and the owned data block
  OVERLAPPED overlapped;   // its event is the packet's own (init); set when the request completes
};

struct PinSlot {
  BOOL present;           // the pin accepts PCM at this rate and bit depth
  BOOL hasActiveChannel;  // pin set-up: at least one of its channels has buffers
  BOOL open;              // pin set-up: the pin has been created on the device with a format
  CKsAudPin* pin;         // not owned: the filter owns its pins; its pin ID is the channel group
  UINT channelCount;      // the largest maximum channel count of its matching PCM ranges
  UINT channelsUsed;      // pin set-up: the channel count the pin is opened with
  UINT periodFrames;      // pin set-up: frames per packet
  StreamPacket packets[packetsPerPin];
};

struct KsChannelSlot {
  BOOL present;       // the slot describes a channel at this rate
  BOOL active;        // pin set-up: the host created buffers for this channel
  UINT channelIndex;  // position of the channel in its pin's frame (0 = first sample)
  PinSlot* pinSlot;   // the pin slot of the same record that carries the channel
  UINT bufferFrames;  // pin set-up: samples per ASIO buffer half
  void* buffers[2];   // owned: ASIO buffer halves 0 and 1
};

// One direction at one table rate. The first three fields are those every back end's record begins
// with, so the front reads them alike.
struct KsRateRecord {
  BOOL supported;     // the rate can be streamed in this direction at the bit depth in use
  UINT rate;          // the table rate in Hz
  UINT channelCount;  // channels offered at this rate: the channel counts of the used pin slots
  UINT pinCount;      // used pin slots
  PinSlot pinSlots[pinSlotsPerRecord];
  DWORD activePinMask;                                  // pin set-up: bit i once pin slot i has been opened
  UINT channelSlotCount;                                // used channel slots
  KsChannelSlot channelSlots[ksChannelSlotsPerRecord];  // ASIO channel n is channel slot n
};
using BackendRateRecord = KsRateRecord;

constexpr bool ks32 = sizeof(void*) == 4;
static_assert(sizeof(StreamPacket) == (ks32 ? 72 : 88));
static_assert(offsetof(StreamPacket, overlapped) == (ks32 ? 48 : 56));
static_assert(offsetof(PinSlot, pin) == (ks32 ? 12 : 16));
static_assert(offsetof(PinSlot, packets) == (ks32 ? 32 : 40));
static_assert(sizeof(PinSlot) == (ks32 ? 608 : 744));
static_assert(offsetof(KsChannelSlot, pinSlot) == (ks32 ? 12 : 16));
static_assert(sizeof(KsChannelSlot) == (ks32 ? 28 : 48));
static_assert(offsetof(KsRateRecord, pinSlots) == 16);
static_assert(offsetof(KsRateRecord, activePinMask) == (ks32 ? 1840 : 2248));
static_assert(offsetof(KsRateRecord, channelSlots) == (ks32 ? 1848 : 2256));
static_assert(sizeof(KsRateRecord) == (ks32 ? 3640 : 5328));

// The streaming thread's counters and the format of the open pins, fixed by createBuffers.
struct KsStreamState {
  ULONGLONG sampleTotal;        // streaming thread: samples completed since start
  ULONGLONG currentSystemTime;  // streaming thread: timeGetTime() x 1,000,000 at start and each period
  ULONGLONG bufferSwitchCount;  // streaming thread: buffer switches since start
  UINT containerBytes;          // createBuffers: bytes per sample on the wire (2, 3 or 4)
  BOOL nativeDsd;               // createBuffers: the host set a native DSD rate
  BOOL dopRate;                 // createBuffers: the stream rate is one DoP travels at (176400, 352800)
  LONG outputCopy;              // the copy of the current switch's half (OutputCopy): streaming thread
                                // opens and closes it, outputReady takes it
  BOOL outputReadySeen;         // outputReady was called since createBuffers: the host may call it
                                // after its callback has returned, from a thread of its own
  HANDLE outputReadyEvent;      // init creates it; outputReady sets it once it has copied the half
};

// Who copies the host's half of a buffer switch into the packet queued after it. The streaming
// thread opens the copy before it calls the host; outputReady (the host's, or the driver's own after
// bufferSwitchTimeInfo) takes it; once the host has returned, the thread closes it and copies the
// half itself if nobody did, after waiting for outputReady up to half a period when the host calls
// it at all. Outside a switch outputReady copies nothing: the packet is queued.
enum OutputCopy : LONG { outputCopyClosed, outputCopyOpen, outputCopyTaken, outputCopyDone };
using BackendStreamState = KsStreamState;

struct BackendDevices {
  char devicePath[MAX_PATH];       // creation probe: the accepted filter's device interface path
  CKsAudRenFilter* renderFilter;   // owned: opened by init, deleted at destruction
  CKsAudCapFilter* captureFilter;  // owned: always null in this build
};
