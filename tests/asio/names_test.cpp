// The names of ASIO codes, with the numbers the interface publishes, and the buffer sizes of the
// sample types.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "asio/asio_names.h"

namespace {

using zelvo::asio::bytesForSamples;
using zelvo::asio::errorName;
using zelvo::asio::futureSelectorName;
using zelvo::asio::messageSelectorName;
using zelvo::asio::sampleBits;
using zelvo::asio::sampleTypeName;

struct NameCase {
  LONG value;
  const char* name;
};

void expectNames(std::string (*nameOf)(LONG), std::initializer_list<NameCase> cases) {
  for (const NameCase& c : cases) EXPECT_EQ(nameOf(c.value), c.name) << "value " << c.value;
}

TEST(AsioNames, ErrorCodes) {
  expectNames(errorName, {{0, "ASE_OK"},
                          {0x3F4847A0, "ASE_SUCCESS"},
                          {-1000, "ASE_NotPresent"},
                          {-999, "ASE_HWMalfunction"},
                          {-998, "ASE_InvalidParameter"},
                          {-997, "ASE_InvalidMode"},
                          {-996, "ASE_SPNotAdvancing"},
                          {-995, "ASE_NoClock"},
                          {-994, "ASE_NoMemory"},
                          {-5, "unknown (-5)"},
                          {-1001, "unknown (-1001)"},
                          {1, "unknown (1)"}});
}

TEST(AsioNames, SampleTypes) {
  expectNames(sampleTypeName,
              {{0, "ASIOSTInt16MSB"},     {1, "ASIOSTInt24MSB"},     {2, "ASIOSTInt32MSB"},
               {3, "ASIOSTFloat32MSB"},   {4, "ASIOSTFloat64MSB"},   {8, "ASIOSTInt32MSB16"},
               {9, "ASIOSTInt32MSB18"},   {10, "ASIOSTInt32MSB20"},  {11, "ASIOSTInt32MSB24"},
               {16, "ASIOSTInt16LSB"},    {17, "ASIOSTInt24LSB"},    {18, "ASIOSTInt32LSB"},
               {19, "ASIOSTFloat32LSB"},  {20, "ASIOSTFloat64LSB"},  {24, "ASIOSTInt32LSB16"},
               {25, "ASIOSTInt32LSB18"},  {26, "ASIOSTInt32LSB20"},  {27, "ASIOSTInt32LSB24"},
               {32, "ASIOSTDSDInt8LSB1"}, {33, "ASIOSTDSDInt8MSB1"}, {40, "ASIOSTDSDInt8NER8"},
               {5, "unknown (5)"},        {41, "unknown (41)"},      {-1, "unknown (-1)"}});
}

TEST(AsioNames, MessageSelectors) {
  expectNames(messageSelectorName, {{1, "kAsioSelectorSupported"},
                                    {2, "kAsioEngineVersion"},
                                    {3, "kAsioResetRequest"},
                                    {4, "kAsioBufferSizeChange"},
                                    {5, "kAsioResyncRequest"},
                                    {6, "kAsioLatenciesChanged"},
                                    {7, "kAsioSupportsTimeInfo"},
                                    {8, "kAsioSupportsTimeCode"},
                                    {9, "kAsioMMCCommand"},
                                    {10, "kAsioSupportsInputMonitor"},
                                    {11, "kAsioSupportsInputGain"},
                                    {12, "kAsioSupportsInputMeter"},
                                    {13, "kAsioSupportsOutputGain"},
                                    {14, "kAsioSupportsOutputMeter"},
                                    {15, "kAsioOverload"},
                                    // the selector count is not a selector
                                    {16, "unknown (16)"},
                                    {0, "unknown (0)"}});
}

TEST(AsioNames, FutureSelectors) {
  expectNames(futureSelectorName, {{1, "kAsioEnableTimeCodeRead"},
                                   {2, "kAsioDisableTimeCodeRead"},
                                   {3, "kAsioSetInputMonitor"},
                                   {4, "kAsioTransport"},
                                   {5, "kAsioSetInputGain"},
                                   {6, "kAsioGetInputMeter"},
                                   {7, "kAsioSetOutputGain"},
                                   {8, "kAsioGetOutputMeter"},
                                   {9, "kAsioCanInputMonitor"},
                                   {10, "kAsioCanTimeInfo"},
                                   {11, "kAsioCanTimeCode"},
                                   {12, "kAsioCanTransport"},
                                   {13, "kAsioCanInputGain"},
                                   {14, "kAsioCanInputMeter"},
                                   {15, "kAsioCanOutputGain"},
                                   {16, "kAsioCanOutputMeter"},
                                   {17, "kAsioOptionalOne"},
                                   {0x23111961, "kAsioSetIoFormat"},
                                   {0x23111983, "kAsioGetIoFormat"},
                                   {0x23112004, "kAsioCanDoIoFormat"},
                                   {0x24042012, "kAsioCanReportOverload"},
                                   {0x25042012, "kAsioGetInternalBufferSamples"},
                                   {18, "unknown (18)"},
                                   {0, "unknown (0)"}});
}

TEST(AsioSampleSizes, BitsPerSampleOfEveryType) {
  struct BitsCase {
    ASIOSampleType type;
    unsigned bits;
  };
  const BitsCase cases[] = {
      {ASIOSTInt16MSB, 16},
      {ASIOSTInt24MSB, 24},
      {ASIOSTInt32MSB, 32},
      {ASIOSTFloat32MSB, 32},
      {ASIOSTFloat64MSB, 64},
      {ASIOSTInt32MSB16, 32},
      {ASIOSTInt32MSB18, 32},
      {ASIOSTInt32MSB20, 32},
      {ASIOSTInt32MSB24, 32},
      {ASIOSTInt16LSB, 16},
      {ASIOSTInt24LSB, 24},
      {ASIOSTInt32LSB, 32},
      {ASIOSTFloat32LSB, 32},
      {ASIOSTFloat64LSB, 64},
      {ASIOSTInt32LSB16, 32},
      {ASIOSTInt32LSB18, 32},
      {ASIOSTInt32LSB20, 32},
      {ASIOSTInt32LSB24, 32},
      {ASIOSTDSDInt8LSB1, 1},
      {ASIOSTDSDInt8MSB1, 1},
      {ASIOSTDSDInt8NER8, 8},
      {ASIOSTLastEntry, 0},
      {5, 0},
      {-1, 0},
  };
  for (const BitsCase& c : cases) EXPECT_EQ(sampleBits(c.type), c.bits) << sampleTypeName(c.type);
}

TEST(AsioSampleSizes, BufferBytes) {
  struct BytesCase {
    ASIOSampleType type;
    std::uint32_t samples;
    std::uint64_t bytes;
  };
  const BytesCase cases[] = {
      {ASIOSTInt16LSB, 512, 1024},
      {ASIOSTInt24LSB, 512, 1536},
      {ASIOSTInt32LSB, 512, 2048},
      {ASIOSTFloat64LSB, 512, 4096},
      {ASIOSTDSDInt8MSB1, 4096, 512},  // eight one-bit samples per byte
      {ASIOSTDSDInt8LSB1, 9, 2},       // a partly used byte still takes a byte
      {ASIOSTDSDInt8NER8, 4096, 4096},
      {ASIOSTInt32LSB, 0, 0},
      {ASIOSTFloat64LSB, 0xFFFFFFFFu, 0x7FFFFFFF8ull},  // beyond 32 bits: no wrap-around
      {5, 512, 0},
  };
  for (const BytesCase& c : cases) {
    EXPECT_EQ(bytesForSamples(c.type, c.samples), c.bytes) << sampleTypeName(c.type) << " x " << c.samples;
  }
}

}  // namespace
