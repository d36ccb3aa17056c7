// CAsioSample: the driver object a host receives from the class factory and calls through IASIO.
//
// Threads: every IASIO call, creation and destruction run on the host's thread. init starts the
// service thread, which only waits for its exit event (set by destruction). The streaming and
// watchdog threads exist between createBuffers and disposeBuffers.
//
// Lifecycle (`state`): 0 constructed -> 1 device found (creation probe) -> 2 initialised (init) ->
// 3 prepared (createBuffers) -> 4 running (start); stop and disposeBuffers walk back, and destruction
// walks back from wherever the object is. The owning driver mirrors each change into the shared
// status block, which every access guards with isBlockValid or isBlockOwned.
//
// The fields are public: the back end (driver/core/backend.h) fills the device fields and the
// per-rate tables. The object lives in the module heap and starts zero-filled.
#pragma once

#include "asio/asio.h"
#include "backend_records.h"
#include "driver/core/shared_status_block.h"
#include "driver/core/unknown.h"

// What the host answered to the optional features it was asked about (queryHostSupport).
struct HostSupport {
  BOOL timeInfo;  // 1: the host takes bufferSwitchTimeInfo
  BOOL timeCode;
  BOOL inputMonitor;
  BOOL inputGain;
  BOOL inputMeter;
  BOOL outputGain;
  BOOL outputMeter;
};

// What the driver offers the host through future(); init sets it.
struct DriverOffers {
  BOOL inputMonitor;
  BOOL timeInfo;
  BOOL timeCode;
  BOOL transport;
  BOOL inputGain;
  BOOL inputMeter;
  BOOL outputGain;
  BOOL outputMeter;
  BOOL ioFormatSelection;
};

class CAsioSample : public IASIO, public CUnknown {
 public:
  CAsioSample();
  ~CAsioSample() override;

  // IUnknown: forwards to the non-delegating methods (a driver object is never aggregated).
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  // IASIO
  ASIOBool ASIOMETHODCALLTYPE init(void* sysHandle) override;
  void ASIOMETHODCALLTYPE getDriverName(char* name) override;
  LONG ASIOMETHODCALLTYPE getDriverVersion() override;
  void ASIOMETHODCALLTYPE getErrorMessage(char* string) override;
  ASIOError ASIOMETHODCALLTYPE start() override;
  ASIOError ASIOMETHODCALLTYPE stop() override;
  ASIOError ASIOMETHODCALLTYPE getChannels(LONG* numInputChannels, LONG* numOutputChannels) override;
  ASIOError ASIOMETHODCALLTYPE getLatencies(LONG* inputLatency, LONG* outputLatency) override;
  ASIOError ASIOMETHODCALLTYPE getBufferSize(LONG* minSize, LONG* maxSize, LONG* preferredSize,
                                             LONG* granularity) override;
  ASIOError ASIOMETHODCALLTYPE canSampleRate(ASIOSampleRate sampleRate) override;
  ASIOError ASIOMETHODCALLTYPE getSampleRate(ASIOSampleRate* sampleRate) override;
  ASIOError ASIOMETHODCALLTYPE setSampleRate(ASIOSampleRate sampleRate) override;
  ASIOError ASIOMETHODCALLTYPE getClockSources(ASIOClockSource* clocks, LONG* numSources) override;
  ASIOError ASIOMETHODCALLTYPE setClockSource(LONG reference) override;
  ASIOError ASIOMETHODCALLTYPE getSamplePosition(ASIOSamples* sPos, ASIOTimeStamp* tStamp) override;
  ASIOError ASIOMETHODCALLTYPE getChannelInfo(ASIOChannelInfo* info) override;
  ASIOError ASIOMETHODCALLTYPE createBuffers(ASIOBufferInfo* bufferInfos, LONG numChannels, LONG bufferSize,
                                             ASIOCallbacks* callbacks) override;
  ASIOError ASIOMETHODCALLTYPE disposeBuffers() override;
  ASIOError ASIOMETHODCALLTYPE controlPanel() override;
  ASIOError ASIOMETHODCALLTYPE future(LONG selector, void* opt) override;
  ASIOError ASIOMETHODCALLTYPE outputReady() override;

