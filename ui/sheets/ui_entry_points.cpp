// kelvui's entry points over the settings core: device capabilities, DEVMODE conversion
// and the print-time DEVMODE check. Each is bracketed by its trace lines and holds the
// resource module for its duration.
#include "settings/devmode/device_caps.h"
#include "settings/devmode/devmode_convert.h"
#include "settings/model/model_context.h"
#include "settings/services/module_services.h"
#include "settings/services/trace_log.h"
#include "ui/kelvui.h"

namespace {
using namespace kelv::settings;
}

extern "C" KELV_API DWORD DrvDeviceCapabilities(HANDLE printer, LPWSTR, WORD capability, void* output,
                                                DEVMODEW* devmode) {
    TraceEntry(u"DrvDeviceCapabilities");
    AcquireResourceModule();
    // The device name is not passed on: the printer handle names the printer.
    const LONG answer = DeviceCapabilitiesCore(printer, nullptr, capability, output, devmode);
    ReleaseResourceModule();
    TraceExit(u"DrvDeviceCapabilities RetValue = 0x%08lX", static_cast<DWORD>(answer));
    return static_cast<DWORD>(answer);
}

extern "C" KELV_API BOOL DrvConvertDevMode(LPWSTR printer_name, DEVMODEW* input, DEVMODEW* output, LONG* size,
                                           DWORD mode) {
    TraceEntry(u"DrvConvertDevMode");
    AcquireResourceModule();
    BOOL result = FALSE;
    constexpr LONG kBase = static_cast<LONG>(kDevmodeBaseBytes);
    if (printer_name == nullptr || size == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
    } else if (*size < kBase) {
        *size = kBase;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
    } else {
        HANDLE printer = nullptr;
        ModelContext* context = nullptr;
        if (OpenPrinterW(printer_name, &printer, nullptr)) {
            context = OpenModelContext(printer);
            ClosePrinter(printer);
        }
        if (context == nullptr) {
            SetLastError(ERROR_INVALID_PARAMETER);
        } else {
            const int r = ConvertDevmodeRequest(printer_name, context, input, output, size, mode);
            result = r != kRequestTooSmall && r != kRequestFailed;
            CloseModelContext(context);
        }
    }
    // The caller reads the last error after the exit trace: keep it across the trace.
    const DWORD error = GetLastError();
    ReleaseResourceModule();
    TraceExit(u"DrvConvertDevMode RetValue = %d", result);
    SetLastError(error);
    return result;
}

extern "C" KELV_API BOOL DevQueryPrintEx(PDEVQUERYPRINT_INFO info) {
    TraceEntry(u"DevQueryPrintEx");
    AcquireResourceModule();
    BOOL result = FALSE;
    if (info != nullptr) {
        if (info->pDevMode == nullptr || ValidateDevmodeIdentity(info->pDevMode)) {
            result = TRUE;
        } else {
            kelv::ui::FormatErrorText(GetResourceModule(), info->pszErrorStr, info->cchErrorStr, &info->cchNeeded,
                                      u"Invalid DEVMODE structure.");
        }
    }
    ReleaseResourceModule();
    TraceExit(u"DevQueryPrintEx RetValue = %d", result);
    return result;
}
