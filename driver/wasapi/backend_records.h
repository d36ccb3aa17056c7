// The WASAPI back end's per-rate records, which the driver object holds (one table per direction).
//
// Who writes what: buildRateTable (init, host's thread) lays the records out; stream set-up
// (createBuffers) fills clients, buffers and the active and streaming flags; disposeBuffers clears
// them again; the streaming thread only reads a record while its stream exists. Init creates every
// slot's event and the driver object's destruction closes them (releaseBackendResources).
#pragma once

#include <array>

#include "driver/core/driver_build.h"
#include "platform/win32.h"

inline constexpr DriverBuild thisDriverBuild = DriverBuild::wasapi64;

// The rates of the per-rate tables; bit k of every rate mask stands for entry k.
inline constexpr std::array<UINT, 11> SampleRateTable{32000,  44100,  48000,  88200,  96000, 176400,
                                                      192000, 352800, 384000, 705600, 768000};
inline constexpr auto& driverRateTable = SampleRateTable;

inline constexpr UINT endpointSlotsPerRecord = 30;
inline constexpr UINT channelSlotsPerRecord = 64;

struct EndpointSlot {
  BOOL present;                      // the slot describes an endpoint at this rate
  BOOL hasActiveChannel;             // stream set-up: at least one of its channels has buffers
  BOOL streaming;                    // stream set-up: its exclusive stream is open
  IMMDevice* endpoint;               // not owned: the driver object's render endpoint list owns it
  IAudioClient* audioClient;         // owned: the exclusive client while the stream is open
  IAudioRenderClient* renderClient;  // owned: the render service of audioClient
  UINT channelCount;                 // always 2
  UINT channelsUsed;                 // channels the stream is opened with
  UINT periodFrames;                 // frames per WASAPI period of the open stream
  HANDLE event;                      // auto-reset; the open stream signals it once per period
};

struct ChannelSlot {
  BOOL present;                // the slot describes a channel at this rate
  BOOL active;                 // the host created buffers for this channel
  UINT channelIndex;           // position in its endpoint's frame: 0 left, 1 right
  EndpointSlot* endpointSlot;  // the endpoint slot of the same record that carries the channel
  UINT bufferFrames;           // samples per ASIO buffer half
  void* buffers[2];            // owned: ASIO buffer halves 0 and 1
};

// One direction at one table rate. The first three fields are those every back end's record begins
// with, so the front reads them alike.
struct RateRecord {
  BOOL supported;      // the rate can be streamed in this direction
  UINT rate;           // the table rate in Hz
  UINT channelCount;   // channels offered at this rate
  UINT endpointCount;  // used endpoint slots
  EndpointSlot endpointSlots[endpointSlotsPerRecord];
  DWORD activeEndpointMask;                         // bit i: slot i's stream is open
  UINT channelSlotCount;                            // used channel slots
  ChannelSlot channelSlots[channelSlotsPerRecord];  // ASIO channel n is channel slot n
};
using BackendRateRecord = RateRecord;

// Endpoint references the driver object owns; at most one render endpoint is ever kept, and a
// capture endpoint only while the creation probe runs.
struct EndpointList {
  IMMDevice* endpoints[2];  // owned references
  UINT count;               // used entries
};

// The streaming thread's counters and the format of the open streams, fixed by createBuffers so a
// rate set while the streams run cannot change how their samples are copied.
struct StreamState {
  ULONGLONG sampleTotal;        // streaming thread: samples completed since start
  ULONGLONG currentSystemTime;  // streaming thread: timeGetTime() x 1,000,000 at start and each period
  ULONGLONG bufferSwitchCount;  // streaming thread: buffer switches since start
  UINT containerBytes;          // createBuffers: bytes per sample on the wire (2, 3 or 4)
  UINT validBits;               // createBuffers: valid bits per sample
  BOOL nativeDsd;               // createBuffers: the host set a native DSD rate
  BOOL dopRate;                 // createBuffers: the stream runs at a rate that can carry DoP
  UINT rate;                    // createBuffers: the rate the stream runs at, Hz
};
using BackendStreamState = StreamState;

struct BackendDevices {
  EndpointList renderEndpoints;
  EndpointList captureEndpoints;
};
