// The control panel program, ZelvoAudioACPLUI.exe from the same folder, run as a person and the
// drivers meet it: this test owns the status block as a driver does, changes it, and reads and
// drives the panel's controls through window messages from this process.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "driver/core/shared_status_block.h"
#include "panel/panel_ids.h"
#include "tests/wine/panel_controls.h"

namespace zelvo::paneltest {
namespace {

constexpr DWORD waitMs = 20000;  // a loaded machine can take seconds to start a program under wine

// The block created and owned as a driver object does after init: 44.1 kHz, 16 bits, 10 ms.
class OwnedBlock {
 public:
  OwnedBlock()
      : mapping(CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                   sizeof(SharedStatusBlock), sharedStatusBlockName)),
        existed(GetLastError() == ERROR_ALREADY_EXISTS),
        block(mapping != nullptr
                  ? static_cast<SharedStatusBlock*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0))
                  : nullptr) {
    if (block == nullptr) return;
    std::memset(static_cast<void*>(block), 0, sizeof(*block));
    block->ownerClsid[0] = 0x0BADF00D;
    block->driverState = 2;
    block->settingsLoaded = 1;
    block->bufferPeriodSetting = 100;
    block->bitDepthSetting = 16;
    block->currentBuffer = 100;
    block->streamSampleRate = 44100;
    block->bitDepthInUse = 16;
    block->supportedRateMask = 0x6;      // 44.1 and 48 kHz
    block->supportedBitDepthMask = 0x6;  // 16 and 24 bits
    std::strcpy(block->deviceName, "Zelvo Audio");
    blockStore(block->magic, sharedStatusBlockMagic);
    setChangeFlag(*block);
  }
  OwnedBlock(const OwnedBlock&) = delete;
  OwnedBlock& operator=(const OwnedBlock&) = delete;
  ~OwnedBlock() {
    if (block != nullptr) (void)UnmapViewOfFile(block);
    if (mapping != nullptr) (void)CloseHandle(mapping);
  }

  bool createdHere() const { return block != nullptr && !existed; }
  SharedStatusBlock& operator*() const { return *block; }
  SharedStatusBlock* operator->() const { return block; }

  // A copy of the block's bytes; the test clears the change flag first so that a write shows.
  std::vector<unsigned char> bytes() const {
    std::vector<unsigned char> copy(sizeof(SharedStatusBlock));
    std::memcpy(copy.data(), block, copy.size());
    return copy;
  }

 private:
  HANDLE mapping;
  bool existed;
  SharedStatusBlock* block;
};

std::vector<std::size_t> changedWords(const std::vector<unsigned char>& before,
                                      const std::vector<unsigned char>& after) {
  std::vector<std::size_t> offsets;
  for (std::size_t offset = 0; offset < before.size(); offset += 4)
    if (std::memcmp(before.data() + offset, after.data() + offset, 4) != 0) offsets.push_back(offset);
  return offsets;
}

std::string panelProgram() {
  char path[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string folder(path, length);
  return folder.substr(0, folder.find_last_of('\\') + 1) + "ZelvoAudioACPLUI.exe";
}

// One start of the panel program; ended at the end of the test if it still runs.
class PanelProcess {
 public:
  explicit PanelProcess(const std::string& arguments = "") {
    std::string commandLine = "\"" + panelProgram() + "\"" + (arguments.empty() ? "" : " " + arguments);
    STARTUPINFOA startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION started{};
    if (CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                       &started)) {
      process = started.hProcess;
      (void)CloseHandle(started.hThread);
    }
  }
  PanelProcess(const PanelProcess&) = delete;
  PanelProcess& operator=(const PanelProcess&) = delete;
  ~PanelProcess() {
    if (process == nullptr) return;
    if (WaitForSingleObject(process, 0) == WAIT_TIMEOUT) {
      (void)TerminateProcess(process, 1);
      (void)WaitForSingleObject(process, waitMs);  // its window and mutex are gone after it
    }
    (void)CloseHandle(process);
  }
  bool started() const { return process != nullptr; }
  // The exit status once it ended within the wait; STILL_ACTIVE otherwise.
  DWORD exitCode() const {
    DWORD code = STILL_ACTIVE;
    if (WaitForSingleObject(process, waitMs) == WAIT_OBJECT_0) (void)GetExitCodeProcess(process, &code);
    return code;
  }

 private:
  HANDLE process = nullptr;
};

