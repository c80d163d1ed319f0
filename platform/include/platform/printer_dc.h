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

// The document event of every printer DC from now on, in place of its configuration
// module's; null gives each its module's own again. For a host whose graphics module
// does not serve the escapes of the module's events.
KELV_API void SetDocumentEventStandIn(PFN_DrvDocumentEvent event);

}  // namespace kelv::platform
