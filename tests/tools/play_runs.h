// asio-host play as the play tests run it: the tool on the test's machine, the media files it plays
// in the machine's media folder, and the user's bit depth setting the driver starts with.
#pragma once

#include <string>

#include "platform/win32.h"
#include "tests/tools/tool_runner.h"
#include "tools/media/dsd.h"

namespace zelvo::test {

ToolRun asioHost(const std::string& arguments);

// A file of that name in the machine's media folder (created when missing).
std::string mediaPath(const char* name);

// The path as one shell word.
std::string quoted(const std::string& path);

// The driver's bit depth, as the driver keeps it in the user's settings.
void useBitDepth(DWORD bits);

// A half-second DSD64 tone written by asio-host write-dsf, read back as the device should play it.
media::DsdStream writeTestDsf(const std::string& path);

}  // namespace zelvo::test
