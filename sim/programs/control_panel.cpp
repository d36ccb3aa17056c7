// The control panel application's stand-in, ZelvoAudioACPLUI.exe. It keeps the application's
// contract with the drivers and nothing more: while it runs it owns the top-level window
// "Zelvo Audio Audio Control Panel", maps the status block by name (never creating it: a block
// without the drivers' magic would be useless to them) and shows its window whenever it finds the
// show-panel request set, which it then clears. From its command line it writes the buffer period
// and bit depth settings or posts a reset request, each followed by the change flag.
//
//   ZelvoAudioACPLUI [--buffer-period TENTHS_MS] [--bit-depth 16|24|32] [--reset]
//                    [--hidden] [--exit-after SECONDS]
//       runs until asked to exit; shows its window at once unless --hidden (as the logon autostart
//       starts it), and ends by itself after SECONDS or when its machine is gone
//   ZelvoAudioACPLUI --once [--buffer-period ...] [--bit-depth ...] [--reset]
//       writes to the block and ends; exit status 2 when there is no valid block
//   ZelvoAudioACPLUI --exit
//       asks the running instance to end and waits until its window is gone
//
// A start while another instance runs writes its settings and ends, as a single-instance program
// does. What it does goes to the machine's "control-panel" log, one word per line with details:
// "start", "show", "settings buffer-period=N bit-depth=N", "reset", "exit". Exit status 1 for a
// bad command line.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "driver/core/shared_status_block.h"
#include "platform/win32.h"
#include "system_program.h"
#include "zwsim/machine.h"
#include "tools/cli/number_argument.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kProgram = "ZelvoAudioACPLUI";
constexpr const char* kWindowTitle = "Zelvo Audio Audio Control Panel";
constexpr DWORD kPollMilliseconds = 10;

struct Options {
  std::optional<DWORD> bufferPeriod;
  std::optional<DWORD> bitDepth;
  bool reset = false;
  bool hidden = false;
  bool once = false;
  bool exit = false;
  std::optional<double> exitAfterSeconds;
};

void log(std::string_view line) {
  zw::machine::appendLog("control-panel", line);
}

// The running instance ends when this file appears below the machine root.
fs::path exitRequestFile() {
  return zw::machine::root() / "control-panel.exit";
}

using zelvo::cli::parseNumberArgument;

bool parse(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    const bool hasValue = i + 1 < argc;
    if (argument == "--buffer-period" && hasValue) {
      DWORD value = 0;
      // Only the periods the drivers honour, as the application's own control offers them.
      if (!parseNumberArgument(argv[++i], value) || value < minimumBufferPeriodSetting ||
          value > maximumBufferPeriodSetting)
        return false;
      options.bufferPeriod = value;
    } else if (argument == "--bit-depth" && hasValue) {
      DWORD value = 0;
      if (!parseNumberArgument(argv[++i], value) || (value != 16 && value != 24 && value != 32)) return false;
      options.bitDepth = value;
    } else if (argument == "--exit-after" && hasValue) {
      double seconds = 0;
      if (!parseNumberArgument(argv[++i], seconds) || !(seconds > 0)) return false;
      options.exitAfterSeconds = seconds;
    } else if (argument == "--reset") {
      options.reset = true;
    } else if (argument == "--hidden") {
      options.hidden = true;
    } else if (argument == "--once") {
      options.once = true;
    } else if (argument == "--exit") {
      options.exit = true;
    } else {
      return false;
    }
  }
  return true;
}

// The status block mapped by name, when some driver has created it.
class BlockView {
 public:
  BlockView() = default;
  BlockView(const BlockView&) = delete;
  BlockView& operator=(const BlockView&) = delete;
  ~BlockView() {
    if (view != nullptr) (void)UnmapViewOfFile(view);  // the process ends right after
    if (mapping != nullptr) (void)CloseHandle(mapping);
  }

  // The block when it exists and carries the magic; opens it on first success.
  SharedStatusBlock* get() {
    if (view == nullptr) {
      mapping = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, sharedStatusBlockName);
      if (mapping == nullptr) return nullptr;
      view = static_cast<SharedStatusBlock*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));
      if (view == nullptr) return nullptr;
    }
    return blockLoad(view->magic) == sharedStatusBlockMagic ? view : nullptr;
  }

 private:
  HANDLE mapping = nullptr;
  SharedStatusBlock* view = nullptr;
};

