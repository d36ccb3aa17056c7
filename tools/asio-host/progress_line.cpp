#include "tools/asio-host/progress_line.h"

#include <cstdio>

namespace zelvo::tools {

void ProgressLine::update(double elapsedSeconds, std::uint64_t switches, std::uint64_t samplePosition) {
  const char* format = "%7.1f s  %8llu buffer switches  sample position %llu";
  const auto count = static_cast<unsigned long long>(switches);
  const auto position = static_cast<unsigned long long>(samplePosition);
  if (terminal) {
    std::printf("\r");
    std::printf(format, elapsedSeconds, count, position);
    drawn = true;
  } else {
    const auto whole = static_cast<std::uint64_t>(elapsedSeconds);
    if (whole <= secondsPrinted) return;
    secondsPrinted = whole;
    std::printf(format, elapsedSeconds, count, position);
    std::printf("\n");
  }
  std::fflush(stdout);
}

void ProgressLine::finish() {
  if (drawn) std::printf("\n");
  drawn = false;
  std::fflush(stdout);
}

}  // namespace zelvo::tools
