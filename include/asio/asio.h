// Our declarations of the published ASIO driver interface: the COM interface IASIO that a host calls,
// the callbacks the driver calls back, and the records and codes both sides exchange.
//
// The layouts are those of the Windows binaries built by MSVC: 4-byte packing, and the ASIO `long`
// is 32 bits on every target, so it is declared as LONG / ULONG (long on Windows, 32 bits on the
// Linux rig). Every record is followed by static_asserts of its size and field offsets; they differ
// between targets only where a pointer sits (4 bytes on win32, 8 on win64 and the Linux rig).
//
// Calling conventions on 32-bit Windows: the IUnknown slots are stdcall (STDMETHODCALLTYPE), the ASIO
// methods are thiscall (`this` in ECX, callee pops) and the host's callbacks are cdecl. Elsewhere there
// is one convention and the macros below expand to nothing.
#pragma once

#include <cstddef>

#include "platform/win32.h"

#if defined(_WIN32) && defined(__i386__)
#define ASIOMETHODCALLTYPE __attribute__((thiscall))
#else
#define ASIOMETHODCALLTYPE
#endif
#define ASIOCALLBACKTYPE __cdecl

namespace zelvo::asio_layout {
// The expected offset or size on a target with 4-byte pointers (win32) or 8-byte pointers (win64, rig).
constexpr std::size_t byPointerSize(std::size_t fourBytePointers, std::size_t eightBytePointers) {
  return sizeof(void*) == 4 ? fourBytePointers : eightBytePointers;
}
}  // namespace zelvo::asio_layout

static_assert(sizeof(void*) == 4 || sizeof(void*) == 8, "only 32- and 64-bit targets are laid out");
static_assert(sizeof(LONG) == 4 && sizeof(ULONG) == 4, "the ASIO long is 32 bits on every target");
static_assert(sizeof(double) == 8, "ASIOSampleRate is an IEEE-754 double");

#pragma pack(push, 4)

// ---- Scalar types ----
typedef LONG ASIOBool;
typedef LONG ASIOError;
typedef LONG ASIOSampleType;
typedef LONG ASIOIoFormatType;
typedef double ASIOSampleRate;
typedef ULONG AsioTimeInfoFlags;
typedef ULONG ASIOTimeCodeFlags;

inline constexpr ASIOBool ASIOFalse = 0;
inline constexpr ASIOBool ASIOTrue = 1;

// ---- Error codes: results of the IASIO methods ----
inline constexpr ASIOError ASE_OK = 0;
inline constexpr ASIOError ASE_SUCCESS =
    0x3F4847A0;  // success of future(); the other methods succeed with ASE_OK
inline constexpr ASIOError ASE_NotPresent = -1000;
inline constexpr ASIOError ASE_HWMalfunction = -999;
inline constexpr ASIOError ASE_InvalidParameter = -998;
inline constexpr ASIOError ASE_InvalidMode = -997;
inline constexpr ASIOError ASE_SPNotAdvancing = -996;
inline constexpr ASIOError ASE_NoClock = -995;
inline constexpr ASIOError ASE_NoMemory = -994;

// ---- Sample types: MSB = big-endian, LSB = little-endian; Int32xxNN = NN valid bits in 32 ----
inline constexpr ASIOSampleType ASIOSTInt16MSB = 0;
inline constexpr ASIOSampleType ASIOSTInt24MSB = 1;  // packed, 3 bytes
inline constexpr ASIOSampleType ASIOSTInt32MSB = 2;
inline constexpr ASIOSampleType ASIOSTFloat32MSB = 3;
inline constexpr ASIOSampleType ASIOSTFloat64MSB = 4;
inline constexpr ASIOSampleType ASIOSTInt32MSB16 = 8;
inline constexpr ASIOSampleType ASIOSTInt32MSB18 = 9;
inline constexpr ASIOSampleType ASIOSTInt32MSB20 = 10;
inline constexpr ASIOSampleType ASIOSTInt32MSB24 = 11;
inline constexpr ASIOSampleType ASIOSTInt16LSB = 16;
inline constexpr ASIOSampleType ASIOSTInt24LSB = 17;  // packed, 3 bytes
inline constexpr ASIOSampleType ASIOSTInt32LSB = 18;
inline constexpr ASIOSampleType ASIOSTFloat32LSB = 19;
inline constexpr ASIOSampleType ASIOSTFloat64LSB = 20;
inline constexpr ASIOSampleType ASIOSTInt32LSB16 = 24;
inline constexpr ASIOSampleType ASIOSTInt32LSB18 = 25;
inline constexpr ASIOSampleType ASIOSTInt32LSB20 = 26;
inline constexpr ASIOSampleType ASIOSTInt32LSB24 = 27;
inline constexpr ASIOSampleType ASIOSTDSDInt8LSB1 = 32;  // 8 one-bit samples per byte, first in the LSB
inline constexpr ASIOSampleType ASIOSTDSDInt8MSB1 = 33;  // 8 one-bit samples per byte, first in the MSB
inline constexpr ASIOSampleType ASIOSTDSDInt8NER8 = 40;  // one DSD bit per byte
inline constexpr ASIOSampleType ASIOSTLastEntry = 41;

