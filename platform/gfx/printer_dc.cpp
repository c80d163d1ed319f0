// Printer device contexts: the engine's side of a printer driver. CreateDCW finds the
// printer's graphics module through its driver information, enables it once per
// module, lets the configuration module's document event supply the DEVMODE and then
// enables a physical device and its surface. The document calls keep GDI's order: a
// call out of order fails before it reaches the driver or the spooler.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine_objects.h"
#include "platform/printer_dc.h"
#include "win/windows.h"

namespace kelv::platform::gfx {

using DrvEnableDriverFn = BOOL(WINAPI*)(ULONG, ULONG, DRVENABLEDATA*);
using DrvDisableDriverFn = VOID(WINAPI*)();
using DrvEnablePDEVFn = DHPDEV(WINAPI*)(DEVMODEW*, LPWSTR, ULONG, HSURF*, ULONG, ULONG*, ULONG, DEVINFO*, HDEV,
                                        LPWSTR, HANDLE);
using DrvCompletePDEVFn = VOID(WINAPI*)(DHPDEV, HDEV);
using DrvResetPDEVFn = BOOL(WINAPI*)(DHPDEV, DHPDEV);
using DrvDisablePDEVFn = VOID(WINAPI*)(DHPDEV);
using DrvEnableSurfaceFn = HSURF(WINAPI*)(DHPDEV);
using DrvDisableSurfaceFn = VOID(WINAPI*)(DHPDEV);
using DrvStartDocFn = BOOL(WINAPI*)(SURFOBJ*, LPWSTR, DWORD);
using DrvEndDocFn = BOOL(WINAPI*)(SURFOBJ*, FLONG);
using DrvStartPageFn = BOOL(WINAPI*)(SURFOBJ*);
using DrvSendPageFn = BOOL(WINAPI*)(SURFOBJ*);
using DrvEscapeFn = ULONG(WINAPI*)(SURFOBJ*, ULONG, ULONG, PVOID, ULONG, PVOID);
using DrvBitBltFn = BOOL(WINAPI*)(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, POINTL*, POINTL*,
                                  BRUSHOBJ*, POINTL*, ULONG);

namespace {

// Function pointers of the loader and the driver's table in their real types.
template <typename Fn, typename From>
Fn As(From pointer) {
    // The cast goes through void (*)() because function pointer types convert freely between each
    // other, but a call is valid only if Fn is the function's real type. Nothing here checks that.
    return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(pointer));
}

// Both the length of the pattern array in EnablePdev and the count told to the driver, so the two
// cannot drift apart.
constexpr int kPatternCount = 6;
// The same raster operation, 0xF0, for foreground and background: the result is the brush alone,
// so no source or mask is needed.
constexpr ULONG kPatCopy = 0xF0F0;

// A graphics module, enabled once for all its DCs and disabled with the last.
struct DriverModule {
    // The path as the driver information gives it, compared exactly, even when the module was
    // loaded by its plain name.
    std::u16string path;
    HMODULE module = nullptr;
    // DCs holding the module, counted under the registry's lock; the module is unloaded when this
    // falls to zero.
    int dcs = 0;
    // Indexed by the INDEX_ values; null where the driver offers no such function.
    PFN functions[INDEX_LAST] = {};
};

// One printer DC. Its own address serves as the HDC and as the HDEV the driver gets, so the object
// must never move; holding it by unique_ptr keeps it in place when the map grows.
struct PrinterDc {
    HANDLE printer = nullptr;
    std::u16string device;
    DriverModule* driver = nullptr;
    // One library reference owned by this DC, given back in Release.
    HMODULE config = nullptr;
    // Points into the configuration module, so it is valid only as long as that is loaded; null
    // when no document event was found.
    PFN_DrvDocumentEvent document_event = nullptr;
    DHPDEV pdev = nullptr;
    // Belongs to pdev and is disabled through it, so the two are replaced together.
    HSURF surface = nullptr;
    GDIINFO gdi_info{};
    DEVINFO dev_info{};
    // Set once the driver has accepted the document. A page can be opened only while this is set.
    bool document_open = false;
    bool page_open = false;
    // Keeps the last job's number after the document has ended.
    DWORD job_id = 0;

