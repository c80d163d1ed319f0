// The recording graphics module (see testing/recording_graphics_module.h).
#include "testing/recording_graphics_module.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

#include "platform/virtual_modules.h"
#include "win/windows.h"
#include "win/winddi.h"

namespace kelv::testing {
namespace {

// Stands in for a printer graphics driver: it draws nothing and writes down what it is asked to
// do. A host finds EnableDriver through the registered virtual module, receives the function table
// from it, and then drives the device, surface, document, escape and drawing callbacks. These add
// to one process-wide Recorder, which tests empty through the Take functions. Scripted answers
// travel the other way, from the Script functions to Escape. Since recordings and scripts outlive
// any device, tests that need a clean start call ResetRecording first.
struct Answer {
    int result;
    std::vector<uint8_t> output;
};

// The lock guards every other field. It is not recursive, so code that holds it must not call Call
// or Draw, which take it themselves.
struct Recorder {
    std::mutex lock;
    std::vector<RecordedEscape> escapes;
    std::vector<std::vector<uint8_t>> devmodes;
    std::vector<std::string> calls;
    std::vector<RecordedDrawing> drawings;
    // Keyed by escape code; a code without an entry gets default_result and a zeroed output
    // buffer.
    std::map<int, Answer> answers;
    int default_result = 1;
};

Recorder& State() {
    static Recorder r;
    return r;
}

// Made by EnablePdev and deleted by DisablePdev. Its address serves as both the DHPDEV and the
// surface's DHSURF.
struct Device {
    HDEV hdev;
    HSURF surface;
};

constexpr LONG kWidth = 4960, kHeight = 7016;  // A4 at 600 dpi

DHPDEV WINAPI EnablePdev(DEVMODEW* devmode, LPWSTR, ULONG, HSURF*, ULONG gdi_size, ULONG* gdi, ULONG dev_size,
                         DEVINFO* dev, HDEV hdev, LPWSTR, HANDLE) {
    {
        auto& r = State();
        std::lock_guard<std::mutex> guard(r.lock);
        std::vector<uint8_t> bytes;
        if (devmode != nullptr) {
            const auto* p = reinterpret_cast<const uint8_t*>(devmode);
            // The driver's private data follows the public part, so both sizes count: dmSize 220
            // with dmDriverExtra 100 records 320 bytes.
            bytes.assign(p, p + devmode->dmSize + devmode->dmDriverExtra);
        }
        // A null devmode is recorded as an empty entry, which keeps one entry per enabled device.
        r.devmodes.push_back(std::move(bytes));
    }
    if (gdi != nullptr && gdi_size >= sizeof(GDIINFO)) {
        auto* g = reinterpret_cast<GDIINFO*>(gdi);
        std::memset(g, 0, sizeof *g);
        g->ulVersion = 0x5000;
        g->ulTechnology = 2;  // a raster printer
        g->ulHorzRes = kWidth;
        g->ulVertRes = kHeight;
        g->ulLogPixelsX = g->ulLogPixelsY = 600;
        g->cBitsPixel = 24;
        g->cPlanes = 1;
        g->ulAspectX = g->ulAspectY = 600;
        g->szlPhysSize = {kWidth, kHeight};
    }
    if (dev != nullptr && dev_size >= sizeof(DEVINFO)) std::memset(dev, 0, sizeof *dev);
    return reinterpret_cast<DHPDEV>(new Device{hdev, nullptr});
}

VOID WINAPI CompletePdev(DHPDEV, HDEV) {}
VOID WINAPI DisablePdev(DHPDEV pdev) { delete reinterpret_cast<Device*>(pdev); }
BOOL WINAPI ResetPdev(DHPDEV, DHPDEV) { return TRUE; }

// The handle stays in the Device for DisableSurface to delete. A failed creation skips the
// association and returns null.
HSURF WINAPI EnableSurface(DHPDEV pdev) {
    auto* d = reinterpret_cast<Device*>(pdev);
    d->surface = EngCreateDeviceSurface(reinterpret_cast<DHSURF>(pdev), SIZEL{kWidth, kHeight}, BMF_24BPP);
    if (d->surface != nullptr) EngAssociateSurface(d->surface, d->hdev, 0);
    return d->surface;
}

// Reads the Device, so it has to run before DisablePdev. Clearing the handle keeps a second call
// from deleting the surface twice.
VOID WINAPI DisableSurface(DHPDEV pdev) {
    auto* d = reinterpret_cast<Device*>(pdev);
    if (d->surface != nullptr) EngDeleteSurface(d->surface);
    d->surface = nullptr;
}

void Call(const char* name) {
    auto& r = State();
    std::lock_guard<std::mutex> guard(r.lock);
    r.calls.emplace_back(name);
}

BOOL WINAPI StartDoc(SURFOBJ*, LPWSTR, DWORD) { return Call("StartDoc"), TRUE; }
BOOL WINAPI StartPage(SURFOBJ*) { return Call("StartPage"), TRUE; }
BOOL WINAPI SendPage(SURFOBJ*) { return Call("SendPage"), TRUE; }
// An aborted document gets its own text, so a test can tell cancelling from a normal end.
BOOL WINAPI EndDoc(SURFOBJ*, FLONG flags) { return Call((flags & ED_ABORTDOC) != 0 ? "EndDoc abort" : "EndDoc"), TRUE; }

// Records the request before looking for an answer, so codes nobody scripted show up too. The lock
// is held throughout, which keeps the answer from changing midway.
ULONG WINAPI Escape(SURFOBJ*, ULONG code, ULONG in_size, PVOID in, ULONG out_size, PVOID out) {
    auto& r = State();
    std::lock_guard<std::mutex> guard(r.lock);
    RecordedEscape e{static_cast<int>(code), {}, out_size};
    if (in != nullptr) e.input.assign(static_cast<uint8_t*>(in), static_cast<uint8_t*>(in) + in_size);
    r.escapes.push_back(std::move(e));
    // Clearing first means a short answer leaves no stale bytes: 4 scripted bytes in an 8-byte
    // buffer are followed by 4 zeros. A longer answer is cut to out_size below.
    if (out != nullptr) std::memset(out, 0, out_size);
    auto it = r.answers.find(static_cast<int>(code));
    if (it == r.answers.end()) return static_cast<ULONG>(r.default_result);
    if (out != nullptr && !it->second.output.empty())
        std::memcpy(out, it->second.output.data(), std::min<size_t>(out_size, it->second.output.size()));
    return static_cast<ULONG>(it->second.result);
}

void Draw(RecordedDrawing drawing) {
    auto& r = State();
    std::lock_guard<std::mutex> guard(r.lock);
    r.drawings.push_back(std::move(drawing));
}

BOOL WINAPI TextOut(SURFOBJ*, STROBJ* str, FONTOBJ*, CLIPOBJ*, RECTL*, RECTL*, BRUSHOBJ* fore, BRUSHOBJ*, POINTL*,
                    ULONG) {
    RecordedDrawing d;
    d.call = "TextOut";
    if (str != nullptr && str->pwszOrg != nullptr)
        d.text.assign(reinterpret_cast<const char16_t*>(str->pwszOrg), str->cGlyphs);
    // Only the first glyph's position is kept. Without a glyph array, x and y stay as
    // RecordedDrawing initialises them.
    if (str != nullptr && str->pgp != nullptr && str->cGlyphs > 0) d.x = str->pgp[0].ptl.x, d.y = str->pgp[0].ptl.y;
    d.color = fore != nullptr ? fore->iSolidColor : 0;
    Draw(std::move(d));
    return TRUE;
}

// The bounds of every point of the path, in whole pixels.
void PathBounds(PATHOBJ* path, RecordedDrawing* d) {
    if (path == nullptr) return;
    // The first point sets all four edges; otherwise a path lying wholly at x 10 to 20 could keep
    // a left edge of 0.
    bool first = true;
    PATHOBJ_vEnumStart(path);
    PATHDATA data{};
    BOOL more = TRUE;
    while (more) {
        // A FALSE return still delivers the last batch, so its points are handled before the loop
        // ends.
        more = PATHOBJ_bEnum(path, &data);
        for (ULONG i = 0; i < data.count; ++i) {
            // Path coordinates are 28.4 fixed point, 16 units to a pixel. Division drops the
            // fraction towards zero: 40 becomes 2, and -8 becomes 0.
            const LONG x = data.pptfx[i].x / 16, y = data.pptfx[i].y / 16;
            if (first || x < d->left) d->left = x;
            if (first || y < d->top) d->top = y;
            if (first || x > d->right) d->right = x;
            if (first || y > d->bottom) d->bottom = y;
            first = false;
        }
        // An empty batch ends the walk even if more is promised, which prevents an endless loop.
        if (data.count == 0) break;
    }
}

// elWidth is a union: geometric lines hold a float, cosmetic ones an integer. Reading the wrong
// member would give a meaningless width.
float PenWidth(const LINEATTRS* line) {
    if (line == nullptr) return 0;
    return (line->fl & LA_GEOMETRIC) != 0 ? line->elWidth.e : static_cast<float>(line->elWidth.l);
}

BOOL WINAPI StrokePath(SURFOBJ*, PATHOBJ* path, CLIPOBJ*, XFORMOBJ*, BRUSHOBJ* pen, POINTL*, LINEATTRS* line, ULONG) {
    RecordedDrawing d;
    d.call = "StrokePath";
    PathBounds(path, &d);
    d.color = pen != nullptr ? pen->iSolidColor : 0;
    d.pen_width = PenWidth(line);
    Draw(std::move(d));
    return TRUE;
}

BOOL WINAPI FillPath(SURFOBJ*, PATHOBJ* path, CLIPOBJ*, BRUSHOBJ* fill, POINTL*, ULONG, FLONG) {
    RecordedDrawing d;
    d.call = "FillPath";
    PathBounds(path, &d);
    d.fill_color = fill != nullptr ? fill->iSolidColor : 0;
    Draw(std::move(d));
    return TRUE;
}

BOOL WINAPI StrokeAndFillPath(SURFOBJ*, PATHOBJ* path, CLIPOBJ*, XFORMOBJ*, BRUSHOBJ* pen, LINEATTRS* line,
                              BRUSHOBJ* fill, POINTL*, ULONG, FLONG) {
    RecordedDrawing d;
    d.call = "StrokeAndFillPath";
    PathBounds(path, &d);
    d.color = pen != nullptr ? pen->iSolidColor : 0;
    d.pen_width = PenWidth(line);
    d.fill_color = fill != nullptr ? fill->iSolidColor : 0;
    Draw(std::move(d));
    return TRUE;
}

// Erases the signature to fit the table; the index paired with each entry tells the caller which
// signature to use.
template <typename Fn>
PFN Fn_(Fn f) {
    return reinterpret_cast<PFN>(reinterpret_cast<void*>(f));
}

DRVFN kFunctions[] = {
    {INDEX_DrvEnablePDEV, Fn_(EnablePdev)},         {INDEX_DrvCompletePDEV, Fn_(CompletePdev)},
    {INDEX_DrvDisablePDEV, Fn_(DisablePdev)},       {INDEX_DrvResetPDEV, Fn_(ResetPdev)},
    {INDEX_DrvEnableSurface, Fn_(EnableSurface)},   {INDEX_DrvDisableSurface, Fn_(DisableSurface)},
    {INDEX_DrvStartDoc, Fn_(StartDoc)},             {INDEX_DrvStartPage, Fn_(StartPage)},
    {INDEX_DrvSendPage, Fn_(SendPage)},             {INDEX_DrvEndDoc, Fn_(EndDoc)},
    {INDEX_DrvEscape, Fn_(Escape)},                 {INDEX_DrvTextOut, Fn_(TextOut)},
    {INDEX_DrvStrokePath, Fn_(StrokePath)},         {INDEX_DrvFillPath, Fn_(FillPath)},
    {INDEX_DrvStrokeAndFillPath, Fn_(StrokeAndFillPath)},
};

// The caller receives a pointer to the static table, not a copy, so the table must stay valid
// while the driver is in use.
BOOL WINAPI EnableDriver(ULONG, ULONG size, DRVENABLEDATA* data) {
    if (data == nullptr || size < sizeof *data) return FALSE;
    data->iDriverVersion = DDI_DRIVER_VERSION_NT5;
    data->c = static_cast<ULONG>(std::size(kFunctions));
    data->pdrvfn = kFunctions;
    return TRUE;
}

VOID WINAPI DisableDriver() {}

}  // namespace

void InstallRecordingGraphicsModule(const std::string& name) {
    platform::RegisterVirtualModule(name, {{"DrvEnableDriver", reinterpret_cast<void*>(&EnableDriver)},
                                           {"DrvDisableDriver", reinterpret_cast<void*>(&DisableDriver)}});
}

void RemoveRecordingGraphicsModule(const std::string& name) { platform::UnregisterVirtualModule(name); }

// Drops scripted answers along with the recordings, so scripts have to be set after this call.
void ResetRecording() {
    auto& r = State();
    std::lock_guard<std::mutex> guard(r.lock);
    r.escapes.clear();
    r.devmodes.clear();
    r.calls.clear();
    r.drawings.clear();
    r.answers.clear();
    r.default_result = 1;
}

void ScriptEscape(int code, int result, std::vector<uint8_t> output) {
    auto& r = State();
    std::lock_guard<std::mutex> guard(r.lock);
    r.answers[code] = Answer{result, std::move(output)};
}

// Changes only the fallback; codes given to ScriptEscape keep their own results.
void ScriptAllEscapes(int result) {
    auto& r = State();
    std::lock_guard<std::mutex> guard(r.lock);
    r.default_result = result;
}

// Copies out and empties under one lock, so no escape is lost or returned twice; a second call
// straight after yields an empty list.
std::vector<RecordedEscape> TakeEscapes() {
    auto& r = State();
    std::lock_guard<std::mutex> guard(r.lock);
    return std::exchange(r.escapes, {});
}

std::vector<std::vector<uint8_t>> TakeEnabledDevmodes() {
    auto& r = State();
    std::lock_guard<std::mutex> guard(r.lock);
    return std::exchange(r.devmodes, {});
}

std::vector<std::string> TakeCalls() {
    auto& r = State();
    std::lock_guard<std::mutex> guard(r.lock);
    return std::exchange(r.calls, {});
}

std::vector<RecordedDrawing> TakeDrawings() {
    auto& r = State();
    std::lock_guard<std::mutex> guard(r.lock);
    return std::exchange(r.drawings, {});
}

}  // namespace kelv::testing
