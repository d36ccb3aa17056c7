// Names of ASIO codes for tools and tests: error codes, sample types, asioMessage and future()
// selectors, and the buffer size of each sample type. Codes not in a table print as "unknown (<n>)".
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "asio/asio.h"

namespace zelvo::asio {

struct NamedCode {
  LONG value;             // the code
  std::string_view name;  // its published name
};

struct SampleTypeInfo {
  LONG value;             // the ASIOSampleType
  std::string_view name;  // its published name
  unsigned bits;          // bits one sample takes in a buffer (1 for the packed one-bit DSD types)
};

#define ZELVO_ASIO_NAMED(code) \
  NamedCode {                  \
    code, #code                \
  }
inline constexpr NamedCode kErrorCodes[] = {
    ZELVO_ASIO_NAMED(ASE_OK),
    ZELVO_ASIO_NAMED(ASE_SUCCESS),
    ZELVO_ASIO_NAMED(ASE_NotPresent),
    ZELVO_ASIO_NAMED(ASE_HWMalfunction),
    ZELVO_ASIO_NAMED(ASE_InvalidParameter),
    ZELVO_ASIO_NAMED(ASE_InvalidMode),
    ZELVO_ASIO_NAMED(ASE_SPNotAdvancing),
    ZELVO_ASIO_NAMED(ASE_NoClock),
    ZELVO_ASIO_NAMED(ASE_NoMemory),
};

inline constexpr NamedCode kMessageSelectors[] = {
    ZELVO_ASIO_NAMED(kAsioSelectorSupported),  ZELVO_ASIO_NAMED(kAsioEngineVersion),
    ZELVO_ASIO_NAMED(kAsioResetRequest),       ZELVO_ASIO_NAMED(kAsioBufferSizeChange),
    ZELVO_ASIO_NAMED(kAsioResyncRequest),      ZELVO_ASIO_NAMED(kAsioLatenciesChanged),
    ZELVO_ASIO_NAMED(kAsioSupportsTimeInfo),   ZELVO_ASIO_NAMED(kAsioSupportsTimeCode),
    ZELVO_ASIO_NAMED(kAsioMMCCommand),         ZELVO_ASIO_NAMED(kAsioSupportsInputMonitor),
    ZELVO_ASIO_NAMED(kAsioSupportsInputGain),  ZELVO_ASIO_NAMED(kAsioSupportsInputMeter),
    ZELVO_ASIO_NAMED(kAsioSupportsOutputGain), ZELVO_ASIO_NAMED(kAsioSupportsOutputMeter),
    ZELVO_ASIO_NAMED(kAsioOverload),
};

inline constexpr NamedCode kFutureSelectors[] = {
    ZELVO_ASIO_NAMED(kAsioEnableTimeCodeRead), ZELVO_ASIO_NAMED(kAsioDisableTimeCodeRead),
    ZELVO_ASIO_NAMED(kAsioSetInputMonitor),    ZELVO_ASIO_NAMED(kAsioTransport),
    ZELVO_ASIO_NAMED(kAsioSetInputGain),       ZELVO_ASIO_NAMED(kAsioGetInputMeter),
    ZELVO_ASIO_NAMED(kAsioSetOutputGain),      ZELVO_ASIO_NAMED(kAsioGetOutputMeter),
    ZELVO_ASIO_NAMED(kAsioCanInputMonitor),    ZELVO_ASIO_NAMED(kAsioCanTimeInfo),
    ZELVO_ASIO_NAMED(kAsioCanTimeCode),        ZELVO_ASIO_NAMED(kAsioCanTransport),
    ZELVO_ASIO_NAMED(kAsioCanInputGain),       ZELVO_ASIO_NAMED(kAsioCanInputMeter),
    ZELVO_ASIO_NAMED(kAsioCanOutputGain),      ZELVO_ASIO_NAMED(kAsioCanOutputMeter),
    ZELVO_ASIO_NAMED(kAsioOptionalOne),        ZELVO_ASIO_NAMED(kAsioSetIoFormat),
    ZELVO_ASIO_NAMED(kAsioGetIoFormat),        ZELVO_ASIO_NAMED(kAsioCanDoIoFormat),
    ZELVO_ASIO_NAMED(kAsioCanReportOverload),  ZELVO_ASIO_NAMED(kAsioGetInternalBufferSamples),
};
#undef ZELVO_ASIO_NAMED

#define ZELVO_ASIO_SAMPLE_TYPE(type, bits) \
  SampleTypeInfo {                         \
    type, #type, bits                      \
  }
inline constexpr SampleTypeInfo kSampleTypes[] = {
    ZELVO_ASIO_SAMPLE_TYPE(ASIOSTInt16MSB, 16),   ZELVO_ASIO_SAMPLE_TYPE(ASIOSTInt24MSB, 24),
    ZELVO_ASIO_SAMPLE_TYPE(ASIOSTInt32MSB, 32),   ZELVO_ASIO_SAMPLE_TYPE(ASIOSTFloat32MSB, 32),
    ZELVO_ASIO_SAMPLE_TYPE(ASIOSTFloat64MSB, 64), ZELVO_ASIO_SAMPLE_TYPE(ASIOSTInt32MSB16, 32),
    ZELVO_ASIO_SAMPLE_TYPE(ASIOSTInt32MSB18, 32), ZELVO_ASIO_SAMPLE_TYPE(ASIOSTInt32MSB20, 32),
    ZELVO_ASIO_SAMPLE_TYPE(ASIOSTInt32MSB24, 32), ZELVO_ASIO_SAMPLE_TYPE(ASIOSTInt16LSB, 16),
    ZELVO_ASIO_SAMPLE_TYPE(ASIOSTInt24LSB, 24),   ZELVO_ASIO_SAMPLE_TYPE(ASIOSTInt32LSB, 32),
    ZELVO_ASIO_SAMPLE_TYPE(ASIOSTFloat32LSB, 32), ZELVO_ASIO_SAMPLE_TYPE(ASIOSTFloat64LSB, 64),
    ZELVO_ASIO_SAMPLE_TYPE(ASIOSTInt32LSB16, 32), ZELVO_ASIO_SAMPLE_TYPE(ASIOSTInt32LSB18, 32),
    ZELVO_ASIO_SAMPLE_TYPE(ASIOSTInt32LSB20, 32), ZELVO_ASIO_SAMPLE_TYPE(ASIOSTInt32LSB24, 32),
    ZELVO_ASIO_SAMPLE_TYPE(ASIOSTDSDInt8LSB1, 1), ZELVO_ASIO_SAMPLE_TYPE(ASIOSTDSDInt8MSB1, 1),
    ZELVO_ASIO_SAMPLE_TYPE(ASIOSTDSDInt8NER8, 8),
};
#undef ZELVO_ASIO_SAMPLE_TYPE

// The entry of `table` for `value`, or null.
template <typename Entry>
constexpr const Entry* findEntry(std::span<const Entry> table, LONG value) {
  for (const Entry& entry : table) {
    if (entry.value == value) return &entry;
  }
  return nullptr;
}

// Bits one sample of `type` takes in a buffer; 0 for a type not in the table.
constexpr unsigned sampleBits(ASIOSampleType type) {
  const SampleTypeInfo* info = findEntry<SampleTypeInfo>(kSampleTypes, type);
  return info ? info->bits : 0;
}

// Bytes a buffer of `samples` samples of `type` takes (a partly used byte counts whole);
// 0 for a type not in the table. 64-bit, so no count of 32-bit samples overflows.
constexpr std::uint64_t bytesForSamples(ASIOSampleType type, std::uint32_t samples) {
  return (std::uint64_t{samples} * sampleBits(type) + 7) / 8;
}

std::string errorName(ASIOError error);
std::string sampleTypeName(ASIOSampleType type);
std::string messageSelectorName(LONG selector);
std::string futureSelectorName(LONG selector);

}  // namespace zelvo::asio