// ---- asioMessage selectors: the first argument of ASIOCallbacks::asioMessage ----
inline constexpr LONG kAsioSelectorSupported =
    1;                                            // value = selector asked about; host answers 1 if supported
inline constexpr LONG kAsioEngineVersion = 2;     // host answers its ASIO version
inline constexpr LONG kAsioResetRequest = 3;      // host should dispose, re-init and re-create later
inline constexpr LONG kAsioBufferSizeChange = 4;  // value = new buffer size
inline constexpr LONG kAsioResyncRequest = 5;     // time stamps are invalid, resynchronise
inline constexpr LONG kAsioLatenciesChanged = 6;  // host re-reads the latencies
inline constexpr LONG kAsioSupportsTimeInfo = 7;  // host answers 1: call bufferSwitchTimeInfo
inline constexpr LONG kAsioSupportsTimeCode = 8;
inline constexpr LONG kAsioMMCCommand = 9;  // value = byte count, message = the bytes
inline constexpr LONG kAsioSupportsInputMonitor = 10;
inline constexpr LONG kAsioSupportsInputGain = 11;
inline constexpr LONG kAsioSupportsInputMeter = 12;
inline constexpr LONG kAsioSupportsOutputGain = 13;
inline constexpr LONG kAsioSupportsOutputMeter = 14;
inline constexpr LONG kAsioOverload = 15;             // the driver lost data
inline constexpr LONG kAsioNumMessageSelectors = 16;  // count of the selectors above, not a selector

// ---- future() selectors: the first argument of IASIO::future; `opt` points to the named record ----
inline constexpr LONG kAsioEnableTimeCodeRead = 1;
inline constexpr LONG kAsioDisableTimeCodeRead = 2;
inline constexpr LONG kAsioSetInputMonitor = 3;  // ASIOInputMonitor
inline constexpr LONG kAsioTransport = 4;        // ASIOTransportParameters
inline constexpr LONG kAsioSetInputGain = 5;     // ASIOChannelControls
inline constexpr LONG kAsioGetInputMeter = 6;    // ASIOChannelControls
inline constexpr LONG kAsioSetOutputGain = 7;    // ASIOChannelControls
inline constexpr LONG kAsioGetOutputMeter = 8;   // ASIOChannelControls
inline constexpr LONG kAsioCanInputMonitor = 9;
inline constexpr LONG kAsioCanTimeInfo = 10;
inline constexpr LONG kAsioCanTimeCode = 11;
inline constexpr LONG kAsioCanTransport = 12;
inline constexpr LONG kAsioCanInputGain = 13;
inline constexpr LONG kAsioCanInputMeter = 14;
inline constexpr LONG kAsioCanOutputGain = 15;
inline constexpr LONG kAsioCanOutputMeter = 16;
inline constexpr LONG kAsioOptionalOne = 17;
inline constexpr LONG kAsioSetIoFormat = 0x23111961;               // ASIOIoFormat
inline constexpr LONG kAsioGetIoFormat = 0x23111983;               // ASIOIoFormat
inline constexpr LONG kAsioCanDoIoFormat = 0x23112004;             // ASIOIoFormat
inline constexpr LONG kAsioCanReportOverload = 0x24042012;         // ASE_SUCCESS if kAsioOverload is sent
inline constexpr LONG kAsioGetInternalBufferSamples = 0x25042012;  // ASIOInternalBufferInfo

