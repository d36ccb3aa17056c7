// OutputDebugStringA writes the machine's debug log, one line per call.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/win32.h"
#include "zwsim/machine.h"

namespace {

TEST(DebugOutput, EachCallIsOneLineOfTheDebugLog) {
  OutputDebugStringA("Win10 inf path\n");
  OutputDebugStringA("without a newline");
  OutputDebugStringA("windows line end\r\n");
  std::ifstream log(zw::machine::root() / "logs" / "debug.log");
  std::stringstream text;
  text << log.rdbuf();
  EXPECT_EQ(text.str(), "Win10 inf path\nwithout a newline\nwindows line end\n");
}

}  // namespace
