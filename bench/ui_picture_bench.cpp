// Pictures of the dialogs: the settings preview with 16 layers (chosen from the tables,
// loaded from the resource module and composed off-screen with magenta transparent) and
// one paint of the watermark preview with the text tiled over the page, and the device
// picture of a model with 20 picture records.
// Aims: the preview under 5 ms; the watermark paint under 10 ms; the device picture under 5 ms.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_printer.h"
#include "framework/illustrations.h"
#include "framework/page_records.h"
#include "framework/picture.h"
#include "loader/resource_container.h"
#include "model_compiler.h"
#include "program_folder.h"
#include "platform/testhooks.h"
#include "settings/items/default_settings.h"
#include "settings/services/module_services.h"
#include "ui/settings_preview.h"
#include "ui/watermark_preview.h"

namespace {

using namespace kelv::ui;
namespace settings = kelv::settings;
namespace xrs = kelv::platform::xrs;

// Setup and checks end here by abort, so a failed step stops the whole run instead of giving a
// figure for work that was not done. It does not return, so callers need no path after it.
[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "ui_picture_bench: %s\n", what);
    std::abort();
}

// A 24-bit DIB with a magenta border around a coloured square.
std::vector<uint8_t> Dib(int width, int height, BYTE shade) {
    BITMAPINFOHEADER header{};
    header.biSize = sizeof header;
    header.biWidth = width;
    header.biHeight = height;
    header.biPlanes = 1;
    header.biBitCount = 24;
    // DIB rows are padded to a multiple of four bytes: a width of 32 gives 96 bytes, 110 gives 330
    // padded to 332. The pad bytes stay zero from the vector's fill.
    const size_t row = (static_cast<size_t>(width) * 3 + 3) & ~size_t{3};
    std::vector<uint8_t> dib(sizeof header + row * static_cast<size_t>(height), 0);
    std::memcpy(dib.data(), &header, sizeof header);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = dib.data() + sizeof header + row * static_cast<size_t>(y) + static_cast<size_t>(x) * 3;
            const bool edge = x == 0 || y == 0 || x == width - 1 || y == height - 1;
            // The bytes of a 24-bit pixel are blue, green, red, so an edge pixel is RGB(255, 0,
            // 255), exactly the key that TransparentBlt leaves out. A positive height stores the
            // rows bottom up, which does not matter as the picture is symmetric.
            p[0] = edge ? 255 : shade;
            p[1] = edge ? 0 : shade;
            p[2] = edge ? 255 : shade;
        }
    return dib;
}