// ---- AsioTimeInfo::flags ----
inline constexpr AsioTimeInfoFlags kSystemTimeValid = 0x01;
inline constexpr AsioTimeInfoFlags kSamplePositionValid = 0x02;
inline constexpr AsioTimeInfoFlags kSampleRateValid = 0x04;
inline constexpr AsioTimeInfoFlags kSpeedValid = 0x08;
inline constexpr AsioTimeInfoFlags kSampleRateChanged = 0x10;
inline constexpr AsioTimeInfoFlags kClockSourceChanged = 0x20;

// ---- ASIOTimeCode::flags ----
inline constexpr ASIOTimeCodeFlags kTcValid = 0x01;
inline constexpr ASIOTimeCodeFlags kTcRunning = 0x02;
inline constexpr ASIOTimeCodeFlags kTcReverse = 0x04;
inline constexpr ASIOTimeCodeFlags kTcOnspeed = 0x08;
inline constexpr ASIOTimeCodeFlags kTcStill = 0x10;
inline constexpr ASIOTimeCodeFlags kTcSpeedValid = 0x100;

// ---- ASIOIoFormat::FormatType ----
inline constexpr ASIOIoFormatType kASIOFormatInvalid = -1;
inline constexpr ASIOIoFormatType kASIOPCMFormat = 0;
inline constexpr ASIOIoFormatType kASIODSDFormat = 1;

// ---- ASIOTransportParameters::command ----
inline constexpr LONG kTransStart = 1;
inline constexpr LONG kTransStop = 2;
inline constexpr LONG kTransLocate = 3;
inline constexpr LONG kTransPunchIn = 4;
inline constexpr LONG kTransPunchOut = 5;
inline constexpr LONG kTransArmOn = 6;
inline constexpr LONG kTransArmOff = 7;
inline constexpr LONG kTransMonitorOn = 8;
inline constexpr LONG kTransMonitorOff = 9;
inline constexpr LONG kTransArm = 10;
inline constexpr LONG kTransMonitor = 11;

// ---- Records ----

// A 64-bit sample count, high word first: value = hi * 2^32 + lo.
struct ASIOSamples {
  ULONG hi;  // upper 32 bits
  ULONG lo;  // lower 32 bits
};
static_assert(sizeof(ASIOSamples) == 8);
static_assert(offsetof(ASIOSamples, hi) == 0 && offsetof(ASIOSamples, lo) == 4);

// A 64-bit system time in nanoseconds, high word first.
struct ASIOTimeStamp {
  ULONG hi;  // upper 32 bits
  ULONG lo;  // lower 32 bits
};
static_assert(sizeof(ASIOTimeStamp) == 8);
static_assert(offsetof(ASIOTimeStamp, hi) == 0 && offsetof(ASIOTimeStamp, lo) == 4);

// One clock the driver can run from; getClockSources fills an array of them.
struct ASIOClockSource {
  LONG index;                // the value to pass to setClockSource
  LONG associatedChannel;    // channel the clock comes in on, -1 for none
  LONG associatedGroup;      // channel group of that channel, -1 for none
  ASIOBool isCurrentSource;  // ASIOTrue for the clock in use
  char name[32];             // NUL-terminated display name
};
static_assert(sizeof(ASIOClockSource) == 48);
static_assert(offsetof(ASIOClockSource, index) == 0);
static_assert(offsetof(ASIOClockSource, associatedChannel) == 4);
static_assert(offsetof(ASIOClockSource, associatedGroup) == 8);
static_assert(offsetof(ASIOClockSource, isCurrentSource) == 12);
static_assert(offsetof(ASIOClockSource, name) == 16);

