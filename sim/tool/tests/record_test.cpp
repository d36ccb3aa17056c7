// zelvo-machine record: the device record as a person reads it.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <string>

#include "zwsim/machine.h"

namespace {

std::string record() {
  const std::string command =
      std::string(ZELVO_MACHINE_TOOL) + " --machine '" + zw::machine::root().string() + "' record 2>&1";
  std::string output;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  std::array<char, 4096> buffer;
  while (const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe))
    output.append(buffer.data(), n);
  const int status = ::pclose(pipe);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
  return output;
}

TEST(MachineRecord, NamesTheCommandsAndSumsUpEachStream) {
  std::ofstream(zw::machine::root() / "profile.ini") << zw::machine::defaultProfile();
  for (const char* line :
       {"hid-report device.hid 00 f5 21 32 2e 00 00", "mode dsd64", "stream-open 1 88200 2 32 32 0x3 1764",
        "start 1 dsd64 off", "glitch 1 1 3528", "stop 1 88200", "stream-close 1 88200 1 devices/stream-1.wav",
        "hid-report device.hid 00 f5 21 32 08 00 00", "mode pcm",
        "hid-report device.hid 00 f8 21 35 01 00 00", "dop on", "hid-report device.hid 00 99 21 35 01 00 00",
        "stream-open 2 48000 2 24 24 0x3 480"})
    zw::machine::appendLog("device", line);
  const std::string root = zw::machine::root().string();
  EXPECT_EQ(record(),
            "Vendor commands and device modes:\n"
            "  command  DSD64 mode on\n"
            "  mode     dsd64\n"
            "  command  DSD64 mode off\n"
            "  mode     pcm\n"
            "  command  DoP decoding on\n"
            "  DoP      on\n"
            "  command  report 00 99 21 35 01...\n"
            "Streams:\n"
            "  stream 1: 88200 Hz, 2 channels, 32 of 32 bits, period 1764 frames\n"
            "    started in mode dsd64, DoP off\n"
            "    played 88200 frames (1.00 s), 1 glitches\n"
            "    glitch 1 at frame 3528\n"
            "    recording " +
                root +
                "/devices/stream-1.wav\n"
                "  stream 2: 48000 Hz, 2 channels, 24 of 24 bits, period 480 frames\n"
                "    still open, 0 glitches so far\n"
                "    recording " +
                root + "/devices/stream-2.wav\n");
}

TEST(MachineRecord, SaysSoWhenTheDeviceReceivedNothing) {
  std::ofstream(zw::machine::root() / "profile.ini") << zw::machine::defaultProfile();
  EXPECT_EQ(record(), "Vendor commands and device modes:\n  (none)\nStreams:\n  (none)\n");
}

}  // namespace