HWND waitForPanel(bool visible) {
  HWND panel = nullptr;
  (void)waitFor(
      [&] {
        panel = findPanel();
        return panel != nullptr && (IsWindowVisible(panel) != FALSE) == visible;
      },
      waitMs);
  return panel;
}

bool waitForText(HWND panel, int id, const std::string& text) {
  return waitFor([&] { return controlText(panel, id) == text; }, waitMs);
}

TEST(PanelWindow, ShowsNoDriverUntilADriverCreatesTheBlockThenFollowsIt) {
  PanelProcess process;
  ASSERT_TRUE(process.started());
  // A program that finds the panel by its title finds it on screen, never still hidden.
  HWND panel = nullptr;
  const DWORD start = GetTickCount();
  while ((panel = findPanel()) == nullptr && GetTickCount() - start < waitMs) Sleep(1);
  ASSERT_NE(panel, nullptr);
  EXPECT_TRUE(IsWindowVisible(panel));
  EXPECT_TRUE(waitForText(panel, IDC_DRIVER_STATE, "No driver loaded"));
  EXPECT_FALSE(listState(panel, IDC_BUFFER_PERIOD).enabled);
  EXPECT_FALSE(listState(panel, IDC_BIT_DEPTH).enabled);
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(panel, IDC_RESET)));

  OwnedBlock block;  // the panel only looks for the block: this process creates it
  ASSERT_TRUE(block.createdHere());
  EXPECT_TRUE(waitForText(panel, IDC_DRIVER_STATE, "Initialised"));
  EXPECT_EQ(controlText(panel, IDC_DEVICE), "Zelvo Audio");
  EXPECT_EQ(controlText(panel, IDC_SAMPLE_RATE), "44.1 kHz");
  EXPECT_EQ(controlText(panel, IDC_STREAM_FORMAT), "PCM 16-bit");
  EXPECT_EQ(controlText(panel, IDC_BUFFER), "10 ms");
  EXPECT_EQ(controlText(panel, IDC_SAMPLE_RATES), "44.1, 48 kHz");
  EXPECT_EQ(controlText(panel, IDC_BIT_DEPTHS), "16, 24-bit");
  EXPECT_EQ(controlText(panel, IDC_NATIVE_DSD), "none");
  EXPECT_EQ(controlText(panel, IDC_BUFFER_SAMPLES), "= 441 samples at 44.1 kHz");
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(panel, IDC_RESET)));  // no stream to reset before createBuffers

  struct Step {
    const char* name;
    DWORD state, rate, depth, buffer, native, dsd, dsd128;
    const char* stateText;
    const char* rateText;
    const char* formatText;
    const char* bufferText;
  };
  const Step steps[] = {
      {"running PCM", 4, 48000, 24, 480, 0, 0, 0, "Running", "48 kHz", "PCM 24-bit", "480 samples (10 ms)"},
      {"native DSD64", 4, 88200, 32, 1764, 1, 1, 0, "Running", "88.2 kHz", "Native DSD64 (2.8224 MHz)",
       "1764 samples (20 ms)"},
      {"DoP DSD128", 4, 352800, 24, 3528, 0, 1, 1, "Running", "352.8 kHz", "DoP, DSD128 (5.6448 MHz)",
       "3528 samples (10 ms)"},
      {"prepared", 3, 44100, 16, 441, 0, 0, 0, "Prepared", "44.1 kHz", "PCM 16-bit", "441 samples (10 ms)"},
  };
  for (const Step& step : steps) {
    blockStore(block->streamSampleRate, step.rate);
    blockStore(block->bitDepthInUse, step.depth);
    blockStore(block->currentBuffer, step.buffer);
    blockStore(block->nativeDsdMode, step.native);
    blockStore(block->dsdSignalPresent, step.dsd);
    blockStore(block->dsd128, step.dsd128);
    blockStore(block->driverState, step.state);
    setChangeFlag(*block);
    EXPECT_TRUE(waitForText(panel, IDC_STREAM_FORMAT, step.formatText)) << step.name;
    EXPECT_TRUE(waitForText(panel, IDC_BUFFER, step.bufferText)) << step.name;
    EXPECT_EQ(controlText(panel, IDC_DRIVER_STATE), step.stateText) << step.name;
    EXPECT_EQ(controlText(panel, IDC_SAMPLE_RATE), step.rateText) << step.name;
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(panel, IDC_RESET))) << step.name;
  }

  std::memset(block->ownerClsid, 0, sizeof(block->ownerClsid));  // the driver was released
  EXPECT_TRUE(waitForText(panel, IDC_DRIVER_STATE, "No driver loaded"));
  EXPECT_TRUE(listState(panel, IDC_BUFFER_PERIOD).enabled);  // settings for the next driver
}

