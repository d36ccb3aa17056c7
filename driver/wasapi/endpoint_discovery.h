// Finding the device's render endpoint among the system's active audio endpoints by the USB IDs in
// its device instance path, and learning which bit depths it accepts in exclusive mode.
//
// All of it runs on the host's thread, which the host has initialised for COM.
#pragma once

#include "driver/core/asio_sample.h"

// Reads one property of endpoint index of a collection into a buffer of 260 wide characters: a
// string is copied (cut to 259 characters and terminated), a blob's bytes (at most 260); any other
// type leaves the buffer as it was. Returns the status of the last call made.
HRESULT readEndpointProperty(IMMDeviceCollection* collection, UINT index, const PROPERTYKEY& key,
                             WCHAR (&buffer)[MAX_PATH]);

// The creation probe: claims an unowned status block, finds the render endpoint, probes the
// 33 rate and depth combinations into capabilityMask and container24In32, and releases every
// endpoint reference again. E_FAIL without a matching endpoint or without any accepted format.
HRESULT probeEndpoints(CAsioSample& driver, REFCLSID ownerClsid);

// init: finds the render endpoint again and keeps it in the render list for the object's lifetime.
HRESULT openStreamingEndpoints(CAsioSample& driver);
