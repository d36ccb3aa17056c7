// The kernel-streaming records and codes the test render device reads and answers, with the values
// Microsoft documents (ks.h, ksmedia.h, mmreg.h). Requests from a 32-bit process arrive unconverted,
// so the pointer-carrying records have a layout for each bitness.
#pragma once

#include "sim/kernel/kernel.h"

namespace zw::sim::ksdevice::wire {

inline constexpr ULONG ioctlKsProperty = 0x002F0003;     // METHOD_NEITHER
inline constexpr ULONG ioctlKsWriteStream = 0x002F8013;  // METHOD_NEITHER, FILE_WRITE_ACCESS
inline constexpr ULONG ioctlKsResetState = 0x002F001B;   // METHOD_NEITHER

inline constexpr GUID propsetPin{
    0x8C134960, 0x51AD, 0x11CF, {0x87, 0x8A, 0x94, 0xF8, 0x01, 0xC1, 0x00, 0x00}};
inline constexpr GUID propsetTopology{
    0x720D4AC0, 0x7533, 0x11D0, {0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00}};
inline constexpr GUID propsetConnection{
    0x1D58C920, 0xAC9B, 0x11CF, {0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00}};
inline constexpr GUID interfaceSetStandard{
    0x1A8766A0, 0x62CE, 0x11CF, {0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00}};
inline constexpr GUID mediumSetStandard{
    0x4747B320, 0x62CE, 0x11CF, {0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00}};
inline constexpr GUID formatTypeAudio{
    0x73647561, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
inline constexpr GUID subtypePcm{
    0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
inline constexpr GUID specifierWaveFormatEx{
    0x05589F81, 0xC356, 0x11CE, {0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};
inline constexpr GUID nodeTypeDac{
    0x507AE360, 0xC554, 0x11D0, {0x8A, 0x2B, 0x00, 0xA0, 0xC9, 0x25, 0x5A, 0xC1}};
inline constexpr GUID categoryAudio{
    0x6994AD04, 0x93EF, 0x11D0, {0xA3, 0xCC, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};
inline constexpr GUID categoryRender{
    0x65E8773E, 0x8F56, 0x11D0, {0xA3, 0xB9, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};

inline constexpr ULONG typeGet = 0x1;
inline constexpr ULONG typeSet = 0x2;

// KSPROPERTY_PIN_*, KSPROPERTY_TOPOLOGY_*, KSPROPERTY_CONNECTION_*.
inline constexpr ULONG pinCInstances = 0;
inline constexpr ULONG pinCTypes = 1;
inline constexpr ULONG pinDataFlow = 2;
inline constexpr ULONG pinDataRanges = 3;
inline constexpr ULONG pinCommunication = 7;
inline constexpr ULONG topologyNodes = 1;
inline constexpr ULONG connectionState = 0;

inline constexpr ULONG dataFlowIn = 1;
inline constexpr ULONG communicationSink = 1;
inline constexpr ULONG communicationBoth = 3;
inline constexpr ULONG interfaceStandardStreaming = 0;
inline constexpr ULONG mediumAnyInstance = 0;
inline constexpr ULONG priorityClasses[] = {0x00000001, 0x40000000, 0x80000000, 0xFFFFFFFF};

enum State : ULONG { stop, acquire, pause, run };
inline constexpr ULONG resetBegin = 0;
inline constexpr ULONG resetEnd = 1;

inline constexpr USHORT formatPcm = 0x0001;
inline constexpr USHORT formatExtensible = 0xFFFE;

struct Identifier {  // KSIDENTIFIER: KSPROPERTY, KSPIN_INTERFACE, KSPIN_MEDIUM
  GUID Set;
  ULONG Id;
  ULONG Flags;
};
struct PinProperty {  // KSP_PIN
  Identifier Property;
  ULONG PinId;
  ULONG Reserved;
};
struct MultipleItem {  // KSMULTIPLE_ITEM
  ULONG Size;
  ULONG Count;
};
struct PinInstances {  // KSPIN_CINSTANCES
  ULONG PossibleCount;
  ULONG CurrentCount;
};
struct DataFormat {  // KSDATAFORMAT, KSDATARANGE
  ULONG FormatSize;
  ULONG Flags;
  ULONG SampleSize;
  ULONG Reserved;
  GUID MajorFormat;
  GUID SubFormat;
  GUID Specifier;
};
struct DataRangeAudio {  // KSDATARANGE_AUDIO
  DataFormat DataRange;
  ULONG MaximumChannels;
  ULONG MinimumBitsPerSample;
  ULONG MaximumBitsPerSample;
  ULONG MinimumSampleFrequency;
  ULONG MaximumSampleFrequency;
  ULONG Padding;  // the record's 8-byte alignment
};
static_assert(sizeof(DataRangeAudio) == 88);

#pragma pack(push, 1)
struct WaveFormatEx {  // WAVEFORMATEX
  USHORT wFormatTag;
  USHORT nChannels;
  ULONG nSamplesPerSec;
  ULONG nAvgBytesPerSec;
  USHORT nBlockAlign;
  USHORT wBitsPerSample;
  USHORT cbSize;
};
struct WaveFormatExtensible {  // WAVEFORMATEXTENSIBLE
  WaveFormatEx Format;
  USHORT wValidBitsPerSample;
  ULONG dwChannelMask;
  GUID SubFormat;
};
#pragma pack(pop)
static_assert(sizeof(WaveFormatEx) == 18 && sizeof(WaveFormatExtensible) == 40);

// KSPIN_CONNECT: PinToHandle is a pointer, so 72 bytes from a 64-bit caller and 64 from a 32-bit one.
struct PinConnect {
  Identifier Interface;
  Identifier Medium;
  ULONG PinId;
  uint64_t PinToHandle;
  ULONG PriorityClass;
  ULONG PrioritySubClass;
};
static_assert(sizeof(PinConnect) == 72);
struct PinConnect32 {
  Identifier Interface;
  Identifier Medium;
  ULONG PinId;
  ULONG PinToHandle;
  ULONG PriorityClass;
  ULONG PrioritySubClass;
};
static_assert(sizeof(PinConnect32) == 64);

// KSSTREAM_HEADER: 56 bytes from a 64-bit caller, 48 from a 32-bit one.
struct StreamHeader {
  ULONG Size;
  ULONG TypeSpecificFlags;
  int64_t Time;
  ULONG Numerator;
  ULONG Denominator;
  int64_t Duration;
  ULONG FrameExtent;
  ULONG DataUsed;
  uint64_t Data;
  ULONG OptionsFlags;
  ULONG Reserved;
};
static_assert(sizeof(StreamHeader) == 56);
struct StreamHeader32 {
  ULONG Size;
  ULONG TypeSpecificFlags;
  int64_t Time;
  ULONG Numerator;
  ULONG Denominator;
  int64_t Duration;
  ULONG FrameExtent;
  ULONG DataUsed;
  ULONG Data;
  ULONG OptionsFlags;
};
static_assert(sizeof(StreamHeader32) == 48);

inline bool sameGuid(const GUID& a, const GUID& b) {
  return RtlCompareMemory(&a, &b, sizeof(GUID)) == sizeof(GUID);
}

}  // namespace zw::sim::ksdevice::wire
