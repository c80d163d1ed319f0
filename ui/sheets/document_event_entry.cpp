// kelvui's document event: the print system calls it for every DC of the driver.
#include "ui/kelvui.h"
#include "ui/printtime/document_events.h"

extern "C" KELV_API int DrvDocumentEvent(HANDLE printer, HDC dc, int event, ULONG in_size, PVOID in, ULONG out_size,
                                         PVOID out) {
    return kelv::ui::printtime::DocumentEvent(printer, dc, event, in_size, in, out_size, out);
}
