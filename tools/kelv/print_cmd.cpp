// kelv print: prints SVG pages through the printer's device context the way an
// application would: CreateDC, StartDoc, one StartPage/EndPage per page (a page's own
// settings applied with ResetDC before it), EndDoc, DeleteDC. The printer's own
// user-interface module answers the DC's document events; retry boxes are answered
// with Cancel.
// `--fax-to` stores a fax send list on the printer and prints to its recipients: one
// job each, or one for all.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "command.h"
#include "device/jobs/job_flow.h"
#include "device/jobs/pdev.h"
#include "device_text.h"
#include "document/svg_document.h"
#include "item_change.h"
#include "platform/own_jobs.h"
#include "platform/printer_dc.h"
#include "platform/testhooks.h"
#include "settings/devmode/devmode_input.h"
#include "settings/items/default_settings.h"
#include "settings/items/item_access.h"
#include "settings/items/item_engine.h"
#include "settings/items/item_ids.h"
#include "settings/items/item_registry.h"
#include "settings/jobticket/fax_lines.h"
#include "settings/jobticket/fax_send_list.h"
#include "settings/model/device_class.h"
#include "settings/model/enforced_settings.h"
#include "settings/model/model_capabilities.h"
#include "settings/model/model_context.h"
#include "settings/model/paper_list.h"
#include "settings/services/settings_utilities.h"
#include "settings/services/trace_log.h"
#include "settings/storage/printer_data.h"
#include "settings/storage/printer_data_lock.h"
#include "ui/fax/send_list.h"
#include "ui/printtime/stored_print_file.h"
#include "win/windows.h"

