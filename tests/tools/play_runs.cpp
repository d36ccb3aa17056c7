#include "tests/tools/play_runs.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/driver/driver_fixture.h"
#include "tools/media/dsf.h"
#include "zwsim/machine.h"

namespace zelvo::test {

ToolRun asioHost(const std::string& arguments) {
  return runTool(ZELVO_ASIO_HOST, arguments);
}

std::string mediaPath(const char* name) {
  const std::filesystem::path folder = zw::machine::root() / "media";
  std::filesystem::create_directories(folder);
  return (folder / name).string();
}

std::string quoted(const std::string& path) {
  return "'" + path + "'";
}

void useBitDepth(DWORD bits) {
  createSettingsKey();
  setSetting("BitsPerSample", bits);
}

media::DsdStream writeTestDsf(const std::string& path) {
  const ToolRun written = asioHost("write-dsf " + quoted(path) + " --seconds 0.5");
  EXPECT_EQ(written.status, 0) << written.output;
  media::Result<media::DsdStream> stream = media::readDsfFile(path, media::DsdBitOrder::msbFirst);
  EXPECT_TRUE(stream.ok()) << stream.error();
  return stream.ok() ? std::move(stream).value() : media::DsdStream{};
}

}  // namespace zelvo::test
