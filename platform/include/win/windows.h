// Everything the driver code may call of the stand-in.
#pragma once

#include "win/wintypes.h"
#include "win/kernel.h"
#include "win/loader.h"
#include "win/resources.h"
#include "win/fs.h"
#include "win/nls.h"
#include "win/registry.h"
#include "win/spooler.h"
#include "win/crypt.h"
#include "win/gdi.h"
#include "win/user.h"