// getChannelInfo: the host fills channel and isInput, the driver the rest.
struct ASIOChannelInfo {
  LONG channel;         // host: channel number within its direction
  ASIOBool isInput;     // host: ASIOTrue for an input channel
  ASIOBool isActive;    // driver: ASIOTrue while the channel has buffers
  LONG channelGroup;    // driver: group the channel belongs to
  ASIOSampleType type;  // driver: sample type of the channel's buffers
  char name[32];        // driver: NUL-terminated display name
};
static_assert(sizeof(ASIOChannelInfo) == 52);
static_assert(offsetof(ASIOChannelInfo, channel) == 0);
static_assert(offsetof(ASIOChannelInfo, isInput) == 4);
static_assert(offsetof(ASIOChannelInfo, isActive) == 8);
static_assert(offsetof(ASIOChannelInfo, channelGroup) == 12);
static_assert(offsetof(ASIOChannelInfo, type) == 16);
static_assert(offsetof(ASIOChannelInfo, name) == 20);

// createBuffers: one entry per channel the host uses; the host fills isInput and channelNum.
struct ASIOBufferInfo {
  ASIOBool isInput;  // host: ASIOTrue for an input channel
  LONG channelNum;   // host: channel number within its direction
  void* buffers[2];  // driver: the two buffer halves, bufferSize samples each
};
static_assert(sizeof(ASIOBufferInfo) == zelvo::asio_layout::byPointerSize(16, 24));
static_assert(offsetof(ASIOBufferInfo, isInput) == 0);
static_assert(offsetof(ASIOBufferInfo, channelNum) == 4);
static_assert(offsetof(ASIOBufferInfo, buffers[0]) == 8);
static_assert(offsetof(ASIOBufferInfo, buffers[1]) == zelvo::asio_layout::byPointerSize(12, 16));

// Time information handed to bufferSwitchTimeInfo.
struct AsioTimeInfo {
  double speed;                // playback speed, 1.0 = nominal
  ASIOTimeStamp systemTime;    // system time of the buffer's first sample
  ASIOSamples samplePosition;  // sample position of the buffer's first sample
  ASIOSampleRate sampleRate;   // current sample rate
  AsioTimeInfoFlags flags;     // which fields are valid or changed (kSystemTimeValid, ...)
  char reserved[12];           // zero
};
static_assert(sizeof(AsioTimeInfo) == 48);
static_assert(offsetof(AsioTimeInfo, speed) == 0);
static_assert(offsetof(AsioTimeInfo, systemTime) == 8);
static_assert(offsetof(AsioTimeInfo, samplePosition) == 16);
static_assert(offsetof(AsioTimeInfo, sampleRate) == 24);
static_assert(offsetof(AsioTimeInfo, flags) == 32);
static_assert(offsetof(AsioTimeInfo, reserved) == 36);

// Time code read from an external source, when enabled with kAsioEnableTimeCodeRead.
struct ASIOTimeCode {
  double speed;                 // time code speed, 1.0 = nominal
  ASIOSamples timeCodeSamples;  // time code position in samples
  ASIOTimeCodeFlags flags;      // kTcValid, kTcRunning, ...
  char future[64];              // zero
};
static_assert(sizeof(ASIOTimeCode) == 84);
static_assert(offsetof(ASIOTimeCode, speed) == 0);
static_assert(offsetof(ASIOTimeCode, timeCodeSamples) == 8);
static_assert(offsetof(ASIOTimeCode, flags) == 16);
static_assert(offsetof(ASIOTimeCode, future) == 20);

// The record passed to and returned from bufferSwitchTimeInfo.
struct ASIOTime {
  LONG reserved[4];       // zero
  AsioTimeInfo timeInfo;  // position and time of this buffer
  ASIOTimeCode timeCode;  // external time code, if read
};
static_assert(sizeof(ASIOTime) == 148);
static_assert(offsetof(ASIOTime, reserved) == 0);
static_assert(offsetof(ASIOTime, timeInfo) == 16);
static_assert(offsetof(ASIOTime, timeCode) == 64);

