// The audio endpoints the machine profile plugs in (docs/machine.md, "Audio endpoints"): the
// package device's render endpoint from [device.endpoint] (and its capture endpoint when asked
// for), and other endpoints from [endpoint.N] sections. Read anew for every enumeration, so a test
// or a person can change the machine between two enumerations.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/win32.h"

namespace zw::sim::endpoint {

// Text as the endpoint's interfaces hand it out (LPWSTR).
using WideString = std::basic_string<WCHAR>;

// A PCM sample form: container bits and valid bits (24 in 32 is {32, 24}).
struct SampleForm {
  WORD containerBits;
  WORD validBits;
  bool operator==(const SampleForm&) const = default;
};

// How the endpoint's device instance path property is stored.
enum class PathProperty { string, blob, number, missing };

struct EndpointConfig {
  std::string name;         // the profile section, "device.endpoint/capture" for the device's capture
  WideString id;            // the endpoint ID string GetId returns
  EDataFlow flow;           // eRender or eCapture
  DWORD state;              // DEVICE_STATE_*
  WideString instancePath;  // {B3F8FA53-0004-438E-9003-51A46E139BFC},2
  PathProperty pathProperty;
  WideString friendlyName;        // PKEY_Device_FriendlyName
  std::vector<UINT> rates;        // rates exclusive mode accepts
  std::vector<SampleForm> forms;  // sample forms exclusive mode accepts at every rate without an override
  std::map<UINT, std::vector<SampleForm>> formsByRate;  // per-rate overrides
  bool monoAccepted;                                    // one-channel streams are accepted
  UINT mixRate;                  // the shared-mode mix format: 32-bit float stereo at this rate
  REFERENCE_TIME defaultPeriod;  // GetDevicePeriod's answers, in 100 ns units
  REFERENCE_TIME minimumPeriod;  // the shortest period of an exclusive stream
};

// The device periods an endpoint has unless its profile says otherwise: 10 ms, and 1 ms, one USB
// frame, below the driver's shortest buffer (2 ms, 88 frames at 44100 Hz).
inline constexpr REFERENCE_TIME defaultDevicePeriod = 100000;
inline constexpr REFERENCE_TIME defaultMinimumPeriod = 10000;

// The endpoints of the machine in enumeration order (absent ones are left out).
std::vector<EndpointConfig> endpointsFromProfile();

// The sample forms the endpoint accepts at rate (none for a rate it does not take).
const std::vector<SampleForm>& formsAt(const EndpointConfig& config, UINT rate);

}  // namespace zw::sim::endpoint