namespace kelv::tool {
namespace {

using settings::DriverDevmode;
using settings::PrinterData;

constexpr int kCancelAnswers = 64;

std::u16string g_device;  // the printer of the DC being created

struct FaxRecipientText {
    std::u16string number;
    std::u16string name;
};

// "NUMBER[,NAME]": the number a dial string of at most 128 characters, the name at
// most 40. Empty when taken, else what is wrong with it.
std::string ParseFaxRecipient(const std::string& text, FaxRecipientText* out) {
    const size_t comma = text.find(',');
    const std::string number = text.substr(0, comma);
    const std::string name = comma == std::string::npos ? std::string() : text.substr(comma + 1);
    if (number.empty() || !settings::IsDialString(number.c_str())) return "NUMBER[,NAME] (a dial string)";
    if (number.size() > 128) return "a number of at most 128 characters, not " + std::to_string(number.size());
    out->number.assign(number.begin(), number.end());
    out->name = Wide(name);
    if (out->name.size() > 40) return "a name of at most 40 characters, not " + std::to_string(out->name.size());
    return {};
}

// A name the fax can print: every character has its own form in the ANSI code page,
// as the fax page asks of a typed name; never one printed as "?".
bool FaxNamePrintable(const std::u16string& name) {
    if (name.empty()) return true;
    BOOL used_default = FALSE;
    const int bytes = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, name.c_str(), static_cast<int>(name.size()),
                                          nullptr, 0, nullptr, &used_default);
    return bytes > 0 && used_default == FALSE;
}

// The send list as the fax dialogs store it: tag, count, then one record each.
// The send list through the driver's own records: each recipient a list entry, then
// the packed block; empty when it cannot be built. `stored`, a send list stored before,
// gives its cover line and notes.
std::vector<BYTE> FaxSendList(const std::vector<FaxRecipientText>& recipients, const BYTE* stored = nullptr,
                              DWORD stored_bytes = 0) {
    ui::FaxSendListRecord* list = ui::CreateFaxSendList();
    if (list == nullptr) return {};
    if (stored != nullptr) {
        ui::FaxSendListRecord* before = ui::CreateFaxSendList();
        if (before != nullptr && ui::UnpackFaxSendList(stored, stored_bytes, before)) {
            std::memcpy(list->CoverLine, before->CoverLine, sizeof(list->CoverLine));
            std::memcpy(list->CoverNotes, before->CoverNotes, sizeof(list->CoverNotes));
        }
        if (before != nullptr) (void)ui::FreeFaxSendList(before);
    }
    bool ok = true;
    for (const FaxRecipientText& text : recipients) {
        auto* r = static_cast<ui::FaxRecipient*>(GlobalAlloc(GPTR, sizeof(ui::FaxRecipient)));
        if (r == nullptr) {
            ok = false;
            break;
        }
        std::memcpy(r->Number, text.number.data(), std::min<size_t>(text.number.size(), ui::kNumberUnits - 1) * 2);
        std::memcpy(r->Name, text.name.data(), std::min<size_t>(text.name.size(), ui::kNameUnits - 1) * 2);
        if (!ui::PtrListPush(list->Recipients, ui::kRecipientKey, ui::kRecipientSubkey, r)) {
            GlobalFree(r);
            ok = false;
            break;
        }
    }
    std::vector<BYTE> block(ui::FaxBlockBytes(static_cast<uint32_t>(recipients.size())), 0);
    if (!ok || !ui::PackFaxSendList(static_cast<int32_t>(recipients.size()), list, block.data())) block.clear();
    (void)ui::FreeFaxSendList(list);
    return block;
}

// The send list as a file of its own in the user's temp folder; its Windows path out.
bool WriteFaxAddressFile(const std::vector<BYTE>& list, std::string* path) {
    WCHAR folder[MAX_PATH] = {};
    WCHAR name[MAX_PATH] = {};
    const DWORD length = GetTempPathW(MAX_PATH, folder);
    if (length == 0 || length >= MAX_PATH || GetTempFileNameW(folder, u"kfx", 0, name) == 0) return false;
    HANDLE file = CreateFileW(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const bool ok = WriteFile(file, list.data(), static_cast<DWORD>(list.size()), &written, nullptr) &&
                    written == list.size();
    CloseHandle(file);
    *path = Narrow(name);
    return ok;
}

// Why `path` is no file to read as `what` ("a DEVMODE file"); empty when it is a file.
std::string NotAFile(const std::string& path, const char* what) {
    std::error_code error;
    const auto kind = std::filesystem::status(path, error).type();
    if (kind == std::filesystem::file_type::regular) return {};
    if (kind == std::filesystem::file_type::not_found) return "no such file";
    return kind == std::filesystem::file_type::directory ? std::string("a folder, not ") + what : "not a file";
}

// JOB.prn's k-th sibling: JOB-k.prn.
std::string NumberedOutput(const std::string& out, size_t k) {
    const size_t slash = out.find_last_of('/');
    const size_t dot = out.rfind('.');
    const std::string suffix = "-" + std::to_string(k);
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return out + suffix;
    return out.substr(0, dot) + suffix + out.substr(dot);
}

struct Settings {
    DriverDevmode* devmode = nullptr;
    PrinterData* printer_data = nullptr;
    settings::ModelContext* context = nullptr;
    ~Settings() {
        if (devmode != nullptr) settings::FreeDevmodeBuffer(devmode);
        if (printer_data != nullptr) GlobalFree(printer_data);
        if (context != nullptr) (void)settings::CloseModelContext(context);
    }
};

bool LoadDefaults(HANDLE printer, Settings* s) {
    s->context = settings::OpenModelContext(printer);
    s->devmode = static_cast<DriverDevmode*>(settings::AllocDevmodeBuffer(0));
    s->printer_data = static_cast<PrinterData*>(GlobalAlloc(GPTR, sizeof(PrinterData)));
    if (s->context == nullptr || s->devmode == nullptr || s->printer_data == nullptr) return false;
    return LoadPrinterDefaults(printer, s->context, g_device.c_str(), s->devmode, s->printer_data);
}

// Applies ITEM=VALUE to the DEVMODE (numbers in the item's type, or text).
// `model`: the model the value is checked against (a page's settings hold none of their own).
bool ApplySetting(Settings* s, const std::string& item_text, const std::string& value, std::string* error,
                  settings::ModelContext* model = nullptr) {
    if (model == nullptr) model = s->context;
    char* end = nullptr;
    const unsigned long item = std::strtoul(item_text.c_str(), &end, 0);
    if (end == item_text.c_str() || *end != 0 || item == 0 || item > 0xFFFF) {
        *error = "\"" + item_text + "\" is not an item number";
        return false;
    }
    const auto id = static_cast<settings::DDMID>(item);
    // A passcode is never echoed.
    const std::string shown = settings::IsSecretItem(id) ? std::string("********") : value;
    WORD type = 0;
    LONG size = 0;
    uint64_t slot = 0;
    if (settings::GetItemValue(id, s->devmode, s->printer_data, &type, &size, &slot) != settings::kItemDone) {
        *error = "item " + item_text + " cannot be read";
        return false;
    }
    int result = 0;
    if (type == settings::kTypeString) {
        const std::u16string text = Wide(value);
        result = settings::SetItemValueDirect(s->devmode, s->printer_data, id, type,
                                              static_cast<LONG>((text.size() + 1) * 2), text.c_str());
    } else {
        const long long v = std::strtoll(value.c_str(), &end, 0);
        if (end == value.c_str() || *end != 0) {
            *error = "\"" + shown + "\" is not a number for item " + item_text;
            return false;
        }
        std::string range;
        if (!ItemValueFits(id, s->devmode, s->printer_data, v, &range)) {
            *error = "the value of item " + item_text + " is out of the item's range (" + range + ")";
            return false;
        }
        // A value the model does not offer never reaches the job: named here as kelv
        // settings names it.
        uint64_t proposed = static_cast<uint64_t>(v) & 0xFFFFFFFFu;
        std::string item_name, choices;
        if (model != nullptr &&
            !ModelOffersValue(model, settings::SettingsRef{model, s->devmode, s->printer_data},
                              settings::ItemChange{id, type, &proposed}, &item_name, &choices)) {
            *error = "item " + item_text + " (" + item_name + ") does not offer the value " + shown +
                     (choices.empty() ? std::string() : "; its choices: " + choices);
            return false;
        }
        result = settings::SetItemValueDirect(s->devmode, s->printer_data, id, type, size,
                                              static_cast<uint64_t>(v));
    }
    if (result != 0) {
        *error = "item " + item_text + " refused " + shown;
        return false;
    }
    // An application that changes a public field names it in dmFields: the driver's merge
    // takes only the fields named there.
    DWORD bit = id == 9 ? DM_PAPERLENGTH : id == 10 ? DM_PAPERWIDTH : 0;
    for (const settings::DevmodeFieldRow& row : settings::DevmodeFieldTable())
        if (row.item == id) bit = row.field_bit;
    LONG fields = 0;
    if (bit != 0 && (!settings::ReadItemNumber(settings::kItemFields, s->devmode, s->printer_data, &fields) ||
                     !settings::WriteItemNumber(settings::kItemFields, s->devmode, s->printer_data,
                                                static_cast<LONG>(static_cast<DWORD>(fields) | bit)))) {
        *error = "item " + item_text + ": the DEVMODE's fields cannot be written";
        return false;
    }
    return true;
}

// The DC receives the 1604-byte base; items behind it (the settings-package part) are
// taken at StartDoc from the printer's settings package, so a change to one never
// reaches the job. Printer-record items are not in the DEVMODE at all: the job reads the
// printer's stored record, which one job does not change for every user of the printer.
void WarnIfPastBase(const std::string& where, const std::string& item_text) {
    const auto id = static_cast<settings::DDMID>(std::strtoul(item_text.c_str(), nullptr, 0));
    DriverDevmode probe{};
    PrinterData record{};
    settings::ItemLocation at;
    if (settings::LookupItemLayout(id, &probe, &record, &at) != settings::kItemDone) return;
    if (at.block == settings::kBlockPrinterData) {
        std::fprintf(stderr,
                     "kelv print: warning: %sitem %s is a printer-wide setting, not part of the document's "
                     "DEVMODE; the job takes it from the printer's stored settings (change it with kelv settings "
                     "NAME --set)\n",
                     where.c_str(), item_text.c_str());
        return;
    }
    if (settings::ItemInsideDeclaredSize(id, settings::kDevmodeBaseBytes)) return;
    std::fprintf(stderr,
                 "kelv print: warning: %sitem %s lies in the settings-package part of the DEVMODE; the job takes it "
                 "from the printer's settings package\n",
                 where.c_str(), item_text.c_str());
}

void PrintSelection(const char* what, const graphics::PaperSelection& p) {
    std::printf("%s paper: \"%s\" %d x %d, printable %d,%d - %d,%d (1/18432 in)%s%s, record %d\n", what,
                Shown(p.form_name).c_str(), p.width, p.length, p.left, p.top, p.right, p.bottom,
                p.landscape ? ", landscape" : "", p.default_paper ? ", model default" : "",
                p.paper != nullptr ? p.paper->id : 0);
}

void ShowDevice(HDC dc) {
    platform::PrinterDcState state{};
    if (!platform::GetPrinterDcState(dc, &state)) return;
    const GDIINFO& g = state.gdi_info;
    std::printf("GDIINFO: version 0x%X, technology %u\n", g.ulVersion, g.ulTechnology);
    std::printf("  size %u x %u mm, resolution %u x %u pixels, %u bits per pixel, %u planes, %u colours\n",
                g.ulHorzSize, g.ulVertSize, g.ulHorzRes, g.ulVertRes, g.cBitsPixel, g.cPlanes, g.ulNumColors);
    std::printf("  logical pixels %u x %u per inch, text caps 0x%X, aspect %u %u %u, style step %d %d %d\n",
                g.ulLogPixelsX, g.ulLogPixelsY, g.flTextCaps, g.ulAspectX, g.ulAspectY, g.ulAspectXY, g.xStyleStep,
                g.yStyleStep, g.denStyleStep);
    std::printf("  physical offset %d,%d, physical size %d x %d, halftone size %u, format %u, flags 0x%X\n",
                g.ptlPhysOffset.x, g.ptlPhysOffset.y, g.szlPhysSize.cx, g.szlPhysSize.cy, g.ulHTPatternSize,
                g.ulHTOutputFormat, g.flHTFlags);
    const DEVINFO& d = state.dev_info;
    std::printf(
        "DEVINFO: graphics caps 0x%X, %u device fonts, dither format %u, default font \"%s\" (height %d, "
        "charset %u, pitch and family 0x%X)\n",
        d.flGraphicsCaps, d.cFonts, d.iDitherFormat, Shown(d.lfDefaultFont.lfFaceName).c_str(),
        d.lfDefaultFont.lfHeight, d.lfDefaultFont.lfCharSet, d.lfDefaultFont.lfPitchAndFamily);
    auto* pdev = reinterpret_cast<graphics::Pdev*>(state.pdev);
    if (!graphics::IsValidPdev(pdev)) return;
    PrintSelection("document", pdev->document_paper);
    PrintSelection("output", pdev->output_paper);
    graphics::JobOptions o{};
    settings::ModelCapabilities caps;
    const BOOL have_caps = settings::GetCapabilityWords(pdev->main_reader, &caps);
    const int read = graphics::ReadJobOptions(pdev, &o, graphics::GetPdlVersion(pdev, &pdev->devmode, pdev->printer_data),
                                              &pdev->devmode, pdev->printer_data, have_caps ? &caps : nullptr);
    std::printf("job options%s: PDL version 0x%08X, colour mode %d, duplex %u, N-up %u, copies %u, collate %u, "
                "driver copies %u, hold pages %u, poster %u, booklet %u, destination %d, cover mode %d, "
                "paper follows page %u, print modes %d %d\n",
                read != 0 ? " (duplex unreadable)" : "", o.pdl_version, o.color_mode, o.duplex, o.nup, o.copies,
                o.collate, o.driver_copies, o.hold_pages, o.poster, o.booklet, o.destination, o.cover_mode,
                o.paper_follows_page, o.print_mode_1, o.print_mode_2);
}

// The spooled job itself becomes `out` when both lie on one file system: a regular file of
// this user's, for the user's eyes only and linked nowhere else, renamed over `out` (a link
// planted there is replaced, never followed). The file found at `out` afterwards must be
// the one opened; anything else (the spool name swapped meanwhile) is replaced by a copy.
bool MoveSpooledJob(int from, const std::string& spooled, const std::string& out) {
    struct stat opened {};
    if (fstat(from, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_uid != geteuid() ||
        (opened.st_mode & 077) != 0 || opened.st_nlink != 1)
        return false;
    if (rename(spooled.c_str(), out.c_str()) != 0) return false;  // another file system: copied
    struct stat placed {};
    return lstat(out.c_str(), &placed) == 0 && placed.st_dev == opened.st_dev && placed.st_ino == opened.st_ino;
}

// Whether `out` names a character device or a pipe (/dev/null, /dev/stdout, a FIFO): the
// job is written into it, as replacing it with a file would take the name from everyone
// else. A link leads there only when it is the caller's or the system's own; one another
// user planted is replaced as any file is. Any other kind of node is refused in `why`.
bool IsStreamOut(const std::string& out, std::string* why) {
    struct stat st {};
    if (lstat(out.c_str(), &st) != 0) return false;
    if (S_ISLNK(st.st_mode) && (st.st_uid == geteuid() || st.st_uid == 0) && stat(out.c_str(), &st) != 0)
        return false;
    if (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode)) return true;
    if (S_ISBLK(st.st_mode) || S_ISSOCK(st.st_mode)) *why = "it is neither a file, a character device nor a pipe";
    return false;
}

// Copies the job's bytes from `from` to `to`; false after putting the error in `why`.
bool CopyBytes(int from, int to, std::string* why) {
    char chunk[65536];
    for (;;) {
        const ssize_t got = read(from, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            if (got < 0) *why = std::strerror(errno);
            return got == 0;
        }
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = write(to, chunk + done, static_cast<size_t>(got - done));
            if (put < 0 && errno != EINTR) {
                *why = std::strerror(errno);
                return false;
            }
            if (put > 0) done += put;
        }
    }
}

// The spooler's job file goes to `out` and leaves the spool folder: moved there, else copied
// to a new file beside `out`, the user's alone, then renamed over it, so that a link or a
// file planted at `out` is replaced and never written through, and a reader never sees half
// a job. False after saying why, and where the job was left, when it cannot be written.
bool CopyJob(DWORD job_id, const std::string& out) {
    const std::string spooled = testhooks::Root() + "/c/Windows/System32/spool/PRINTERS/" + std::to_string(job_id) + ".prn";
    const std::string temp = out + ".kelv-XXXXXX";
    std::vector<char> name(temp.begin(), temp.end());
    name.push_back('\0');
    std::string why;
    const bool stream = IsStreamOut(out, &why);
    const int from = why.empty() ? open(spooled.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY) : -1;
    if (from >= 0 && !stream && MoveSpooledJob(from, spooled, out)) {
        close(from);
        return true;
    }
    int to = -1;
    if (from >= 0) {
        to = stream ? open(out.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY)
                    : mkostemp(name.data(), O_CLOEXEC);  // 0600, made anew
        if (to < 0) why = std::strerror(errno);
    } else if (why.empty()) {
        why = std::strerror(errno);
    }
    if (to >= 0) CopyBytes(from, to, &why);
    if (from >= 0) close(from);
    if (to >= 0 && close(to) != 0 && why.empty()) why = std::strerror(errno);
    if (why.empty() && !stream && rename(name.data(), out.c_str()) != 0) why = std::strerror(errno);
    if (!why.empty()) {
        if (to >= 0 && !stream) unlink(name.data());
        std::fprintf(stderr, "kelv print: %s cannot be written: %s; job %u stays in %s\n", out.c_str(), why.c_str(),
                     static_cast<unsigned>(job_id), spooled.c_str());
        return false;
    }
    unlink(spooled.c_str());
    return true;
}

// The folder a file is to be written into when it is named and does not exist; else empty.
std::string MissingFolderOf(const std::string& file) {
    const std::filesystem::path folder = std::filesystem::path(file).parent_path();
    std::error_code error;
    return folder.empty() || std::filesystem::is_directory(folder, error) ? std::string() : folder.string();
}

// The drawing's resolution and the printable area of the DC's paper in SVG units (1/96
// inch), as the driver reports them.
struct PageArea {
    int dpi = 0;
    document::SvgPoint printable = document::kDefaultPrintable;
};
PageArea AreaOf(HDC dc) {
    platform::PrinterDcState state{};
    PageArea area;
    if (!platform::GetPrinterDcState(dc, &state) || state.gdi_info.ulAspectX == 0) return area;
    area.dpi = static_cast<int>(state.gdi_info.ulAspectX);
    area.printable = {state.gdi_info.ulHorzRes * 96.0 / area.dpi, state.gdi_info.ulVertRes * 96.0 / area.dpi};
    return area;
}

// A page whose size counts from the printable area is read again for the paper it
// prints on (its warnings were shown when it was first read).
bool FitPage(const std::string& file, const document::SvgPoint& printable, document::SvgPage* page) {
    if (!page->fills_printable || (page->printable.x == printable.x && page->printable.y == printable.y)) return true;
    std::string error;
    if (document::LoadSvgPage(file, page, &error, printable)) return true;
    std::fprintf(stderr, "kelv print: %s\n", error.c_str());
    return false;
}

// The font mapper's word, captured while a page was drawn, on a face that stood in for
// another, once each, as a warning; other debugger output goes on as it would have.
void ShowStandIns(std::vector<std::u16string>* shown) {
    const std::vector<std::u16string> lines = testhooks::TakeDebugOutput();
    testhooks::CaptureDebugOutput(false);
    const std::u16string prefix = u"font mapper: ";
    for (const std::u16string& line : lines) {
        if (line.rfind(prefix, 0) != 0) {
            OutputDebugStringW(reinterpret_cast<LPCWSTR>(line.c_str()));
        } else if (std::find(shown->begin(), shown->end(), line) == shown->end()) {
            shown->push_back(line);
            std::fprintf(stderr, "kelv print: warning: %s\n", Shown(line.substr(prefix.size())).c_str());
        }
    }
}

// Prints what the driver told the user on the way (its message boxes); how many.
size_t ShowDriverBoxes() {
    const auto boxes = testhooks::TakeMessageBoxes();
    for (const auto& box : boxes)
        std::fprintf(stderr, "kelv print: the driver says: %s\n", PrintableLines(Narrow(box.text)).c_str());
    return boxes.size();
}

// Whether the job's settings ask the user for an id and passcode as the job starts: the
// print-time prompt (item 5203) with its ask item on for the accounting mode in use.
bool AsksAtPrintTime(const Settings& s) {
    auto value = [&s](settings::DDMID id) {
        WORD type = 0;
        LONG size = 0;
        uint8_t slot[settings::kValueSlotBytes] = {};
        if (settings::GetItemValue(id, s.devmode, s.printer_data, &type, &size, slot) != settings::kItemDone) return 0L;
        return static_cast<long>(settings::GetTypedValueAsInt(type, slot));
    };
    return value(5203) != 0 && value(value(5163) == 0 ? 5164 : 5165) == 1;
}

// A failed call, after what the driver told the user on the way.
int Fail(const char* what) {
    const DWORD code = GetLastError();
    ShowDriverBoxes();
    std::fprintf(stderr, "kelv print: %s failed: %s\n", what, ErrorText(code).c_str());
    return 1;
}

// The printer cannot be opened: named, with why.
int FailOpening(const std::string& name) {
    std::fprintf(stderr, "kelv print: %s\n", OpenPrinterFailure(name, GetLastError()).c_str());
    return 1;
}

// Another process removed the printer after this print found it.
int FailRemoved(const std::string& name) {
    std::fprintf(stderr, "kelv print: \"%s\" was removed by another process before the job started; nothing was "
                         "printed\n", name.c_str());
    return 1;
}

// Loading the printer's settings failed: what is wrong with its model data files when
// they are the cause, else the error. An error that tells more (another process holds a
// file or a lock, a full disk) is told as it is, without reading the files again.
int FailLoading(HANDLE printer) {
    const DWORD code = GetLastError();
    const bool plain = code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND || code == ERROR_FILE_TOO_LARGE ||
                       std::strcmp(ErrorReason(code), "error") == 0;
    const std::u16string fault = plain ? settings::DescribeModelFault(printer) : std::u16string();
    if (!fault.empty()) {
        std::fprintf(stderr, "kelv print: loading the printer's settings failed: %s\n", Shown(fault).c_str());
        return 1;
    }
    SetLastError(code);
    return Fail("loading the printer's settings");
}

// A DC of the printer asked for: the DC or null, what the driver told the debugger on
// the way and the error.
struct DcAttempt {
    HDC dc = nullptr;
    DWORD code = ERROR_SUCCESS;
    std::vector<std::u16string> lines;
};

DcAttempt TryPrinterDc(const DEVMODEW* devmode) {
    DcAttempt attempt;
    testhooks::CaptureDebugOutput(true);
    attempt.dc = CreateDCW(nullptr, g_device.c_str(), nullptr, devmode);
    attempt.code = GetLastError();
    attempt.lines = testhooks::TakeDebugOutput();
    testhooks::CaptureDebugOutput(false);
    return attempt;
}

// The attempt's DC; null after saying why (`removed`: the printer was removed meanwhile),
// with what the driver told the debugger about it (other debugger output goes on as it
// would have).
HDC TakePrinterDc(const DcAttempt& attempt, bool removed) {
    const std::u16string prefix = u"kelvgr: ";
    for (const std::u16string& line : attempt.lines) {
        if (attempt.dc != nullptr || line.rfind(prefix, 0) != 0) {
            OutputDebugStringW(reinterpret_cast<LPCWSTR>(line.c_str()));
        } else {
            std::u16string text = line.substr(prefix.size());
            while (!text.empty() && text.back() == u'\n') text.pop_back();
            std::fprintf(stderr, "kelv print: the driver says: %s\n", PrintableLines(Narrow(text)).c_str());
        }
    }
    if (attempt.dc == nullptr && removed) {
        FailRemoved(Narrow(g_device));
    } else if (attempt.dc == nullptr) {
        SetLastError(attempt.code);
        Fail("CreateDCW");
    }
    return attempt.dc;
}

// kelv print NAME --resend FILE: the stored print file as a job of its own, with a
// header made afresh from the printer's settings.
int Resend(const std::string& name, const std::string& file) {
    g_device = Wide(name);
    HANDLE printer = nullptr;
    if (!OpenPrinterW(g_device.data(), &printer, nullptr)) return FailOpening(name);
    Settings s;
    if (!LoadDefaults(printer, &s)) {
        const int status = FailLoading(printer);
        ClosePrinter(printer);
        return status;
    }
    std::u16string port = u"FILE:";
    if (auto* info = static_cast<PRINTER_INFO_2W*>(settings::GetPrinterInfo(printer, 2))) {
        if (info->pPortName != nullptr) port = info->pPortName;
        GlobalFree(info);
    }
    ClosePrinter(printer);
    // The host file is copied into a folder of this resend's own under the system's
    // folder kelv keeps for it, under its own name (the spooler job's document name), so
    // that resends at once of files of one name never meet; the folder goes afterwards.
    // The name goes into a Windows path: a character Windows reads as a separator or
    // wildcard would lead elsewhere (another user's spooled job).
    std::string base = std::filesystem::path(file).filename().string();
    std::replace_if(base.begin(), base.end(), [](char c) { return std::strchr("\\/:*?\"<>|", c) != nullptr; }, '_');
    const std::filesystem::path folder = std::filesystem::path(testhooks::Root()) / "c" / "kelv" / "resend";
    std::error_code error;
    // Shared by the root's users, whatever the umask of the one who made it: each adds a
    // folder of their own, none removes or replaces another's.
    for (const std::filesystem::path& shared : {folder.parent_path(), folder}) {
        if (mkdir(shared.c_str(), 0777) == 0) chmod(shared.c_str(), shared == folder ? 01777 : 0755);
        struct stat st;
        if (lstat(shared.c_str(), &st) == 0 &&
            (!S_ISDIR(st.st_mode) || ((st.st_mode & 022) != 0 && (st.st_mode & S_ISVTX) == 0))) {
            std::fprintf(stderr, "kelv print: %s is refused: others may replace what is in it\n", shared.c_str());
            return 1;
        }
    }
    std::string own = (folder / "XXXXXX").string();
    if (mkdtemp(own.data()) == nullptr) {
        std::fprintf(stderr, "kelv print: %s cannot be made: %s\n", folder.string().c_str(), std::strerror(errno));
        return 1;
    }
    struct FolderRemover {
        std::filesystem::path path;
        ~FolderRemover() {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    } remover{own};
    if (const std::string why = NotAFile(file, "a stored print file"); !why.empty()) {
        std::fprintf(stderr, "kelv print: %s cannot be opened: %s\n", file.c_str(), why.c_str());
        return 1;
    }
    if (!std::filesystem::copy_file(file, remover.path / base, std::filesystem::copy_options::overwrite_existing,
                                    error)) {
        std::fprintf(stderr, "kelv print: %s cannot be opened: %s\n", file.c_str(), error.message().c_str());
        return 1;
    }
    const std::u16string path =
        u"C:\\kelv\\resend\\" + Wide(remover.path.filename().string()) + u"\\" + Wide(base);
    ui::printtime::StoredSendOutcome outcome;
    const int result = ui::printtime::SendStoredPrintFile(s.context, s.devmode, s.printer_data, path.c_str(),
                                                          g_device.c_str(), port.c_str(), TRUE, &outcome);
    if (result == -2) {
        std::fprintf(stderr, "kelv print: %s cannot be opened\n", file.c_str());
        return 1;
    }
    if (result != 0 && outcome.check != ui::printtime::StoredFileCheck::kPassed) {
        std::fprintf(stderr, "kelv print: %s is not a stored print file: %s\n", file.c_str(),
                     ui::printtime::StoredFileCheckText(outcome.check));
        return 1;
    }
    if (result != 0) return Fail(("sending " + file).c_str());
    std::printf("resent %s on \"%s\" as job %u\n", file.c_str(), name.c_str(), static_cast<unsigned>(outcome.job_id));
    return 0;
}

int Run(const std::vector<std::string>& args) {
    if (args.size() == 3 && args[1] == "--resend") return Resend(args[0], args[2]);
    // A resend takes the printer and the file alone: what else was given is named.
    if (const auto resend = std::find(args.begin(), args.end(), "--resend"); resend != args.end()) {
        std::string extra;
        for (auto at = args.begin(); at != args.end() && extra.empty(); ++at)
            if (at != resend && at != resend + 1 && (at != args.begin() || at->starts_with("-"))) extra = *at;
        if (resend + 1 == args.end() || extra.empty())
            std::fprintf(stderr, "kelv print: --resend needs the printer and a FILE: kelv print NAME --resend FILE\n");
        else
            std::fprintf(stderr,
                         "kelv print: unexpected argument %s: --resend takes the printer and the file alone (kelv print "
                         "NAME --resend FILE)\n",
                         extra.c_str());
        return 2;
    }
    std::string name, out;
    std::vector<std::string> files;
    std::vector<std::pair<std::string, std::string>> sets;
    bool show_device = false;
    std::vector<FaxRecipientText> fax_to;
    std::string devmode_file, script_file;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "-o" && i + 1 < args.size()) {
            out = args[++i];
        } else if (args[i] == "--script" && i + 1 < args.size()) {
            script_file = args[++i];
        } else if (args[i] == "--devmode" && i + 1 < args.size()) {
            devmode_file = args[++i];
        } else if (args[i] == "--fax-to" && i + 1 < args.size()) {
            FaxRecipientText recipient;
            const std::string wrong = ParseFaxRecipient(args[++i], &recipient);
            if (!wrong.empty()) {
                std::fprintf(stderr, "kelv print: --fax-to expects %s: %s\n", wrong.c_str(), args[i].c_str());
                return 2;
            }
            if (fax_to.size() >= 255) {
                std::fprintf(stderr, "kelv print: at most 255 recipients are given with --fax-to\n");
                return 2;
            }
            if (!FaxNamePrintable(recipient.name)) {
                std::fprintf(stderr,
                             "kelv print: the name in --fax-to %s holds characters the fax cannot print "
                             "(those outside code page %u)\n",
                             args[i].c_str(), GetACP());
                return 2;
            }
            fax_to.push_back(recipient);
        } else if (args[i] == "--set" && i + 1 < args.size()) {
            const std::string& s = args[++i];
            const size_t eq = s.find('=');
            if (eq == std::string::npos) {
                std::fprintf(stderr, "kelv print: --set expects ITEM=VALUE, not %s\n", s.c_str());
                return 2;
            }
            sets.emplace_back(s.substr(0, eq), s.substr(eq + 1));
        } else if (args[i] == "--show-device") {
            show_device = true;
        } else if (name.empty() && !args[i].starts_with("-")) {
            name = args[i];
        } else if (!args[i].starts_with("-")) {
            files.push_back(args[i]);
        } else if (i + 1 == args.size() && (args[i] == "-o" || args[i] == "--script" || args[i] == "--devmode" ||
                                             args[i] == "--fax-to" || args[i] == "--set")) {
            std::fprintf(stderr, "kelv print: %s needs a value after it (%s)\n", args[i].c_str(),
                         args[i] == "-o" ? "the job file to write" : "see kelv help print");
            return 2;
        } else {
            std::fprintf(stderr, "kelv print: unexpected argument %s\n", args[i].c_str());
            return 2;
        }
    }
    if (name.empty() || files.empty() || out.empty()) {
        std::fprintf(stderr,
                     "usage: kelv print NAME PAGE.svg... -o JOB.prn [--devmode FILE] [--set ITEM=VALUE ...] [--fax-to NUMBER[,NAME] "
                     "...] [--script FILE] [--show-device]\n"
                     "       kelv print NAME --resend FILE\n");
        return 2;
    }
    // The job file's folder is looked for before anything is printed.
    if (const std::string folder = MissingFolderOf(out); !folder.empty()) {
        std::fprintf(stderr, "kelv print: -o %s: the folder %s does not exist\n", out.c_str(), folder.c_str());
        return 1;
    }
    g_device = Wide(name);
    HANDLE printer = nullptr;
    if (!OpenPrinterW(g_device.data(), &printer, nullptr)) return FailOpening(name);
    // The document's DEVMODE as an application holds it (the printer's defaults), read
    // here only when the command changes it; an unchanged document gives the DC none, as
    // an application printing with the defaults does, and the driver starts from the
    // same defaults. A page with settings of its own reads it when it comes.
    Settings base;
    bool base_read = false;
    const bool changed = !sets.empty() || !devmode_file.empty() || !fax_to.empty();
    // 0 once read, else the command's exit status, after saying why when `say`.
    auto read_base = [&base, &base_read, &name](HANDLE open, bool say) {
        if (base_read) return 0;
        HANDLE own = nullptr;
        if (open == nullptr && !OpenPrinterW(g_device.data(), &own, nullptr)) return say ? FailOpening(name) : 1;
        HANDLE held = open != nullptr ? open : own;
        base_read = LoadDefaults(held, &base);
        const int status = base_read ? 0 : say ? FailLoading(held) : 1;
        if (own != nullptr) ClosePrinter(own);
        return status;
    };
    if (changed) {
        if (const int status = read_base(printer, true); status != 0) {
            ClosePrinter(printer);
            return status;
        }
    }
    bool fax_saved = true;
    DWORD fax_error = ERROR_SUCCESS;  // why the list was not stored, kept past the closes
    std::vector<BYTE> fax_list;       // the recipients with the list's cover texts, for the job too
    // A recipient the job header cannot name would fail the job at its first page: refused
    // before the printer's send list is replaced.
    if (!fax_to.empty()) {
        const std::vector<BYTE> list = FaxSendList(fax_to);
        const int too_long = settings::FindFaxRecipientTooLong(list.data(), static_cast<uint32_t>(list.size()),
                                                                base.devmode, base.printer_data);
        if (too_long >= 0) {
            ClosePrinter(printer);
            std::fprintf(stderr,
                         "kelv print: --fax-to %s: the number, with the line prefix and the fields the fax job adds "
                         "to it, is longer than the 128 characters a fax attribute line takes\n",
                         Narrow(fax_to[static_cast<size_t>(too_long)].number).c_str());
            return 2;
        }
    }
    if (!fax_to.empty()) {
        // The send list is printer data: stored through a handle that may change it, under
        // the lock every writer of it takes, with the recipients given and the cover texts
        // of the list as it stands.
        PRINTER_DEFAULTSW access{nullptr, nullptr, PRINTER_ALL_ACCESS};
        HANDLE admin = nullptr;
        fax_saved = OpenPrinterW(g_device.data(), &admin, &access) != FALSE;
        if (fax_saved) {
            settings::PrinterDataLock lock;
            uint16_t count = 0;
            BYTE* stored = lock.held() ? settings::FetchFaxSendListBlock(admin, 0, 0, nullptr, &count) : nullptr;
            const DWORD stored_bytes = settings::kFaxBlockHeaderBytes + uint32_t{settings::kFaxRecipientBytes} * count;
            fax_list = FaxSendList(fax_to, stored, stored_bytes);
            if (stored != nullptr) (void)settings::FreeFaxSendListBlock(stored);
            fax_saved = lock.held() && !fax_list.empty() &&
                        settings::SaveFaxSendListBlock(admin, 0, nullptr, fax_list.data(),
                                                       static_cast<DWORD>(fax_list.size()));
            if (!fax_saved) fax_error = lock.held() ? GetLastError() : lock.error();
        } else {
            fax_error = GetLastError();
        }
        if (admin != nullptr) ClosePrinter(admin);
    }
    const bool removed = !fax_saved && PrinterRemovedMeanwhile(printer, name);
    ClosePrinter(printer);
    if (removed) return FailRemoved(name);
    if (!fax_saved) {
        SetLastError(fax_error);
        return Fail("storing the fax send list");
    }
    // An application's DEVMODE (as the document sheet gave it back) in place of the
    // printer's defaults; the DC checks it as it checks any application's.
    if (!devmode_file.empty()) {
        if (const std::string why = NotAFile(devmode_file, "a DEVMODE file"); !why.empty()) {
            std::fprintf(stderr, "kelv print: --devmode %s: %s\n", devmode_file.c_str(), why.c_str());
            return 1;
        }
        std::vector<uint8_t> bytes;
        std::string unread;
        if (ReadBoundedFile(devmode_file, sizeof(DriverDevmode), &bytes, &unread) == BoundedRead::kFailed) {
            std::fprintf(stderr, "kelv print: --devmode %s: %s\n", devmode_file.c_str(), unread.c_str());
            return 1;
        }
        if (bytes.size() < sizeof(DEVMODEW) || bytes.size() > sizeof(DriverDevmode)) {
            std::fprintf(stderr, "kelv print: %s is no DEVMODE (220 to %zu bytes)\n", devmode_file.c_str(),
                         sizeof(DriverDevmode));
            return 1;
        }
        if (const std::string fault = DevmodeFileFault(bytes); !fault.empty()) {
            std::fprintf(stderr, "kelv print: --devmode %s %s\n", devmode_file.c_str(), fault.c_str());
            return 1;
        }
        std::memcpy(base.devmode, bytes.data(), std::min(bytes.size(), settings::kDevmodeBaseBytes));
    }
    std::string error;
    if (!fax_to.empty() && !ApplySetting(&base, "380", std::to_string(fax_to.size()), &error)) {
        std::fprintf(stderr, "kelv print: the fax recipient count: %s\n", error.c_str());
        return 1;
    }
    // As an application hands its recipients to the print-time events: a one-time address
    // file in the user's temp folder, named by item 375, read and deleted by the job.
    // The job deletes the file once it has read it; one a failed job left behind goes
    // when kelv ends.
    struct FileRemover {
        std::string path;
        ~FileRemover() {
            if (!path.empty()) (void)DeleteFileW(Wide(path).c_str());
        }
    } address_file;
    if (!fax_to.empty()) {
        std::string& path = address_file.path;
        if (fax_list.empty() || !WriteFaxAddressFile(fax_list, &path)) return Fail("writing the fax address file");
        if (!ApplySetting(&base, "375", path, &error)) {
            std::fprintf(stderr, "kelv print: the fax address file: %s\n", error.c_str());
            return 1;
        }
    }
    for (const auto& [item, value] : sets) {
        if (!ApplySetting(&base, item, value, &error)) {
            std::fprintf(stderr, "kelv print: --set %s: %s\n", ShownChange(item + "=" + value).c_str(), error.c_str());
            return 1;
        }
        WarnIfPastBase("--set: ", item);
    }