// The resource module of the bench: a bitmap for every id of the preview tables and the
// two watermark pages.
HINSTANCE PictureModule() {
    std::vector<xrs::Resource> resources;
    for (auto& [block, bytes] : xrs::BuildStringBlocks({{settings::kResourceModuleNameId, u"pictures.xrs"}}))
        resources.push_back({xrs::kTypeString, block, 0, std::move(bytes)});
    // The tables may name one bitmap several times, so each id is kept once, and 0 is passed over
    // as it names none. A resource id must be unique within its type.
    std::vector<uint16_t> ids;
    for (int table = 0; table < kPreviewTableCount; ++table)
        for (size_t i = 0; i < PreviewTableSize(table); ++i) {
            const uint32_t id = PreviewTableEntry(table, i)->bitmap_id;
            if (id != 0 && std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(static_cast<uint16_t>(id));
        }
    // Type 2 is RT_BITMAP. Such a resource holds the info header and the pixels without a
    // BITMAPFILEHEADER, which is the layout Dib returns. The shade is the low byte of the id.
    for (uint16_t id : ids) resources.push_back({uint16_t{2}, id, 0, Dib(32, 32, static_cast<BYTE>(id))});
    resources.push_back({uint16_t{2}, uint16_t{530}, 0, Dib(110, 155, 255)});
    resources.push_back({uint16_t{2}, uint16_t{529}, 0, Dib(155, 110, 255)});
    const std::vector<uint8_t> container = xrs::WriteContainer(resources);
    const std::string folder = kelv::bench::Root() + "/c/kelvbench";
    std::filesystem::create_directories(folder);
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the module is loaded. The folder under the root and the C: path below must go on naming the
    // same file.
    std::ofstream(folder + "/pictures.xrs", std::ios::binary)
        .write(reinterpret_cast<const char*>(container.data()), static_cast<std::streamsize>(container.size()));
    // Loaded as a data file, the module only offers its resources and none of it is run.
    HINSTANCE module = LoadLibraryExW(u"C:\\kelvbench\\pictures.xrs", nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (module == nullptr) Fail("the picture module does not load");
    settings::SetModuleKind(settings::ModuleKind::kUserInterface);
    settings::SetModuleInstance(module);
    for (int slot = 0; slot < 7; ++slot) (void)settings::CreateModuleLock(slot);
    return module;
}

// The static makes the module on the first call, whichever benchmark comes first, and hands out
// the same handle afterwards. It is kept until the process ends, as the settings services were
// given it too.
HINSTANCE Module() {
    static const HINSTANCE module = PictureModule();
    return module;
}

// Inputs of 16 layers (the most a layout makes): found among the layouts, finishing and
// status icons tried.
PreviewInputs Busiest(PreviewLayers* layers) {
    // With `most` at -1 the first accepted combination is taken even if it has no layers. If none
    // is accepted, the default inputs are returned and `*layers` is left as the caller set it, so
    // the caller has to check the count.
    PreviewInputs best;
    int most = -1;
    // The loops try 2 x 2 x 2 x 5 x 2 x 2 x 2 = 320 combinations. The search runs before the timed
    // loop and does not count in the figure.
    for (uint16_t layout : {0, 1})
        for (uint16_t tiles : {0x0202, 0x0103})
            for (int32_t tile_marks : {0, 1})
                for (uint16_t pages : {1, 2, 4, 16, 32})
                    for (uint16_t duplex : {1, 2})
                        for (uint16_t staple : {0, 1})
                            for (uint16_t punch : {0, 1}) {
                                PreviewInputs in;
                                in.layout = layout;
                                in.poster_tiles = tiles;
                                in.setting1285 = tile_marks;
                                in.pages_per_sheet = pages;
                                // The sheet's orientation follows from the page orientation and
                                // the pages per sheet, so it is worked out anew for each page
                                // count.
                                in.sheet_orientation = SheetOrientation(in.orientation, pages);
                                in.setting264 = pages == 2 ? 1 : 3;  // the page order
                                in.duplex = duplex;
                                in.staple = staple;
                                in.punch = punch;
                                // From here on the inputs are the same in every combination.
                                in.collate = 1;
                                in.color_mode = 2;
                                in.setting1313 = 1;
                                in.setting339 = 1;
                                in.setting1330 = 1;
                                in.setting448 = 1;
                                // Static, so the text outlives this function in case the returned
                                // inputs still point to it.
                                static const WCHAR kName[] = u"Draft";
                                in.watermark_name = kName;
                                PreviewLayers found{};
                                const PictureResult r = SelectPreviewLayers(in, PreviewContext{FALSE, FALSE}, &found);
                                if (r == kPictureOk &&
                                    found.count > most && found.count <= 16) {
                                    // Only a higher count replaces the best so far: with counts of
                                    // 14, 16 and 16 the second combination is kept. Counts above
                                    // 16 never get here.
                                    most = found.count;
                                    best = in;
                                    *layers = found;
                                }
                            }
    return best;
}

// Each pass selects, loads, draws and frees the layers, so the figure covers a whole preview. The
// search, the window and the device contexts are made once outside the loop.
void BM_Preview16Layers(benchmark::State& state) {
    HINSTANCE module = Module();
    HWND window = kelv::testhooks::CreateHeadlessWindow(true);
    PreviewLayers layers{};
    const PreviewInputs inputs = Busiest(&layers);
    HDC screen = GetDC(nullptr);
    HDC target = CreateCompatibleDC(screen);
    // The bitmap is made from the screen DC, not from `target`: a new memory DC holds a monochrome
    // 1 x 1 bitmap, and a bitmap compatible with it would be monochrome as well.
    HBITMAP surface = CreateCompatibleBitmap(screen, 200, 160);
    HGDIOBJ old_surface = SelectObject(target, surface);
    HDC source = CreateCompatibleDC(screen);
    for (auto _ : state) {
        // The set starts empty on every pass, because the selection is part of the measured work
        // and LoadPreviewLayers gets the set by a writable address.
        PreviewLayers selected{};
        if (SelectPreviewLayers(inputs, PreviewContext{FALSE, FALSE}, &selected) != kPictureOk) Fail("no layers");
        HPALETTE palette = nullptr;
        BitmapListEntry* list = nullptr;
        if (LoadPreviewLayers(module, window, &selected, &palette, &list) != kPictureOk) Fail("a layer is missing");
        // The list has no count; an entry without a bitmap ends it.
        for (const BitmapListEntry* e = list; e->bitmap != nullptr; ++e) {
            HGDIOBJ old = SelectObject(source, e->bitmap);
            // Source and target are both 32 x 32, the size PictureModule gives the layer bitmaps,
            // so nothing is stretched.
            TransparentBlt(target, e->x, e->y, 32, 32, source, 0, 0, 32, 32, RGB(255, 0, 255));
            // The layer must leave the DC before FreeBitmapList, since GDI does not delete a
            // bitmap that is still selected.
            SelectObject(source, old);
        }
        (void)FreeBitmapList(list);
        if (palette != nullptr) DeleteObject(palette);
    }
    // The count comes from the search with the same inputs as the loop. Fewer than 16 layers
    // aborts, so that a lighter picture is not reported under this name.
    if (layers.count != 16) Fail("no inputs of 16 layers");
    state.counters["layers"] = layers.count;
    DeleteDC(source);
    // The surface can be deleted only once the DC has its first bitmap back.
    SelectObject(target, old_surface);
    DeleteObject(surface);
    DeleteDC(target);
    ReleaseDC(nullptr, screen);
    DestroyWindow(window);
}
BENCHMARK(BM_Preview16Layers)->Unit(benchmark::kMillisecond);

// A page of a printer's defaults in a window of its own, as the dialogs' pages have it.
class SamplePage {
  public:
    // The order matters: the module is set up first, the model context needs the open printer, and
    // the defaults need both the context and the buffers of the snapshot. The condition stops at
    // the first step that fails.
    explicit SamplePage(const std::u16string& printer) {
        (void)Module();
        // OpenPrinterW takes a writable string, hence the copy.
        std::u16string name = printer;
        if (!OpenPrinterW(name.data(), &sheet_.printer, nullptr)) Fail("the printer cannot be opened");
        sheet_.context = settings::OpenModelContext(sheet_.printer);
        if (sheet_.context == nullptr || !InitSettingsSnapshot(&source_) ||
            !settings::FillDefaultSettings(sheet_.context, source_.devmode, source_.printer_data, name.c_str()))
            Fail("no default settings");
    }
    // Windows go first, then the page record, the fonts, the snapshot and the context, and last
    // the printer handle the context was opened on.
    ~SamplePage() {
        if (control != nullptr) DestroyWindow(control);
        if (window_ != nullptr) {
            // Cleared first, so that messages sent during the destruction find no page record in
            // the window.
            SetWindowLongPtrW(window_, DWLP_USER, 0);
            DestroyWindow(window_);
        }
        (void)FreePageRecord(&page_);
        (void)FreeSheetTrueTypeFonts(&sheet_);
        (void)FreeSettingsSnapshot(&source_);
        (void)settings::CloseModelContext(sheet_.context);
        ClosePrinter(sheet_.printer);
    }
    // The page record of the settings as they are now, its window and control `id`.
    void Show(int id, int width, int height) {
        // Settings meant for the page are written before this call, as WatermarkSheet does.
        page_ = CreatePageRecord(nullptr, &sheet_, &source_, nullptr);
        window_ = kelv::testhooks::CreateHeadlessWindow(true);
        if (page_ == nullptr || window_ == nullptr) Fail("no page");
        // The record is in place before the window is shown and the control is created, so code
        // reached from either can find it.
        SetWindowLongPtrW(window_, DWLP_USER, reinterpret_cast<LONG_PTR>(page_));
        ShowWindow(window_, SW_SHOWNA);
        // For a child window the menu argument carries the control id, hence the cast.
        control = CreateWindowExW(0, u"STATIC", u"", WS_CHILD | WS_VISIBLE, 0, 0, width, height, window_,
                                  reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
        if (control == nullptr) Fail("no control");
    }
    HWND window() const { return window_; }
    HWND control = nullptr;

  protected:
    // The size is in bytes and includes the terminating null: "Draft" takes (5 + 1) x 2 = 12.
    void Text(uint16_t id, const std::u16string& text) {
        if (settings::SetItemValueDirect(source_.devmode, source_.printer_data, id, settings::kTypeString,
                                         static_cast<LONG>((text.size() + 1) * sizeof(WCHAR)),
                                         static_cast<const void*>(text.c_str())) != settings::kItemDone)
            Fail("a text setting");
    }
    // The item is read first only to learn its type and size, which the write then passes back, so
    // callers give just an id and a number. The old value in `slot` is not used.
    void Number(uint16_t id, uint64_t value) {
        WORD type = 0;
        LONG size = 0;
        uint64_t slot = 0;
        if (settings::GetItemValue(id, source_.devmode, source_.printer_data, &type, &size, &slot) !=
                settings::kItemDone ||
            settings::SetItemValue(id, source_.devmode, source_.printer_data, type, size, &value) !=
                settings::kItemDone)
            Fail("a number setting");
    }
    SheetState sheet_;
    SettingsSnapshot source_;
    // Null until Show has run; the destructor tests the window and the control for that.
    PageRecord* page_ = nullptr;
    HWND window_ = nullptr;
};

// The Demo printer's page with the watermark tiled over it, and the preview static
// subclassed.
class WatermarkSheet : public SamplePage {
  public:
    WatermarkSheet() : SamplePage(u"Demo") {
        // GPTR zeroes the memory. The copy below writes no terminator and at most LF_FACESIZE - 1
        // characters, so the face name ends in one of these zeros.
        auto* fonts = static_cast<LOGFONTW*>(GlobalAlloc(GPTR, sizeof(LOGFONTW)));
        std::u16string(u"Arial").copy(fonts[0].lfFaceName, LF_FACESIZE - 1);
        if (!SetSheetTrueTypeFonts(&sheet_, fonts, 1)) Fail("no fonts");
        Text(297, u"Draft");
        Text(299, u"CONFIDENTIAL");
        Text(305, u"Arial");
        const std::pair<uint16_t, uint64_t> numbers[] = {{20, 600}, {7, 1},   {301, 0x0000FF}, {302, 1},
                                                          {303, 0},  {306, 36}, {307, 700},      {308, 1},
                                                          {311, 300}, {319, 0}, {1287, 0},       {1288, 0}};
        for (const auto& [id, value] : numbers) Number(id, value);
        // Comes after the fonts, texts and numbers, since the page record is made from them.
        Show(kWatermarkEditPreview, 190, 165);
        MessageRecord record{};
        if (!FillMessageRecord(&record, window(), nullptr, 17, WM_INITDIALOG, kFrameMainPage)) Fail("no record");
        const ControlDescriptor preview{kWatermarkEditPreview, 0, nullptr, 0, WatermarkPreviewHandler, nullptr, -3,
                                        -3, nullptr};
        // No dialog procedure runs here, so the handler is given its WM_INITDIALOG directly,
        // before the first measured paint.
        WatermarkPreviewHandler(&record, WM_INITDIALOG, 0, 0, &preview, nullptr);
    }
};

void BM_WatermarkPaint(benchmark::State& state) {
    WatermarkSheet page;
    for (auto _ : state) {
        // UpdateWindow paints at once but only if something is invalid. Without this line the
        // passes after the first would measure an empty call.
        InvalidateRect(page.control, nullptr, FALSE);
        UpdateWindow(page.control);
    }
}
BENCHMARK(BM_WatermarkPaint)->Unit(benchmark::kMillisecond);

// A printer of the sample model with 20 device-picture records without conditions, each
// of a 24 x 16 image of its own, in rows of five. Its model data files get names of their
// own; the string modules and driver files are the build's, linked into a folder beside.
const std::u16string& PicturesPrinter() {
    // The static runs all of this once per process, so the printer is added once however often the
    // benchmark is started.
    static const std::u16string name = [] {
        std::ifstream in(KELV_SAMPLE_MODEL_SOURCE, std::ios::binary);
        std::string yaml((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const auto replace = [&yaml](const std::string& from, const std::string& to) {
            // Only the first occurrence is replaced, and a missing text aborts, so an edited
            // sample model cannot quietly lead to another picture.
            const size_t at = yaml.find(from);
            if (at == std::string::npos) Fail("the sample model source changed");
            yaml.replace(at, from.size(), to);
        };
        replace("KVC5500L.DDD", "KVPICSL.DDD");  // the linked file, named by the main one
        replace("file: KVC5500.DDD", "file: KVPICS.DDD");
        std::string images = "images:\n", pictures = "pictures:\n";
        for (int i = 0; i < 20; ++i) {
            const std::string id = std::to_string(i + 3);
            // The product is masked to 24 bits: for i = 15 it is 0x1020300, which becomes
            // 0x020300. The 20 colours stay distinct.
            images += "  - {id: " + id + ", format: 1, first: 160, second: 120, bitmap: {width: 24, height: 16, "
                      "color: " + std::to_string(0x102030 * (i + 1) & 0xFFFFFF) + "}}\n";
            // Five columns of 24 and rows of 16: i = 7 gives record 8 at x = 48, y = 16 with image
            // 10.
            pictures += "  - {id: " + std::to_string(i + 1) + ", conditions: [], x: " + std::to_string(i % 5 * 24) +
                        ", y: " + std::to_string(i / 5 * 16) + ", image: " + id + "}\n";
        }
        // The new images go in front of the sample's own, which stay in the section.
        replace("images:\n", images);
        // The pictures section, in contrast, is replaced whole, up to the blank line after it. The
        // length takes in the first of the two newlines, as the new text ends with its own, and
        // the second keeps the blank line.
        const size_t from = yaml.find("pictures:\n"), to = yaml.find("\n\n", from);
        if (from == std::string::npos || to == std::string::npos) Fail("no pictures in the sample model");
        yaml.replace(from, to + 1 - from, pictures);
        const kelv::modelc::CompileResult compiled = kelv::modelc::CompileModel(yaml);
        if (!compiled.ok) Fail(compiled.error.c_str());
        const std::string folder = kelv::bench::Root() + "/pictures-driver", out = kelv::bench::ProgramFolder();
        std::filesystem::create_directories(folder);
        for (const auto& entry : std::filesystem::directory_iterator(out)) {
            const std::string file = entry.path().filename().string();
            // The sample's own KV files are left out, so the model data here is what was just
            // compiled. create_symlink throws if the name exists, so the folder must not hold
            // links from before.
            if (file.starts_with("KV") || !(file.ends_with(".dll") || file.ends_with(".xrs") || file.ends_with(".so")))
                continue;
            std::filesystem::create_symlink(entry.path(), folder + "/" + file);
        }
        for (const auto& file : compiled.files)
            if (file.name.ends_with(".DDD"))
                std::ofstream(folder + "/" + file.name, std::ios::binary)
                    .write(reinterpret_cast<const char*>(file.bytes.data()), static_cast<std::streamsize>(file.bytes.size()));
        const std::string command = out + "/kelv --root " + kelv::bench::Root() + " printer add Pictures --driver-dir " +
                                    folder + " --model " + folder + "/KVPICS.DDD > /dev/null";
        // Each file stream above is closed by the end of its statement, so the command reads
        // complete files.
        if (std::system(command.c_str()) != 0) Fail("the pictures printer cannot be added");
        return std::u16string(u"Pictures");
    }();
    return name;
}

void BM_DevicePicture20Records(benchmark::State& state) {
    SamplePage page(PicturesPrinter());
    // The id is the one PaintDevicePicture is given below. The pictures cover 5 x 24 = 120 by 4 x
    // 16 = 64 and fit the 160 x 80 control.
    page.Show(1187, 160, 80);
    HMODULE module = Module();
    // Declared outside the loop so that the count of the last pass can be checked after it.
    size_t drawn = 0;
    for (auto _ : state) {
        BitmapListEntry* list = nullptr;
        HPALETTE palette = nullptr;
        if (PaintDevicePicture(module, page.window(), 1187, &list, &palette) != kPictureOk) Fail("no device picture");
        for (drawn = 0; list[drawn].bitmap != nullptr;) ++drawn;
        if (DrawBitmapListInWindow(module, page.control, list, palette, TRUE, TRUE, kBackgroundSaved) != kPictureOk)
            Fail("the device picture is not drawn");
        (void)FreeBitmapList(list);
        if (palette != nullptr) DeleteObject(palette);
    }
    if (drawn != 20) Fail("not 20 pictures");
    state.counters["pictures"] = static_cast<double>(drawn);
}
BENCHMARK(BM_DevicePicture20Records)->Unit(benchmark::kMillisecond);

}  // namespace
