// status-block: the drivers' shared status block, decoded field by field.
//   status-block                  prints every field once
//   status-block --watch [--interval MS] [--seconds S]
//                                 prints the block, then every change as "[elapsed] field: old -> new"
// Watching compares a snapshot of the whole block at each interval (default 20 ms): the block's
// change flag is set by every writer but cleared by none of the drivers, so only a comparison
// tells what changed. The tool never writes the block. Exit status: 0 done, 1 wrong command line,
// 2 no status block on the machine (printing only; watching waits for one to appear).
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "tools/status-block/block_fields.h"
#include "tools/status-block/block_view.h"
#include "tools/cli/number_argument.h"

namespace {

using namespace zelvo::tools;
using Clock = std::chrono::steady_clock;

struct Options {
  bool watch = false;
  unsigned intervalMs = 20;
  std::optional<double> seconds;
};

using zelvo::cli::parseNumberArgument;

bool parse(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--watch") {
      options.watch = true;
    } else if (argument == "--interval" && i + 1 < argc) {
      if (!parseNumberArgument(argv[++i], options.intervalMs) || options.intervalMs == 0 ||
          options.intervalMs > 60000)
        return false;
    } else if (argument == "--seconds" && i + 1 < argc) {
      double seconds = 0;
      if (!parseNumberArgument(argv[++i], seconds) || !(seconds > 0)) return false;
      options.seconds = seconds;
    } else {
      return false;
    }
  }
  return true;
}

void printBlock(const BlockBytes& bytes) {
  for (const BlockField& field : blockFields())
    std::printf("%-22s %s\n", std::string(field.name).c_str(), fieldText(field, bytes).c_str());
  std::fflush(stdout);
}

bool expired(Clock::time_point start, const Options& options) {
  return options.seconds && std::chrono::duration<double>(Clock::now() - start).count() >= *options.seconds;
}

int watch(BlockView& block, const Options& options) {
  const Clock::time_point start = Clock::now();
  const auto interval = std::chrono::milliseconds(options.intervalMs);
  bool waiting = false;
  while (!block.open()) {
    if (expired(start, options)) return 2;
    if (!waiting) std::printf("waiting for the status block...\n");
    std::fflush(stdout);
    waiting = true;
    std::this_thread::sleep_for(interval);
  }
  BlockBytes previous = block.snapshot();
  printBlock(previous);
  while (!expired(start, options)) {
    std::this_thread::sleep_for(interval);
    const BlockBytes current = block.snapshot();
    if (current == previous) continue;
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    for (const BlockField& field : blockFields()) {
      const std::string before = fieldText(field, previous);
      const std::string after = fieldText(field, current);
      if (before != after)
        std::printf("[%9.3f s] %s: %s -> %s\n", elapsed, std::string(field.name).c_str(), before.c_str(),
                    after.c_str());
    }
    std::fflush(stdout);
    previous = current;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!parse(argc, argv, options)) {
    std::fprintf(stderr, "usage: status-block [--watch [--interval MS] [--seconds S]]\n");
    return 1;
  }
  BlockView block;
  if (options.watch) return watch(block, options);
  if (!block.open()) {
    std::fprintf(stderr, "status-block: no status block on this machine (no driver has been loaded)\n");
    return 2;
  }
  printBlock(block.snapshot());
  return 0;
}