// The host's functions, copied by the driver in createBuffers; all cdecl.
struct ASIOCallbacks {
  void(ASIOCALLBACKTYPE* bufferSwitch)(LONG doubleBufferIndex, ASIOBool directProcess);
  void(ASIOCALLBACKTYPE* sampleRateDidChange)(ASIOSampleRate sRate);
  LONG(ASIOCALLBACKTYPE* asioMessage)(LONG selector, LONG value, void* message, double* opt);
  ASIOTime*(ASIOCALLBACKTYPE* bufferSwitchTimeInfo)(ASIOTime* params, LONG doubleBufferIndex,
                                                    ASIOBool directProcess);
};
static_assert(sizeof(ASIOCallbacks) == zelvo::asio_layout::byPointerSize(16, 32));
static_assert(offsetof(ASIOCallbacks, bufferSwitch) == 0);
static_assert(offsetof(ASIOCallbacks, sampleRateDidChange) == zelvo::asio_layout::byPointerSize(4, 8));
static_assert(offsetof(ASIOCallbacks, asioMessage) == zelvo::asio_layout::byPointerSize(8, 16));
static_assert(offsetof(ASIOCallbacks, bufferSwitchTimeInfo) == zelvo::asio_layout::byPointerSize(12, 24));

// future(kAsioSetIoFormat / kAsioGetIoFormat / kAsioCanDoIoFormat): PCM or DSD stream format.
struct ASIOIoFormat {
  ASIOIoFormatType FormatType;  // kASIOPCMFormat, kASIODSDFormat or kASIOFormatInvalid
  char future[508];             // zero
};
static_assert(sizeof(ASIOIoFormat) == 512);
static_assert(offsetof(ASIOIoFormat, FormatType) == 0);
static_assert(offsetof(ASIOIoFormat, future) == 4);

// future(kAsioSetInputMonitor): route an input to an output.
struct ASIOInputMonitor {
  LONG input;      // input channel, -1 = all
  LONG output;     // output channel
  LONG gain;       // 0 .. 0x7FFFFFFF
  ASIOBool state;  // ASIOTrue = monitoring on
  LONG pan;        // 0 = left .. 0x7FFFFFFF = right
};
static_assert(sizeof(ASIOInputMonitor) == 20);
static_assert(offsetof(ASIOInputMonitor, input) == 0);
static_assert(offsetof(ASIOInputMonitor, output) == 4);
static_assert(offsetof(ASIOInputMonitor, gain) == 8);
static_assert(offsetof(ASIOInputMonitor, state) == 12);
static_assert(offsetof(ASIOInputMonitor, pan) == 16);

// future(kAsioSetInputGain / kAsioGetInputMeter / kAsioSetOutputGain / kAsioGetOutputMeter).
struct ASIOChannelControls {
  LONG channel;      // channel number within its direction
  ASIOBool isInput;  // ASIOTrue for an input channel
  LONG gain;         // set: 0 .. 0x7FFFFFFF
  LONG meter;        // get: 0 .. 0x7FFFFFFF
  char future[32];   // zero
};
static_assert(sizeof(ASIOChannelControls) == 48);
static_assert(offsetof(ASIOChannelControls, channel) == 0);
static_assert(offsetof(ASIOChannelControls, isInput) == 4);
static_assert(offsetof(ASIOChannelControls, gain) == 8);
static_assert(offsetof(ASIOChannelControls, meter) == 12);
static_assert(offsetof(ASIOChannelControls, future) == 16);

// future(kAsioTransport): a transport command for drivers with a tape-like machine.
struct ASIOTransportParameters {
  LONG command;                // kTransStart, kTransStop, ...
  ASIOSamples samplePosition;  // kTransLocate: target position
  LONG track;                  // track for the single-track commands
  LONG trackSwitches[16];      // one bit per track for kTransArm / kTransMonitor
  char future[64];             // zero
};
static_assert(sizeof(ASIOTransportParameters) == 144);
static_assert(offsetof(ASIOTransportParameters, command) == 0);
static_assert(offsetof(ASIOTransportParameters, samplePosition) == 4);
static_assert(offsetof(ASIOTransportParameters, track) == 12);
static_assert(offsetof(ASIOTransportParameters, trackSwitches) == 16);
static_assert(offsetof(ASIOTransportParameters, future) == 80);

// future(kAsioGetInternalBufferSamples): samples the driver buffers beyond the host's halves.
struct ASIOInternalBufferInfo {
  LONG inputSamples;   // extra input buffering in samples
  LONG outputSamples;  // extra output buffering in samples
};
static_assert(sizeof(ASIOInternalBufferInfo) == 8);
static_assert(offsetof(ASIOInternalBufferInfo, inputSamples) == 0);
static_assert(offsetof(ASIOInternalBufferInfo, outputSamples) == 4);

