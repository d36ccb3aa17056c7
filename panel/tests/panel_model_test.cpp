// The panel's rules without its window: what it offers, what it writes (and only there), what it
// shows for a block, and that it maps a block only a driver has created.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "panel/block_snapshot.h"
#include "panel/panel_choices.h"
#include "panel/panel_status.h"

namespace zelvo::panel {
namespace {

using Bytes = std::array<unsigned char, sizeof(SharedStatusBlock)>;

Bytes bytesOf(const SharedStatusBlock& block) {
  Bytes bytes;
  std::memcpy(bytes.data(), &block, bytes.size());
  return bytes;
}

// Offsets of the 32-bit words that differ.
std::vector<std::size_t> changedWords(const Bytes& before, const Bytes& after) {
  std::vector<std::size_t> offsets;
  for (std::size_t offset = 0; offset < before.size(); offset += 4)
    if (std::memcmp(before.data() + offset, after.data() + offset, 4) != 0) offsets.push_back(offset);
  return offsets;
}

// A block as an owning driver leaves it after init: 16 and 24 bits, 44.1 and 48 kHz.
SharedStatusBlock ownedBlock() {
  SharedStatusBlock block{};
  block.magic = sharedStatusBlockMagic;
  block.driverState = 2;
  block.settingsLoaded = 1;
  block.ownerClsid[0] = 0x12345678;
  block.bufferPeriodSetting = 100;
  block.bitDepthSetting = 16;
  block.currentBuffer = 100;
  block.streamSampleRate = 44100;
  block.bitDepthInUse = 16;
  block.supportedRateMask = 0x6;
  block.supportedBitDepthMask = 0x6;
  std::strcpy(block.deviceName, "Zelvo Audio");
  return block;
}

TEST(PanelChoices, BufferPeriodsAreWholeMillisecondsTheDriverHonours) {
  const auto offered = offeredBufferPeriods();
  EXPECT_EQ(offered.front(), 20u);
  EXPECT_EQ(offered.back(), 5000u);
  for (DWORD period : offered) EXPECT_TRUE(isHonouredBufferPeriod(period)) << period;
  for (DWORD period : {0u, 1u, 10u, 19u, 25u, 75u, 6010u, 10000u, 0xFFFFFFFFu})
    EXPECT_FALSE(isHonouredBufferPeriod(period)) << period;
}

TEST(PanelChoices, CurrentSettingJoinsTheListOnlyWhenHonoured) {
  const std::vector<DWORD> offered(offeredBufferPeriods().begin(), offeredBufferPeriods().end());
  for (DWORD setting : {0u, 75u, 100u, 10000u}) EXPECT_EQ(bufferPeriodChoices(setting), offered) << setting;
  const std::vector<DWORD> withEleven = bufferPeriodChoices(110);
  ASSERT_EQ(withEleven.size(), offered.size() + 1);
  const auto at = std::find(withEleven.begin(), withEleven.end(), 110u);
  ASSERT_NE(at, withEleven.end());
  EXPECT_EQ(*(at - 1), 100u);
  EXPECT_EQ(*(at + 1), 120u);
}

TEST(PanelChoices, BitDepthsComeFromTheMask) {
  struct Case {
    DWORD mask;
    std::vector<DWORD> depths;
  };
  const Case cases[] = {{0x0, {}},   {0x2, {16}}, {0x4, {24}},      {0xE, {16, 24, 32}},
                        {0x9, {32}}, {0x1, {}},   {0xFFFFFFF1, {}}, {0xA, {16, 32}}};
  for (const Case& c : cases) {
    EXPECT_EQ(bitDepthChoices(c.mask), c.depths) << std::hex << c.mask;
    for (DWORD bits : {8u, 16u, 20u, 24u, 32u, 0u})
      EXPECT_EQ(isSupportedBitDepth(bits, c.mask), std::ranges::count(c.depths, bits) == 1) << bits;
  }
}

TEST(PanelWrites, EachWriteTouchesItsFieldAndTheChangeFlagOnly) {
  struct Case {
    const char* name;
    bool (*write)(SharedStatusBlock&);
    std::size_t offset;
    DWORD value;
  };
  const Case cases[] = {
      {"buffer period", [](SharedStatusBlock& b) { return writeBufferPeriodSetting(b, 50); }, 36, 50},
      {"bit depth", [](SharedStatusBlock& b) { return writeBitDepthSetting(b, 24); }, 40, 24},
      {"reset", [](SharedStatusBlock& b) { return writeResetRequest(b); }, 340, 1},
  };
  for (const Case& c : cases) {
    SharedStatusBlock block = ownedBlock();
    const Bytes before = bytesOf(block);
    ASSERT_TRUE(c.write(block)) << c.name;
    const Bytes after = bytesOf(block);
    EXPECT_EQ(changedWords(before, after), (std::vector<std::size_t>{28, c.offset})) << c.name;
    DWORD value = 0;
    std::memcpy(&value, after.data() + c.offset, 4);
    EXPECT_EQ(value, c.value) << c.name;
    EXPECT_EQ(block.changeFlag, 1u) << c.name;
  }
}

TEST(PanelWrites, ValuesTheDriverWouldRejectAreNotWritten) {
  SharedStatusBlock block = ownedBlock();
  const Bytes before = bytesOf(block);
  EXPECT_FALSE(writeBitDepthSetting(block, 32));  // not in the mask
  EXPECT_FALSE(writeBitDepthSetting(block, 8));
  EXPECT_FALSE(writeBufferPeriodSetting(block, 15));
  EXPECT_FALSE(writeBufferPeriodSetting(block, 0));
  EXPECT_FALSE(writeBufferPeriodSetting(block, 6010));
  EXPECT_EQ(bytesOf(block), before);

  SharedStatusBlock foreign = ownedBlock();
  foreign.magic = 0x20130108;
  const Bytes foreignBefore = bytesOf(foreign);
  EXPECT_FALSE(writeBufferPeriodSetting(foreign, 50));
  EXPECT_FALSE(writeBitDepthSetting(foreign, 16));
  EXPECT_FALSE(writeResetRequest(foreign));
  foreign.showPanelRequest = 1;
  EXPECT_FALSE(takeShowPanelRequest(foreign));
  foreign.showPanelRequest = 0;
  EXPECT_EQ(bytesOf(foreign), foreignBefore);
}

TEST(PanelWrites, ShowRequestIsTakenOnceAndOnlyItIsCleared) {
  SharedStatusBlock block = ownedBlock();
  EXPECT_FALSE(takeShowPanelRequest(block));
  block.showPanelRequest = 1;
  block.changeFlag = 1;
  const Bytes before = bytesOf(block);
  EXPECT_TRUE(takeShowPanelRequest(block));
  EXPECT_EQ(changedWords(before, bytesOf(block)), (std::vector<std::size_t>{32}));
  EXPECT_FALSE(takeShowPanelRequest(block));
}

TEST(PanelStatusText, NoBlockOrNoOwnerMeansNoDriverLoaded) {
  const PanelStatus none = describeBlock(nullptr);
  EXPECT_FALSE(none.blockPresent);
  EXPECT_EQ(none.driverState, "No driver loaded");
  EXPECT_EQ(none.device, "-");

  SharedStatusBlock unowned = ownedBlock();
  std::memset(unowned.ownerClsid, 0, sizeof(unowned.ownerClsid));
  const PanelStatus left = describeBlock(&unowned);
  EXPECT_TRUE(left.blockPresent);  // the settings can still be changed for the next driver
  EXPECT_EQ(left.driverState, "No driver loaded");
  EXPECT_EQ(left.sampleRate, "-");
  EXPECT_EQ(left.bitDepths, "16, 24-bit");

  SharedStatusBlock foreign = ownedBlock();
  foreign.magic = 0;
  EXPECT_FALSE(describeBlock(&foreign).blockPresent);
}

TEST(PanelStatusText, StreamStateFormatAndBuffer) {
  struct Case {
    const char* name;
    void (*edit)(SharedStatusBlock&);
    const char* state;
    const char* rate;
    const char* format;
    const char* buffer;
    bool stream;
  };
  const Case cases[] = {
      {"initialised", [](SharedStatusBlock&) {}, "Initialised", "44.1 kHz", "PCM 16-bit", "10 ms", false},
      {"loaded", [](SharedStatusBlock& b) { b.driverState = 0; }, "Loaded (not initialised)", "-", "-", "-",
       false},
      {"running PCM",
       [](SharedStatusBlock& b) {
         b.driverState = 4, b.streamSampleRate = 96000, b.bitDepthInUse = 24, b.currentBuffer = 480;
       },
       "Running", "96 kHz", "PCM 24-bit", "480 samples (5 ms)", true},
      {"prepared, odd buffer", [](SharedStatusBlock& b) { b.driverState = 3, b.currentBuffer = 512; },
       "Prepared", "44.1 kHz", "PCM 16-bit", "512 samples (11.6 ms)", true},
      {"native DSD64",
       [](SharedStatusBlock& b) {
         b.driverState = 4, b.streamSampleRate = 88200, b.bitDepthInUse = 32, b.nativeDsdMode = 1,
         b.dsdSignalPresent = 1;
       },
       "Running", "88.2 kHz", "Native DSD64 (2.8224 MHz)", nullptr, true},
      {"native DSD512",
       [](SharedStatusBlock& b) { b.driverState = 4, b.streamSampleRate = 705600, b.nativeDsdMode = 1; },
       "Running", "705.6 kHz", "Native DSD512 (22.5792 MHz)", nullptr, true},
      {"DoP DSD64",
       [](SharedStatusBlock& b) { b.driverState = 4, b.streamSampleRate = 176400, b.dsdSignalPresent = 1; },
       "Running", "176.4 kHz", "DoP, DSD64 (2.8224 MHz)", nullptr, true},
      {"DoP DSD128",
       [](SharedStatusBlock& b) {
         b.driverState = 4, b.streamSampleRate = 352800, b.dsdSignalPresent = 1, b.dsd128 = 1;
       },
       "Running", "352.8 kHz", "DoP, DSD128 (5.6448 MHz)", nullptr, true},
      {"DoP at a rate without a DSD rate",
       [](SharedStatusBlock& b) { b.driverState = 4, b.streamSampleRate = 48000, b.dsdSignalPresent = 1; },
       "Running", "48 kHz", "DoP", nullptr, true},
      {"unknown state", [](SharedStatusBlock& b) { b.driverState = 7; }, "Unknown (7)", "44.1 kHz",
       "PCM 16-bit", nullptr, false},
  };
  for (const Case& c : cases) {
    SharedStatusBlock block = ownedBlock();
    c.edit(block);
    const PanelStatus status = describeBlock(&block);
    EXPECT_EQ(status.driverState, c.state) << c.name;
    EXPECT_EQ(status.sampleRate, c.rate) << c.name;
    EXPECT_EQ(status.streamFormat, c.format) << c.name;
    if (c.buffer != nullptr) {
      EXPECT_EQ(status.buffer, c.buffer) << c.name;
    }
    EXPECT_EQ(status.device, "Zelvo Audio") << c.name;
    EXPECT_EQ(status.streamExists, c.stream) << c.name;
  }
}

TEST(PanelStatusText, SettingSampleCountAndCapabilities) {
  SharedStatusBlock block = ownedBlock();
  EXPECT_EQ(describeBlock(&block).bufferSamples, "= 441 samples at 44.1 kHz");
  block.bufferPeriodSetting = 25;  // 2.5 ms, as a registry editor may leave it
  block.streamSampleRate = 96000;
  EXPECT_EQ(describeBlock(&block).bufferSamples, "= 240 samples at 96 kHz");
  block.streamSampleRate = 0;
  EXPECT_EQ(describeBlock(&block).bufferSamples, "");
  block.streamSampleRate = 88200;
  block.nativeDsdMode = 1;  // the driver's DSD buffer sizes are fixed
  EXPECT_EQ(describeBlock(&block).bufferSamples, "not used at DSD rates");
  block.nativeDsdMode = 0;

  block.supportedRateMask = 0x7FF;
  block.supportedBitDepthMask = 0xE;
  PanelStatus status = describeBlock(&block);
  EXPECT_EQ(status.sampleRates, "32, 44.1, 48, 88.2, 96, 176.4, 192, 352.8, 384, 705.6, 768 kHz");
  EXPECT_EQ(status.nativeDsd, "DSD64, DSD128, DSD256, DSD512");
  EXPECT_EQ(status.bitDepths, "16, 24, 32-bit");
  block.supportedRateMask = 0x1FF;  // the nine rates of the 32-bit driver
  EXPECT_EQ(describeBlock(&block).nativeDsd, "DSD64, DSD128, DSD256");
  block.supportedBitDepthMask = 0x6;  // no 32-bit samples: no native DSD
  EXPECT_EQ(describeBlock(&block).nativeDsd, "none");
  block.supportedRateMask = 0;
  EXPECT_EQ(describeBlock(&block).sampleRates, "none");
}

TEST(PanelStatusText, DeviceNameIsBoundedByItsField) {
  SharedStatusBlock block = ownedBlock();
  std::memset(block.deviceName, 'x', sizeof(block.deviceName));  // no terminator
  EXPECT_EQ(describeBlock(&block).device, std::string(sizeof(block.deviceName), 'x'));
}

// A named mapping created the way a driver creates the block.
class DriverBlock {
 public:
  explicit DriverBlock(DWORD magic)
      : mapping(CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                   sizeof(SharedStatusBlock), sharedStatusBlockName)),
        view(static_cast<SharedStatusBlock*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0))) {
    if (view != nullptr) blockStore(view->magic, magic);
  }
  DriverBlock(const DriverBlock&) = delete;
  DriverBlock& operator=(const DriverBlock&) = delete;
  ~DriverBlock() {
    if (view != nullptr) (void)UnmapViewOfFile(view);
    if (mapping != nullptr) (void)CloseHandle(mapping);
  }
  SharedStatusBlock* get() const { return view; }

 private:
  HANDLE mapping;
  SharedStatusBlock* view;
};

