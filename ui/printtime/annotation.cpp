// Page annotation: up to six facts about the job (owner, owner with computer, document,
// page number, date, time) filled at the start of a document, kept by kelvgr with the
// positions and the page number, and drawn by kelvui at each page end. Texts that do
// not fit their ANSI limit print empty rather than cut; texts are read within their
// fields.
#include <algorithm>
#include <cstring>
#include <cwchar>
#include <string>

#include "settings/devmode/devmode_input.h"
#include "settings/items/item_access.h"
#include "settings/model/model_capabilities.h"
#include "settings/services/module_services.h"
#include "settings/services/settings_utilities.h"
#include "settings/storage/printer_data.h"
#include "ui/printtime/document_events.h"

namespace kelv::ui::printtime {
namespace {

// The part index 0 to 5 (owner, owner with computer, document, page number, date, time) ties these
// arrays to the field tables, the code slots and the literal item ids in BuildAnnotationFromJob,
// so a new or moved part must change in all of them. Part 4, for example, has switch 1300,
// position item 355 and a field of 11 units.
constexpr settings::DDMID kSwitches[6] = {1296, 1297, 1298, 1299, 1300, 1301};
constexpr settings::DDMID kCodes[6] = {351, 352, 353, 354, 355, 356};
// Each part's text field: offset and capacity in units (the page number has none).
constexpr size_t kFieldOffset[6] = {kAnnOwner, kAnnOwnerComputer, kAnnDocument, 0, kAnnDate, kAnnTime};
// Capacities include the terminator, so the date holds 10 characters and the time 5. The largest,
// 261, is also the size of the local buffers in PutField and Fill; a bigger field needs bigger
// buffers there.
constexpr size_t kFieldUnits[6] = {64, 32, 261, 0, 11, 6};

// A failed read gives 0, which callers cannot tell from a stored 0. As switches are compared with
// 1, an unreadable switch counts as off.
LONG Item(DriverDevmode* d, PrinterData* p, settings::DDMID id) {
    LONG v = 0;
    return settings::ReadItemNumber(id, d, p, &v) ? v : 0;
}

// The result is null when the item is missing or not a string. The text is not copied here, so
// FillOwnerComputerText takes its own copy before it frees the printer record.
const char16_t* ItemText(DriverDevmode* d, PrinterData* p, settings::DDMID id) {
    WORD type = 0;
    LONG size = 0;
    const char16_t* text = nullptr;
    if (settings::GetItemValue(id, d, p, &type, &size, &text) != settings::kItemDone || type != settings::kTypeString)
        return nullptr;
    return text;
}

// The whole field is written, padded with zeros, so nothing of a longer earlier text remains. Text
// beyond the capacity is cut: a document name keeps at most 260 units. Null text empties the
// field, and part 3 with capacity 0 writes nothing.
void PutField(uint8_t* a, int part, const char16_t* text) {
    char16_t buffer[261] = {};
    const size_t cap = kFieldUnits[part];
    size_t n = 0;
    while (text != nullptr && n + 1 < cap && text[n] != 0) ++n;
    if (n > 0) std::memcpy(buffer, text, n * 2);
    std::memcpy(a + kFieldOffset[part], buffer, cap * 2);
}

// A field's text, read only within the field.
std::u16string ReadField(const uint8_t* a, int part) {
    std::u16string text;
    for (size_t i = 0; i < kFieldUnits[part]; ++i) {
        char16_t c = 0;
        std::memcpy(&c, a + kFieldOffset[part] + 2 * i, 2);
        if (c == 0) break;
        text += c;
    }
    return text;
}

// The code serves as both position and presence mark: a part with kAnnAbsent is not drawn,
// whatever its field holds.
void SetCode(uint8_t* a, int part, uint16_t code) { std::memcpy(a + kAnnCodes + 2 * part, &code, 2); }
uint16_t GetCode(const uint8_t* a, int part) {
    uint16_t code = 0;
    std::memcpy(&code, a + kAnnCodes + 2 * part, 2);
    return code;
}

// LoadStringW returns 0 for a missing and for an empty string, so both count as failure and
// callers fall back to their own default.
bool LoadText(UINT id, char16_t* out, int units) {
    HINSTANCE resources = settings::GetResourceModule();
    return resources != nullptr && LoadStringW(resources, id, out, units) > 0;
}

// With a limit, a text that is too long arrives in PutField as an empty string, so the field is
// emptied and not cut. A limit of 0 skips the ANSI conversion.
void Fill(uint8_t* a, int part, const char16_t* text, size_t ansi_limit) {
    char16_t fitted[261] = {};
    if (ansi_limit != 0) {
        FitTextToAnsiBytes(text, fitted, ansi_limit);
        PutField(a, part, fitted);
    } else {
        PutField(a, part, text);
    }
}

void FillDateTime(uint8_t* a, bool date_on, bool time_on, const SYSTEMTIME& now) {
    char16_t date[11] = {}, time[6] = {};
    // Both texts are formatted in one call; a part that is switched off then gets an empty text,
    // which clears its field.
    FormatAnnotationDateTime(now, date, time);
    PutField(a, 4, date_on ? date : u"");
    PutField(a, 5, time_on ? time : u"");
}

// The owner-with-computer part from kelvgr's printer record and the job's names.
void FillOwnerComputerText(HDC dc, DriverDevmode* d, ModelContext* model, const JOB_INFO_1W* job, uint8_t* a) {
    auto* p = static_cast<PrinterData*>(GlobalAlloc(GPTR, kPrinterDataBytes));
    if (p == nullptr) return;
    // Leaving early keeps the code of part 1 at kAnnAbsent, which is how the caller learns that
    // this part was not filled.
    if (!SendEscape(dc, kEscGetPrinterData, nullptr, 0, p, kPrinterDataBytes)) {
        GlobalFree(p);
        return;
    }
    // This value selects between two sets of items: 5164, 5127 and 5121 for 0, and 5165, 5178 and
    // 5150 otherwise.
    const LONG m = Item(d, p, 5163);
    std::u16string text;
    const char16_t* chosen = nullptr;
    if (model != nullptr && settings::HasModelCapability(model->main, 0x2000000)) {
        if (Item(d, p, m == 0 ? 5164 : 5165) == 1)
            chosen = ItemText(d, p, 5174);
        else if (Item(d, p, m == 0 ? 5127 : 5178) == 7)
            chosen = ItemText(d, p, m == 0 ? 5121 : 5150);
        // With this capability the fallback is the user name alone; the other branch appends a
        // backslash and the machine name.
        text = chosen != nullptr ? chosen : (job->pUserName != nullptr ? job->pUserName : u"");
    } else {
        // For values of m other than 0 and 1 the item text is not used, even when 5178 reads 7,
        // and the names are taken instead.
        if (Item(d, p, m == 0 ? 5127 : 5178) == 7 && (m == 0 || m == 1)) chosen = ItemText(d, p, m == 0 ? 5121 : 5150);
        if (chosen != nullptr) {
            text = chosen;
        } else {
            text = job->pUserName != nullptr ? job->pUserName : u"";
            text += u'\\';
            text += job->pMachineName != nullptr ? job->pMachineName : u"";
        }
    }
    // The limit covers the joined text. A user name of 20 single-byte characters, a backslash and
    // a machine name of 15 make 36 bytes, so the field is left empty, though its code is still set
    // below.
    Fill(a, 1, text.c_str(), 31);
    SetCode(a, 1, static_cast<uint16_t>(Item(d, p, 352)));
    GlobalFree(p);
}

// The block holds the structure and the strings it points to, so the caller must copy what it
// needs before releasing the whole with GlobalFree. Null stands for any failure, including a job
// id of 0.
void* GetSpoolerJobInfo(HANDLE printer, HDC dc, DWORD level) {
    uint32_t id = 0;
    if (!SendEscape(dc, kEscGetJobId, nullptr, 0, &id, 4) || id == 0) return nullptr;
    DWORD needed = 0;
    // This first call is meant to fail: only ERROR_INSUFFICIENT_BUFFER with a size leads on to the
    // real read.
    if (GetJobW(printer, id, level, nullptr, 0, &needed) || GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed == 0)
        return nullptr;
    void* block = GlobalAlloc(GPTR, needed);
    if (block != nullptr && !GetJobW(printer, id, level, static_cast<LPBYTE>(block), needed, &needed)) {
        GlobalFree(block);
        return nullptr;
    }
    return block;
}

// This is the fallback when the annotation escape fails. It works on the block inside the job
// record, so what is built for one page is found by the next, which then takes the short path
// through the present flag. It returns 0 without a record or spooler job, and 1 even if no part
// was filled.
int BuildAnnotationFromJob(HANDLE printer, HDC dc, uint8_t* out, DriverDevmode* d) {
    DocumentEventJob* record = FindDocumentEventJob(printer);
    if (out == nullptr || record == nullptr) return 0;
    uint8_t* a = record->annotation;
    uint32_t present = 0;
    std::memcpy(&present, a, 4);
    auto refresh_page = [&]() {
        uint32_t page = 0;
        if (SendEscape(dc, kEscGetPageNumber, nullptr, 0, &page, 4)) {
            // Only the low 16 bits are kept, so page 65537 would be stored as 1. If the escape
            // fails, the earlier number stays.
            const auto number = static_cast<uint16_t>(page);
            std::memcpy(a + kAnnPageNumber, &number, 2);
            return true;
        }
        return false;
    };
    if (present != 0) {
        (void)refresh_page();
        // The record filled at document start carries no positions: each part switched
        // on takes its own position item.
        for (int part = 0; part < 6; ++part)
            SetCode(a, part, Item(d, nullptr, kSwitches[part]) == 1 ? static_cast<uint16_t>(Item(d, nullptr, kCodes[part]))
                                                                   : kAnnAbsent);
        std::memcpy(out, a, kAnnotationBytes);
        return 1;
    }
    auto* job = static_cast<JOB_INFO_1W*>(GetSpoolerJobInfo(printer, dc, 1));
    if (job == nullptr) return 0;
    std::memset(a, 0, kAnnotationBytes);
    // Marking the parts absent must come before the filling, because skipped or failed parts below
    // simply leave their code alone.
    for (int part = 0; part < 6; ++part) SetCode(a, part, kAnnAbsent);
    bool filled = false;
    if (Item(d, nullptr, 1296) == 1) {
        Fill(a, 0, job->pUserName, 63);
        SetCode(a, 0, static_cast<uint16_t>(Item(d, nullptr, 351)));
        filled = true;
    }
    if (Item(d, nullptr, 1297) == 1) {
        FillOwnerComputerText(dc, d, record->model, job, a);
        filled = filled || GetCode(a, 1) != kAnnAbsent;
    }
    if (Item(d, nullptr, 1298) == 1) {
        // The document name has no ANSI limit, so unlike the owner texts it is cut at the field's
        // capacity.
        PutField(a, 2, job->pDocument);
        SetCode(a, 2, static_cast<uint16_t>(Item(d, nullptr, 353)));
        filled = true;
    }
    // The switch is tested first, so the escape is sent only if the number is wanted; a failed
    // escape leaves the part absent.
    if (Item(d, nullptr, 1299) == 1 && refresh_page()) {
        SetCode(a, 3, static_cast<uint16_t>(Item(d, nullptr, 354)));
        filled = true;
    }
    const bool date_on = Item(d, nullptr, 1300) == 1, time_on = Item(d, nullptr, 1301) == 1;
    FILETIME utc{}, local{};
    SYSTEMTIME submitted{};
    // The spooler reports the submission time in UTC, so it is converted to local time. If a step
    // fails, date and time both stay absent.
    if ((date_on || time_on) && SystemTimeToFileTime(&job->Submitted, &utc) && FileTimeToLocalFileTime(&utc, &local) &&
        FileTimeToSystemTime(&local, &submitted)) {
        FillDateTime(a, date_on, time_on, submitted);
        if (date_on) SetCode(a, 4, static_cast<uint16_t>(Item(d, nullptr, 355)));
        if (time_on) SetCode(a, 5, static_cast<uint16_t>(Item(d, nullptr, 356)));
        filled = true;
    }
    // The flag is set last and only if something was filled. While it is 0, the caller draws
    // nothing and the next page tries the spooler again.
    if (filled) {
        const uint32_t one = 1;
        std::memcpy(a, &one, 4);
    }
    std::memcpy(out, a, kAnnotationBytes);
    GlobalFree(job);
    return 1;
}

}  // namespace

// n counts ANSI bytes without the terminator, and out needs room for n + 1 units. With n = 63, 40
// double-byte characters need 81 bytes with the terminator, more than 64, so out stays empty. For
// n of 1024 or more, out is not touched at all. A fitting text is converted back from ANSI, so
// characters outside the code page come out replaced.
void FitTextToAnsiBytes(const char16_t* text, char16_t* out, size_t n) {
    if (n >= 1024 || out == nullptr) return;
    out[0] = 0;
    if (text == nullptr || text[0] == 0) return;
    char ansi[1025] = {};
    const int bytes = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0 || static_cast<size_t>(bytes) > n + 1) return;  // with its terminator
    if (WideCharToMultiByte(CP_ACP, 0, text, -1, ansi, static_cast<int>(n + 1), nullptr, nullptr) <= 0) return;
    if (MultiByteToWideChar(CP_ACP, 0, ansi, -1, out, static_cast<int>(n + 1)) <= 0) out[0] = 0;
}

