// panel-host DRIVER SHOT-FOLDER: the control panel opened by a host through the real driver while it
// plays, as a person does it. The host plays silence through DRIVER, calls controlPanel, finds the
// panel the driver started (from the folder in "ASIOCPL"), asks for a screenshot of it (writes
// SHOT-FOLDER\shot.request holding the window's geometry "WxH+X+Y" and waits for shot.done, written
// by the check), chooses a 5 ms buffer period in the panel's list, hides the panel and calls
// controlPanel again, which must bring the running panel back through the show-panel request. It
// then releases the driver and creates it again: after init, the driver's preferred buffer size
// must be 5 ms at its rate.
//
// Exit status 0 when all of that holds; 1 for a wrong command line, 2 for a failure (said on stderr).
#include <atomic>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "driver/core/shared_status_block.h"
#include "panel/panel_ids.h"
#include "tests/wine/panel_controls.h"
#include "tools/host/asio_driver.h"
#include "tools/host/host_callbacks.h"

namespace {

using zelvo::host::AsioDriver;
using namespace zelvo::paneltest;

constexpr DWORD waitMs = 30000;
constexpr LONG chosenPeriodTenths = 50;  // 5 ms

int failure(const std::string& what) {
  std::fprintf(stderr, "panel-host: %s\n", what.c_str());
  return 2;
}

struct BufferSizes {
  LONG minimum = 0, maximum = 0, preferred = 0, granularity = 0;
};

// init and the buffer sizes of a newly created driver.
int initialise(const std::string& name, std::optional<AsioDriver>& driver, BufferSizes& sizes, double& rate) {
  if (FAILED(AsioDriver::createByName(name, driver))) return failure("cannot create the driver " + name);
  if ((*driver)->init(nullptr) != ASIOTrue) return failure("init failed");
  if ((*driver)->getBufferSize(&sizes.minimum, &sizes.maximum, &sizes.preferred, &sizes.granularity) !=
          ASE_OK ||
      (*driver)->getSampleRate(&rate) != ASE_OK)
    return failure("getBufferSize or getSampleRate failed");
  return 0;
}

// The status block as this process sees it (the driver in this process has it open).
class BlockReader {
 public:
  BlockReader()
      : mapping(OpenFileMappingA(FILE_MAP_READ, FALSE, sharedStatusBlockName)),
        block(mapping != nullptr ? static_cast<const SharedStatusBlock*>(
                                       MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, sizeof(SharedStatusBlock)))
                                 : nullptr) {}
  BlockReader(const BlockReader&) = delete;
  BlockReader& operator=(const BlockReader&) = delete;
  ~BlockReader() {
    if (block != nullptr) (void)UnmapViewOfFile(block);
    if (mapping != nullptr) (void)CloseHandle(mapping);
  }
  const SharedStatusBlock* get() const { return block; }

 private:
  HANDLE mapping;
  const SharedStatusBlock* block;
};

// Hands the panel's geometry to the check and waits until it has taken the screenshot.
int requestScreenshot(HWND panel, const std::string& folder) {
  RECT frame{};
  if (!GetWindowRect(panel, &frame)) return failure("no window rectangle");
  const std::string done = folder + "\\shot.done";
  std::ofstream(folder + "\\shot.request") << frame.right - frame.left << 'x' << frame.bottom - frame.top
                                           << '+' << frame.left << '+' << frame.top << '\n';
  if (!waitFor([&] { return GetFileAttributesA(done.c_str()) != INVALID_FILE_ATTRIBUTES; }, waitMs))
    return failure("the screenshot was not taken");
  return 0;
}

