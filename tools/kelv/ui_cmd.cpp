// kelv ui NAME sample [--script FILE] [--snapshot DIR]: kelv acts as the printers
// folder and opens printer NAME's printing preferences through "compstui.dll"; the
// sheet's pages come from a sample callback (test pages of kelvsample.xrs) until the
// driver's own sheets exist. A script drives the sheet as a user would; --snapshot
// writes a PNG of the sheet for each page when the page is shown.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "command.h"
#include "platform/print_ui_host.h"
#include "platform/testhooks.h"
#include "ui_driver.h"
#include "ui_sample.h"
#include "win/compstui.h"
#include "win/windows.h"

namespace kelv::tool {
namespace {

constexpr UINT kTakeSnapshot = WM_APP + 1;
constexpr char16_t kSampleResources[] = u"C:\\Windows\\System32\\kelvsample.xrs";
constexpr int kSamplePages[] = {IDD_SAMPLE_GENERAL, IDD_SAMPLE_RECIPIENTS, IDD_SAMPLE_LAYOUT, IDD_SAMPLE_ABOUT};

struct Sample {
    HMODULE resources = nullptr;
    PFNCOMPROPSHEET callback = nullptr;
    HANDLE sheet = nullptr;
    LONG_PTR first_page = 0;
    std::string snapshot_dir;
    std::vector<std::string> written;
    bool filling = false;  // set-up changes are no user changes
};
Sample* g_sample = nullptr;

std::string ProgramFolder() {
    std::error_code error;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string(".") : exe.parent_path().string();
}

// Copies the sample's resource container (built beside kelv) into the root.
bool InstallSampleResources() {
    std::ifstream in(ProgramFolder() + "/samples/kelvsample.xrs", std::ios::binary);
    if (!in) return false;
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    HANDLE file = CreateFileW(kSampleResources, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const BOOL ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
    return ok && written == bytes.size();
}

void InitGeneral(HWND page) {
    SendDlgItemMessageW(page, IDC_SAMPLE_COPIES_SPIN, UDM_SETRANGE, 0, MAKELPARAM(999, 1));
    SendDlgItemMessageW(page, IDC_SAMPLE_COPIES_SPIN, UDM_SETPOS, 0, 1);
    HWND darkness = GetDlgItem(page, IDC_SAMPLE_DARKNESS);
    SendMessageW(darkness, TBM_SETRANGE, TRUE, MAKELPARAM(0, 10));
    SendMessageW(darkness, TBM_SETTICFREQ, 1, 0);
    SendMessageW(darkness, TBM_SETPAGESIZE, 0, 2);
    SendMessageW(darkness, TBM_SETPOS, TRUE, 5);
    CheckDlgButton(page, IDC_SAMPLE_COLLATE, BST_CHECKED);
    SetDlgItemTextW(page, IDC_SAMPLE_NOTES,
                    u"Deliver to the front desk.\r\nCall the office before noon when the parcel does not fit the "
                    u"mail slot.");
    HWND tip = CreateWindowExW(0, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP, 0, 0, 0, 0, page, nullptr,
                               nullptr, nullptr);
    SendMessageW(tip, TTM_SETMAXTIPWIDTH, 0, 256);
    TTTOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = page;
    tool.uId = reinterpret_cast<UINT_PTR>(darkness);
    tool.hinst = g_sample->resources;
    tool.lpszText = MAKEINTRESOURCEW(IDS_SAMPLE_TIP);
    SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
}

void InitRecipients(HWND page) {
    HWND list = GetDlgItem(page, IDC_SAMPLE_LIST);
    SendMessageW(list, WM_SETREDRAW, FALSE, 0);
    SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
    HIMAGELIST images = ImageList_Create(16, 16, ILC_COLOR8 | ILC_MASK, 3, 0);
    for (int id : {IDI_SAMPLE_FAX, IDI_SAMPLE_PHONE, IDI_SAMPLE_NETWORK}) {
        HICON icon = LoadIconW(g_sample->resources, MAKEINTRESOURCEW(id));
        ImageList_ReplaceIcon(images, -1, icon);
        DestroyIcon(icon);
    }
    SendMessageW(list, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(images));
    const std::pair<const char16_t*, int> columns[] = {{u"Name", 150}, {u"Number", 150}};
    for (int i = 0; i < 2; ++i) {
        LVCOLUMNW c{};
        c.mask = LVCF_TEXT | LVCF_WIDTH;
        c.pszText = const_cast<LPWSTR>(columns[i].first);
        c.cx = columns[i].second;
        SendMessageW(list, LVM_INSERTCOLUMNW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&c));
    }
    const struct {
        const char16_t* name;
        const char16_t* number;
    } rows[] = {{u"Anna Berg", u"0301 555 0101"}, {u"Main office", u"Speed dial 4"}, {u"Branch", u"192.0.2.10"}};
    for (int i = 0; i < 3; ++i) {
        LVITEMW item{};
        item.mask = LVIF_TEXT | LVIF_IMAGE;
        item.iItem = i;
        item.iImage = i;
        item.pszText = const_cast<LPWSTR>(rows[i].name);
        SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
        item.iSubItem = 1;
        item.pszText = const_cast<LPWSTR>(rows[i].number);
        SendMessageW(list, LVM_SETITEMTEXTW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
    }
    SendMessageW(list, WM_SETREDRAW, TRUE, 0);
}

// The trays list: tray, paper and sheets in columns at these stops (dialog units).
constexpr int kTrayStops[] = {44, 96};

void InitLayout(HWND page) {
    CheckRadioButton(page, IDC_SAMPLE_PORTRAIT, IDC_SAMPLE_LANDSCAPE, IDC_SAMPLE_PORTRAIT);
    for (const char16_t* paper : {u"Letter", u"A4", u"Legal"})
        SendDlgItemMessageW(page, IDC_SAMPLE_PAPER, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(paper));
    SendDlgItemMessageW(page, IDC_SAMPLE_PAPER, CB_SETCURSEL, 1, 0);
    HWND trays = GetDlgItem(page, IDC_SAMPLE_TRAYS);
    SendMessageW(trays, LB_SETTABSTOPS, std::size(kTrayStops), reinterpret_cast<LPARAM>(kTrayStops));
    for (const char16_t* tray : {u"Tray 1\tA4\t500 sheets", u"Tray 2\tLetter\t250 sheets", u"Bypass\tEnvelope\t50 sheets"})
        SendMessageW(trays, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(tray));
    SendMessageW(trays, LB_SETCURSEL, 0, 0);
}

// An owner-drawn tray row: a swatch of the paper's colour, then the columns at the
// list's tab stops, in the highlight colours when selected.
void DrawTray(HWND page, const DRAWITEMSTRUCT& item) {
    const bool selected = (item.itemState & ODS_SELECTED) != 0;
    FillRect(item.hDC, &item.rcItem, GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
    if (item.itemID == static_cast<UINT>(-1)) return;
    const int height = item.rcItem.bottom - item.rcItem.top;
    RECT swatch{item.rcItem.left + 2, item.rcItem.top + 2, item.rcItem.left + height - 2, item.rcItem.bottom - 2};
    HBRUSH paper = CreateSolidBrush(RGB(250, 245, 225));
    FillRect(item.hDC, &swatch, paper);
    DeleteObject(paper);
    FrameRect(item.hDC, &swatch, GetSysColorBrush(COLOR_BTNSHADOW));
    std::vector<WCHAR> text(static_cast<size_t>(SendMessageW(item.hwndItem, LB_GETTEXTLEN, item.itemID, 0)) + 1);
    SendMessageW(item.hwndItem, LB_GETTEXT, item.itemID, reinterpret_cast<LPARAM>(text.data()));
    std::u16string_view rest(reinterpret_cast<const char16_t*>(text.data()));
    const int left = swatch.right + 4;
    SetTextColor(item.hDC, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    SetBkMode(item.hDC, TRANSPARENT);
    for (size_t column = 0;; ++column) {
        const size_t tab = rest.find(u'\t');
        RECT stop{0, 0, column == 0 ? 0 : kTrayStops[std::min(column, std::size(kTrayStops)) - 1], 0};
        MapDialogRect(page, &stop);
        RECT cell{left + stop.right, item.rcItem.top, item.rcItem.right, item.rcItem.bottom};
        const std::u16string_view piece = rest.substr(0, tab);
        DrawTextW(item.hDC, reinterpret_cast<LPCWSTR>(piece.data()), static_cast<int>(piece.size()), &cell,
                  DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
        if (tab == std::u16string_view::npos) break;
        rest.remove_prefix(tab + 1);
    }
    if (item.itemState & ODS_FOCUS) DrawFocusRect(item.hDC, &item.rcItem);
}

INT_PTR CALLBACK SamplePageProc(HWND page, UINT message, WPARAM wparam, LPARAM lparam) {
    const int id = static_cast<int>(GetWindowLongPtrW(page, DWLP_USER));
    // Controls notify while the dialog is being made, before WM_INITDIALOG names the
    // page (id 0): those are no change of the user's.
    auto changed = [&] {
        if (!g_sample->filling && id != 0) SendMessageW(GetParent(page), PSM_CHANGED, reinterpret_cast<WPARAM>(page), 0);
    };
    switch (message) {
    case WM_INITDIALOG: {
        const auto* record = reinterpret_cast<const PROPSHEETPAGEW*>(lparam);
        const int template_id = static_cast<int>(reinterpret_cast<uintptr_t>(record->pszTemplate));
        SetWindowLongPtrW(page, DWLP_USER, template_id);
        g_sample->filling = true;
        if (template_id == IDD_SAMPLE_GENERAL) InitGeneral(page);
        if (template_id == IDD_SAMPLE_RECIPIENTS) InitRecipients(page);
        if (template_id == IDD_SAMPLE_LAYOUT) InitLayout(page);
        if (template_id == IDD_SAMPLE_ABOUT)
            SendDlgItemMessageW(page, IDC_SAMPLE_ABOUT_ICON, STM_SETICON,
                                reinterpret_cast<WPARAM>(LoadIconW(nullptr, IDI_INFORMATION)), 0);
        g_sample->filling = false;
        return TRUE;
    }
    case WM_COMMAND:
        if (HIWORD(wparam) == BN_CLICKED || HIWORD(wparam) == EN_CHANGE || HIWORD(wparam) == CBN_SELCHANGE ||
            (LOWORD(wparam) == IDC_SAMPLE_TRAYS && HIWORD(wparam) == LBN_SELCHANGE))
            changed();
        return TRUE;
    case WM_HSCROLL:
    case WM_VSCROLL: changed(); return TRUE;
    case WM_MEASUREITEM:
        // The trays' rows: a line of the dialog's font and a little room.
        reinterpret_cast<MEASUREITEMSTRUCT*>(lparam)->itemHeight = static_cast<UINT>(HIWORD(GetDialogBaseUnits()) + 4);
        return TRUE;
    case WM_DRAWITEM:
        if (wparam == IDC_SAMPLE_TRAYS) DrawTray(page, *reinterpret_cast<const DRAWITEMSTRUCT*>(lparam));
        return TRUE;
    case WM_NOTIFY: {
        const auto* nm = reinterpret_cast<const NMHDR*>(lparam);
        if (nm->code == PSN_SETACTIVE && !g_sample->snapshot_dir.empty()) PostMessageW(page, kTakeSnapshot, 0, 0);
        // The sheet reports its result to the library when it is applied.
        if (nm->code == PSN_APPLY) g_sample->callback(g_sample->sheet, CPSFUNC_SET_RESULT, g_sample->first_page, CPSUI_OK);
        if (nm->code == LVN_ITEMCHANGED) changed();
        return FALSE;
    }
    case kTakeSnapshot: {
        // The page is shown by now: the sheet's frame is painted with it.
        const std::string file = g_sample->snapshot_dir + "/page-" + std::to_string(id) + ".png";
        if (testhooks::SnapshotWindowPng(GetParent(page), file)) g_sample->written.push_back(file);
        return TRUE;
    }
    default: return FALSE;
    }
}

LONG CALLBACK SampleCallback(PPROPSHEETUI_INFO info, LPARAM lparam) {
    switch (info->Reason) {
    case PROPSHEETUI_REASON_INIT:
        g_sample->callback = info->pfnComPropSheet;
        g_sample->sheet = info->hComPropSheet;
        for (int id : kSamplePages) {
            PROPSHEETPAGEW page{};
            page.dwSize = sizeof page;
            page.hInstance = g_sample->resources;
            page.pszTemplate = MAKEINTRESOURCEW(id);
            page.pfnDlgProc = SamplePageProc;
            HPROPSHEETPAGE handle = CreatePropertySheetPageW(&page);
            const LONG_PTR added = info->pfnComPropSheet(info->hComPropSheet, CPSFUNC_ADD_HPROPSHEETPAGE,
                                                         reinterpret_cast<LPARAM>(handle), 0);
            if (added == 0) {
                DestroyPropertySheetPage(handle);
                break;
            }
            if (g_sample->first_page == 0) g_sample->first_page = added;
        }
        info->Result = CPSUI_CANCEL;
        return g_sample->first_page != 0 ? 1 : -1;
    case PROPSHEETUI_REASON_SET_RESULT:
        info->Result = static_cast<ULONG_PTR>(reinterpret_cast<const SETRESULT_INFO*>(lparam)->Result);
        return 1;
    case PROPSHEETUI_REASON_DESTROY: return 1;  // the list view destroyed its image list
    default: return -1;
    }
}

// Without a script of the caller's, every page is shown once and the sheet confirmed.
std::string WalkScript() {
    std::string script = "dialog sheet\n";
    for (size_t i = 1; i < std::size(kSamplePages); ++i) script += "choose 12320 #" + std::to_string(i) + "\n";
    return script + "click 1\n";
}

int Run(const std::vector<std::string>& args) {
    if (args.size() >= 2 && (args[1] == "document" || args[1] == "device")) return RunDriverSheet(args);
    std::string name, kind, script_file, snapshot_dir;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--script" && i + 1 < args.size()) {
            script_file = args[++i];
        } else if (args[i] == "--snapshot" && i + 1 < args.size()) {
            snapshot_dir = args[++i];
        } else if (name.empty() && !args[i].starts_with("--")) {
            name = args[i];
        } else if (kind.empty() && !args[i].starts_with("--")) {
            kind = args[i];
        } else {
            std::fprintf(stderr, "kelv ui: unexpected argument %s\n", args[i].c_str());
            return 2;
        }
    }
    if (name.empty() || kind != "sample") {
        std::fprintf(stderr, "usage: kelv ui NAME sample [--script FILE] [--snapshot DIR]\n");
        return 2;
    }
    std::u16string printer_name = Wide(name);
    HANDLE printer = nullptr;
    if (!OpenPrinterW(printer_name.data(), &printer, nullptr)) {
        std::fprintf(stderr, "kelv ui: no printer %s (error %u)\n", name.c_str(), static_cast<unsigned>(GetLastError()));
        return 1;
    }
    Sample sample;
    g_sample = &sample;
    int status = 1;
    std::string error;
    if (!InstallSampleResources() ||
        (sample.resources = LoadLibraryExW(u"kelvsample.xrs", nullptr, LOAD_LIBRARY_AS_DATAFILE)) == nullptr) {
        std::fprintf(stderr, "kelv ui: the sample's resources (samples/kelvsample.xrs beside kelv) cannot be loaded\n");
    } else if (!script_file.empty() && !std::ifstream(script_file)) {
        std::fprintf(stderr, "kelv ui: cannot read %s\n", script_file.c_str());
    } else {
        std::string script;
        if (!script_file.empty()) {
            std::ifstream in(script_file);
            script.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        } else if (!snapshot_dir.empty()) {
            script = WalkScript();
        }
        std::error_code made;
        if (!snapshot_dir.empty()) std::filesystem::create_directories(snapshot_dir, made);
        if (!script.empty() && !testhooks::LoadWindowScript(script, &error)) {
            std::fprintf(stderr, "kelv ui: %s\n", error.c_str());
            status = 2;
        } else if (made) {
            std::fprintf(stderr, "kelv ui: cannot make %s\n", snapshot_dir.c_str());
        } else {
            sample.snapshot_dir = snapshot_dir;
            if (!snapshot_dir.empty()) testhooks::SetScriptPictureFolder(snapshot_dir);  // `png NAME` steps
            // The printers folder owns the sheet, as it does for printing preferences.
            HWND folder = testhooks::CreateHeadlessWindow(false);
            SetWindowTextW(folder, u"Printers");
            platform::DriverSheetRequest request;
            request.owner = folder;
            request.driver = SampleCallback;
            request.kind = platform::SheetHostKind::kPrintingPreferences;
            request.printer = printer;
            request.printer_name = printer_name;
            DWORD result = CPSUI_CANCEL;
            const LONG answer = platform::OpenDriverSheet(request, &result);
            DestroyWindow(folder);
            for (const std::string& file : sample.written) std::printf("snapshot: %s\n", file.c_str());
            for (const std::string& file : testhooks::TakeScriptPictures()) std::printf("picture: %s\n", file.c_str());
            if (answer < 0) {
                std::printf("sheet: failed (%ld)\n", static_cast<long>(answer));
            } else {
                std::printf("sheet: %s, result %s\n", answer == CPSUI_OK ? "OK" : "cancelled",
                            result == CPSUI_OK ? "CPSUI_OK" : "CPSUI_CANCEL");
                status = 0;
            }
        }
    }
    for (const std::string& fault : testhooks::TakeWindowingErrors()) std::fprintf(stderr, "kelv ui: %s\n", fault.c_str());
    for (const auto& snap : testhooks::TakeSnapshots())
        std::printf("snapshot %s:\n%s", snap.name.c_str(), snap.data.c_str());
    if (sample.resources != nullptr) FreeLibrary(sample.resources);
    ClosePrinter(printer);
    g_sample = nullptr;
    return status;
}

const CommandRegistrar kRegistrar(
    {"ui", "ui NAME sample|document|device [--host app|preferences|defaults] [--script FILE] [--snapshot DIR] "
           "[--devmode-in FILE] [--devmode-out FILE] (a property sheet through compstui, driven by a script)",
     Run});

}  // namespace
}  // namespace kelv::tool