void FormatAnnotationDateTime(const SYSTEMTIME& time, char16_t date[11], char16_t time_text[6]) {
    date[0] = 0;
    time_text[0] = 0;
    char16_t order_text[4] = {};
    // Order 2 is the default if the locale cannot be read, and larger values are lowered to it, so
    // the resource id below stays within 5179 to 5181.
    int order = 2;
    if (GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_IDATE, order_text, 4) > 0) {
        order = 0;
        for (const char16_t* c = order_text; *c >= u'0' && *c <= u'9'; ++c) order = order * 10 + (*c - u'0');
        if (order > 2) order = 2;
    }
    char16_t format[13] = {};
    if (LoadText(static_cast<UINT>(5179 + order), format, 13)) {
        char16_t month[8], day[8];
        wsprintfW(month, u"%02d", time.wMonth);
        wsprintfW(day, u"%02d", time.wDay);
        (void)settings::FormatPositionalText(date, 11, format, static_cast<uint64_t>(time.wYear), month, day);
    }
    // Five characters and the terminator: the hour and minute of the format.
    char16_t time_format[11] = {};
    if (LoadText(5178, time_format, 11)) {
        char16_t wide[64] = {};
        wsprintfW(wide, time_format, time.wHour, time.wMinute);
        // The output has six units, so a longer result is cut: 09:05:00 would become 09:05.
        const size_t n = std::min<size_t>(std::char_traits<char16_t>::length(wide), 5);
        std::memcpy(time_text, wide, n * 2);
        time_text[n] = 0;
    }
}

