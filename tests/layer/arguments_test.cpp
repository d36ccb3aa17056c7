// A child started with CreateProcessA receives its command line split into argv as the Windows
// C runtime splits it. The child (this program again) writes the argv it got into a mapping.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/win32.h"

namespace {

constexpr const char* kMappingName = "ZelvoLayer.Arguments";
constexpr DWORD kMappingSize = 65536;

std::string programPath() {
  char path[MAX_PATH] = {};
  return std::string(path, GetModuleFileNameA(nullptr, path, MAX_PATH));
}

// What the child gets after its gtest options, for one tricky command-line tail.
struct Split {
  const char* tail;
  std::vector<std::string> arguments;
};
const Split kSplits[] = {
    {R"(plain  two)", {"plain", "two"}},
    {R"("with blank" next)", {"with blank", "next"}},
    {R"(a\b c\\d)", {R"(a\b)", R"(c\\d)"}},     // backslashes before no quote stay
    {R"(a\"b c\\\"d)", {R"(a"b)", R"(c\"d)"}},  // odd count: a literal quote
    {R"("e\\" f)", {R"(e\)", "f"}},             // even count: half, and the quote ends
    {R"("g""h" "")", {R"(g"h)", ""}},           // "" inside quotes is a quote; "" alone is empty
    {R"(i"j k"l)", {"ij kl"}},                  // quoting inside an argument
};

TEST(Arguments, ChildGetsTheCommandLineSplitLikeTheWindowsRuntime) {
  for (const auto& [tail, expected] : kSplits) {
    const HANDLE mapping =
        CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kMappingSize, kMappingName);
    ASSERT_NE(mapping, nullptr);
    auto* text = static_cast<char*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0));
    ASSERT_NE(text, nullptr);

    std::string line =
        "\"" + programPath() +
        "\" --gtest_also_run_disabled_tests --gtest_filter=ArgumentsChild.DISABLED_WritesArgv " + tail;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    ASSERT_TRUE(
        CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info));
    EXPECT_EQ(WaitForSingleObject(info.hProcess, 60000), static_cast<DWORD>(WAIT_OBJECT_0));
    DWORD code = 1;
    EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &code));
    EXPECT_EQ(code, 0u) << tail;
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);

    std::string written;
    for (const auto& argument : expected) written += argument + '\n';
    EXPECT_EQ(std::string(text), written) << tail;
    UnmapViewOfFile(text);
    CloseHandle(mapping);
  }
}

// Runs in the child: the arguments after the gtest options, one a line.
TEST(ArgumentsChild, DISABLED_WritesArgv) {
  const HANDLE mapping = OpenFileMappingA(FILE_MAP_WRITE, FALSE, kMappingName);
  ASSERT_NE(mapping, nullptr);
  auto* text = static_cast<char*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0));
  ASSERT_NE(text, nullptr);
  std::string written;
  const auto arguments = testing::internal::GetArgvs();  // as main received them
  for (std::size_t i = 3; i < arguments.size(); ++i) written += arguments[i] + '\n';
  ASSERT_LT(written.size(), kMappingSize);
  std::memcpy(text, written.c_str(), written.size() + 1);
  UnmapViewOfFile(text);
  CloseHandle(mapping);
}

}  // namespace
