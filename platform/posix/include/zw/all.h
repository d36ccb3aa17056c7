// Our declarations of the Windows API subset the package uses, one header per area.
#pragma once

#include "zw/base.h"