// This stores the texts and the present flag but no position codes and no page number;
// BuildAnnotationFromJob adds those when a page is drawn from the record.
int FillStartAnnotation(uint8_t* a, HANDLE, HDC, DriverDevmode* d, PrinterData* p, const char16_t* document_name,
                        ModelContext* model) {
    bool on[6];
    for (int part = 0; part < 6; ++part) on[part] = Item(d, p, kSwitches[part]) == 1;
    char16_t owner[kOwnerUnits] = {};
    bool have_owner = false;
    // Parts 0 and 1 both need the owner, so it is fetched at most once, and not at all if both are
    // off. A failed fetch leaves an empty name.
    auto fetch_owner = [&]() {
        if (have_owner) return;
        DWORD length = kOwnerUnits;
        if (!settings::GetJobOwnerName(owner, &length)) owner[0] = 0;
        have_owner = true;
    };
    if (on[0]) fetch_owner();
    Fill(a, 0, on[0] ? owner : u"", 63);
    if (on[1]) {
        fetch_owner();
        std::u16string text(owner);
        // The computer name is added under the same condition as in FillOwnerComputerText, so both
        // ways of filling the part give the same form of text.
        if (model == nullptr || !settings::HasModelCapability(model->main, 0x2000000)) {
            char16_t computer[261] = {};
            DWORD length = 261;
            text += u'\\';
            text += GetComputerNameW(computer, &length) ? computer : u"UnknownHost";
        }
        Fill(a, 1, text.c_str(), 31);
    } else {
        PutField(a, 1, u"");
    }
    PutField(a, 2, on[2] ? document_name : u"");
    SYSTEMTIME now{};
    GetLocalTime(&now);
    FillDateTime(a, on[4], on[5], now);
    // The page number alone is enough to set the flag, though it has no text at this point.
    const uint32_t present = on[0] || on[1] || on[2] || on[3] || on[4] || on[5] ? 1 : 0;
    std::memcpy(a + kAnnPresent, &present, 4);
    return 1;
}