    // kelv hands the DC the 1604-byte base an application holds (what the printer's
    // document properties give): dmDriverExtra is the private part's 1384 bytes.
    auto hand_base = [&base] {
        base.devmode->dm.dmDriverExtra = static_cast<WORD>(settings::kDevmodeBaseBytes - sizeof(DEVMODEW));
    };
    if (changed) hand_base();
    // The document's DEVMODE read after all, for a page or a message that needs it.
    auto late_base = [&read_base, &hand_base](bool say) {
        const int status = read_base(nullptr, say);
        if (status == 0) hand_base();
        return status;
    };
    // A page's DEVMODE: the document's, with the page's own settings on top; false after
    // saying why when a setting is refused.
    auto page_devmode = [&base, &late_base](const std::string& file, const document::SvgPage& svg,
                                            std::vector<BYTE>* out) {
        if (late_base(true) != 0) return false;
        Settings page;
        page.devmode = static_cast<DriverDevmode*>(settings::AllocDevmodeBuffer(0));
        page.printer_data = static_cast<PrinterData*>(GlobalAlloc(GPTR, sizeof(PrinterData)));
        if (page.devmode == nullptr || page.printer_data == nullptr) {
            Fail("allocating");
            return false;
        }
        std::memcpy(page.devmode, base.devmode, sizeof(DriverDevmode));
        std::memcpy(page.printer_data, base.printer_data, sizeof(PrinterData));
        std::string error;
        for (const auto& [item, value] : svg.settings) {
            if (!ApplySetting(&page, item, value, &error, base.context)) {
                std::fprintf(stderr, "kelv print: %s: kelv:set %s=%s: %s\n", file.c_str(), item.c_str(),
                             value.c_str(), error.c_str());
                return false;
            }
            WarnIfPastBase(file + ": kelv:set: ", item);
        }
        const auto* bytes = reinterpret_cast<const BYTE*>(page.devmode);
        out->assign(bytes, bytes + sizeof(DriverDevmode));
        return true;
    };
    // A script drives the windows the job opens (the fax send sheet of a fax job) and
    // answers their boxes; without one every box is cancelled.
    if (!script_file.empty()) {
        std::string text, error;
        if (!ReadScriptFile(script_file, &text, &error)) {
            std::fprintf(stderr, "kelv print: cannot read %s: %s\n", script_file.c_str(), error.c_str());
            return 1;
        }
        if (!testhooks::LoadWindowScript(text, &error)) {
            std::fprintf(stderr, "kelv print: %s\n", error.c_str());
            return 2;
        }
    } else {
        testhooks::ScriptMessageBoxAnswers(std::vector<int>(kCancelAnswers, IDCANCEL));
    }
    const DcAttempt attempt = TryPrinterDc(reinterpret_cast<const DEVMODEW*>(base.devmode));
    // A DC refused without a DEVMODE is told as with one: a printer whose settings cannot
    // be read is named as such.
    const bool gone = attempt.dc == nullptr && PrinterRemovedMeanwhile(nullptr, name);
    if (attempt.dc == nullptr && !changed && !gone) {
        if (const int status = late_base(true); status != 0) return status;
    }
    HDC dc = TakePrinterDc(attempt, gone);
    if (dc == nullptr) return 1;
    if (show_device) ShowDevice(dc);
    // Pages are read for the document's printable area; a page with settings of its own
    // is fitted again once its paper is set.
    const PageArea document_area = AreaOf(dc);
    const std::u16string doc_name = Wide(files[0].substr(files[0].find_last_of('/') + 1));
    DOCINFOW info{sizeof(DOCINFOW), doc_name.c_str(), nullptr, nullptr, 0};
    const int job = StartDocW(dc, &info);
    if (job <= 0) {
        const DWORD error = GetLastError();
        // The driver's boxes say why it cancelled the job; one it cancelled without a word
        // is a fax job that was given no recipients.
        const size_t boxes = ShowDriverBoxes();
        if (error != ERROR_SUCCESS && error != ERROR_CANCELLED)
            std::fprintf(stderr, "kelv print: StartDocW failed: %s\n", ErrorText(error).c_str());
        else if (script_file.empty() && late_base(false) == 0 && AsksAtPrintTime(base))
            std::fprintf(stderr, "kelv print: StartDocW failed: the print-time prompt for the user id and passcode "
                                 "went unanswered (answer it with --script FILE)\n");
        else if (boxes > 0 || !fax_to.empty())
            std::fprintf(stderr, "kelv print: StartDocW failed: the job was cancelled as it started\n");
        else
            std::fprintf(stderr, "kelv print: StartDocW failed: the job was cancelled as it started, as a fax job "
                                 "without recipients is (give them with --fax-to NUMBER, or fill the fax sheet "
                                 "with --script)\n");
        DeleteDC(dc);
        return 1;
    }
    // One page at a time is read and drawn, so a long document needs the memory of one
    // page; a page that cannot be read abandons the job.
    bool ok = true;
    bool reset = false;
    std::vector<std::u16string> stand_ins;
    for (size_t i = 0; i < files.size() && ok; ++i) {
        document::SvgPage page;
        std::string error;
        if (!document::LoadSvgPage(files[i], &page, &error, document_area.printable)) {
            std::fprintf(stderr, "kelv print: %s\n", error.c_str());
            ok = false;
            break;
        }
        for (const std::string& warning : page.warnings) std::fprintf(stderr, "kelv print: warning: %s\n", warning.c_str());
        std::vector<BYTE> own_devmode;
        if (!page.settings.empty() && !page_devmode(files[i], page, &own_devmode)) {
            ok = false;
            break;
        }
        const bool own = !own_devmode.empty();
        if (own || reset) {
            const auto* devmode = own ? reinterpret_cast<const DEVMODEW*>(own_devmode.data())
                                      : reinterpret_cast<const DEVMODEW*>(base.devmode);
            if (ResetDCW(dc, devmode) == nullptr) {
                Fail("ResetDCW");
                ok = false;
                break;
            }
            if (show_device) {
                std::printf("page %zu:\n", i + 1);
                ShowDevice(dc);
            }
        }
        reset = own;
        const PageArea area = AreaOf(dc);
        if (!FitPage(files[i], area.printable, &page)) {
            ok = false;
            break;
        }
        std::string drawing;
        testhooks::CaptureDebugOutput(true);
        ok = StartPage(dc) > 0 && document::DrawSvgPage(dc, page, area.dpi, &drawing) && EndPage(dc) > 0;
        ShowStandIns(&stand_ins);
        if (!ok && !drawing.empty()) std::fprintf(stderr, "kelv print: %s\n", drawing.c_str());
        else if (!ok) Fail("printing the page");
    }
    if (ok) {
        ok = EndDoc(dc) > 0;
        if (!ok) Fail("EndDoc");
    } else {
        AbortDoc(dc);
    }
    DeleteDC(dc);
    if (!ok) return 1;
    if (!CopyJob(static_cast<DWORD>(job), out)) return 1;
    // What the driver told the user on the way (a setting the printer cannot carry out,
    // changed for the job).
    ShowDriverBoxes();
    std::printf("printed %zu page%s on \"%s\" as job %d: %s\n", files.size(), files.size() == 1 ? "" : "s",
                name.c_str(), job, out.c_str());
    for (const std::string& fault : testhooks::TakeWindowingErrors()) std::fprintf(stderr, "kelv print: %s\n", fault.c_str());
    // Further recipients' jobs are the ones this process started for the document on its
    // printer after the document's own, in recipient order: their ids may lie anywhere, as other
    // processes of the root print at the same time. The driver gives each recipient a
    // job of its own on a fax device when item 379 is 0, a cover page leads (376=1) and
    // the pages are drawn (381=0); else one job serves them all. A recipient whose job
    // is missing or was cancelled is named and fails the print. With a script the sheet
    // chose how many.
    size_t recipients = 1;
    if (!script_file.empty()) {
        recipients = 255;
    } else if (fax_to.size() >= 2 && settings::GetModelDeviceClass(base.context->main) == settings::kDeviceClassFax) {
        LONG each = 1, cover = 0, no_draw = 0;
        if (settings::ReadItemNumber(379, base.devmode, base.printer_data, &each) &&
            settings::ReadItemNumber(376, base.devmode, base.printer_data, &cover) &&
            settings::ReadItemNumber(381, base.devmode, base.printer_data, &no_draw) && each == 0 && cover == 1 &&
            no_draw == 0)
            recipients = fax_to.size();
    }
    std::vector<platform::OwnJob> further;
    const platform::OwnJob* document_job = nullptr;
    const std::vector<platform::OwnJob> started = platform::JobsStartedHere();
    for (const platform::OwnJob& own : started) {
        if (document_job != nullptr && own.printer == document_job->printer &&
            own.document == document_job->document)
            further.push_back(own);
        if (own.id == static_cast<DWORD>(job)) document_job = &own;
    }
    int status = 0;
    for (size_t k = 2; k <= recipients; ++k) {
        const platform::OwnJob* made = k - 2 < further.size() ? &further[k - 2] : nullptr;
        if (made == nullptr || made->state != platform::OwnJobState::kPrinted) {
            if (!script_file.empty()) break;
            const FaxRecipientText& r = fax_to[k - 1];
            std::fprintf(stderr, "kelv print: fax recipient %zu (%s%s%s): no job was made for it\n", k,
                         Shown(r.number).c_str(), r.name.empty() ? "" : ", ", Shown(r.name).c_str());
            status = 1;
            continue;
        }
        const std::string file = NumberedOutput(out, k);
        if (!CopyJob(made->id, file)) return 1;
        std::printf("fax recipient %zu as job %u: %s\n", k, static_cast<unsigned>(made->id), file.c_str());
    }
    return status;
}

