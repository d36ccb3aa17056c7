// The machine's top-level windows: found by title and class across processes, gone when destroyed
// or when the owning process ends without destroying them.
#include <gtest/gtest.h>

#include "tests/control_panel/control_panel_fixture.h"
#include "zwsim/machine.h"

namespace zelvo::test {
namespace {

HWND createWindow(const char* title, DWORD style = WS_OVERLAPPEDWINDOW) {
  return CreateWindowExA(0, "STATIC", title, style, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                         CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
}

TEST(Windows, FoundByTitleAndClassUntilDestroyed) {
  const HWND window = createWindow("Test Window");
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(FindWindowA(nullptr, "Test Window"), window);
  EXPECT_EQ(FindWindowA(nullptr, "TEST WINDOW"), window) << "titles compare without regard to case";
  EXPECT_EQ(FindWindowA("static", "Test Window"), window);
  EXPECT_EQ(FindWindowA("Button", "Test Window"), nullptr);
  EXPECT_EQ(FindWindowA(nullptr, "Test"), nullptr) << "the whole title must match";
  EXPECT_TRUE(IsWindow(window));

  ASSERT_TRUE(DestroyWindow(window));
  EXPECT_EQ(FindWindowA(nullptr, "Test Window"), nullptr);
  EXPECT_FALSE(IsWindow(window));
  SetLastError(0);
  EXPECT_FALSE(DestroyWindow(window));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

TEST(Windows, ShowWindowReportsThePreviousVisibility) {
  const HWND window = createWindow("Shown Window");
  ASSERT_NE(window, nullptr);
  EXPECT_FALSE(IsWindowVisible(window));
  EXPECT_FALSE(ShowWindow(window, SW_SHOW));
  EXPECT_TRUE(IsWindowVisible(window));
  EXPECT_TRUE(ShowWindow(window, SW_HIDE));
  EXPECT_FALSE(IsWindowVisible(window));
  EXPECT_EQ(countLines("windows", "ShowWindow\tShown Window\t5"), 1u);
  EXPECT_TRUE(DestroyWindow(window));
}

TEST(Windows, ChildWindowsAreRefused) {
  const HWND parent = createWindow("Parent");
  ASSERT_NE(parent, nullptr);
  EXPECT_EQ(CreateWindowExA(0, "STATIC", "Child", 0, 0, 0, 10, 10, parent, nullptr, nullptr, nullptr),
            nullptr);
  EXPECT_EQ(FindWindowA(nullptr, "Child"), nullptr);
  EXPECT_TRUE(DestroyWindow(parent));
}

TEST(Windows, AnotherProcessesWindowIsSeenWhileItRuns) {
  SHELLEXECUTEINFOA info = {};
  const std::string program = zw::machine::windowsPath(ZELVO_CONTROL_PANEL);
  info.cbSize = sizeof(info);
  info.fMask = SEE_MASK_NOCLOSEPROCESS;
  info.lpFile = program.c_str();
  info.lpParameters = "--hidden --exit-after 30";
  info.nShow = SW_SHOWNORMAL;
  ASSERT_TRUE(ShellExecuteExA(&info));
  ASSERT_TRUE(eventually([] { return FindWindowA(nullptr, panelWindowTitle) != nullptr; }));
  const HWND window = FindWindowA(nullptr, panelWindowTitle);
  SetLastError(0);
  EXPECT_FALSE(DestroyWindow(window)) << "only the owner destroys a window";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));

  // Ended without destroying its window: the window goes with the process.
  ASSERT_TRUE(TerminateProcess(info.hProcess, 1));
  EXPECT_EQ(WaitForSingleObject(info.hProcess, 10000), WAIT_OBJECT_0);
  EXPECT_EQ(FindWindowA(nullptr, panelWindowTitle), nullptr);
  EXPECT_FALSE(IsWindow(window));
  EXPECT_TRUE(CloseHandle(info.hProcess));
}

}  // namespace
}  // namespace zelvo::test