int playAndChoose(const std::string& name, const std::string& shotFolder, LONG& preferredBefore,
                  double& rate) {
  zelvo::host::HostCallbacks host;
  std::atomic<int> switches{0};
  host.onBufferSwitch = [&](LONG) { ++switches; };
  std::optional<AsioDriver> driver;
  BufferSizes sizes;
  if (int status = initialise(name, driver, sizes, rate)) return status;
  preferredBefore = sizes.preferred;
  std::vector<ASIOBufferInfo> buffers{{ASIOFalse, 0, {}}, {ASIOFalse, 1, {}}};
  ASIOCallbacks callbacks = zelvo::host::HostCallbacks::callbacks();
  if ((*driver)->createBuffers(buffers.data(), 2, sizes.preferred * 2, &callbacks) != ASE_OK)
    return failure("createBuffers failed");
  int status = 0;
  if ((*driver)->start() != ASE_OK) status = failure("start failed");
  if (status == 0 && !waitFor([&] { return switches.load() >= 10; }, waitMs))
    status = failure("no buffer switches");

  HWND panel = nullptr;
  if (status == 0 && (*driver)->controlPanel() != ASE_OK)
    status = failure("controlPanel did not return ASE_OK");
  if (status == 0 &&
      !waitFor([&] { return (panel = findPanel()) != nullptr && IsWindowVisible(panel); }, waitMs))
    status = failure("controlPanel brought up no panel");
  if (status == 0 && !waitFor([&] { return controlText(panel, IDC_DRIVER_STATE) == "Running"; }, waitMs))
    status = failure("the panel shows \"" + controlText(panel, IDC_DRIVER_STATE) + "\", not Running");
  if (status == 0) {
    std::printf("panel: %s, %s, %s, %s\n", controlText(panel, IDC_DEVICE).c_str(),
                controlText(panel, IDC_SAMPLE_RATE).c_str(), controlText(panel, IDC_STREAM_FORMAT).c_str(),
                controlText(panel, IDC_BUFFER).c_str());
    status = requestScreenshot(panel, shotFolder);
  }
  BlockReader block;
  if (status == 0 && block.get() == nullptr) status = failure("no status block");
  if (status == 0 && !chooseItem(panel, IDC_BUFFER_PERIOD, "5 ms"))
    status = failure("no 5 ms in the panel's list");
  if (status == 0 &&
      !waitFor([&] { return blockLoad(block.get()->bufferPeriodSetting) == chosenPeriodTenths; }, waitMs))
    status = failure("the chosen period did not reach the block");

  // The panel is running now: controlPanel raises it through the block instead of starting another.
  if (status == 0) (void)ShowWindow(panel, SW_HIDE);
  if (status == 0 && !waitFor([&] { return !IsWindowVisible(panel); }, waitMs))
    status = failure("cannot hide");
  if (status == 0 && (*driver)->controlPanel() != ASE_OK) status = failure("second controlPanel failed");
  if (status == 0 && !waitFor([&] { return IsWindowVisible(panel) != FALSE; }, waitMs))
    status = failure("the second controlPanel did not bring the panel back");
  if (status == 0 && panelWindows().size() != 1) status = failure("more than one panel window");

  (void)(*driver)->stop();  // the results matter no more: the driver is released next
  (void)(*driver)->disposeBuffers();
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: panel-host DRIVER SHOT-FOLDER\n");
    return 1;
  }
  const zelvo::host::ComApartment apartment;
  LONG preferredBefore = 0;
  double rate = 0;
  if (int status = playAndChoose(argv[1], argv[2], preferredBefore, rate)) return status;

  std::optional<AsioDriver> driver;
  BufferSizes sizes;
  double rateAfter = 0;
  if (int status = initialise(argv[1], driver, sizes, rateAfter)) return status;
  const auto expected = static_cast<LONG>(static_cast<ULONGLONG>(rateAfter) * chosenPeriodTenths / 10000);
  std::printf("preferred buffer size at %.0f Hz: %ld before, %ld after choosing 5 ms (expected %ld)\n",
              rateAfter, static_cast<long>(preferredBefore), static_cast<long>(sizes.preferred),
              static_cast<long>(expected));
  if (sizes.preferred != expected) return failure("the driver does not prefer the chosen period");

  if (HWND panel = findPanel()) (void)PostMessageA(panel, WM_CLOSE, 0, 0);  // a panel started shown ends
  if (!waitFor([] { return panelWindows().empty(); }, waitMs))
    return failure("the panel did not end on close");
  return 0;
}