// The panel's window, destroyed when the program ends.
class PanelWindow {
 public:
  explicit PanelWindow(bool visible)
      : window(CreateWindowExA(0, "STATIC", kWindowTitle, WS_OVERLAPPEDWINDOW | (visible ? WS_VISIBLE : 0),
                               CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr,
                               nullptr, nullptr)) {}
  PanelWindow(const PanelWindow&) = delete;
  PanelWindow& operator=(const PanelWindow&) = delete;
  ~PanelWindow() {
    if (window != nullptr) (void)DestroyWindow(window);  // the process ends right after
  }
  HWND get() const { return window; }

 private:
  HWND window;
};

// Writes the command line's settings and reset request into the block.
void applyRequests(SharedStatusBlock& block, const Options& options) {
  if (options.bufferPeriod || options.bitDepth) {
    std::string line = "settings";
    if (options.bufferPeriod) {
      blockStore(block.bufferPeriodSetting, *options.bufferPeriod);
      line += " buffer-period=" + std::to_string(*options.bufferPeriod);
    }
    if (options.bitDepth) {
      blockStore(block.bitDepthSetting, *options.bitDepth);
      line += " bit-depth=" + std::to_string(*options.bitDepth);
    }
    log(line);
  }
  if (options.reset) {
    blockStore(block.resetRequest, 1);
    log("reset");
  }
  setChangeFlag(block);
}

bool hasRequests(const Options& options) {
  return options.bufferPeriod || options.bitDepth || options.reset;
}

// Asks the running instance to end; 2 when it is still there after a while.
int requestExit() {
  if (FindWindowA(nullptr, kWindowTitle) == nullptr) return 0;
  std::ofstream(exitRequestFile()).put('\n');
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
  while (FindWindowA(nullptr, kWindowTitle) != nullptr) {
    if (Clock::now() > deadline) {
      std::fprintf(stderr, "%s: the running control panel did not end\n", kProgram);
      return 2;
    }
    Sleep(kPollMilliseconds);
  }
  return 0;
}

// Writes the requests into the block and ends: --once, or a start while another instance runs.
int applyAndEnd(const Options& options) {
  if (!hasRequests(options)) return 0;
  BlockView block;
  SharedStatusBlock* shared = block.get();
  if (shared == nullptr) {
    std::fprintf(stderr, "%s: no status block on this machine (no driver has been loaded)\n", kProgram);
    return 2;
  }
  applyRequests(*shared, options);
  return 0;
}

// The running panel: polls the block for the show-panel request until it is asked to end.
int runPanel(const Options& options) {
  std::error_code error;
  fs::remove(exitRequestFile(), error);  // a request left over from an earlier instance
  const PanelWindow window(!options.hidden);
  if (window.get() == nullptr) {
    std::fprintf(stderr, "%s: cannot create the window\n", kProgram);
    return 2;
  }
  log("start");
  if (!options.hidden) log("show");
  std::optional<Clock::time_point> deadline;
  if (options.exitAfterSeconds)
    deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                  std::chrono::duration<double>(*options.exitAfterSeconds));
  BlockView block;
  bool pending = hasRequests(options);
  while (fs::exists(zw::machine::root(), error) && !(deadline && Clock::now() > *deadline)) {
    if (fs::remove(exitRequestFile(), error)) break;
    if (SharedStatusBlock* shared = block.get()) {
      if (pending) applyRequests(*shared, options);
      pending = false;
      if (blockLoad(shared->showPanelRequest) != 0) {
        blockStore(shared->showPanelRequest, 0);
        (void)ShowWindow(window.get(), SW_SHOW);  // reports only whether it was visible before
        log("show");
      }
    }
    Sleep(kPollMilliseconds);
  }
  log("exit");
  return 0;
}

int run(int argc, char** argv) {
  Options options;
  if (!parse(argc, argv, options)) {
    std::fprintf(stderr,
                 "usage: %s [--buffer-period TENTHS_MS] [--bit-depth 16|24|32] [--reset] [--hidden] "
                 "[--exit-after SECONDS] | --once ... | --exit\n",
                 kProgram);
    return 1;
  }
  if (options.exit) return requestExit();
  if (options.once || FindWindowA(nullptr, kWindowTitle) != nullptr) return applyAndEnd(options);
  return runPanel(options);
}

}  // namespace

int main(int argc, char** argv) {
  return sim::finish(kProgram, run(argc, argv));
}
