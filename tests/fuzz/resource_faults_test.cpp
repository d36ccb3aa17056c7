// Sessions the fuzzer's runner checks call by call, written out: memory and threads running out in
// createBuffers and in creation, a driver destroyed while it streams, and stop followed at once by
// start on the same buffers.
#include <string>
#include <vector>

#include "tests/driver/streaming_host.h"
#include "tests/fuzz/fuzz_session.h"
#include "zwsim/faults.h"

namespace zelvo::fuzz {
namespace {

using zw::faults::Call;
using zw::faults::ScopedFault;

struct ResourceCase {
  const char* name;
  Call call;
};

constexpr ResourceCase resourceCases[] = {{"HeapAlloc", Call::heapAlloc},
                                          {"CreateThread", Call::createThread}};
constexpr std::size_t sweepLimit = 200;  // far more calls than one createBuffers or creation makes

// A plain session on a driver that is already initialised: buffers, a few switches, stop, dispose.
void playBriefly(IASIO& asio, FuzzHost& host) {
  std::vector<ASIOBufferInfo>& entries = host.liveEntries();
  entries = {{ASIOFalse, 0, {nullptr, nullptr}}, {ASIOFalse, 1, {nullptr, nullptr}}};
  LONG minimum = 0, maximum = 0, preferred = 0, granularity = 0;
  ASSERT_EQ(asio.getBufferSize(&minimum, &maximum, &preferred, &granularity), ASE_OK);
  ASIOCallbacks callbacks = host.callbacks();
  host.setHalfBytes(0);
  ASSERT_EQ(asio.createBuffers(entries.data(), 2, preferred, &callbacks), ASE_OK);
  host.allowSwitches(true);
  ASSERT_EQ(asio.start(), ASE_OK);
  EXPECT_TRUE(host.waitForSwitchCount(host.switchCount() + 2, std::chrono::seconds(10)));
  EXPECT_EQ(asio.stop(), ASE_OK);
  host.allowSwitches(false);
  EXPECT_EQ(asio.disposeBuffers(), ASE_OK);
}

class ZELVO_FUZZ_SUITE(ResourceFaultTest) : public FuzzTest {
 protected:
  // Runs session(resource, allowed), whose switched calls fail after `allowed` have succeeded, for
  // allowed = 0, 1, ... until a session meets no refusal; after each the layer must hold what it
  // held before. The number of sessions that met a refusal.
  template <typename Session>
  std::size_t sweep(const ResourceCase& resource, const char* what, Session session) {
    std::size_t refusedSessions = 0;
    for (std::size_t allowed = 0; allowed < sweepLimit; ++allowed) {
      const std::string trace =
          std::string(resource.name) + " failing after " + std::to_string(allowed) + " calls";
      SCOPED_TRACE(trace);
      guard.arm(what, trace + "\n");
      const std::size_t refusals = session(resource, allowed);
      guard.disarm();
      if (refusals != 0) ++refusedSessions;
      if (!holdingsUnchanged(fixedSequence({})) || refusals == 0 || HasFatalFailure()) break;
    }
    return refusedSessions;
  }
};

// Every call that runs out inside createBuffers ends it with ASE_NoMemory, the object back where it
// was (the next createBuffers plays), and the layer holding nothing more once it is released; only a
// vendor command's search may run out unseen.
TEST_F(ZELVO_FUZZ_SUITE(ResourceFaultTest), CreateBuffersRunningOutEndsInNoMemoryWithNothingLeft) {
  takeBaseline();
  for (const ResourceCase& resource : resourceCases) {
    const std::size_t refused =
        sweep(resource, "a createBuffers session", [&](const ResourceCase& r, std::size_t allowed) {
          FuzzHost host(CallbackAction::none, true);
          std::optional<host::AsioDriver> driver = createInitialisedDriver();
          if (!driver) return std::size_t{0};
          std::vector<ASIOBufferInfo> entries = {{ASIOFalse, 0, {nullptr, nullptr}},
                                                 {ASIOFalse, 1, {nullptr, nullptr}}};
          ASIOCallbacks callbacks = host.callbacks();
          ASIOError result = ASE_OK;
          std::size_t refusals = 0;
          const std::size_t reportsBefore = test::deviceLogLinesStartingWith("hid-report").size();
          {
            ScopedFault fault(r.call, allowed);
            result = (*driver)->createBuffers(entries.data(), 2, 480, &callbacks);
            refusals = fault.refusals();
          }
          // The four PCM-mode commands, sent last, cannot fail visibly: running out in their device
          // search drops the command, and createBuffers goes on.
          const std::size_t commandsSent =
              test::deviceLogLinesStartingWith("hid-report").size() - reportsBefore;
          if (refusals == 0 || (result == ASE_OK && commandsSent < 4)) {
            EXPECT_EQ(result, ASE_OK);
            EXPECT_EQ((*driver)->disposeBuffers(), ASE_OK);
            return refusals;
          }
          EXPECT_EQ(result, ASE_NoMemory);
          if (result == ASE_OK) (void)(*driver)->disposeBuffers();
          playBriefly(*driver->get(), host);
          return refusals;
        });
    EXPECT_GT(refused, 0u) << resource.name << " was never called by createBuffers";
  }
}

// Running out while the host creates and initialises the driver fails the creation or leaves an
// object that works; either way nothing stays behind.
TEST_F(ZELVO_FUZZ_SUITE(ResourceFaultTest), CreationRunningOutFailsOrWorksWithNothingLeft) {
  takeBaseline();
  for (const ResourceCase& resource : resourceCases) {
    const std::size_t refused =
        sweep(resource, "a creation session", [&](const ResourceCase& r, std::size_t allowed) {
          FuzzHost host(CallbackAction::none, true);
          std::optional<host::AsioDriver> driver;
          HRESULT created = E_FAIL;
          ASIOBool initialised = ASIOFalse;
          std::size_t refusals = 0;
          {
            ScopedFault fault(r.call, allowed);
            driver = createDriver(&created);
            if (driver) initialised = (*driver)->init(nullptr);
            refusals = fault.refusals();
          }
          if (refusals == 0) {
            EXPECT_EQ(created, S_OK);
            EXPECT_EQ(initialised, ASIOTrue);
          }
          if (driver && initialised == ASIOTrue) playBriefly(*driver->get(), host);
          return refusals;
        });
    EXPECT_GT(refused, 0u) << resource.name << " was never called by creation and init";
  }
}

// The host's last Release while the stream runs: the stream ends before Release returns, the block
// is given up with state 0, the settings are saved, and the layer holds nothing more.
TEST_F(ZELVO_FUZZ_SUITE(ResourceFaultTest), DestroyingARunningDriverStopsItAndGivesUpTheBlock) {
  takeBaseline();
  {
    test::StatusBlockView block;
    FuzzHost host(CallbackAction::samplePosition, true);
    std::optional<host::AsioDriver> driver = createInitialisedDriver();
    ASSERT_TRUE(driver);
    host.setDriver(driver->get());
    ASSERT_TRUE(block.open());
    ASSERT_EQ(blockLoad(block->driverState), 2u) << "the driver does not own the block it created";
    std::vector<ASIOBufferInfo>& entries = host.liveEntries();
    entries = {{ASIOFalse, 0, {nullptr, nullptr}}, {ASIOFalse, 1, {nullptr, nullptr}}};
    ASIOCallbacks callbacks = host.callbacks();
    ASSERT_EQ((*driver)->createBuffers(entries.data(), 2, 480, &callbacks), ASE_OK);
    host.allowSwitches(true);
    ASSERT_EQ((*driver)->start(), ASE_OK);
    ASSERT_TRUE(host.waitForSwitchCount(3, std::chrono::seconds(10)));
    EXPECT_EQ(blockLoad(block->driverState), 4u);
    host.setDriver(nullptr);
    driver.reset();
    host.allowSwitches(false);
    EXPECT_EQ(host.callbacksRunning(), 0) << "Release returned while a buffer switch ran";
    Sleep(20);
    for (const std::string& violation : host.takeViolations()) ADD_FAILURE() << violation;
    EXPECT_EQ(blockLoad(block->driverState), 0u);
    for (const DWORD& word : block->ownerClsid) EXPECT_EQ(blockLoad(word), 0u) << "the block stays owned";
  }
  EXPECT_TRUE(test::readSetting("SampleRate").has_value()) << "the settings were not saved";
  EXPECT_TRUE(holdingsUnchanged(fixedSequence({})));
}

TEST_F(ZELVO_FUZZ_SUITE(ResourceFaultTest), StopFollowedAtOnceByStartOnTheSameBuffersStreamsAgain) {
  takeBaseline();
  std::vector<Step> steps = {
      {Op::init, 0}, {Op::createBuffers, 0, SizeKind::minimum}, {Op::start, 0}, {Op::run, 1}};
  for (int n = 0; n < 20; ++n) steps.insert(steps.end(), {{Op::stop, 0}, {Op::start, 0}, {Op::run, 0}});
  steps.insert(steps.end(), {{Op::stop, 0}, {Op::disposeBuffers, 0}, {Op::release, 0}});
  Sequence sequence = fixedSequence({}, CallbackAction::samplePosition);
  sequence.steps = steps;
  EXPECT_TRUE(runSequence(sequence));
}

}  // namespace
}  // namespace zelvo::fuzz
