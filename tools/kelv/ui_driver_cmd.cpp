// kelv ui NAME document|device: the printer's own sheets, opened through "compstui.dll"
// from the installed kelvui as the print system opens them. --host says who asks for the
// document sheet (an application for one job, the printers folder for the user's
// printing preferences, or the printer's properties for its printing defaults); the
// driver tells them apart by the titles of the windows that own the sheet.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "command.h"
#include "device_text.h"
#include "driver_module.h"
#include "platform/print_ui_host.h"
#include "platform/testhooks.h"
#include "settings/devmode/devmode_input.h"
#include "settings/items/item_access.h"
#include "settings/jobticket/settings_package.h"
#include "settings/model/model_context.h"
#include "settings/services/trace_log.h"
#include "ui/kelvui.h"
#include "ui_driver.h"
#include "win/compstui.h"
#include "win/windows.h"

namespace kelv::tool {
namespace {

constexpr size_t kFullDevmode = sizeof(settings::DriverDevmode);
constexpr size_t kReported = 1604;
constexpr int kTabControl = 12320;

struct Options {
    std::string name, kind, script_file, snapshot_dir, host = "preferences", devmode_in, devmode_out;
    bool read = false;
};

// --read: the options tab's read button (1749) asks the printer for its options, trays
// and address; the sheet is then confirmed. With --snapshot the tab is pictured before
// and after the read.
std::string ReadScript(bool pictures) {
    std::string script = "dialog sheet\nchoose " + std::to_string(kTabControl) + " #1\n";
    if (pictures) script += "png options-before\n";
    script += "click 1749\n";
    if (pictures) script += "png options-after\n";
    return script + "click 1\n";
}

// What the printer's properties open: the printer-wide default DEVMODE, else the
// driver's defaults, never the user's own printing preferences.
bool PrinterWideDevmode(HANDLE printer, std::u16string& printer_name, HMODULE module, std::vector<uint8_t>* bytes) {
    DWORD needed = 0;
    (void)GetPrinterW(printer, 8, nullptr, 0, &needed);
    std::vector<BYTE> info(needed);
    if (needed >= sizeof(PRINTER_INFO_8W) && GetPrinterW(printer, 8, info.data(), needed, &needed)) {
        const DEVMODEW* dm = reinterpret_cast<const PRINTER_INFO_8W*>(info.data())->pDevMode;
        if (dm != nullptr) {
            // As many bytes as it declares, within the block the spooler gave.
            const auto* b = reinterpret_cast<const uint8_t*>(dm);
            const auto* end = info.data() + info.size();
            if (b < info.data() || end - b < static_cast<ptrdiff_t>(offsetof(DEVMODEW, dmDriverExtra) + sizeof(WORD)))
                return false;
            bytes->assign(b, b + std::min(settings::DeclaredDevmodeSize(b), static_cast<size_t>(end - b)));
            return true;
        }
    }
    const auto convert = reinterpret_cast<DrvConvertDevModeProc>(
        reinterpret_cast<void*>(GetProcAddress(module, ui::kConvertDevModeExport)));
    LONG size = static_cast<LONG>(kReported);
    bytes->assign(kReported, 0);
    return convert != nullptr &&
           convert(printer_name.data(), nullptr, reinterpret_cast<DEVMODEW*>(bytes->data()), &size, CDM_DRIVER_DEFAULT);
}

// The sheet's page count, asked of the driver's callback under a callback of ours that
// takes the sheet down again before it is shown.
struct CountRequest {
    PFNPROPSHEETUI driver;
    LPARAM header;
    LONG_PTR pages = 0;
};
LONG CALLBACK CountingCallback(PPROPSHEETUI_INFO info, LPARAM) {
    auto* request = reinterpret_cast<CountRequest*>(info->lParamInit);
    if (info->Reason != PROPSHEETUI_REASON_INIT) return 1;
    const LONG_PTR added = info->pfnComPropSheet(info->hComPropSheet, CPSFUNC_ADD_PFNPROPSHEETUIW,
                                                 reinterpret_cast<LPARAM>(request->driver), request->header);
    if (added != 0)
        request->pages = info->pfnComPropSheet(reinterpret_cast<HANDLE>(added), CPSFUNC_GET_PAGECOUNT, 0, 0);
    return -1;
}

// Without a script of the caller's, every page is shown once (a picture of each with
// --snapshot) and the sheet cancelled.
std::string WalkScript(LONG_PTR pages, bool pictures) {
    std::string script = "dialog sheet\n";
    for (LONG_PTR i = 0; i < pages; ++i) {
        if (i > 0) script += "choose " + std::to_string(kTabControl) + " #" + std::to_string(i) + "\n";
        if (pictures) script += "png page-" + std::to_string(i) + "\n";
    }
    return script + "click 2\n";
}

// A string item's text: items may lie at odd offsets of the DEVMODE, so it is copied
// unit by unit.
std::u16string StringAt(const uint64_t* slot, LONG size) {
    const auto* bytes = *reinterpret_cast<const uint8_t* const*>(slot);
    std::u16string text;
    for (LONG i = 0; bytes != nullptr && i + 1 < size; i += 2) {
        char16_t unit = 0;
        std::memcpy(&unit, bytes + i, sizeof unit);
        if (unit == 0) break;
        text.push_back(unit);
    }
    return text;
}

// A DEVMODE as a job reads it: the 1604 bytes the application holds, and behind them the
// settings-package part that the start of a document takes from the settings file (item
// 374) or the stored package. Whatever bytes a caller keeps behind the 1604 never reach a
// job, so they are not read here either.
std::unique_ptr<settings::DriverDevmode> AsAJobReads(HANDLE printer, const uint8_t* base) {
    auto devmode = std::make_unique<settings::DriverDevmode>();
    std::memset(devmode.get(), 0, sizeof *devmode);
    std::memcpy(devmode.get(), base, kReported);
    const DriverModuleScope driver_module;
    settings::ModelContext* context = settings::OpenModelContext(printer);
    settings::LoadDocumentPackage(printer, context, devmode.get(), nullptr, nullptr, nullptr);
    if (context != nullptr) (void)settings::CloseModelContext(context);
    return devmode;
}

// Items a document sheet writes itself whenever it saves, whatever the user did: where
// the settings are kept, the document's settings file, and public fields it brings in
// line with the items they follow. A first OK on a fresh printer stores them too.
struct SheetWrittenItem {
    settings::DDMID id;
    const char* why;
};
constexpr SheetWrittenItem kSheetWritten[] = {
    {6, "dmFields, the public fields in use"},
    {17, "dmTTOption, kept in step with item 292"},
    {374, "the document's settings file"},
    {439, "where the settings are kept"},
};

const char* SheetWrittenReason(uint32_t id) {
    for (const SheetWrittenItem& item : kSheetWritten)
        if (item.id == id) return item.why;
    return nullptr;
}

// The items whose values differ between the DEVMODE the sheet started from and the one
// it gave back, both read as a job reads them: those the user changed, then those the
// sheet stored as it saved; passcodes are never shown.
void ListChangedItems(settings::DriverDevmode* before, settings::DriverDevmode* after) {
    std::string stored;
    for (uint32_t id = 1; id < 0x9FFF; ++id) {
        WORD type_a = 0, type_b = 0;
        LONG size_a = 0, size_b = 0;
        uint64_t a[32] = {}, b[32] = {};
        const auto item = static_cast<settings::DDMID>(id);
        if (settings::GetItemValue(item, before, nullptr, &type_a, &size_a, a) != settings::kItemDone ||
            settings::GetItemValue(item, after, nullptr, &type_b, &size_b, b) != settings::kItemDone)
            continue;
        bool same = true;
        if (type_a == settings::kTypeString) {
            same = StringAt(a, size_a) == StringAt(b, size_b);
        } else if (type_a == settings::kTypeLogFont || type_a == settings::kTypeLogFontField) {
            continue;
        } else {
            same = a[0] == b[0];
        }
        if (same) continue;
        std::string line = "item " + std::to_string(id) + " = ";
        if (settings::IsSecretItem(item))
            line += "********";
        else if (type_a == settings::kTypeString)
            line += "\"" + Shown(StringAt(b, size_b)) + "\"";
        else
            line += std::to_string(static_cast<unsigned long long>(b[0]));
        if (const char* why = SheetWrittenReason(id))
            stored += "stored by the sheet as it saves: " + line + " (" + why + ")\n";
        else
            std::printf("changed: %s\n", line.c_str());
    }
    std::printf("%s", stored.c_str());
}

}  // namespace

int RunDriverSheet(const std::vector<std::string>& args) {
    Options o;
    for (size_t i = 0; i < args.size(); ++i) {
        auto value = [&](std::string* out) {
            if (i + 1 >= args.size()) return false;
            *out = args[++i];
            return true;
        };
        bool ok = true;
        if (args[i] == "--script") ok = value(&o.script_file);
        else if (args[i] == "--snapshot") ok = value(&o.snapshot_dir);
        else if (args[i] == "--host") ok = value(&o.host);
        else if (args[i] == "--devmode-in") ok = value(&o.devmode_in);
        else if (args[i] == "--devmode-out") ok = value(&o.devmode_out);
        else if (args[i] == "--read") o.read = true;
        else if (o.name.empty() && !args[i].starts_with("--")) o.name = args[i];
        else if (o.kind.empty() && !args[i].starts_with("--")) o.kind = args[i];
        else ok = false;
        const bool takes_value = args[i] == "--script" || args[i] == "--snapshot" || args[i] == "--host" ||
                                 args[i] == "--devmode-in" || args[i] == "--devmode-out";
        if (!ok && i + 1 >= args.size() && takes_value) {
            std::fprintf(stderr, "kelv ui: %s needs a value after it (kelv help ui)\n", args[i].c_str());
            return 2;
        }
        if (!ok) {
            std::fprintf(stderr, "kelv ui: unexpected argument %s\n", args[i].c_str());
            return 2;
        }
    }
    if (o.host != "app" && o.host != "preferences" && o.host != "defaults") {
        std::fprintf(stderr,
                     "kelv ui: --host %s: not a host; the hosts: app (an application), preferences (the user's "
                     "printing preferences), defaults (the printer's properties)\n",
                     o.host.c_str());
        return 2;
    }
    if (o.read && o.kind != "device") {
        std::fprintf(stderr, "kelv ui: --read reads a device: kelv ui NAME device --read\n");
        return 2;
    }
    const bool device = o.kind == "device";
    if (o.name.empty() || (!device && o.kind != "document") || (o.read && (!device || !o.script_file.empty())) ||
        (o.host != "app" && o.host != "preferences" && o.host != "defaults")) {
        std::fprintf(stderr,
                     "usage: kelv ui NAME document|device [--host app|preferences|defaults] [--script FILE] "
                     "[--snapshot DIR] [--devmode-in FILE] [--devmode-out FILE]\n"
                     "       kelv ui NAME device --read [--snapshot DIR]\n");
        return 2;
    }
    std::u16string printer_name = Wide(o.name);
    HANDLE printer = nullptr;
    // The printer's properties open its printing defaults with a handle that may change
    // the printer, where the user may; the other hosts with a user's handle.
    PRINTER_DEFAULTSW administer{nullptr, nullptr, PRINTER_ALL_ACCESS};
    if ((o.host != "defaults" || !OpenPrinterW(printer_name.data(), &printer, &administer)) &&
        !OpenPrinterW(printer_name.data(), &printer, nullptr)) {
        std::fprintf(stderr, "kelv ui: %s\n", OpenPrinterFailure(o.name, GetLastError()).c_str());
        return 1;
    }
    HMODULE module = LoadLibraryW(u"kelvui.dll");
    auto driver = module == nullptr ? nullptr
                                    : reinterpret_cast<PFNPROPSHEETUI>(reinterpret_cast<void*>(GetProcAddress(
                                          module, device ? ui::kDevicePropertySheetsExport
                                                         : ui::kDocumentPropertySheetsExport)));
    if (driver == nullptr) {
        std::fprintf(stderr, "kelv ui: the installed kelvui cannot be loaded\n");
        if (module != nullptr) FreeLibrary(module);
        ClosePrinter(printer);
        return 1;
    }
    // The application's DEVMODE goes to the driver in a buffer of the size the file holds,
    // as an application gives it; the listing reads a copy padded to the full size.
    std::vector<uint8_t> input_bytes;
    constexpr size_t kLongestDevmode = 1u << 20;
    std::string unread;
    if (!o.devmode_in.empty() &&
        ReadBoundedFile(o.devmode_in, kLongestDevmode, &input_bytes, &unread) != BoundedRead::kRead) {
        std::fprintf(stderr, "kelv ui: cannot read %s: %s\n", o.devmode_in.c_str(), unread.c_str());
        FreeLibrary(module);
        ClosePrinter(printer);
        return 1;
    }
    if (const std::string fault = o.devmode_in.empty() ? std::string() : DevmodeFileFault(input_bytes);
        !fault.empty()) {
        std::fprintf(stderr, "kelv ui: %s %s\n", o.devmode_in.c_str(), fault.c_str());
        FreeLibrary(module);
        ClosePrinter(printer);
        return 1;
    }
    if (input_bytes.empty() && !device && o.host == "defaults" &&
        !PrinterWideDevmode(printer, printer_name, module, &input_bytes)) {
        std::fprintf(stderr, "kelv ui: the printer's default DEVMODE cannot be read\n");
        FreeLibrary(module);
        ClosePrinter(printer);
        return 1;
    }
    auto input = std::make_unique<uint8_t[]>(kFullDevmode);
    auto output = std::make_unique<uint8_t[]>(kFullDevmode);
    std::memset(input.get(), 0, kFullDevmode);
    std::memset(output.get(), 0, kFullDevmode);
    if (!input_bytes.empty()) std::memcpy(input.get(), input_bytes.data(), std::min(input_bytes.size(), kFullDevmode));
    std::unique_ptr<uint8_t[]> application;
    if (!input_bytes.empty()) {
        application = std::make_unique<uint8_t[]>(input_bytes.size());
        std::memcpy(application.get(), input_bytes.data(), input_bytes.size());
    }
    DEVMODEW* in = application != nullptr ? reinterpret_cast<DEVMODEW*>(application.get()) : nullptr;
    // Without an input the sheet starts from the printer's settings: those are compared.
    if (in == nullptr && !device) {
        DOCUMENTPROPERTYHEADER header{sizeof(DOCUMENTPROPERTYHEADER), 0, printer, printer_name.data(), nullptr,
                                      reinterpret_cast<DEVMODEW*>(input.get()), 0, DM_OUT_BUFFER};
        (void)driver(nullptr, reinterpret_cast<LPARAM>(&header));
    }

    platform::DriverSheetRequest request;
    request.driver = driver;
    request.kind = device                    ? platform::SheetHostKind::kDeviceProperties
                   : o.host == "app"         ? platform::SheetHostKind::kApplication
                   : o.host == "defaults"    ? platform::SheetHostKind::kPrinterDefaults
                                             : platform::SheetHostKind::kPrintingPreferences;
    request.printer = printer;
    request.printer_name = printer_name;
    request.input = in;
    request.output = reinterpret_cast<DEVMODEW*>(output.get());

    // What the sheet starts from, read before it can rewrite the stored package or the
    // settings file.
    const auto before = device ? nullptr : AsAJobReads(printer, input.get());

    int status = 1;
    std::string script, error;
    if (o.read) {
        script = ReadScript(!o.snapshot_dir.empty());
    } else if (!o.script_file.empty()) {
        if (!ReadScriptFile(o.script_file, &script, &error)) {
            std::fprintf(stderr, "kelv ui: cannot read %s: %s\n", o.script_file.c_str(), error.c_str());
            FreeLibrary(module);
            ClosePrinter(printer);
            return 1;
        }
    } else {
        // The header the sheet is given, for the page count only.
        DOCUMENTPROPERTYHEADER document{sizeof(DOCUMENTPROPERTYHEADER), 0, printer, printer_name.data(), in,
                                        request.output, 0, DM_IN_BUFFER | DM_OUT_BUFFER | DM_PROMPT};
        DEVICEPROPERTYHEADER properties{sizeof(DEVICEPROPERTYHEADER), 0, printer, nullptr};
        CountRequest count{driver, device ? reinterpret_cast<LPARAM>(&properties) : reinterpret_cast<LPARAM>(&document)};
        (void)CommonPropertySheetUIW(nullptr, CountingCallback, reinterpret_cast<LPARAM>(&count), nullptr);
        script = WalkScript(count.pages, !o.snapshot_dir.empty());
    }
    std::error_code made;
    if (!o.snapshot_dir.empty()) std::filesystem::create_directories(o.snapshot_dir, made);
    if (made) {
        std::fprintf(stderr, "kelv ui: cannot make %s\n", o.snapshot_dir.c_str());
    } else if (!testhooks::LoadWindowScript(script, &error)) {
        std::fprintf(stderr, "kelv ui: %s\n", error.c_str());
        status = 2;
    } else {
        if (!o.snapshot_dir.empty()) testhooks::SetScriptPictureFolder(o.snapshot_dir);
        // The window that owns the sheet carries the host's title: the printers folder,
        // or an application's main window.
        HWND owner = testhooks::CreateHeadlessWindow(false);
        SetWindowTextW(owner, o.host == "app" ? u"Document - Editor" : u"Printers");
        request.owner = owner;
        DWORD result = CPSUI_CANCEL;
        const LONG answer = platform::OpenDriverSheet(request, &result);
        DestroyWindow(owner);
        for (const std::string& file : testhooks::TakeScriptPictures()) std::printf("picture: %s\n", file.c_str());
        if (answer < 0) {
            std::printf("sheet: failed (%ld)\n", static_cast<long>(answer));
        } else {
            const bool ok = answer == CPSUI_OK && result == CPSUI_OK;
            std::printf("sheet: %s\n", ok ? "OK" : "cancelled");
            status = 0;
            if (ok && !device) {
                ListChangedItems(before.get(), AsAJobReads(printer, output.get()).get());
                // The printers folder keeps what the sheet gave back as the user's own
                // default DEVMODE, the printer's properties as the printer's.
                if (o.host != "app") {
                    PRINTER_INFO_9W info{reinterpret_cast<DEVMODEW*>(output.get())};
                    PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
                    HANDLE admin = nullptr;
                    const bool defaults = o.host == "defaults";
                    const bool kept = defaults ? OpenPrinterW(printer_name.data(), &admin, &all) &&
                                                     SetPrinterW(admin, 8, reinterpret_cast<LPBYTE>(&info), 0)
                                               : SetPrinterW(printer, 9, reinterpret_cast<LPBYTE>(&info), 0);
                    if (admin != nullptr) ClosePrinter(admin);
                    if (!kept) std::fprintf(stderr, "kelv ui: the returned DEVMODE was not kept (error %u)\n",
                                            static_cast<unsigned>(GetLastError()));
                }
                std::printf("settings: %s\n", o.host == "app"        ? "in the returned DEVMODE and its settings file"
                                              : o.host == "defaults" ? "the printer's defaults (printer data)"
                                                                     : "the user's printing preferences");
                if (!o.devmode_out.empty()) {
                    std::ofstream out(o.devmode_out, std::ios::binary);
                    out.write(reinterpret_cast<const char*>(output.get()), static_cast<std::streamsize>(kReported));
                    if (!out) {
                        std::fprintf(stderr, "kelv ui: cannot write %s\n", o.devmode_out.c_str());
                        status = 1;
                    } else {
                        std::printf("devmode: %s\n", o.devmode_out.c_str());
                    }
                }
            } else if (ok) {
                std::printf("settings: the printer's record (printer data)\n");
            }
        }
    }
    ListMessageBoxes();
    for (const std::string& fault : testhooks::TakeWindowingErrors()) std::fprintf(stderr, "kelv ui: %s\n", fault.c_str());
    for (const auto& snap : testhooks::TakeSnapshots()) std::printf("snapshot %s:\n%s", snap.name.c_str(), snap.data.c_str());
    FreeLibrary(module);
    ClosePrinter(printer);
    return status;
}

}  // namespace kelv::tool
