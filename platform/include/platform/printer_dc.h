// What the stand-in's printer DC knows beyond GDI's own calls, for the host command
// and tests: the capability records the driver filled and its physical device.
#pragma once

#include "win/gdi.h"
#include "win/winddi.h"

namespace kelv::platform {

struct PrinterDcState {
    GDIINFO gdi_info;
    DEVINFO dev_info;
    DHPDEV pdev;
    HSURF surface;
    bool document_open;
    bool page_open;
    DWORD job_id;
};

// FALSE for a handle that is not a printer DC.
KELV_API BOOL GetPrinterDcState(HDC dc, PrinterDcState* state);

}  // namespace kelv::platform
