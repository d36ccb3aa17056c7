// The settings store: loaded into a new block once, applied by init, saved at destruction of an
// initialised driver, and kept across driver lifetimes in the machine's registry.
#include "tests/driver/driver_fixture.h"

namespace zelvo::test {
namespace {

using SettingsTest = DriverTest;

TEST_F(SettingsTest, FirstRunWithoutSubkeyLoadsNothingAndSavesOnlyTheRate) {
  ASSERT_FALSE(settingsKeyExists());
  {
    auto driver = createDriver();
    ASSERT_TRUE(driver);
    StatusBlockView block;
    ASSERT_TRUE(block.open());
    EXPECT_EQ(block->settingsLoaded, 0u);
    EXPECT_EQ(block->bufferPeriodSetting, 0u);
    EXPECT_EQ(block->bitDepthSetting, 0u);
    ASSERT_EQ((*driver)->init(nullptr), ASIOTrue);
    // No stored rate: the lowest usable one, the default depth and 10 ms.
    ASIOSampleRate rate = 0;
    EXPECT_EQ((*driver)->getSampleRate(&rate), ASE_OK);
    EXPECT_EQ(rate, 32000.0);
    LONG input = 0;
    LONG output = 0;
    EXPECT_EQ((*driver)->getLatencies(&input, &output), ASE_OK);
    EXPECT_EQ(input, 320);
  }
  EXPECT_EQ(readSetting("SampleRate"), 32000u);
  EXPECT_FALSE(readSetting("BufferSize"));
  EXPECT_FALSE(readSetting("BitsPerSample"));
  EXPECT_FALSE(readSetting("SupportSampleRate"));
  EXPECT_FALSE(readSetting("SupporBitsPerSample"));
}

TEST_F(SettingsTest, EmptySubkeyLoadsTheDefaultsIntoTheBlock) {
  createSettingsKey();
  auto driver = createDriver();
  ASSERT_TRUE(driver);
  StatusBlockView block;
  ASSERT_TRUE(block.open());
  EXPECT_EQ(block->bufferPeriodSetting, 100u);
  EXPECT_EQ(block->bitDepthSetting, 16u);
  EXPECT_EQ(block->supportedRateMask, 2u);
  EXPECT_EQ(block->supportedBitDepthMask, 2u);
  EXPECT_EQ(block->settingsLoaded, 1u);
  EXPECT_EQ(block->changeFlag, 1u);
}

TEST_F(SettingsTest, SettingsPersistAcrossDriverLifetimes) {
  setSetting("SampleRate", 96000);
  setSetting("BufferSize", 50);
  setSetting("BitsPerSample", 24);
  {
    auto driver = createInitialisedDriver();
    ASSERT_TRUE(driver);
    LONG minimum = 0, maximum = 0, preferred = 0, granularity = 0;
    ASSERT_EQ((*driver)->getBufferSize(&minimum, &maximum, &preferred, &granularity), ASE_OK);
    EXPECT_EQ(minimum, 192);
    EXPECT_EQ(maximum, 48000);  // 500 ms
    EXPECT_EQ(preferred, 480);
    EXPECT_EQ(granularity, 96);
    ASIOChannelInfo info{};
    ASSERT_EQ((*driver)->getChannelInfo(&info), ASE_OK);
    EXPECT_EQ(info.type, ASIOSTInt24LSB);
    ASSERT_EQ((*driver)->setSampleRate(48000.0), ASE_OK);
  }
  EXPECT_EQ(readSetting("SampleRate"), 48000u);
  EXPECT_EQ(readSetting("BufferSize"), 50u);
  EXPECT_EQ(readSetting("BitsPerSample"), 24u);
  EXPECT_EQ(readSetting("SupportSampleRate"), 0x7FFu) << "every rate of the table is usable";
  EXPECT_EQ(readSetting("SupporBitsPerSample"), 0xEu);

  // The next lifetime starts from what the last one saved.
  auto next = createInitialisedDriver();
  ASSERT_TRUE(next);
  ASIOSampleRate rate = 0;
  EXPECT_EQ((*next)->getSampleRate(&rate), ASE_OK);
  EXPECT_EQ(rate, 48000.0);
}

TEST_F(SettingsTest, DriverThatNeverInitialisedSavesNothing) {
  { auto driver = createDriver(); }
  EXPECT_FALSE(settingsKeyExists());
}

TEST_F(SettingsTest, SampleRateLongerThanFourBytesCountsAsMissing) {
  const ULONGLONG wide = 48000;
  setSettingBytes("SampleRate", REG_QWORD, &wide, sizeof(wide));
  auto driver = createInitialisedDriver();
  ASSERT_TRUE(driver);
  ASIOSampleRate rate = 0;
  EXPECT_EQ((*driver)->getSampleRate(&rate), ASE_OK);
  EXPECT_EQ(rate, 44100.0);
}

// Stored values the device cannot use are replaced by init, without a message.
TEST_F(SettingsTest, UnusableStoredValuesAreReplaced) {
  setProfile("device.endpoint", "formats", "16 24");
  setProfile("device.endpoint", "rates", "48000 96000");
  setSetting("SampleRate", 44100);
  setSetting("BitsPerSample", 32);
  setSetting("BufferSize", 0);
  auto driver = createInitialisedDriver();
  ASSERT_TRUE(driver);
  ASIOSampleRate rate = 0;
  EXPECT_EQ((*driver)->getSampleRate(&rate), ASE_OK);
  EXPECT_EQ(rate, 48000.0) << "the lowest usable rate";
  ASIOChannelInfo info{};
  ASSERT_EQ((*driver)->getChannelInfo(&info), ASE_OK);
  EXPECT_EQ(info.type, ASIOSTInt24LSB) << "the deepest depth the device has";
  LONG input = 0, output = 0;
  EXPECT_EQ((*driver)->getLatencies(&input, &output), ASE_OK);
  EXPECT_EQ(input, 480) << "a zero buffer setting gives 10 ms";
  StatusBlockView block;
  ASSERT_TRUE(block.open());
  EXPECT_EQ(block->streamSampleRate, 48000u);
  EXPECT_EQ(block->supportedRateMask, (1u << 2) | (1u << 4));
}

TEST_F(SettingsTest, NativeDsdRateIsStoredAsItsCarrierRate) {
  {
    auto driver = createInitialisedDriver();
    ASSERT_TRUE(driver);
    ASSERT_EQ((*driver)->setSampleRate(2822400.0), ASE_OK);
  }
  EXPECT_EQ(readSetting("SampleRate"), 88200u);
}

}  // namespace
}  // namespace zelvo::test