    // Null when the driver lacks the function, so callers test it before the call. The index must
    // be below INDEX_LAST, and the driver must already be acquired.
    template <typename Fn>
    Fn Driver(ULONG index) const {
        return As<Fn>(driver->functions[index]);
    }
    HDEV Device() { return reinterpret_cast<HDEV>(this); }
};

// The lock guards the map, the module list and the modules' counts, but not the fields of a
// PrinterDc. It is not recursive: code that runs under it must not come back through Find,
// AcquireDriver or ReleaseDriver.
struct Registry {
    std::mutex lock;
    std::unordered_map<void*, std::unique_ptr<PrinterDc>> dcs;
    std::vector<std::unique_ptr<DriverModule>> modules;
};

Registry& Dcs() {
    static Registry registry;
    return registry;
}

// The handle is only used as a key, so an unknown one gives null without being dereferenced. The
// pointer is used after the lock is released and stays valid until DeletePrinterDc erases the
// entry.
PrinterDc* Find(HDC dc) {
    auto& r = Dcs();
    std::lock_guard<std::mutex> guard(r.lock);
    auto it = r.dcs.find(dc);
    return it == r.dcs.end() ? nullptr : it->second.get();
}

// Returns the module for this path with its count raised by one, loading and enabling it on first
// use. Each success needs one ReleaseDriver; null means that nothing is held.
DriverModule* AcquireDriver(const std::u16string& path) {
    auto& r = Dcs();
    std::lock_guard<std::mutex> guard(r.lock);
    for (auto& m : r.modules) {
        if (m->path == path) {
            ++m->dcs;
            return m.get();
        }
    }
    // Loading and enabling happen under the lock, so two threads creating the first DCs of one
    // printer cannot enable its module twice.
    HMODULE module = LoadLibraryW(path.c_str());
    // A graphics module missing from its folder may have a stand-in the process holds in
    // memory (a test's recording module): it is looked up once more by its plain name.
    const size_t slash = path.find_last_of(u"\\/");
    // Only the part after the last separator is tried, so "a\b.dll" becomes "b.dll"; a path
    // without a separator gets no second try.
    if (module == nullptr && slash != std::u16string::npos) module = LoadLibraryW(path.substr(slash + 1).c_str());
    if (module == nullptr) return nullptr;
    auto enable = As<DrvEnableDriverFn>(GetProcAddress(module, "DrvEnableDriver"));
    DRVENABLEDATA data{};
    if (enable == nullptr || !enable(DDI_DRIVER_VERSION_NT5, sizeof data, &data)) {
        // An enable that ran and refused is still followed by the module's disable, where there is
        // one. If the export is missing, nothing ran, and the error is set here.
        if (enable != nullptr) {
            if (auto disable = As<DrvDisableDriverFn>(GetProcAddress(module, "DrvDisableDriver")))
                disable();
        } else {
            SetLastError(ERROR_PROC_NOT_FOUND);
        }
        FreeLibrary(module);
        return nullptr;
    }
    auto m = std::make_unique<DriverModule>();
    m->path = path;
    m->module = module;
    m->dcs = 1;
    // The driver's list comes in its own order, so it is spread into an array by function index.
    // Indices from INDEX_LAST up are dropped, since they would write past the array; a repeated
    // index keeps its last pointer.
    for (ULONG i = 0; i < data.c && data.pdrvfn != nullptr; ++i)
        if (data.pdrvfn[i].iFunc < INDEX_LAST) m->functions[data.pdrvfn[i].iFunc] = data.pdrvfn[i].pfn;
    // The vector holds pointers, so its growth leaves the DriverModule addresses held by the DCs
    // valid.
    r.modules.push_back(std::move(m));
    return r.modules.back().get();
}

void ReleaseDriver(DriverModule* driver) {
    auto& r = Dcs();
    std::lock_guard<std::mutex> guard(r.lock);
    if (--driver->dcs > 0) return;
    // The disable function lives inside the module, so it has to run before FreeLibrary. It is
    // looked up by export name, as DrvEnableDriver was.
    if (auto disable = As<DrvDisableDriverFn>(GetProcAddress(driver->module, "DrvDisableDriver")))
        disable();
    FreeLibrary(driver->module);
    for (auto it = r.modules.begin(); it != r.modules.end(); ++it) {
        if (it->get() == driver) {
            // This destroys the DriverModule, so the caller's pointer is dead afterwards; the loop
            // stops because its iterator is too.
            r.modules.erase(it);
            break;
        }
    }
}

// The printer's driver information (level 2), or false.
bool ReadDriverPaths(HANDLE printer, std::u16string* driver_path, std::u16string* config_path) {
    // The first call passes no buffer and only learns the size; a size still at zero means the
    // query itself failed.
    DWORD needed = 0;
    GetPrinterDriverW(printer, nullptr, 2, nullptr, 0, &needed);
    if (needed == 0) return false;
    std::vector<BYTE> buffer(needed);
    if (!GetPrinterDriverW(printer, nullptr, 2, buffer.data(), needed, &needed)) return false;
    const auto* info = reinterpret_cast<const DRIVER_INFO_2W*>(buffer.data());
    // The strings lie inside the buffer, so they are copied out before it goes. A driver path is
    // required; a missing configuration file becomes an empty path, and the DC then works without
    // document events.
    if (info->pDriverPath == nullptr) return false;
    *driver_path = info->pDriverPath;
    *config_path = info->pConfigFile != nullptr ? info->pConfigFile : u"";
    return true;
}

// UNSUPPORTED is not FAILURE: callers stop only on FAILURE, so a DC without a configuration module
// passes through every step.
int Event(PrinterDc* dc, HDC handle, int event, ULONG in_size, PVOID in, ULONG out_size, PVOID out) {
    if (dc->document_event == nullptr) return DOCUMENTEVENT_UNSUPPORTED;
    return dc->document_event(dc->printer, handle, event, in_size, in, out_size, out);
}

// Enables a physical device on the DEVMODE and completes it; null on failure.
DHPDEV EnablePdev(PrinterDc* dc, DEVMODEW* devmode, GDIINFO* gdi_info, DEVINFO* dev_info) {
    auto enable = dc->Driver<DrvEnablePDEVFn>(INDEX_DrvEnablePDEV);
    auto complete = dc->Driver<DrvCompletePDEVFn>(INDEX_DrvCompletePDEV);
    // Both functions are checked before either is called, so no device is enabled that could not
    // be completed.
    if (enable == nullptr || complete == nullptr) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    HSURF patterns[kPatternCount] = {};
    DHPDEV pdev = enable(devmode, dc->device.data(), kPatternCount, patterns, sizeof(GDIINFO),
                         reinterpret_cast<ULONG*>(gdi_info), sizeof(DEVINFO), dev_info, dc->Device(),
                         dc->device.data(), dc->printer);
    // Completion hands the driver the HDEV, which is the address of the PrinterDc.
    if (pdev != nullptr) complete(pdev, dc->Device());
    return pdev;
}

// Pass with_surface only when a surface was enabled on this pdev; it is disabled before the device
// it belongs to. A null pdev is ignored, so failure paths need no test of their own.
void DisablePdev(PrinterDc* dc, DHPDEV pdev, bool with_surface) {
    if (pdev == nullptr) return;
    if (with_surface) {
        if (auto disable_surface = dc->Driver<DrvDisableSurfaceFn>(INDEX_DrvDisableSurface)) disable_surface(pdev);
    }
    if (auto disable = dc->Driver<DrvDisablePDEVFn>(INDEX_DrvDisablePDEV)) disable(pdev);
}

// Asks the configuration module for the DEVMODE of a new or reset DC: the one it
// supplies, or the caller's. FALSE when the event fails. A new DC describes itself with
// a DOCEVENT_CREATEDCPRE record; a reset passes a pointer to the caller's DEVMODE pointer.
bool SupplyDevmode(PrinterDc* dc, HDC handle, int event, const DEVMODEW* devmode, DEVMODEW** supplied) {
    *supplied = nullptr;
    // The event gets the address of the local pointer, so the size passed is that of a pointer,
    // not of a DEVMODE.
    if (event == DOCUMENTEVENT_RESETDCPRE) {
        const DEVMODEW* reset = devmode;
        return Event(dc, handle, event, sizeof reset, &reset, sizeof(DEVMODEW*), supplied) != DOCUMENTEVENT_FAILURE;
    }
    DOCEVENT_CREATEDCPRE in{};
    in.pszDevice = dc->device.data();
    in.pdm = const_cast<DEVMODEW*>(devmode);
    return Event(dc, handle, event, sizeof in, &in, sizeof(DEVMODEW*), supplied) != DOCUMENTEVENT_FAILURE;
}

// Passes back the pointer that the PRE event filled, so the configuration module can free its
// DEVMODE. It must therefore come after EnablePdev, which still reads it.
void PostSupplied(PrinterDc* dc, HDC handle, int event, DEVMODEW** supplied) {
    Event(dc, handle, event, sizeof(DEVMODEW*), supplied, 0, nullptr);
}

// Looked up afresh at each use because ResetDCW replaces the surface; the result can be null.
SURFOBJ* Surface(PrinterDc* dc) {
    return FindSurface(dc->surface);
}

// Tests each part, so it also serves a half-built DC. The physical device must be disabled first,
// since that needs the driver's functions, and the fields are not cleared, so it runs once per DC.
void Release(PrinterDc* dc) {
    if (dc->driver != nullptr) ReleaseDriver(dc->driver);
    if (dc->config != nullptr) FreeLibrary(dc->config);
    if (dc->printer != nullptr) ClosePrinter(dc->printer);
}

}  // namespace

