// Finding the device's kernel-streaming render filter among the system's KS audio filters by the
// USB IDs in its device interface path, learning which bit depths its render pins accept, opening
// it for streaming, and laying out the per-rate records from its render pins' PCM data ranges.
//
// All of it runs on the host's thread, before any streaming thread exists.
#pragma once

#include "driver/core/asio_sample.h"

// The creation probe: claims an unowned status block, walks the KS audio filters with an enabled
// render alias in SetupAPI's order and accepts the first matching one whose render pins take 16,
// 24 or 32 bits; fills capabilityMask, devicePath and driverName and leaves no KS object open.
// E_FAIL when no filter is accepted.
HRESULT probeKsFilters(CAsioSample& driver, REFCLSID ownerClsid);

// init: opens the accepted filter again (by devicePath) and keeps it as renderFilter, which the
// driver object's destruction deletes, after a failure too.
HRESULT openStreamingFilter(CAsioSample& driver);

// init: whether a pin of the output record of rate has a PCM range that covers 32 bits at that rate.
bool pinsTakeThirtyTwoBits(const CAsioSample& driver, UINT rate);

// init, per direction: the direction's 9 records (records = its first one) from the render pins'
// PCM ranges at the bit depth in use; input records are supported with no channels. Returns 0.
HRESULT buildPinTable(CAsioSample& driver, int direction, KsRateRecord* records);