// Parts with the same code are joined into one line, in part order. If the owner and document have
// code 3 and the date has code 5, the result is two lines: owner and document joined by " : " at
// 3, and the date at 5.
int ComposeAnnotationLines(const uint8_t* source, const char16_t* page_format, AnnotationLine lines[6]) {
    uint8_t a[kAnnotationBytes];
    // Codes are cleared during merging, so the work is done on a copy and the source keeps its
    // positions for later pages.
    std::memcpy(a, source, kAnnotationBytes);
    int count = 0;
    for (int i = 0; i < 6; ++i) {
        const uint16_t code = GetCode(a, i);
        if (code == kAnnAbsent) continue;
        auto text_of = [&](int part) {
            // The page number is stored as a number and not in a text field, so it is formatted
            // here instead of read with ReadField.
            if (part != 3) return ReadField(a, part);
            uint16_t page = 0;
            std::memcpy(&page, a + kAnnPageNumber, 2);
            char16_t number[32] = {};
            wsprintfW(number, page_format != nullptr && page_format[0] != 0 ? page_format : u"%d", page);
            return std::u16string(number);
        };
        std::u16string line = text_of(i);
        for (int j = i + 1; j < 6; ++j) {
            if (GetCode(a, j) != code) continue;
            const std::u16string more = text_of(j);
            // Part 1 can be empty because of its 31-byte limit, and then it adds no separator.
            // Other empty parts still add one.
            if (j != 1 || !more.empty()) line += u" : " + more;
            // Without this the outer loop would produce the merged part again as a line of its
            // own.
            SetCode(a, j, kAnnAbsent);
        }
        AnnotationLine& out = lines[count++];
        out.position = code;
        const size_t n = std::min(line.size(), std::size(out.text) - 1);
        std::memcpy(out.text, line.data(), n * 2);
        out.text[n] = 0;
    }
    return count;
}

