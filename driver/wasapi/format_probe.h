// Exclusive-mode format tests on an endpoint, and the per-rate tables built from them.
#pragma once

#include "driver/core/asio_sample.h"

// The HRESULT of IsFormatSupported for a two-channel PCM stream in exclusive mode; negative when the
// endpoint does not take the format.
HRESULT probeExclusiveFormat(IMMDevice* endpoint, UINT rate, WORD containerBits, WORD validBits);

// init: whether the render endpoint takes 32-bit stereo PCM at rate in exclusive mode.
bool renderEndpointTakesThirtyTwoBits(const CAsioSample& driver, UINT rate);

// Lays out one direction's records for the bit depth in use. S_OK when some record is supported.
HRESULT buildRateTable(CAsioSample& driver, int direction, RateRecord* records);
