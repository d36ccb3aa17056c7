// The simulated MMDevice API's entry point: a new device enumerator (CLSID_MMDeviceEnumerator),
// which lists the endpoints of the machine profile (endpoint_profile.h).
#pragma once

#include "platform/win32.h"

namespace zw::sim::endpoint {

// Creates an enumerator and returns its interface iid in *object, as IClassFactory::CreateInstance
// does without aggregation; the caller owns one reference.
HRESULT createDeviceEnumerator(REFIID iid, void** object);

}  // namespace zw::sim::endpoint
