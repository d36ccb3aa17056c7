// What the simulated endpoint asks of the machine it is plugged into: the machine profile it
// answers from, the folder its record goes to, the device log and the mode the device's vendor
// interface left it in. The same endpoint code serves two builds, each with its own answers:
// - the Linux rig (endpoint_rig.cpp): the simulated machine of the process (zwsim/machine.h) and
//   the simulated HID firmware's device state;
// - the Windows programs of the test devices under wine (sim/pe-endpoint): a machine folder named
//   by the environment, read and written with Win32 file calls, and the state the test HID device's
//   firmware left in it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sim/devices/hid_firmware.h"

namespace zw::sim::endpoint::machine {

// A value of the machine profile, or fallback when it is not set (docs/machine.md, "The profile").
std::string profileValue(std::string_view section, std::string_view key, std::string_view fallback = {});

// The profile's sections whose names start with prefix, in file order.
std::vector<std::string> profileSections(std::string_view prefix);

// The entries of one profile section in file order.
std::vector<std::pair<std::string, std::string>> profileEntries(std::string_view section);

// The machine's folder; the record's files live below it (devices/stream-N.wav).
std::filesystem::path root();

// Appends one line to the machine's device log (logs/device.log), whole or not at all.
void appendDeviceLog(std::string_view line);

// Creates file only if it does not exist yet, so that two streams never claim one record file.
enum class NewFile { created, exists, failed };
NewFile createNewFile(const std::filesystem::path& file);

// One endpoint held for an exclusive stream, against every other claim on the machine, in this
// process or any other. The hold ends with release, with the claim's end, or when the process that
// holds it ends (the system closes what a dead process held), so a crashed client frees the endpoint.
// A shared hold stands for a user of the same device that is not the endpoint's stream (a KS pin):
// shared holds go together, and each refuses an exclusive one and is refused by it.
class ExclusiveClaim {
 public:
  enum class Result { claimed, inUse, failed };
  enum class Hold { exclusive, shared };
  ExclusiveClaim() = default;
  ExclusiveClaim(const ExclusiveClaim&) = delete;
  ExclusiveClaim& operator=(const ExclusiveClaim&) = delete;
  ~ExclusiveClaim() { release(); }

  // Claims the endpoint of profile section `endpoint`; inUse while a claim that excludes this hold
  // holds it.
  Result claim(std::string_view endpoint, Hold hold = Hold::exclusive);
  void release();
  void swap(ExclusiveClaim& other) noexcept { std::swap(token, other.token); }

 private:
  static constexpr std::intptr_t noToken = -1;
  std::intptr_t token = noToken;  // the platform's open file: a descriptor or a HANDLE
};

// The file whose exclusive hold stands for the endpoint's: devices/exclusive.SECTION, with the '/'
// of a capture endpoint's name made a '-'. Its folder is created.
std::filesystem::path exclusiveClaimFile(std::string_view endpoint);

// Runs the calling thread, a device clock, above the threads of the programs it serves, as far as
// the machine allows.
void raiseClockThread();

// The device's state as its vendor commands left it.
zw::sim::hid::DeviceState deviceState();

// Holds the machine-wide lock of the device's state (devices/hid.lock) for its lifetime, against
// every other holder in any process of the machine; a process that ends lets it go.
class DeviceStateLock {
 public:
  DeviceStateLock();
  DeviceStateLock(const DeviceStateLock&) = delete;
  DeviceStateLock& operator=(const DeviceStateLock&) = delete;
  ~DeviceStateLock();

 private:
  std::intptr_t token;  // the platform's open file: a descriptor or a HANDLE, or -1
};

}  // namespace zw::sim::endpoint::machine
