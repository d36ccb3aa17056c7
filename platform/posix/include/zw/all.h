// Our declarations of the Windows API subset the package uses, one header per area.
#pragma once

#include "zw/base.h"
#include "zw/kernel.h"
#include "zw/registry.h"
#include "zw/files.h"
#include "zw/module.h"
#include "zw/com.h"
#include "zw/propvariant.h"
#include "zw/filemap.h"
#include "zw/process.h"
#include "zw/debug.h"