// Host-side record of a loaded driver; a driver never receives it. Its errorMessage is the buffer
// hosts commonly pass to getErrorMessage, which is why drivers write at most 123 characters there.
struct ASIODriverInfo {
  LONG asioVersion;        // host: the ASIO version it speaks
  LONG driverVersion;      // from getDriverVersion
  char name[32];           // from getDriverName
  char errorMessage[124];  // from getErrorMessage
  void* sysRef;            // host: main window handle passed to init
};
static_assert(sizeof(ASIODriverInfo) == zelvo::asio_layout::byPointerSize(168, 172));
static_assert(offsetof(ASIODriverInfo, asioVersion) == 0);
static_assert(offsetof(ASIODriverInfo, driverVersion) == 4);
static_assert(offsetof(ASIODriverInfo, name) == 8);
static_assert(offsetof(ASIODriverInfo, errorMessage) == 40);
static_assert(offsetof(ASIODriverInfo, sysRef) == 164);

#pragma pack(pop)

// ---- The driver interface ----
// 24 vtable slots: QueryInterface, AddRef, Release (0-2), then init (3) to outputReady (23).
// No virtual destructor here: GCC would emit two slots for it and shift every method after it.
// Hosts create the object with the driver's class ID as the interface ID; IASIO has no IID of its own.
struct IASIO : public IUnknown {
  virtual ASIOBool ASIOMETHODCALLTYPE init(void* sysHandle) = 0;
  virtual void ASIOMETHODCALLTYPE getDriverName(char* name) = 0;  // name: 32 bytes
  virtual LONG ASIOMETHODCALLTYPE getDriverVersion() = 0;
  virtual void ASIOMETHODCALLTYPE getErrorMessage(char* string) = 0;  // string: 124 bytes
  virtual ASIOError ASIOMETHODCALLTYPE start() = 0;
  virtual ASIOError ASIOMETHODCALLTYPE stop() = 0;
  virtual ASIOError ASIOMETHODCALLTYPE getChannels(LONG* numInputChannels, LONG* numOutputChannels) = 0;
  virtual ASIOError ASIOMETHODCALLTYPE getLatencies(LONG* inputLatency, LONG* outputLatency) = 0;
  virtual ASIOError ASIOMETHODCALLTYPE getBufferSize(LONG* minSize, LONG* maxSize, LONG* preferredSize,
                                                     LONG* granularity) = 0;
  virtual ASIOError ASIOMETHODCALLTYPE canSampleRate(ASIOSampleRate sampleRate) = 0;
  virtual ASIOError ASIOMETHODCALLTYPE getSampleRate(ASIOSampleRate* sampleRate) = 0;
  virtual ASIOError ASIOMETHODCALLTYPE setSampleRate(ASIOSampleRate sampleRate) = 0;
  // numSources: capacity of clocks on entry, number filled on return.
  virtual ASIOError ASIOMETHODCALLTYPE getClockSources(ASIOClockSource* clocks, LONG* numSources) = 0;
  virtual ASIOError ASIOMETHODCALLTYPE setClockSource(LONG reference) = 0;
  virtual ASIOError ASIOMETHODCALLTYPE getSamplePosition(ASIOSamples* sPos, ASIOTimeStamp* tStamp) = 0;
  virtual ASIOError ASIOMETHODCALLTYPE getChannelInfo(ASIOChannelInfo* info) = 0;
  virtual ASIOError ASIOMETHODCALLTYPE createBuffers(ASIOBufferInfo* bufferInfos, LONG numChannels,
                                                     LONG bufferSize, ASIOCallbacks* callbacks) = 0;
  virtual ASIOError ASIOMETHODCALLTYPE disposeBuffers() = 0;
  virtual ASIOError ASIOMETHODCALLTYPE controlPanel() = 0;
  virtual ASIOError ASIOMETHODCALLTYPE future(LONG selector, void* opt) = 0;
  virtual ASIOError ASIOMETHODCALLTYPE outputReady() = 0;
};