TEST(PanelWindow, ChoicesWriteTheirSettingAndTheChangeFlagOnly) {
  OwnedBlock block;
  ASSERT_TRUE(block.createdHere());
  blockStore(block->driverState, 4);  // running: the stream can be reset
  PanelProcess process;
  HWND panel = waitForPanel(true);
  ASSERT_NE(panel, nullptr);
  ASSERT_TRUE(waitFor([&] { return listState(panel, IDC_BIT_DEPTH).items.size() == 2; }, waitMs));

  const ListState periods = listState(panel, IDC_BUFFER_PERIOD);
  ASSERT_FALSE(periods.items.empty());
  EXPECT_EQ(periods.items.front(), "2 ms");
  EXPECT_EQ(periods.items.back(), "500 ms");
  EXPECT_EQ(periods.selectedText(), "10 ms");
  const ListState depths = listState(panel, IDC_BIT_DEPTH);
  EXPECT_EQ(depths.items, (std::vector<std::string>{"16-bit", "24-bit"}));
  EXPECT_EQ(depths.selectedText(), "16-bit");

  struct Choice {
    const char* name;
    std::function<void()> act;
    std::size_t offset;
    DWORD value;
  };
  const Choice choices[] = {
      {"buffer period", [&] { ASSERT_TRUE(chooseItem(panel, IDC_BUFFER_PERIOD, "5 ms")); }, 36, 50},
      {"bit depth", [&] { ASSERT_TRUE(chooseItem(panel, IDC_BIT_DEPTH, "24-bit")); }, 40, 24},
      {"reset", [&] { clickButton(panel, IDC_RESET); }, 340, 1},
  };
  for (const Choice& choice : choices) {
    blockStore(block->changeFlag, 0);
    const std::vector<unsigned char> before = block.bytes();
    choice.act();
    DWORD& field = *reinterpret_cast<DWORD*>(reinterpret_cast<unsigned char*>(&*block) + choice.offset);
    EXPECT_TRUE(waitFor([&] { return blockLoad(block->changeFlag) == 1 && blockLoad(field) == choice.value; },
                        waitMs))
        << choice.name;
    EXPECT_EQ(changedWords(before, block.bytes()), (std::vector<std::size_t>{28, choice.offset}))
        << choice.name;
  }
  EXPECT_TRUE(waitFor([&] { return listState(panel, IDC_BUFFER_PERIOD).selectedText() == "5 ms"; }, waitMs));
  EXPECT_EQ(controlText(panel, IDC_BUFFER_SAMPLES), "= 220 samples at 44.1 kHz");

  // A refresh that falls between a selection and its notification leaves the selection alone, so
  // the notification writes the chosen value, not the block's old one.
  ASSERT_TRUE(selectItem(panel, IDC_BUFFER_PERIOD, "20 ms"));
  blockStore(block->streamSampleRate, 48000);
  setChangeFlag(*block);
  ASSERT_TRUE(waitForText(panel, IDC_SAMPLE_RATE, "48 kHz"));  // a refresh has run since the selection
  EXPECT_EQ(listState(panel, IDC_BUFFER_PERIOD).selectedText(), "20 ms");
  notifySelectionChange(panel, IDC_BUFFER_PERIOD);
  EXPECT_TRUE(waitFor([&] { return blockLoad(block->bufferPeriodSetting) == 200; }, waitMs));
  EXPECT_TRUE(waitFor([&] { return listState(panel, IDC_BUFFER_PERIOD).selectedText() == "20 ms"; }, waitMs));

  // The device loses 24 bits: the list follows the mask, and nothing outside it can be written.
  blockStore(block->supportedBitDepthMask, 0x2);
  ASSERT_TRUE(waitFor([&] { return listState(panel, IDC_BIT_DEPTH).items.size() == 1; }, waitMs));
  EXPECT_EQ(listState(panel, IDC_BIT_DEPTH).selected, -1);  // the setting, 24, is not offered
  EXPECT_FALSE(chooseItem(panel, IDC_BIT_DEPTH, "24-bit"));
  EXPECT_FALSE(chooseItem(panel, IDC_BIT_DEPTH, "32-bit"));
  blockStore(block->changeFlag, 0);
  const std::vector<unsigned char> before = block.bytes();
  forceSelection(panel, IDC_BIT_DEPTH, -1);
  forceSelection(panel, IDC_BIT_DEPTH, 5);
  forceSelection(panel, IDC_BUFFER_PERIOD, -1);
  Sleep(300);  // three refreshes of the panel
  EXPECT_EQ(changedWords(before, block.bytes()), std::vector<std::size_t>{});
}

