// controlPanel as a host calls it: a running control panel is raised through the status block, a
// missing one is started from the "ASIOCPL" folder, and a stored folder that is not absolute or
// cannot make a whole path starts nothing.
#include <gtest/gtest.h>

#include <ostream>

#include <string>

#include "tests/control_panel/control_panel_fixture.h"

namespace zelvo::test {
namespace {

constexpr const char* programName = "ZelvoAudioACPLUI.exe";

TEST_F(ControlPanelTest, RaisesARunningPanelWithoutStartingAnother) {
  const Process panel("--hidden --exit-after 30");
  ASSERT_TRUE(eventually([] { return FindWindowA(nullptr, panelWindowTitle) != nullptr; }));
  setControlPanelFolder(controlPanelFolder());  // would start a second one if the window were missed
  std::optional<host::AsioDriver> driver = createInitialisedDriver();
  ASSERT_TRUE(driver);
  StatusBlockView block;
  ASSERT_TRUE(block.open());
  block->changeFlag = 0;
  EXPECT_EQ(countLines("control-panel", "show"), 0u) << "started hidden";

  EXPECT_EQ((*driver)->controlPanel(), ASE_OK);
  EXPECT_EQ(block->changeFlag, 1u);
  ASSERT_TRUE(eventually([] { return countLines("control-panel", "show") == 1; }));
  EXPECT_TRUE(IsWindowVisible(FindWindowA(nullptr, panelWindowTitle)));
  EXPECT_EQ(block->showPanelRequest, 0u) << "the panel consumed the request";
  EXPECT_TRUE(panelStarts().empty());
}

TEST_F(ControlPanelTest, StartsThePanelFromTheStoredFolder) {
  setControlPanelFolder(controlPanelFolder());
  std::optional<host::AsioDriver> driver = createInitialisedDriver();
  ASSERT_TRUE(driver);

  EXPECT_EQ((*driver)->controlPanel(), ASE_OK);
  const std::vector<std::string> starts = panelStarts();
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0], "ShellExecuteA\topen\t" + controlPanelFolder() + programName + "\t\t\t1\t0");
  ASSERT_TRUE(eventually([] { return FindWindowA(nullptr, panelWindowTitle) != nullptr; }));
  EXPECT_TRUE(eventually([] { return countLines("control-panel", "show") == 1; }));

  // Asked again, the driver finds the window and raises it instead of starting a second panel.
  EXPECT_EQ((*driver)->controlPanel(), ASE_OK);
  EXPECT_TRUE(eventually([] { return countLines("control-panel", "show") == 2; }));
  EXPECT_EQ(panelStarts().size(), 1u);
}

TEST_F(ControlPanelTest, WithoutFolderOrPanelNothingHappens) {
  std::optional<host::AsioDriver> driver = createInitialisedDriver();
  ASSERT_TRUE(driver);
  StatusBlockView block;
  ASSERT_TRUE(block.open());
  block->changeFlag = 0;
  EXPECT_EQ((*driver)->controlPanel(), ASE_OK);
  EXPECT_TRUE(panelStarts().empty());
  EXPECT_EQ(block->showPanelRequest, 0u);
  EXPECT_EQ(block->changeFlag, 0u);
}

// A stored "ASIOCPL" value and whether controlPanel tries to start the program from it.
struct FolderCase {
  const char* name;
  DWORD type;
  std::string data;  // the value's bytes exactly as stored
  bool started;
};

void PrintTo(const FolderCase& item, std::ostream* out) {
  *out << item.name;
}

std::string terminated(std::string text) {
  text.push_back('\0');
  return text;
}

// "C:\" followed by directories up to a folder of length characters with its final separator.
std::string folderOfLength(std::size_t length) {
  std::string folder = "C:\\";
  while (folder.size() < length) folder += folder.size() + 1 == length ? '\\' : 'd';
  return folder;
}

class StoredFolderTest : public ControlPanelTest, public ::testing::WithParamInterface<FolderCase> {};

TEST_P(StoredFolderTest, StartsOnlyAWholePathThatFits) {
  const FolderCase& folder = GetParam();
  setSettingBytes("ASIOCPL", folder.type, folder.data.data(), static_cast<DWORD>(folder.data.size()));
  std::optional<host::AsioDriver> driver = createInitialisedDriver();
  ASSERT_TRUE(driver);
  EXPECT_EQ((*driver)->controlPanel(), ASE_OK);
  const std::vector<std::string> starts = panelStarts();
  ASSERT_EQ(starts.size(), folder.started ? 1u : 0u);
  if (folder.started) {
    const std::string path = folder.data.substr(0, folder.data.find('\0')) + programName;
    EXPECT_EQ(starts[0].substr(0, starts[0].find('\t', 19)), "ShellExecuteA\topen\t" + path);
  }
}

// 239 characters of folder and the 20 of the program name fill the 259 characters of a path.
INSTANTIATE_TEST_SUITE_P(
    Folders, StoredFolderTest,
    ::testing::Values(FolderCase{"FillsThePath", REG_SZ, terminated(folderOfLength(239)), true},
                      FolderCase{"OneCharacterTooLong", REG_SZ, terminated(folderOfLength(240)), false},
                      FolderCase{"NoSeparatorJoinsTheNames", REG_SZ, terminated("C:\\Panel"), true},
                      FolderCase{"Unterminated", REG_BINARY, "C:\\Panel\\", false},
                      FolderCase{"UnterminatedFullBuffer", REG_BINARY, std::string(MAX_PATH, 'x'), false},
                      FolderCase{"LongerThanTheBuffer", REG_SZ, terminated(folderOfLength(300)), false},
                      FolderCase{"Empty", REG_BINARY, "", false},
                      // Only an absolute folder: anything else lets the search path pick the program.
                      FolderCase{"EmptyString", REG_SZ, terminated(""), false},
                      FolderCase{"Relative", REG_SZ, terminated("Panel\\"), false},
                      FolderCase{"RootedWithoutDrive", REG_SZ, terminated("\\Panel\\"), false},
                      FolderCase{"DriveRelative", REG_SZ, terminated("C:Panel\\"), false},
                      FolderCase{"Unexpanded", REG_EXPAND_SZ, terminated("%ProgramFiles%\\Zelvo\\"), false},
                      FolderCase{"Unc", REG_SZ, terminated("\\\\server\\share\\"), true}),
    [](const ::testing::TestParamInfo<FolderCase>& info) { return info.param.name; });

}  // namespace
}  // namespace zelvo::test
