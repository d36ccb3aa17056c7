// The progress of asio-host play: elapsed time, buffer switches and the driver's sample position.
// On a terminal one line is redrawn in place (carriage return) at every update; otherwise a plain
// line is printed once per second of playing, so logs stay readable.
#pragma once

#include <cstdint>

namespace zelvo::tools {

class ProgressLine {
 public:
  explicit ProgressLine(bool terminal) : terminal(terminal) {}
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  void update(double elapsedSeconds, std::uint64_t switches, std::uint64_t samplePosition);
  // Ends a redrawn line, so what follows starts on a line of its own.
  void finish();

 private:
  const bool terminal;
  bool drawn = false;
  std::uint64_t secondsPrinted = 0;
};

}  // namespace zelvo::tools