// What "kelv help print" prints.
constexpr char kHelp[] = R"(usage: kelv print NAME PAGE.svg... -o JOB.prn [options]
       kelv print NAME --resend FILE

Prints SVG pages (one file per page) through printer NAME's device context,
as an application would, into the PJL-framed KORVA job JOB.prn.

options:
  -o JOB.prn              the job file (a fax job's further recipients go to
                          JOB-2.prn, JOB-3.prn ...)
  --set ITEM=VALUE        change a document setting (item by number);
                          repeatable
  --set-file ITEM=FILE    the same, the value from FILE's first line (- for
                          standard input)
  --devmode FILE          start from an application's DEVMODE in FILE in
                          place of the printer's defaults
  --fax-to NUMBER[,NAME]  fax the pages to this recipient; repeatable
  --script FILE           steps that drive the fax send sheet or print-time
                          prompt the job opens
  --show-device           print GDIINFO, DEVINFO, the paper selections and
                          the job options
  --resend FILE           send a stored print file again as a job of its own
                          with a fresh job header

example:
  kelv print Office page1.svg page2.svg -o job.prn --set 16=2

reference: docs/kelv-print.md
)";

const CommandRegistrar kRegistrar({"print", "print SVG pages to a job file through the driver", kHelp, Run});

}  // namespace
}  // namespace kelv::tool