  // IUnknown and the creating class ID give the object's IASIO; anything else E_NOINTERFACE.
  HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID iid, void** object) override;

  // The block is mapped and carries the magic.
  bool isBlockValid() const;
  // isBlockValid, and this object claimed the block and has not given it up (its owner class ID is
  // then ownerClsid). Guards every driver write to the block but the show-panel request and the
  // shared settings' first load.
  bool isBlockOwned() const;
  // isBlockValid, and the block's owner class ID is ownerClsid: an object of this build owns it, this
  // one or another. Such an object applies the block's shared settings at init.
  bool isBlockOfThisClass() const;
  // The creation probe's claim: a valid block whose owner is gone (none named, or its object no longer
  // holds the owner lease) gets this object's state and the class ID, and this object becomes its
  // owner (ownerLease) until its destruction gives it up. A dead owner's DSD fields are cleared.
  void claimStatusBlock(REFCLSID clsid);
  // The creation probe's 1 ms timer resolution request; destruction ends only a request that began.
  void beginTimerResolution();

  // The settings store in the registry of the current user.
  void loadDriverSettings();
  void saveDriverSettings();

  // Vendor commands to the device with the matched USB IDs: enable or leave a native DSD mode,
  // switch DoP decoding on or off (fire and forget). The DSD-mode commands report whether the device
  // took the whole command.
  bool setDsd64Mode(bool enable);
  bool setDsd128Mode(bool enable);
  bool setDsd256Mode(bool enable);
  bool setDsd512Mode(bool enable);
  void setDopMode(bool enable);
  // Whether the device's HID interface is there, opens and takes reports the commands fit in.
  bool canSendVendorCommands() const;

  // getBufferSize's four numbers at the current rates.
  void bufferSizeLimits(LONG& minimum, LONG& maximum, LONG& preferred, LONG& granularity) const;
  // The rate the host is told of (getSampleRate, sampleRateDidChange): a native DSD rate as the host
  // set it, otherwise the stream's rate. The streaming thread reads it too.
  UINT reportedSampleRate() const;

  CLSID ownerClsid{};               // creation probe: the class ID the host created the object with
  DWORD capabilityMask = 0;         // creation probe: low byte = bit-depth mask (bit 1 = 16 .. bit 3 = 32)
  char driverName[MAX_PATH]{};      // creation probe: the name getDriverName returns
  DWORD state = 0;                  // 0 to 4, see above
  BackendDevices backendDevices{};  // the back end's device references
  BOOL stopRequested = 0;           // stop sets it, start clears it; read by the streaming thread
  BOOL startRequested = 0;          // start sets it, stop clears it; the streaming thread consumes it
  DWORD bitDepth = 0;               // bit depth in use: 16, 24 or 32; 32 at native DSD rates
  UINT streamSampleRate = 0;        // the PCM rate the device runs at, Hz
  UINT hostSampleRate = 0;          // the rate the host last set: a native DSD rate or streamSampleRate
  BOOL container24In32 = 0;         // creation probe: 24-bit samples travel in 32-bit containers
  DWORD bitDepthSetting = 0;        // init: the validated bit depth the settings asked for
  ULONGLONG bufferPeriod = 0;       // init: preferred buffer length in 100 ns units
  LONG hostBufferSize = 0;          // createBuffers: the host's buffer size in samples
  BOOL rateChanged = 0;             // setSampleRate sets it, the streaming thread consumes it
  DWORD bufferCount = 0;            // init: 2, the factor of the output latency
  BackendRateRecord rateTables[directionCount][driverRateTable.size()]{};  // per direction and rate
  BackendRateRecord* currentRecord[directionCount]{};  // the records of streamSampleRate, or null
  BackendRateRecord* activeRecord[directionCount]{};   // createBuffers: the records with buffers
  ASIOCallbacks hostCallbacks{};                       // createBuffers: copy of the host's callbacks
  HANDLE controlEvents[4]{};  // the streaming thread's commands: exit, start, stop, reset request
  HANDLE watchdogStopEvent = nullptr;
  HANDLE watchdogTimer = nullptr;
  HANDLE streamingThread = nullptr;  // createBuffers to disposeBuffers
  HANDLE watchdogThread = nullptr;   // createBuffers to disposeBuffers
  HANDLE serviceEvents[4]{};         // the service thread's; only 0 (exit) is ever set
  HANDLE serviceThread = nullptr;
  HANDLE ackEvent = nullptr;                 // the streaming thread acknowledges start and stop
  ULONGLONG publishedSamplePosition = 0;     // streaming thread: samples since start
  ULONGLONG publishedSystemTime = 0;         // streaming thread: system time in nanoseconds
  DriverOffers driverOffers{};               // init: what future() reports as offered
  HostSupport hostSupport{};                 // createBuffers: the host's answers
  BOOL timeCodeReadEnabled = 0;              // future: time code reading switched on
  LONG ioFormat = 0;                         // future: the I/O format last set, 0 PCM, 1 DSD
  BYTE lastDopMarker = 0;                    // streaming thread: the DoP marker last expected
  HANDLE blockMapping = nullptr;             // this object's handle of the shared memory mapping
  SharedStatusBlock* statusBlock = nullptr;  // this object's view of the block, or null
  USHORT matchedVendorId = 0;                // creation probe: the USB IDs of the matched device
  USHORT matchedProductId = 0;
  BOOL dopCommandSent = 0;           // the DoP-on vendor command went out for the current stream
  BackendStreamState streamState{};  // the back end's streaming thread: counters and stream format
  HANDLE ownerLease = nullptr;       // held while this object owns the block (blockOwnerLeaseName)
  UINT enabledDsdRate = 0;           // createBuffers: the native DSD rate whose mode this object switched on
  BOOL timerPeriodBegun = 0;         // the creation probe's timeBeginPeriod(1) succeeded
  BOOL panelResetForwarded = 0;      // streaming thread: the block's reset request reached the host
  DWORD panelResetForwardedAt = 0;   // streaming thread: timeGetTime() when it last did
  BOOL panelResetPending = 0;        // streaming thread: a request taken from the block waits its turn
  BOOL buffersInProgress = 0;        // host's thread: createBuffers is under way
  const char* lastErrorText = nullptr;  // getErrorMessage: what the last failure was, or null
  // init: bit i set for nativeDsdRates[i] when the device streams its carrier rate in 32 bits
  DWORD nativeDsdRateMask = 0;

 protected:
  // The last reference given up inside one of the host's callbacks, on the streaming thread, does not
  // destroy the object under that thread: a thread of its own does it once the callback has returned.
  void destroy() override;

 private:
  void openStatusBlock();
  void releaseStatusBlock();
  // The owned block's state field follows `state`.
  void mirrorStateInBlock();
  // With buffers prepared (state 3): state 4, the start command, and the streaming thread's
  // acknowledgement; ASE_HWMalfunction and state 3 again when the thread has ended.
  ASIOError runStartCommand();
  // createBuffers once it has been let through: the buffers, the streams and the threads, or
  // releaseBuffers and the error.
  ASIOError prepareBuffers(ASIOBufferInfo* bufferInfos, LONG numChannels, LONG bufferSize,
                           ASIOCallbacks* callbacks);
  // disposeBuffers once it has been let through; also createBuffers' failure step.
  ASIOError releaseBuffers();
  // The channel check most operations begin with: ASE_NotPresent when no current record has channels.
  ASIOError channelCheck();
  // The stream rate of a host rate: the carrier rate of a native DSD rate, else the rate itself.
  UINT streamRateFor(UINT hostRate) const;
  // bitDepth becomes depth, published as the block's depth in use when this object owns the block.
  void useBitDepth(DWORD depth);
};