// Tears down in the reverse order of creation: document, drawing state, physical device, then
// modules and printer. False means the handle is no printer DC.
bool DeletePrinterDc(HDC handle) {
    PrinterDc* dc = Find(handle);
    if (dc == nullptr) return false;
    // AbortDoc looks the handle up again, so the DC must still be registered here.
    if (dc->document_open) AbortDoc(handle);
    ForgetPrinterDraw(handle);
    ForgetPrinterText(handle);
    Event(dc, handle, DOCUMENTEVENT_DELETEDC, 0, nullptr, 0, nullptr);
    DisablePdev(dc, dc->pdev, true);
    Release(dc);
    // The lock is taken only now because ReleaseDriver, reached through Release, takes the same
    // one.
    auto& r = Dcs();
    std::lock_guard<std::mutex> guard(r.lock);
    r.dcs.erase(handle);
    return true;
}

}  // namespace kelv::platform::gfx

using namespace kelv::platform::gfx;

// Builds the DC outside the registry and registers it only when complete; each failure undoes the
// steps taken so far. Only the device name and the DEVMODE are read.
HDC WINAPI CreateDCW(LPCWSTR, LPCWSTR device, LPCWSTR, const DEVMODEW* devmode) {
    if (device == nullptr || device[0] == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto dc = std::make_unique<PrinterDc>();
    dc->device = device;
    if (!OpenPrinterW(dc->device.data(), &dc->printer, nullptr)) return nullptr;
    std::u16string driver_path, config_path;
    if (!ReadDriverPaths(dc->printer, &driver_path, &config_path) ||
        (dc->driver = AcquireDriver(driver_path)) == nullptr) {
        // The error is saved first because the clean-up calls may overwrite it; if none was set, a
        // general one stands in.
        const DWORD error = GetLastError();
        Release(dc.get());
        SetLastError(error != 0 ? error : ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    if (!config_path.empty()) {
        dc->config = LoadLibraryW(config_path.c_str());
        if (dc->config != nullptr)
            dc->document_event = As<PFN_DrvDocumentEvent>(GetProcAddress(dc->config, "DrvDocumentEvent"));
        // A configuration module missing from its folder, or one without the document
        // event, may have a stand-in the process holds in memory: it is looked up once
        // more by its plain name.
        const size_t slash = config_path.find_last_of(u"\\/");
        // Also tried when the module did load but has no document event.
        if (dc->document_event == nullptr && slash != std::u16string::npos) {
            HMODULE held = LoadLibraryW(config_path.substr(slash + 1).c_str());
            auto event = held != nullptr ? As<PFN_DrvDocumentEvent>(GetProcAddress(held, "DrvDocumentEvent")) : nullptr;
            if (event != nullptr) {
                // The DC keeps one configuration module, so the first reference is given back
                // before the second replaces it.
                if (dc->config != nullptr) FreeLibrary(dc->config);
                dc->config = held;
                dc->document_event = event;
            } else if (held != nullptr) {
                // A module without the event is kept only if nothing else was loaded; otherwise
                // its extra reference is dropped at once.
                if (dc->config == nullptr)
                    dc->config = held;
                else
                    FreeLibrary(held);
            }
        }
    }
    // The heap address is already final, because moving the unique_ptr later does not move the
    // object. Until the registration below, Find does not know this handle, so a call made with it
    // from an event or from the driver fails.
    auto* handle = reinterpret_cast<HDC>(dc.get());
    DEVMODEW* supplied = nullptr;
    if (!SupplyDevmode(dc.get(), handle, DOCUMENTEVENT_CREATEDCPRE, devmode, &supplied)) {
        Release(dc.get());
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // The configuration module's DEVMODE wins over the caller's; if neither exists, the driver is
    // given null.
    dc->pdev = EnablePdev(dc.get(), supplied != nullptr ? supplied : const_cast<DEVMODEW*>(devmode), &dc->gdi_info,
                          &dc->dev_info);
    auto enable_surface = dc->Driver<DrvEnableSurfaceFn>(INDEX_DrvEnableSurface);
    if (dc->pdev != nullptr && enable_surface != nullptr) dc->surface = enable_surface(dc->pdev);
    PostSupplied(dc.get(), handle, DOCUMENTEVENT_CREATEDCPOST, &supplied);
    // One test covers three failures: no physical device, no DrvEnableSurface, or a surface
    // refused. In each case there is no surface to disable, hence the false below.
    if (dc->surface == nullptr) {
        const DWORD error = GetLastError();
        DisablePdev(dc.get(), dc->pdev, false);
        Release(dc.get());
        SetLastError(error != 0 ? error : ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto& r = Dcs();
    std::lock_guard<std::mutex> guard(r.lock);
    r.dcs.emplace(handle, std::move(dc));
    return handle;
}

// Builds a second physical device beside the old one and switches only when its surface exists, so
// a failure leaves the DC as it was. It may run between the pages of an open document, but not
// within a page.
HDC WINAPI ResetDCW(HDC handle, const DEVMODEW* devmode) {
    PrinterDc* dc = Find(handle);
    if (dc == nullptr || dc->page_open) {
        SetLastError(dc == nullptr ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    DEVMODEW* supplied = nullptr;
    if (!SupplyDevmode(dc, handle, DOCUMENTEVENT_RESETDCPRE, devmode, &supplied)) return nullptr;
    GDIINFO gdi_info{};
    DEVINFO dev_info{};
    DHPDEV pdev = EnablePdev(dc, supplied != nullptr ? supplied : const_cast<DEVMODEW*>(devmode), &gdi_info,
                             &dev_info);
    // Optional: a driver without DrvResetPDEV simply goes on to the new surface, while one that
    // has it can refuse the change.
    auto reset = dc->Driver<DrvResetPDEVFn>(INDEX_DrvResetPDEV);
    HSURF surface = nullptr;
    auto enable_surface = dc->Driver<DrvEnableSurfaceFn>(INDEX_DrvEnableSurface);
    if (pdev != nullptr && (reset == nullptr || reset(dc->pdev, pdev)) && enable_surface != nullptr)
        surface = enable_surface(pdev);
    // Only the new device is dropped here, and without a surface; the DC still points at the old
    // one.
    if (surface == nullptr) {
        PostSupplied(dc, handle, DOCUMENTEVENT_RESETDCPOST, &supplied);
        DisablePdev(dc, pdev, false);
        return nullptr;
    }
    // The DC is reset before RESETDCPOST: what the event sends reaches the new PDEV,
    // which now carries the job.
    const DHPDEV old_pdev = dc->pdev;
    dc->pdev = pdev;
    dc->surface = surface;
    dc->gdi_info = gdi_info;
    dc->dev_info = dev_info;
    PostSupplied(dc, handle, DOCUMENTEVENT_RESETDCPOST, &supplied);
    // The old device goes last. It is passed explicitly because dc->pdev already names the new
    // one.
    DisablePdev(dc, old_pdev, true);
    return handle;
}

// Opens the spooler job before the driver's document, because DrvStartDoc takes the job's number.
// Returns that number, or SP_ERROR.
int WINAPI StartDocW(HDC handle, const DOCINFOW* info) {
    PrinterDc* dc = Find(handle);
    if (dc == nullptr || info == nullptr || dc->document_open) {
        SetLastError(dc == nullptr ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
        return SP_ERROR;
    }
    const DOCINFOW* in = info;
    if (Event(dc, handle, DOCUMENTEVENT_STARTDOC, sizeof in, &in, 0, nullptr) == DOCUMENTEVENT_FAILURE)
        return SP_ERROR;
    // Copied because the job record and the driver take writable strings; a null name becomes an
    // empty one.
    std::u16string name = info->lpszDocName != nullptr ? info->lpszDocName : u"";
    std::u16string output = info->lpszOutput != nullptr ? info->lpszOutput : u"";
    DOC_INFO_1W job{};
    job.pDocName = name.data();
    // Null rather than an empty name, so that the job goes to the printer's own port.
    job.pOutputFile = output.empty() ? nullptr : output.data();
    job.pDatatype = const_cast<LPWSTR>(u"RAW");
    const DWORD job_id = StartDocPrinterW(dc->printer, 1, reinterpret_cast<LPBYTE>(&job));
    if (job_id == 0) return SP_ERROR;
    auto start = dc->Driver<DrvStartDocFn>(INDEX_DrvStartDoc);
    // A driver without DrvStartDoc counts as refusing; the spooler job is already open by then and
    // has to be aborted.
    if (start == nullptr || !start(Surface(dc), name.data(), job_id)) {
        AbortPrinter(dc->printer);
        return SP_ERROR;
    }
    // Set before the STARTDOCPOST event, so the configuration module sees an open document.
    dc->document_open = true;
    dc->job_id = job_id;
    Event(dc, handle, DOCUMENTEVENT_STARTDOCPOST, sizeof job_id, const_cast<DWORD*>(&job_id), 0, nullptr);
    return static_cast<int>(job_id);
}

int WINAPI StartPage(HDC handle) {
    PrinterDc* dc = Find(handle);
    if (dc == nullptr || !dc->document_open || dc->page_open) {
        SetLastError(dc == nullptr ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
        return SP_ERROR;
    }
    if (Event(dc, handle, DOCUMENTEVENT_STARTPAGE, 0, nullptr, 0, nullptr) == DOCUMENTEVENT_FAILURE) return SP_ERROR;
    // The spooler counts the job's pages by its own page calls around the driver's.
    if (!StartPagePrinter(dc->printer)) return SP_ERROR;
    auto start = dc->Driver<DrvStartPageFn>(INDEX_DrvStartPage);
    if (start == nullptr || !start(Surface(dc))) return SP_ERROR;
    // Set only after the event, the spooler and the driver have all agreed, so drawing code that
    // reads page_open sees a page the driver has started.
    dc->page_open = true;
    return 1;
}

int WINAPI EndPage(HDC handle) {
    PrinterDc* dc = Find(handle);
    if (dc == nullptr || !dc->page_open) {
        SetLastError(dc == nullptr ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
        return SP_ERROR;
    }
    // The configuration module may still draw on the page before it is sent.
    Event(dc, handle, DOCUMENTEVENT_ENDPAGE, 0, nullptr, 0, nullptr);
    // Cleared before the driver is called: a failed send still leaves the page closed, and EndDoc
    // will not try to end it again.
    dc->page_open = false;
    auto send = dc->Driver<DrvSendPageFn>(INDEX_DrvSendPage);
    if (send == nullptr || !send(Surface(dc))) return SP_ERROR;
    return EndPagePrinter(dc->printer) ? 1 : SP_ERROR;
}

// Closes the document even when a step fails; a failure turns the end of the spooler job into an
// abort.
int WINAPI EndDoc(HDC handle) {
    PrinterDc* dc = Find(handle);
    if (dc == nullptr || !dc->document_open) {
        SetLastError(dc == nullptr ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
        return SP_ERROR;
    }
    // A page left open is ended here, and a failure is only remembered. If EndPage gives SP_ERROR,
    // ok is false, the driver still ends its document, and the job is then aborted.
    bool ok = !dc->page_open || EndPage(handle) > 0;
    Event(dc, handle, DOCUMENTEVENT_ENDDOC, 0, nullptr, 0, nullptr);
    auto end = dc->Driver<DrvEndDocFn>(INDEX_DrvEndDoc);
    // ok stands last in the condition so that the driver's end runs even after a failed page.
    ok = end != nullptr && end(Surface(dc), 0) && ok;
    dc->document_open = false;
    if (ok) {
        ok = EndDocPrinter(dc->printer) != FALSE;
    } else {
        AbortPrinter(dc->printer);
    }
    Event(dc, handle, DOCUMENTEVENT_ENDDOCPOST, 0, nullptr, 0, nullptr);
    return ok ? 1 : SP_ERROR;
}

int WINAPI AbortDoc(HDC handle) {
    PrinterDc* dc = Find(handle);
    if (dc == nullptr || !dc->document_open) {
        SetLastError(dc == nullptr ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
        return SP_ERROR;
    }
    Event(dc, handle, DOCUMENTEVENT_ABORTDOC, 0, nullptr, 0, nullptr);
    // ED_ABORTDOC tells the driver this is a cancel, where EndDoc passes 0. The spooler job is
    // aborted only after the driver has finished with it.
    if (auto end = dc->Driver<DrvEndDocFn>(INDEX_DrvEndDoc)) end(Surface(dc), ED_ABORTDOC);
    dc->document_open = false;
    dc->page_open = false;
    AbortPrinter(dc->printer);
    return 1;
}

// Returns -1 for a bad handle or buffer, 0 when the driver has no escape function, and otherwise
// the driver's own answer.
int WINAPI ExtEscape(HDC handle, int escape, int in_size, LPCSTR in, int out_size, LPSTR out) {
    PrinterDc* dc = Find(handle);
    if (dc == nullptr || in_size < 0 || out_size < 0 || (in_size > 0 && in == nullptr) ||
        (out_size > 0 && out == nullptr)) {
        SetLastError(dc == nullptr ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
        return -1;
    }
    DOCEVENT_ESCAPE event{escape, in_size, const_cast<char*>(in)};
    // The configuration module sees the escape first, with the same output buffer; its answer is
    // not read, so the driver is called in either case.
    Event(dc, handle, DOCUMENTEVENT_ESCAPE, sizeof event, &event, static_cast<ULONG>(out_size), out);
    auto call = dc->Driver<DrvEscapeFn>(INDEX_DrvEscape);
    if (call == nullptr) return 0;
    return static_cast<int>(call(Surface(dc), static_cast<ULONG>(escape), static_cast<ULONG>(in_size),
                                 const_cast<char*>(in), static_cast<ULONG>(out_size), out));
}

// FillRect on a printer DC reaches the driver's DrvBitBlt; -1 for a DC that is no
// printer DC (the windowing's memory DCs fill their own pixels).
int kelv::platform::gfx::FillPrinterRect(HDC handle, const RECT* rect, HBRUSH brush) {
    PrinterDc* dc = Find(handle);
    COLORREF color = 0;
    if (dc == nullptr) return -1;
    if (rect == nullptr || !GetSolidBrushColor(brush, &color)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Corners may come in either order: left 50 and right 10 become 10 to 50.
    RECTL target{std::min(rect->left, rect->right), std::min(rect->top, rect->bottom),
                 std::max(rect->left, rect->right), std::max(rect->top, rect->bottom)};
    // An empty rectangle counts as done, without a call to the driver.
    if (target.left == target.right || target.top == target.bottom) return 1;
    auto bit_blt = dc->Driver<DrvBitBltFn>(INDEX_DrvBitBlt);
    SURFOBJ* surface = Surface(dc);
    if (bit_blt == nullptr || surface == nullptr) return 0;
    ClipState clip;
    // The bounds are the whole surface, and DC_TRIVIAL tells the driver it need not clip within
    // them.
    clip.obj.iDComplexity = DC_TRIVIAL;
    clip.obj.rclBounds = RECTL{0, 0, surface->sizlBitmap.cx, surface->sizlBitmap.cy};
    // Red and blue trade places below: the COLORREF 0x00332211, whose red is 0x11, becomes
    // 0x112233.
    BRUSHOBJ brush_object{};
    // The device palette is BGR: blue in the low byte, the reverse of a COLORREF.
    brush_object.iSolidColor = ((color & 0xFF) << 16) | (color & 0xFF00) | ((color >> 16) & 0xFF);
    POINTL origin{0, 0};
    return bit_blt(surface, nullptr, nullptr, &clip.obj, nullptr, &target, nullptr, nullptr, &brush_object, &origin,
                   kPatCopy)
               ? 1
               : 0;
}

// The printer DC's surface, physical device, capability records and one driver function,
// for the drawing calls that live in files of their own; false for another DC.
bool kelv::platform::gfx::GetPrinterDcDriver(HDC handle, ULONG index, PrinterDcDriver* out) {
    PrinterDc* dc = Find(handle);
    if (dc == nullptr || index >= INDEX_LAST) return false;
    // With no record to fill, the call only answers whether the handle is a printer DC.
    if (out == nullptr) return true;
    out->surface = Surface(dc);
    out->pdev = dc->pdev;
    out->dev_info = dc->dev_info;
    out->gdi_info = dc->gdi_info;
    // May be null although the call returns true, so callers test the function as well as the
    // result.
    out->function = dc->driver->functions[index];
    out->device = dc->Device();
    out->page_open = dc->page_open;
    return true;
}

namespace kelv::platform {

// Copies a snapshot that later calls on the DC do not update; pdev and surface are the handles
// themselves and die with the DC or at its next reset.
BOOL GetPrinterDcState(HDC handle, PrinterDcState* state) {
    gfx::PrinterDc* dc = gfx::Find(handle);
    if (dc == nullptr || state == nullptr) return FALSE;
    state->gdi_info = dc->gdi_info;
    state->dev_info = dc->dev_info;
    state->pdev = dc->pdev;
    state->surface = dc->surface;
    state->document_open = dc->document_open;
    state->page_open = dc->page_open;
    state->job_id = dc->job_id;
    return TRUE;
}

}  // namespace kelv::platform
