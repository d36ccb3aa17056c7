// The endpoint property the render endpoint is recognised by.
#pragma once

#include "platform/win32.h"

// The device instance path of an endpoint's audio device (a property without a published name).
inline constexpr PROPERTYKEY deviceInstancePathKey = {
    {0xB3F8FA53, 0x0004, 0x438E, {0x90, 0x03, 0x51, 0xA4, 0x6E, 0x13, 0x9B, 0xFC}}, 2};
