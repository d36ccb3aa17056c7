// The ASIO queries a host makes before it creates buffers, with their exact numbers.
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "asio/asio_names.h"
#include "tests/driver/driver_fixture.h"
#include "zwsim/diagnostics.h"
#include "zwsim/machine.h"

namespace zelvo::test {
namespace {

using QueryTest = InitialisedDriverTest;

TEST_F(DriverTest, OperationsBeforeInitReportNotPresent) {
  auto driver = createDriver();
  ASSERT_TRUE(driver);
  LONG inputs = -1;
  LONG outputs = -1;
  EXPECT_EQ((*driver)->getChannels(&inputs, &outputs), ASE_NotPresent);
  EXPECT_EQ(inputs, 0);
  EXPECT_EQ(outputs, 0);
  LONG input = -1;
  LONG output = -1;
  EXPECT_EQ((*driver)->getLatencies(&input, &output), ASE_NotPresent);
  EXPECT_EQ(input, 0);
  EXPECT_EQ(output, 0);
  LONG size = -1;
  EXPECT_EQ((*driver)->getBufferSize(&size, &size, &size, &size), ASE_NotPresent);
  EXPECT_EQ(size, -1) << "nothing written";
  ASIOSampleRate rate = -1;
  EXPECT_EQ((*driver)->getSampleRate(&rate), ASE_NotPresent);
  EXPECT_EQ((*driver)->setClockSource(0), ASE_NotPresent);
  ASIOChannelInfo info{};
  EXPECT_EQ((*driver)->getChannelInfo(&info), ASE_NotPresent);
}

// The machine changing between creation and init: a device that is gone makes init fail, one that
// streams no table rate any more leaves init without a rate. Either way the object has no channels
// and every operation that needs them reports ASE_NotPresent.
TEST_F(DriverTest, DeviceChangedBeforeInitLeavesNoChannels) {
  struct Change {
    const char* section;
    const char* key;
    const char* value;
    ASIOBool init;
  };
  for (const Change change : {Change{"device", "present", "no", ASIOFalse},
                              Change{"device.endpoint", "rates", "11025", ASIOTrue}}) {
    SCOPED_TRACE(std::string(change.section) + "." + change.key);
    auto driver = createDriver();
    ASSERT_TRUE(driver);
    setProfile(change.section, change.key, change.value);
    EXPECT_EQ((*driver)->init(nullptr), change.init);
    // A host prints the message after a failed init: a short, terminated text of what failed.
    char message[124];
    std::memset(message, 'x', sizeof(message));
    (*driver)->getErrorMessage(message);
    const std::size_t length = strnlen(message, sizeof(message));
    ASSERT_LT(length, sizeof(message));
    if (change.init == ASIOFalse)
      EXPECT_NE(std::string(message).find("not present"), std::string::npos) << message;
    else
      EXPECT_EQ(length, 0u) << message;
    EXPECT_EQ((*driver)->getChannels(nullptr, nullptr), ASE_NotPresent);
    ASIOSampleRate rate = -1;
    EXPECT_EQ((*driver)->getSampleRate(&rate), ASE_NotPresent);
    zw::machine::unsetProfileValue(change.section, change.key);
  }
}

TEST_F(QueryTest, IdentityAndChannels) {
  char name[32];
  std::memset(name, 'x', sizeof(name));
  asio()->getDriverName(name);
  EXPECT_STREQ(name, "Zelvo Audio");
  EXPECT_EQ(asio()->getDriverVersion(), 2);
  char message[124] = "stale text of the host";
  asio()->getErrorMessage(message);
  EXPECT_STREQ(message, "") << "nothing failed yet";
  LONG inputs = -1;
  LONG outputs = -1;
  EXPECT_EQ(asio()->getChannels(&inputs, &outputs), ASE_OK);
  EXPECT_EQ(inputs, 0);
  EXPECT_EQ(outputs, 2);
}

// A second init leaves the object as the first made it: nothing created twice.
TEST_F(QueryTest, SecondInitChangesNothing) {
  ASSERT_EQ(asio()->setSampleRate(96000.0), ASE_OK);
  const std::size_t handles = zw::diag::openHandleCount();
  const std::size_t threads = zw::diag::liveThreadCount();
  EXPECT_EQ(asio()->init(nullptr), ASIOTrue);
  EXPECT_EQ(zw::diag::openHandleCount(), handles);
  EXPECT_EQ(zw::diag::liveThreadCount(), threads);
  ASIOSampleRate rate = 0;
  EXPECT_EQ(asio()->getSampleRate(&rate), ASE_OK);
  EXPECT_EQ(rate, 96000.0);
}

struct RateNumbers {
  ASIOSampleRate rate;
  LONG latency;  // input and output, 10 ms period
  LONG minimum, maximum, preferred, granularity;
};

constexpr std::array<RateNumbers, 4> pcmNumbers{{
    {44100, 440, 88, 22050, 441, 44},  // 44100 Hz counts 44 frames per ms for latencies
    {48000, 480, 96, 24000, 480, 48},
    {32000, 320, 64, 16000, 320, 32},
    {768000, 7680, 1536, 384000, 7680, 768},
}};

TEST_F(QueryTest, LatenciesAndBufferSizesAtPcmRates) {
  for (const RateNumbers& expected : pcmNumbers) {
    SCOPED_TRACE(expected.rate);
    ASSERT_EQ(asio()->setSampleRate(expected.rate), ASE_OK);
    LONG input = 0;
    LONG output = 0;
    EXPECT_EQ(asio()->getLatencies(&input, &output), ASE_OK);
    EXPECT_EQ(input, expected.latency);
    EXPECT_EQ(output, expected.latency);
    LONG minimum = 0, maximum = 0, preferred = 0, granularity = 0;
    EXPECT_EQ(asio()->getBufferSize(&minimum, &maximum, &preferred, &granularity), ASE_OK);
    EXPECT_EQ(minimum, expected.minimum);
    EXPECT_EQ(maximum, expected.maximum);
    EXPECT_EQ(preferred, expected.preferred);
    EXPECT_EQ(granularity, expected.granularity);
    ASIOSampleRate rate = 0;
    EXPECT_EQ(asio()->getSampleRate(&rate), ASE_OK);
    EXPECT_EQ(rate, expected.rate);
  }
}

struct DsdNumbers {
  ASIOSampleRate hostRate;
  UINT carrierRate;
  LONG minimum, maximum, preferred, granularity;
};

constexpr std::array<DsdNumbers, 4> dsdNumbers{{
    {2822400, 88200, 28224, 564480, 56448, 28224},
    {5644800, 176400, 56448, 1128960, 112896, 56448},
    {11289600, 352800, 112896, 2257920, 225792, 112896},
    {22579200, 705600, 225792, 4515840, 451584, 225792},
}};

TEST_F(QueryTest, NativeDsdRatesRunAtTheirCarrierWithTheDsdBufferTable) {
  StatusBlockView block;
  ASSERT_TRUE(block.open());
  for (const DsdNumbers& expected : dsdNumbers) {
    SCOPED_TRACE(expected.hostRate);
    EXPECT_EQ(asio()->canSampleRate(expected.hostRate), ASE_OK);
    ASSERT_EQ(asio()->setSampleRate(expected.hostRate), ASE_OK);
    ASIOSampleRate rate = 0;
    EXPECT_EQ(asio()->getSampleRate(&rate), ASE_OK);
    EXPECT_EQ(rate, expected.hostRate);
    EXPECT_EQ(block->streamSampleRate, expected.carrierRate);
    LONG minimum = 0, maximum = 0, preferred = 0, granularity = 0;
    EXPECT_EQ(asio()->getBufferSize(&minimum, &maximum, &preferred, &granularity), ASE_OK);
    EXPECT_EQ(minimum, expected.minimum);
    EXPECT_EQ(maximum, expected.maximum);
    EXPECT_EQ(preferred, expected.preferred);
    EXPECT_EQ(granularity, expected.granularity);
    ASIOChannelInfo info{};
    EXPECT_EQ(asio()->getChannelInfo(&info), ASE_OK);
    EXPECT_EQ(info.type, ASIOSTDSDInt8MSB1);
    EXPECT_EQ(block->bitDepthInUse, 32u);
  }
  // Back to PCM: the carrier rate itself is a change, since the host's rate changes.
  ASSERT_EQ(asio()->setSampleRate(705600.0), ASE_OK);
  ASIOSampleRate rate = 0;
  EXPECT_EQ(asio()->getSampleRate(&rate), ASE_OK);
  EXPECT_EQ(rate, 705600.0);
  ASIOChannelInfo info{};
  EXPECT_EQ(asio()->getChannelInfo(&info), ASE_OK);
  EXPECT_EQ(info.type, ASIOSTInt32LSB);
}

struct CanRateCase {
  ASIOSampleRate rate;
  ASIOError result;
};

TEST_F(QueryTest, CanSampleRateAnswers) {
  const CanRateCase cases[] = {
      {44100.0, ASE_OK},
      {44100.7, ASE_OK},  // truncated to a table rate
      {12345.0, ASE_NotPresent},
      {2822400.0, ASE_OK},
      {2822400.5, ASE_NotPresent},  // not a native DSD rate, and no table rate
      {-44100.0, ASE_NotPresent},
      {1e12, ASE_NotPresent},
      {std::numeric_limits<double>::quiet_NaN(), ASE_NotPresent},
  };
  for (const CanRateCase& test : cases) {
    EXPECT_EQ(asio::errorName(asio()->canSampleRate(test.rate)), asio::errorName(test.result)) << test.rate;
    if (test.result != ASE_OK) {
      EXPECT_EQ(asio::errorName(asio()->setSampleRate(test.rate)), asio::errorName(test.result)) << test.rate;
    }
  }
}

TEST_F(DriverTest, NativeDsdNeedsThirtyTwoBitSamples) {
  setProfile("device.endpoint", "formats", "16 24");
  auto driver = createInitialisedDriver();
  ASSERT_TRUE(driver);
  EXPECT_EQ((*driver)->canSampleRate(2822400.0), ASE_NoClock);
  EXPECT_EQ((*driver)->setSampleRate(2822400.0), ASE_NoClock);
}

TEST_F(QueryTest, SettingTheCurrentRateChangesNothing) {
  StatusBlockView block;
  ASSERT_TRUE(block.open());
  const ASIOSampleRate current = currentRate();
  block->changeFlag = 0;  // as the control panel may clear it
  ASSERT_EQ(asio()->setSampleRate(current), ASE_OK);
  EXPECT_EQ(block->changeFlag, 0u);
  ASSERT_EQ(asio()->setSampleRate(48000.0), ASE_OK);
  EXPECT_EQ(block->changeFlag, 1u);
}

TEST_F(QueryTest, ClockSources) {
  ASIOClockSource clocks[2];
  std::memset(clocks, 0x7F, sizeof(clocks));
  LONG count = 0;
  EXPECT_EQ(asio()->getClockSources(clocks, &count), ASE_OK);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(clocks[0].index, 0x7F7F7F7F) << "a capacity of 0 gets no entry";

  count = 2;
  EXPECT_EQ(asio()->getClockSources(clocks, &count), ASE_OK);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(clocks[0].index, 0);
  EXPECT_EQ(clocks[0].associatedChannel, -1);
  EXPECT_EQ(clocks[0].associatedGroup, -1);
  EXPECT_EQ(clocks[0].isCurrentSource, ASIOTrue);
  EXPECT_STREQ(clocks[0].name, "Internal");
  EXPECT_EQ(clocks[0].name[9], 0x7F) << "the rest of the name field is left as it was";
  EXPECT_EQ(clocks[1].index, 0x7F7F7F7F);
  EXPECT_EQ(asio()->getClockSources(nullptr, nullptr), ASE_InvalidParameter);

  for (const LONG reference : {-1, 0, 1}) EXPECT_EQ(asio()->setClockSource(reference), ASE_OK) << reference;
  EXPECT_EQ(asio()->setClockSource(2), ASE_NotPresent);
}

TEST_F(QueryTest, ChannelInfo) {
  const char* names[] = {"Zelvo Audio_OUT_L", "Zelvo Audio_OUT_R"};
  for (LONG channel = 0; channel < 2; ++channel) {
    ASIOChannelInfo info{};
    info.channel = channel;
    info.isInput = ASIOFalse;
    ASSERT_EQ(asio()->getChannelInfo(&info), ASE_OK);
    EXPECT_STREQ(info.name, names[channel]);
    EXPECT_EQ(info.isActive, ASIOFalse) << "no buffers yet";
    EXPECT_EQ(info.channelGroup, 0);
    EXPECT_EQ(info.type, ASIOSTInt32LSB);
  }
  struct Refused {
    LONG channel;
    ASIOBool isInput;
  };
  for (const Refused refused : {Refused{2, ASIOFalse}, Refused{-1, ASIOFalse}, Refused{0, ASIOTrue}}) {
    ASIOChannelInfo info{};
    info.channel = refused.channel;
    info.isInput = refused.isInput;
    EXPECT_EQ(asio()->getChannelInfo(&info), ASE_InvalidParameter)
        << refused.channel << " " << refused.isInput;
  }
  EXPECT_EQ(asio()->getChannelInfo(nullptr), ASE_InvalidParameter);
}

TEST_F(QueryTest, FutureSelectors) {
  struct FutureCase {
    LONG selector;
    ASIOError result;
  };
  const FutureCase cases[] = {
      {kAsioCanTimeInfo, ASE_SUCCESS},
      {kAsioCanTimeCode, ASE_NotPresent},
      {kAsioCanInputMonitor, ASE_NotPresent},
      {kAsioCanOutputGain, ASE_NotPresent},
      {kAsioEnableTimeCodeRead, ASE_NotPresent},
      {kAsioSetInputGain, ASE_NotPresent},
      {kAsioCanDoIoFormat, ASE_SUCCESS},
      {kAsioOptionalOne, ASE_InvalidParameter},
      {0, ASE_InvalidParameter},
  };
  for (const FutureCase& test : cases)
    EXPECT_EQ(asio::errorName(asio()->future(test.selector, nullptr)), asio::errorName(test.result))
        << asio::futureSelectorName(test.selector);

  ASIOIoFormat format{};
  format.FormatType = 5;
  EXPECT_EQ(asio()->future(kAsioSetIoFormat, &format), ASE_NotPresent);
  EXPECT_EQ(format.FormatType, kASIOFormatInvalid);
  format.FormatType = kASIODSDFormat;
  EXPECT_EQ(asio()->future(kAsioSetIoFormat, &format), ASE_SUCCESS);
  format.FormatType = 9;
  EXPECT_EQ(asio()->future(kAsioGetIoFormat, &format), ASE_SUCCESS);
  EXPECT_EQ(format.FormatType, kASIODSDFormat);
}

TEST_F(QueryTest, SamplePositionBeforeAnyStartIsZero) {
  ASIOSamples position{1, 1};
  ASIOTimeStamp stamp{1, 1};
  EXPECT_EQ(asio()->getSamplePosition(&position, &stamp), ASE_OK);
  EXPECT_EQ(position.hi, 0u);
  EXPECT_EQ(position.lo, 0u);
  EXPECT_EQ(stamp.hi, 0u);
  EXPECT_EQ(stamp.lo, 0u);
}

}  // namespace
}  // namespace zelvo::test