TEST(PanelWindow, HiddenStartOpensOnEveryShowPanelRequest) {
  OwnedBlock block;
  ASSERT_TRUE(block.createdHere());
  PanelProcess process("/autostart");
  ASSERT_TRUE(waitFor([] { return findPanel() != nullptr; }, waitMs));
  HWND panel = findPanel();
  Sleep(500);
  EXPECT_FALSE(IsWindowVisible(panel));
  EXPECT_TRUE(waitForText(panel, IDC_DRIVER_STATE, "Initialised"));  // it reads the block while hidden

  for (int request = 1; request <= 2; ++request) {
    const std::vector<unsigned char> before = block.bytes();
    setChangeFlag(*block);
    blockStore(block->showPanelRequest, 1);
    EXPECT_EQ(waitForPanel(true), panel) << request;
    EXPECT_TRUE(waitFor([&] { return blockLoad(block->showPanelRequest) == 0; }, waitMs)) << request;
    EXPECT_EQ(changedWords(before, block.bytes()), std::vector<std::size_t>{}) << request;
    (void)ShowWindow(panel, SW_HIDE);  // as its close box does for the autostart instance
    EXPECT_EQ(waitForPanel(false), panel);
  }
}

TEST(PanelWindow, SecondStartRaisesTheRunningPanel) {
  PanelProcess first("/autostart");
  ASSERT_TRUE(waitFor([] { return findPanel() != nullptr; }, waitMs));
  HWND panel = findPanel();

  PanelProcess secondAutostart("/autostart");
  EXPECT_EQ(secondAutostart.exitCode(), 0u);
  EXPECT_EQ(panelWindows().size(), 1u);
  EXPECT_FALSE(IsWindowVisible(panel));

  PanelProcess second;
  EXPECT_EQ(second.exitCode(), 0u);
  EXPECT_EQ(waitForPanel(true), panel);
  EXPECT_EQ(panelWindows().size(), 1u);
}

// A setup program ends the panel with this request before it replaces the panel's file; the
// autostart instance, which only hides when closed, must end too.
TEST(PanelWindow, ExitRequestEndsTheAutostartPanel) {
  PanelProcess process("/autostart");
  ASSERT_TRUE(waitFor([] { return findPanel() != nullptr; }, waitMs));
  ASSERT_TRUE(PostMessageA(findPanel(), RegisterWindowMessageA("ZelvoAudioACPLUI.Exit"), 0, 0));
  EXPECT_EQ(process.exitCode(), 0u);
  EXPECT_EQ(findPanel(), nullptr);
}

}  // namespace
}  // namespace zelvo::paneltest