// The return value is -1 if no annotation could be obtained or no line was drawn, 1 if there is
// nothing to draw, and otherwise the result of the last DrawOverlayText call.
int DrawPageAnnotation(HANDLE printer, HDC dc, DriverDevmode* d, const PageOverlayInfo* info, uint32_t end_flag) {
    uint8_t a[kAnnotationBytes] = {};
    if (!SendEscape(dc, kEscGetAnnotation, nullptr, 0, a, kAnnotationBytes)) {
        // The failed escape may have written part of the block, so it is cleared before the
        // fallback fills it.
        std::memset(a, 0, sizeof a);
        if (BuildAnnotationFromJob(printer, dc, a, d) == 0) return -1;
    }
    uint32_t present = 0;
    std::memcpy(&present, a, 4);
    if (present == 0) return 1;
    const uint32_t on = 1, off = 0;
    uint32_t ignored = 0;
    int result = -1;
    if (SendEscape(dc, kEscAnnotationPass, &on, 4, &ignored, 4)) {
        DocumentEventJob* record = FindDocumentEventJob(printer);
        const COLORREF color = static_cast<COLORREF>(Item(d, nullptr, 373));
        const int resolution = Item(d, nullptr, 20);
        WORD type = 0;
        LONG size = 0;
        const LOGFONTW* font = nullptr;
        char16_t page_format[11] = {};
        (void)LoadText(5145, page_format, 11);
        const bool placed = Item(d, nullptr, 321) == 2;
        const int page_switch = placed && Item(d, nullptr, 295) == 1 && record != nullptr && record->model != nullptr &&
                                        settings::HasModelCapability(record->model->main, settings::CapabilityBit(53))
                                    ? 1
                                    : 0;
        // This starts as the caller's layout. When item 321 is 2 and 295 is not 1, the escape
        // refreshes it before each line; otherwise the lines share it. A failed refresh ends the
        // loop but keeps the result of the lines already drawn.
        PageOverlayInfo current = *info;
        AnnotationLine lines[6];
        // Without a font item the count is 0, so DrawOverlayText is never reached with the null
        // font pointer.
        const int count = settings::GetItemValue(357, d, nullptr, &type, &size, &font) == settings::kItemDone
                              ? ComposeAnnotationLines(a, page_format, lines)
                              : 0;
        for (int i = 0; i < count; ++i) {
            if (placed && Item(d, nullptr, 295) != 1 &&
                !SendEscape(dc, kEscGetOverlayInfo, &end_flag, 4, &current, sizeof current))
                break;
            result = DrawOverlayText(dc, &current, resolution, lines[i].position, font, lines[i].text, color, 0,
                                     page_switch);
            if (result == -1) break;
        }
    }
    (void)SendEscape(dc, kEscAnnotationPass, &off, 4, &ignored, 4);
    return result;
}

}  // namespace kelv::ui::printtime
