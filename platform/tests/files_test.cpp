// Files by Windows path as Windows documents them: dispositions, reading and writing, positions,
// OVERLAPPED transfers, searches with wildcards, copy/move/delete, directories, full path names
// and the environment. Runs against the layer and under wine, in a folder below the temp path.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "platform/win32.h"

namespace {

// Owns one file handle.
class File {
 public:
  explicit File(HANDLE handle) : handle_(handle) {}
  ~File() {
    if (valid()) CloseHandle(handle_);
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }

 private:
  HANDLE handle_;
};

class Files : public ::testing::Test {
 protected:
  void SetUp() override {
    char temp[MAX_PATH];
    const DWORD length = GetTempPathA(sizeof temp, temp);
    ASSERT_GT(length, 0u);
    ASSERT_LT(length, sizeof temp);
    ASSERT_EQ(temp[length - 1], '\\');
    dir = std::string(temp) + "ZelvoConformance";
    ASSERT_TRUE(CreateDirectoryA(dir.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
  }

  void TearDown() override { removeTree(dir); }

  static void removeTree(const std::string& folder) {
    WIN32_FIND_DATAA data;
    const HANDLE find = FindFirstFileA((folder + "\\*").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
      do {
        const std::string name = data.cFileName;
        if (name == "." || name == "..") continue;
        const std::string path = folder + "\\" + name;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
          removeTree(path);
        else
          EXPECT_TRUE(DeleteFileA(path.c_str())) << path;
      } while (FindNextFileA(find, &data));
      FindClose(find);
    }
    EXPECT_TRUE(RemoveDirectoryA(folder.c_str())) << folder;
  }

  std::string path(const char* name) const { return dir + "\\" + name; }

  void writeFile(const char* name, const std::string& content) {
    File file(CreateFileA(path(name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                          nullptr));
    ASSERT_TRUE(file.valid());
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(file.get(), content.data(), static_cast<DWORD>(content.size()), &written, nullptr));
    ASSERT_EQ(written, content.size());
  }

  std::string readFile(const char* name) {
    File file(
        CreateFileA(path(name).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    EXPECT_TRUE(file.valid());
    char buffer[256];
    DWORD read = 0;
    EXPECT_TRUE(ReadFile(file.get(), buffer, sizeof buffer, &read, nullptr));
    return {buffer, read};
  }

  std::string dir;
};

struct Disposition {
  const char* name;
  DWORD disposition;
  bool exists;        // the file is there before the call
  bool opens;         // CreateFileA returns a handle
  DWORD lastError;    // GetLastError after the call
  const char* after;  // the content afterwards ("" when emptied or new)
};

TEST_F(Files, DispositionsCreateOpenAndTruncateAsDocumented) {
  const Disposition cases[] = {
      {"createNewMissing", CREATE_NEW, false, true, ERROR_SUCCESS, ""},
      {"createNewExisting", CREATE_NEW, true, false, ERROR_FILE_EXISTS, "old"},
      {"createAlwaysMissing", CREATE_ALWAYS, false, true, ERROR_SUCCESS, ""},
      {"createAlwaysExisting", CREATE_ALWAYS, true, true, ERROR_ALREADY_EXISTS, ""},
      {"openExistingMissing", OPEN_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
      {"openExistingExisting", OPEN_EXISTING, true, true, ERROR_SUCCESS, "old"},
      {"openAlwaysMissing", OPEN_ALWAYS, false, true, ERROR_SUCCESS, ""},
      {"openAlwaysExisting", OPEN_ALWAYS, true, true, ERROR_ALREADY_EXISTS, "old"},
      {"truncateMissing", TRUNCATE_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
      {"truncateExisting", TRUNCATE_EXISTING, true, true, ERROR_SUCCESS, ""},
  };
  for (const Disposition& c : cases) {
    if (c.exists) writeFile(c.name, "old");
    SetLastError(0xDEAD);
    {
      File file(CreateFileA(path(c.name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, c.disposition,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
      EXPECT_EQ(file.valid(), c.opens) << c.name;
      EXPECT_EQ(GetLastError(), c.lastError) << c.name;
    }
    if (c.after) {
      EXPECT_EQ(readFile(c.name), c.after) << c.name;
    } else {
      EXPECT_EQ(GetFileAttributesA(path(c.name).c_str()), INVALID_FILE_ATTRIBUTES) << c.name;
    }
  }
  File missingFolder(
      CreateFileA((dir + "\\missing\\x.txt").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  EXPECT_FALSE(missingFolder.valid());
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

TEST_F(Files, PositionsSizesAndAccessRights) {
  writeFile("data.bin", "0123456789");
  {
    File file(CreateFileA(path("data.bin").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                          0, nullptr));
    ASSERT_TRUE(file.valid());
    DWORD high = 1;
    EXPECT_EQ(GetFileSize(file.get(), &high), 10u);
    EXPECT_EQ(high, 0u);
    EXPECT_EQ(SetFilePointer(file.get(), 4, nullptr, FILE_BEGIN), 4u);
    char buffer[4];
    DWORD read = 0;
    ASSERT_TRUE(ReadFile(file.get(), buffer, 3, &read, nullptr));
    EXPECT_EQ(std::string(buffer, read), "456");
    EXPECT_EQ(SetFilePointer(file.get(), -2, nullptr, FILE_END), 8u);
    LARGE_INTEGER move, position;
    move.QuadPart = -1;
    ASSERT_TRUE(SetFilePointerEx(file.get(), move, &position, FILE_CURRENT));
    EXPECT_EQ(position.QuadPart, 7);
    ASSERT_TRUE(SetEndOfFile(file.get()));
    LARGE_INTEGER size;
    ASSERT_TRUE(GetFileSizeEx(file.get(), &size));
    EXPECT_EQ(size.QuadPart, 7);
    EXPECT_EQ(SetFilePointer(file.get(), -20, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NEGATIVE_SEEK));
    ASSERT_TRUE(SetFilePointer(file.get(), 0, nullptr, FILE_END) == 7u);
    ASSERT_TRUE(
        ReadFile(file.get(), buffer, sizeof buffer, &read, nullptr));  // at the end: success, nothing read
    EXPECT_EQ(read, 0u);
    EXPECT_TRUE(FlushFileBuffers(file.get()));
  }

  File readOnly(CreateFileA(path("data.bin").c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(readOnly.valid());
  DWORD written = 0;
  EXPECT_FALSE(WriteFile(readOnly.get(), "x", 1, &written, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

// With FILE_FLAG_OVERLAPPED a transfer may complete at once or report ERROR_IO_PENDING; either
// way GetOverlappedResult gives its outcome and the event is set.
TEST_F(Files, OverlappedTransfersUseTheirOffset) {
  writeFile("ov.bin", "abcdefgh");
  {
    File file(CreateFileA(path("ov.bin").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                          FILE_FLAG_OVERLAPPED, nullptr));
    ASSERT_TRUE(file.valid());
    File event(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    ASSERT_TRUE(event.valid());

    const auto finish = [&](BOOL started, OVERLAPPED& ov) -> DWORD {
      if (!started) {
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
      }
      EXPECT_EQ(WaitForSingleObject(event.get(), 5000), WAIT_OBJECT_0);
      DWORD done = 0;
      EXPECT_TRUE(GetOverlappedResult(file.get(), &ov, &done, TRUE));
      return done;
    };
    OVERLAPPED ov = {};
    ov.Offset = 2;
    ov.hEvent = event.get();
    char buffer[4] = {};
    EXPECT_EQ(finish(ReadFile(file.get(), buffer, 3, nullptr, &ov), ov), 3u);
    EXPECT_EQ(std::string(buffer, 3), "cde");

    ResetEvent(event.get());
    OVERLAPPED write = {};
    write.Offset = 6;
    write.hEvent = event.get();
    EXPECT_EQ(finish(WriteFile(file.get(), "XY", 2, nullptr, &write), write), 2u);

    ResetEvent(event.get());
    OVERLAPPED past = {};
    past.Offset = 100;
    past.hEvent = event.get();
    const BOOL started = ReadFile(file.get(), buffer, 3, nullptr, &past);
    if (!started && GetLastError() == ERROR_IO_PENDING) {
      DWORD done = 1;
      EXPECT_FALSE(GetOverlappedResult(file.get(), &past, &done, TRUE));
    } else {
      EXPECT_FALSE(started);
    }
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_HANDLE_EOF));
  }
  EXPECT_EQ(readFile("ov.bin"), "abcdefXY");
}

TEST_F(Files, CopyMoveDeleteAndTheirRefusals) {
  writeFile("a.txt", "alpha");
  writeFile("b.txt", "beta");
  EXPECT_FALSE(CopyFileA(path("a.txt").c_str(), path("b.txt").c_str(), TRUE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
  EXPECT_TRUE(CopyFileA(path("a.txt").c_str(), path("b.txt").c_str(), FALSE));
  EXPECT_EQ(readFile("b.txt"), "alpha");
  EXPECT_FALSE(MoveFileA(path("a.txt").c_str(), path("b.txt").c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_TRUE(MoveFileA(path("a.txt").c_str(), path("c.txt").c_str()));
  EXPECT_EQ(GetFileAttributesA(path("a.txt").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(readFile("c.txt"), "alpha");
  EXPECT_FALSE(CopyFileA(path("missing").c_str(), path("d.txt").c_str(), FALSE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_TRUE(DeleteFileA(path("c.txt").c_str()));
  EXPECT_FALSE(DeleteFileA(path("c.txt").c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(DeleteFileA(dir.c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

TEST_F(Files, DirectoriesAndTheirErrors) {
  const std::string sub = path("Sub");
  EXPECT_TRUE(CreateDirectoryA(sub.c_str(), nullptr));
  EXPECT_FALSE(CreateDirectoryA(sub.c_str(), nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_FALSE(CreateDirectoryA(path("No\\Such").c_str(), nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  EXPECT_EQ(GetFileAttributesA(sub.c_str()) & FILE_ATTRIBUTE_DIRECTORY,
            static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
  writeFile("Sub\\inside.txt", "x");
  EXPECT_FALSE(RemoveDirectoryA(sub.c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIR_NOT_EMPTY));
  EXPECT_FALSE(RemoveDirectoryA(path("Sub\\inside.txt").c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIRECTORY));
  EXPECT_TRUE(DeleteFileA(path("Sub/inside.txt").c_str()));  // either separator
  EXPECT_TRUE(RemoveDirectoryA(path("SUB").c_str()));        // names are case-insensitive
  EXPECT_EQ(GetFileAttributesA(sub.c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(Files, FindListsMatchesOfTheWildcards) {
  for (const char* name : {"one.inf", "two.INF", "three.txt", "four"}) writeFile(name, "x");
  const auto find = [&](const char* pattern) {
    std::set<std::string> names;
    WIN32_FIND_DATAA data;
    const HANDLE handle = FindFirstFileA(path(pattern).c_str(), &data);
    if (handle == INVALID_HANDLE_VALUE) {
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND)) << pattern;
      return names;
    }
    do names.insert(data.cFileName);
    while (FindNextFileA(handle, &data));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
    EXPECT_TRUE(FindClose(handle));
    return names;
  };
  using Names = std::set<std::string>;
  EXPECT_EQ(find("*.inf"), (Names{"one.inf", "two.INF"}));
  EXPECT_EQ(find("t??.*"), (Names{"two.INF"}));
  EXPECT_EQ(find("*"), (Names{".", "..", "one.inf", "two.INF", "three.txt", "four"}));
  EXPECT_EQ(find("*.*"), (Names{".", "..", "one.inf", "two.INF", "three.txt", "four"}));
  EXPECT_EQ(find("FOUR"), (Names{"four"}));
  EXPECT_EQ(find("*.dll"), Names{});
  WIN32_FIND_DATAA data;
  EXPECT_EQ(FindFirstFileA((dir + "\\missing\\*").c_str(), &data), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

TEST_F(Files, FullPathNamesResolveRelativeParts) {
  char buffer[MAX_PATH];
  char* filePart = nullptr;
  EXPECT_EQ(GetFullPathNameA("C:\\a\\b\\..\\c\\.\\d.txt", sizeof buffer, buffer, &filePart), 12u);
  EXPECT_STREQ(buffer, "C:\\a\\c\\d.txt");
  ASSERT_NE(filePart, nullptr);
  EXPECT_STREQ(filePart, "d.txt");
  EXPECT_EQ(GetFullPathNameA("C:/a/b/", sizeof buffer, buffer, &filePart), 7u);
  EXPECT_STREQ(buffer, "C:\\a\\b\\");
  EXPECT_EQ(filePart, nullptr);
  EXPECT_EQ(GetFullPathNameA("C:\\a\\b\\c", 4, buffer, nullptr), 9u);  // too small: size with terminator

  ASSERT_TRUE(SetCurrentDirectoryA(dir.c_str()));
  char current[MAX_PATH];
  ASSERT_GT(GetCurrentDirectoryA(sizeof current, current), 0u);
  EXPECT_EQ(GetFullPathNameA("x.txt", sizeof buffer, buffer, nullptr), std::string(current).size() + 6);
  EXPECT_EQ(std::string(buffer), std::string(current) + "\\x.txt");
  writeFile("rel.txt", "relative");
  EXPECT_NE(GetFileAttributesA("rel.txt"), INVALID_FILE_ATTRIBUTES);
  ASSERT_TRUE(SetCurrentDirectoryA(".."));  // leave the folder so it can be removed
}

TEST(Environment, VariablesSetGetAndExpand) {
  ASSERT_TRUE(SetEnvironmentVariableA("ZelvoVar", "value"));
  char buffer[64];
  EXPECT_EQ(GetEnvironmentVariableA("ZELVOVAR", buffer, sizeof buffer), 5u);
  EXPECT_STREQ(buffer, "value");
  EXPECT_EQ(GetEnvironmentVariableA("ZelvoVar", buffer, 3), 6u);  // too small: size with terminator
  EXPECT_EQ(ExpandEnvironmentStringsA("a%ZelvoVar%b%Undefined%c%", buffer, sizeof buffer), 21u);
  EXPECT_STREQ(buffer, "avalueb%Undefined%c%");
  EXPECT_EQ(ExpandEnvironmentStringsA("%ZelvoVar%", buffer, 2), 6u);
  ASSERT_TRUE(SetEnvironmentVariableA("ZelvoVar", nullptr));
  EXPECT_EQ(GetEnvironmentVariableA("ZelvoVar", buffer, sizeof buffer), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ENVVAR_NOT_FOUND));

  char windows[MAX_PATH];
  ASSERT_GT(GetWindowsDirectoryA(windows, sizeof windows), 0u);
  ASSERT_GT(GetEnvironmentVariableA("SystemRoot", buffer, sizeof buffer), 0u);
  EXPECT_EQ(std::string(buffer), std::string(windows));
}

}  // namespace
