// Turns the test KS device's record events into the rig's device record (docs/machine.md, "The
// device record"): a stream per pin from its first packet, its KS state changes, what it played
// and its glitches, written by the simulated endpoint's recorder, so the rig's comparison judges it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "sim/devices/endpoint_recorder.h"
#include "sim/ks-device/ks_device_control.h"
#include "sim/kernel/record_events.h"

namespace zw::sim::ksdevice {

class RecordPlayer {
 public:
  // One event as the device reported it. False for an event the device had to drop (lostEvents):
  // the record is then incomplete.
  bool play(const zw::sim::kernel::RecordEvent& event, std::span<const uint8_t> payload);

 private:
  struct Pin {
    WAVEFORMATEXTENSIBLE format{};
    bool extensible = false;
    std::unique_ptr<zw::sim::endpoint::Recorder> recorder;   // from the first packet
    std::vector<std::pair<uint32_t, uint32_t>> earlyStates;  // logged once the recorder exists
    std::vector<uint8_t> silence;                            // one period
  };
  void stateChange(Pin& pin, uint32_t from, uint32_t to);
  void logState(const Pin& pin, uint32_t from, uint32_t to);

  std::map<uint32_t, Pin> pins;
};

}  // namespace zw::sim::ksdevice
