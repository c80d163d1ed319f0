// kelv ui NAME fax [--script FILE] [--snapshot DIR] [--readonly]: the fax send sheet of printer NAME,
// as a fax job's start of document opens it, on the printer's default settings. A
// script drives it; each fax window shown is pictured (PNG) and listed (control data)
// in DIR. At the end the send list the sheet wrote and the entry settings are printed.
#include "ui_fax_sheet.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "command.h"
#include "device_text.h"
#include "driver_module.h"
#include "platform/testhooks.h"
#include "settings/items/item_access.h"
#include "settings/items/item_types.h"
#include "settings/services/trace_log.h"
#include "ui/fax/fax_page.h"
#include "ui/fax/send_list.h"
#include "ui/property_sheets.h"
#include "ui_driver.h"
#include "win/windows.h"

namespace kelv::tool {
namespace {

// Picture is given only a window and its number, so the target folder reaches it through this
// global. RunFaxSheet sets it before installing the hook; an empty string means no files are made.
std::string g_folder;
// Counts showings per window number. The count goes into the file name, so a dialog opened twice
// leaves two pairs of files instead of overwriting the first.
std::map<uint32_t, int> g_shown;
// Paths in the order they were written. RunFaxSheet prints them after the sheet has closed, so
// they don't mix with output made while it runs.
std::vector<std::string> g_written;

// Pairs of the number the hook passes and the dialog template named in the file. Number 30 shown
// for the first time gives window-4100-1.png and window-4100-1.txt; a number without a row would
// be named with template 0.
constexpr uint32_t kTemplates[][2] = {{0, 4000}, {31, 4400}, {49, 4423}, {32, 4300}, {57, 3880}, {58, 3909}, {30, 4100}, {33, 4200}};

// Installed as the hook for each fax window shown. The picture and the listing are made
// independently, and only a file that was really produced is recorded.
void Picture(HWND window, uint32_t number) {
    if (g_folder.empty()) return;
    uint32_t template_id = 0;
    for (const auto& row : kTemplates)
        if (row[0] == number) template_id = row[1];
    const std::string base =
        g_folder + "/window-" + std::to_string(template_id) + "-" + std::to_string(++g_shown[number]);
    // A page is pictured with the sheet's frame around it, a dialog alone.
    HWND framed = number == 0 ? GetParent(window) : window;
    if (testhooks::SnapshotWindowPng(framed, base + ".png")) g_written.push_back(base + ".png");
    if (FILE* listing = std::fopen((base + ".txt").c_str(), "w")) {
        // The listing takes the window itself, not the frame, so a page's text holds the page's
        // own controls even though its picture includes the sheet.
        const std::string text = testhooks::SnapshotWindow(window);
        std::fwrite(text.data(), 1, text.size(), listing);
        std::fclose(listing);
        g_written.push_back(base + ".txt");
    }
}

// Stops at the first zero or after the given number of units, so a field filled to its last unit
// needs no terminator. The result is quoted and kept on one line.
std::string Text(const char16_t* text, size_t units) {
    std::u16string t;
    for (size_t i = 0; i < units && text[i] != 0; ++i) t.push_back(text[i]);
    return "\"" + PrintableOneLine(Narrow(t)) + "\"";
}

// Tells only whether a password is present, so its characters never reach the output.
std::string Secret(const char16_t* text) {
    return text[0] != 0 ? "(set)" : "\"\"";
}

// Formats one setting for printing. False means there is nothing to show, either because the item
// could not be fetched or because its string pointer is null, and the caller then prints no line.
bool Item(settings::DriverDevmode* d, uint16_t id, std::string* out) {
    WORD type = 0;
    LONG size = 0;
    // Zeroed first, so a number narrower than 64 bits still reads correctly from the first element
    // on a little-endian machine.
    uint64_t slot[8] = {};
    if (settings::GetItemValue(id, d, nullptr, &type, &size, slot) != settings::kItemDone) return false;
    if (type == settings::kTypeString) {
        const char16_t* text = nullptr;
        // For a string item the slot receives a pointer to the text, not the text itself.
        std::memcpy(&text, slot, sizeof text);
        if (text == nullptr) return false;
        std::u16string t;
        // The size is in bytes, so half of it bounds the loop: a size of 10 allows units 0 to 4,
        // fewer if a zero comes earlier.
        for (LONG i = 0; i + 1 < size / 2 + 1 && i < size / 2 && text[i] != 0; ++i) t.push_back(text[i]);
        *out = Text(t.c_str(), t.size());
        // Two items are masked here by number in addition to those IsSecretItem reports. An empty
        // value still prints as empty quotes, so a script can tell unset from set.
        if (settings::IsSecretItem(static_cast<settings::DDMID>(id)) || id == 1813 || id == 1818)
            *out = t.empty() ? "\"\"" : "(set)";
    } else {
        *out = std::to_string(slot[0]);
    }
    return true;
}

void PrintRecipient(size_t index, const ui::FaxRecipient& r) {
    std::printf("recipient %zu: kind %u number %s name %s company %s prefix %u mode %u box %u mailbox %u "
                "password %s relay %u print %u relays %s fcode %s fcode-password %s\n",
                index + 1, r.AddressKind, Text(r.Number, 129).c_str(), Text(r.Name, 41).c_str(),
                Text(r.Company, 83).c_str(), r.LinePrefix, r.CommMode, r.BoxKind, r.BoxNumber,
                Secret(r.BoxPassword).c_str(), r.RelayId, r.RelayPrint, Text(r.RelayNumbers, 60).c_str(),
                Text(r.FCode, 21).c_str(), Secret(r.FCodePassword).c_str());
}

// The one-time fax file the sheet wrote (setting 375): its count, texts and recipients.
void PrintSendList(settings::DriverDevmode* d) {
    WORD type = 0;
    LONG size = 0;
    const char16_t* name = nullptr;
    if (settings::GetItemValue(375, d, nullptr, &type, &size, &name) != settings::kItemDone || name == nullptr ||
        name[0] == 0) {
        std::printf("send list: none\n");
        return;
    }
    std::u16string file;
    for (LONG i = 0; i < size / 2 && name[i] != 0; ++i) file.push_back(name[i]);
    // A file that cannot be opened leaves the byte buffer empty, which the check below reports the
    // same way as a file that does not unpack.
    HANDLE h = CreateFileW(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    std::vector<BYTE> bytes;
    if (h != INVALID_HANDLE_VALUE) {
        BYTE chunk[4096];
        DWORD got = 0;
        while (ReadFile(h, chunk, sizeof chunk, &got, nullptr) && got > 0) bytes.insert(bytes.end(), chunk, chunk + got);
        CloseHandle(h);
    }
    ui::FaxSendListRecord* list = ui::CreateFaxSendList();
    if (list == nullptr || bytes.empty() ||
        !ui::UnpackFaxSendList(bytes.data(), static_cast<DWORD>(bytes.size()), list)) {
        std::printf("send list: the file cannot be read\n");
        (void)ui::FreeFaxSendList(list);
        return;
    }
    const int n = GetPtrListCount(list->Recipients);
    std::printf("send list: %d recipient%s, cover line %s, cover notes %s\n", n, n == 1 ? "" : "s",
                Text(list->CoverLine, 41).c_str(), Text(list->CoverNotes, 671).c_str());
    for (int i = 0; i < n; ++i)
        if (const auto* r = static_cast<const ui::FaxRecipient*>(PtrListAt(list->Recipients, i)))
            PrintRecipient(static_cast<size_t>(i), *r);
    (void)ui::FreeFaxSendList(list);
    // Deleted only after its contents were unpacked and printed; a list that could not be read
    // returns earlier and leaves its file in place.
    DeleteFileW(file.c_str());
}

}  // namespace

// Returns 0 when the sheet ran, whether it ended with OK or was cancelled, 2 when the script is
// rejected, and 1 for the other failures: printer, script file, folder or the sheet itself.
int RunFaxSheet(const std::string& name, const std::string& script_file, const std::string& snapshot_dir,
                bool read_only) {
    std::u16string printer_name = Wide(name);
    HANDLE printer = nullptr;
    if (!OpenPrinterW(printer_name.data(), &printer, nullptr)) {
        std::fprintf(stderr, "kelv ui: %s\n", OpenPrinterFailure(name, GetLastError()).c_str());
        return 1;
    }
    // Without a script file the sheet is opened and cancelled at once, 2 being IDCANCEL, so no
    // settings are printed.
    std::string script = "dialog sheet\nclick 2\n";
    if (!script_file.empty()) {
        std::string unread;
        if (!ReadScriptFile(script_file, &script, &unread)) {
            std::fprintf(stderr, "kelv ui: cannot read %s: %s\n", script_file.c_str(), unread.c_str());
            ClosePrinter(printer);
            return 1;
        }
    }
    // Stays clear when no folder is asked for or the folder already exists, so only a real failure
    // takes the error branch.
    std::error_code made;
    if (!snapshot_dir.empty()) std::filesystem::create_directories(snapshot_dir, made);
    std::string error;
    int status = 1;
    if (made) {
        std::fprintf(stderr, "kelv ui: cannot make %s\n", snapshot_dir.c_str());
    } else if (!testhooks::LoadWindowScript(script, &error)) {
        std::fprintf(stderr, "kelv ui: %s\n", error.c_str());
        status = 2;
    } else {
        if (!snapshot_dir.empty()) testhooks::SetScriptPictureFolder(snapshot_dir);
        g_folder = snapshot_dir;
        ui::SetFaxWindowShownHook(Picture);
        const DriverModuleScope driver_module;
        auto output = std::make_unique<settings::DriverDevmode>();
        std::memset(output.get(), 0, sizeof(settings::DriverDevmode));
        HWND owner = testhooks::CreateHeadlessWindow(false);
        SetWindowTextW(owner, u"Document - Editor");
        // The sheet is titled with the printer's name, as the sheet's entry point takes it.
        const LONG answer = ui::ShowFaxSendSheet(owner, printer, printer_name.c_str(), &output->dm, nullptr,
                                                 DM_IN_PROMPT | DM_OUT_BUFFER | (read_only ? DM_NOPERMISSION : 0));
        DestroyWindow(owner);
        ui::SetFaxWindowShownHook(nullptr);
        for (const std::string& file : g_written)
            std::printf("%s: %s\n", file.ends_with(".png") ? "snapshot" : "controls", file.c_str());
        for (const std::string& file : testhooks::TakeScriptPictures()) std::printf("picture: %s\n", file.c_str());
        if (answer < 0) {
            std::printf("sheet: failed (%ld)\n", static_cast<long>(answer));
        } else {
            status = 0;
            std::printf("sheet: %s\n", answer == 1 ? "OK" : "cancelled");
            // A cancelled sheet prints neither send list nor settings.
            if (answer == 1) {
                PrintSendList(output.get());
                std::string value;
                // The order here is the order of the output lines.
                for (uint16_t id : {380, 376, 379, 1367, 1799, 1800, 1801, 1802, 1803, 1881, 1794, 1795, 1796, 1797, 1798,
                                    1810, 1811, 1812, 1813, 1814, 1815, 1816, 1817, 1818, 377, 1830, 1804, 1805,
                                    1806, 1807, 1808, 1809, 1819})
                    if (Item(output.get(), id, &value)) std::printf("setting %u: %s\n", id, value.c_str());
            }
        }
    }
    // From here on every branch above is covered, so boxes, windowing errors and snapshots are
    // reported even when the sheet failed. Windowing errors go to stderr and leave the exit status
    // unchanged.
    ListMessageBoxes();
    for (const std::string& fault : testhooks::TakeWindowingErrors()) std::fprintf(stderr, "kelv ui: %s\n", fault.c_str());
    for (const auto& snap : testhooks::TakeSnapshots()) {
        std::printf("snapshot %s:\n%s", snap.name.c_str(), snap.data.c_str());
        if (!snapshot_dir.empty()) std::ofstream(snapshot_dir + "/" + snap.name + ".txt") << snap.data;
    }
    ClosePrinter(printer);
    return status;
}

}  // namespace kelv::tool