TEST(StatusBlockLinkTest, MapsOnlyABlockADriverCreated) {
  StatusBlockLink link;
  EXPECT_EQ(link.get(), nullptr);
  // The link never creates the block: it is still not there for anyone else.
  HANDLE probe = OpenFileMappingA(FILE_MAP_READ, FALSE, sharedStatusBlockName);
  EXPECT_EQ(probe, nullptr);
  if (probe != nullptr) (void)CloseHandle(probe);
  {
    const DriverBlock driver(0);
    ASSERT_NE(driver.get(), nullptr);
    EXPECT_EQ(link.get(), nullptr);  // mapped, but without the magic
    blockStore(driver.get()->magic, sharedStatusBlockMagic);
    SharedStatusBlock* shared = link.get();
    ASSERT_NE(shared, nullptr);
    blockStore(driver.get()->streamSampleRate, 48000);
    EXPECT_EQ(readBlock(*shared).streamSampleRate, 48000u);  // the same memory, another view
  }
  // The panel keeps the block alive once it has mapped it, as every user of it does.
  HANDLE kept = OpenFileMappingA(FILE_MAP_READ, FALSE, sharedStatusBlockName);
  EXPECT_NE(kept, nullptr);
  if (kept != nullptr) (void)CloseHandle(kept);
  EXPECT_NE(link.get(), nullptr);
}

}  // namespace
}  // namespace zelvo::panel
