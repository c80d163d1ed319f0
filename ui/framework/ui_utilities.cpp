// The sheet's size display options, help ids, resource texts and ANSI copies. The
// stored and shown forms of values live in the settings core (display_values).
#include "framework/ui_utilities.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>
#include <string>
#include <vector>

#include "framework/binding.h"
#include "framework/page_records.h"
#include "settings/items/item_access.h"
#include "settings/model/form_resolution.h"
#include "settings/model/model_reader.h"
#include "settings/model/model_records.h"
#include "settings/services/module_services.h"
#include "settings/services/trace_log.h"
#include "win/commctrl.h"
#include "win/registry.h"

#include "settings/services/settings_utilities.h"

namespace kelv::ui {

using settings::DDMID;

// Both options are computed before anything is reported, and options stays untouched on FALSE, so
// a caller must check the result before reading it. The first option needs capability 34 and a
// nonzero measure system together; the second depends on capability 35 alone.
BOOL GetSizeDisplayOptions(const SheetState* state, int32_t options[2]) {
    if (state == nullptr || options == nullptr) return FALSE;
    int16_t system = 0;
    settings::ModelCapabilities caps;
    if (!GetMeasureSystem(state, &system) || !GetModelCapabilities(state, &caps)) return FALSE;
    options[0] = settings::TestCapabilityBit(&caps, settings::CapabilityBit(34)) && system != 0 ? 1 : 0;
    options[1] = settings::TestCapabilityBit(&caps, settings::CapabilityBit(35)) ? 1 : 0;
    return TRUE;
}

// The table is a flat run of pairs, control id then help id, closed by a control id of 0. With
// {100, 5001, 101, 5002, 0}, the window that is control 101 of its parent gives 5002. A result of
// 0 stands for a null argument, a window without a parent and a control that is not listed alike.
DWORD FindHelpIdForWindow(const DWORD* pairs, HWND window) {
    if (pairs == nullptr || window == nullptr) return 0;
    HWND parent = GetParent(window);
    if (parent == nullptr) return 0;
    for (const DWORD* pair = pairs; pair[0] != 0; pair += 2)
        if (GetDlgItem(parent, static_cast<int>(pair[0])) == window) return pair[1];
    return 0;
}

namespace {

// Null counts as an empty text, so callers need no check of their own before measuring.
size_t Length(const WCHAR* text) {
    return text != nullptr ? std::char_traits<char16_t>::length(text) : 0;
}

}  // namespace

namespace {

// One placeholder of a resource text: where it is, how long, which argument, which kind.
struct Placeholder {
    size_t start = 0;
    // Counts the percent sign too, so start + length is the first character after the placeholder.
    size_t length = 0;
    // Zero-based: "%1" in the text is argument 0 here.
    size_t argument = 0;
    WCHAR kind = 0;  // 0 any, u's' text, u'd' number, u'%' a percent sign
};

bool IsDigit(WCHAR c) {
    return c >= u'0' && c <= u'9';
}

// The placeholder at format[i] (a '%'), or false for a '%' that is plain text.
bool ReadPlaceholder(const WCHAR* format, size_t i, size_t* sequential, Placeholder* p) {
    const WCHAR next = format[i + 1];
    if (next == u'%') {
        *p = {i, 2, 0, u'%'};
        return true;
    }
    auto kind_of = [](WCHAR c) -> WCHAR {
        if (c == u's' || c == u'S') return u's';
        if (c == u'd' || c == u'D' || c == u'u' || c == u'i') return u'd';
        return 0;
    };
    if (IsDigit(next) && next != u'0') {
        size_t n = 0, j = i + 1;
        while (IsDigit(format[j]) && j - i <= 2) n = n * 10 + static_cast<size_t>(format[j++] - u'0');
        const WCHAR kind = kind_of(format[j]);
        *p = {i, j - i + (kind != 0 ? 1 : 0), n - 1, kind};
        return true;
    }
    if (const WCHAR kind = kind_of(next); kind != 0) {
        *p = {i, 2, (*sequential)++, kind};
        return true;
    }
    return false;
}

// Calls visit once for each plain character, with a null placeholder, and once for each whole
// placeholder. A visitor that returns false ends the walk, and the false is passed on. Checking
// and formatting both go through here, so they cannot disagree on what counts as a placeholder.
template <typename Visit>
bool ForEachPlaceholder(const WCHAR* format, Visit visit) {
    size_t sequential = 0;
    for (size_t i = 0; format[i] != 0; ++i) {
        Placeholder p;
        if (format[i] != u'%' || !ReadPlaceholder(format, i, &sequential, &p)) {
            if (!visit(i, nullptr)) return false;
            continue;
        }
        if (!visit(i, &p)) return false;
        // The loop's own ++i steps over the last character, hence the minus one.
        i += p.length - 1;
    }
    return true;
}

// A percent sign uses no argument and fits even when count is 0. A number without a kind letter,
// such as "%1", accepts text or number; otherwise the kind must agree with is_text.
bool Fits(const Placeholder& p, const ResourceArgument* args, size_t count) {
    if (p.kind == u'%') return true;
    if (p.argument >= count) return false;
    return p.kind == 0 || (p.kind == u's') == args[p.argument].is_text;
}

}  // namespace

// Null args are accepted only with a count of 0; then any text whose placeholders are all "%%"
// still fits.
BOOL ResourceTextFits(const WCHAR* format, const ResourceArgument* args, size_t count) {
    if (format == nullptr || (args == nullptr && count != 0)) return FALSE;
    return ForEachPlaceholder(format, [&](size_t, const Placeholder* p) { return p == nullptr || Fits(*p, args, count); })
               ? TRUE
               : FALSE;
}

// Loads the string, checks it against the arguments and only then substitutes, so the second pass
// can index args without a range check. On TRUE, *out is a GlobalAlloc block that passes to the
// caller; on a failure after the first check it is null.
BOOL FormatResourceStringArgs(HWND, WCHAR** out, int capacity, UINT id, const ResourceArgument* args, size_t count) {
    if (out == nullptr) return FALSE;
    *out = nullptr;
    // A capacity of zero or less means 256 characters. The limit applies to the loaded text and to
    // the finished one.
    const int n = capacity <= 0 ? 256 : capacity;
    HINSTANCE module = settings::GetResourceModule();
    if (module == nullptr) return FALSE;
    std::vector<WCHAR> format(static_cast<size_t>(n) + 1, 0);
    if (LoadStringW(module, id, format.data(), n) <= 0) return FALSE;
    if (!ResourceTextFits(format.data(), args, count)) {
        // A text whose placeholders ask for what its caller does not give would show raw
        // or wrong values: it is not shown, and the trace says which.
        (void)settings::TracePrint(u"FormatResourceString: string %d does not fit its %d arguments\n",
                                   static_cast<int>(id), static_cast<int>(count));
        return FALSE;
    }
    std::u16string text;
    (void)ForEachPlaceholder(format.data(), [&](size_t i, const Placeholder* p) {
        if (p == nullptr) {
            text += format[i];
        } else if (p->kind == u'%') {
            text += u'%';
        } else if (const ResourceArgument& a = args[p->argument]; a.is_text) {
            // A null text argument adds nothing; it does not fail the call.
            if (a.text != nullptr) text += a.text;
        } else {
            const std::string digits = std::to_string(a.number);
            text.append(digits.begin(), digits.end());
        }
        return true;
    });
    // LoadStringW stores at most n - 1 characters, so a result that long cannot be told from a cut
    // one. With the default of 256, the longest result accepted is 254 characters.
    if (text.size() >= static_cast<size_t>(n - 1)) return FALSE;  // a text that fills the buffer may be cut
    // GPTR zeroes the block, and this supplies the terminator: the copy below moves only the
    // characters.
    auto* result = static_cast<WCHAR*>(GlobalAlloc(GPTR, static_cast<SIZE_T>(n + 1) * sizeof(WCHAR)));
    if (result == nullptr) return FALSE;
    std::memcpy(result, text.data(), text.size() * sizeof(WCHAR));
    *out = result;
    return TRUE;
}

namespace {

// Turns the result code of a write into a bool and traces refusals, so both overloads below report
// them the same way.
bool Written(uint16_t setting, int result) {
    if (result == settings::kItemDone) return true;
    (void)settings::TracePrint(u"setting %d: write refused (%d)\n", static_cast<int>(setting), result);
    return false;
}

}  // namespace

// Writes straight into the devmode and printer data of the record. False means a null record,
// which leaves no trace line, or a refused write, which does.
bool WriteSettingOrTrace(const MessageRecord* record, uint16_t setting, WORD type, LONG size, uint64_t value) {
    if (record == nullptr) return false;
    return Written(setting, settings::SetItemValueDirect(record->devmode, record->printer_data, setting, type, size, value));
}

// The text form also turns down a null text before the write, again without a trace line.
bool WriteSettingOrTrace(const MessageRecord* record, uint16_t setting, WORD type, LONG size, const WCHAR* text) {
    if (record == nullptr || text == nullptr) return false;
    return Written(setting, settings::SetItemValueDirect(record->devmode, record->printer_data, setting, type, size, text));
}

// An id of -3 means "use the pointer passed in"; any other id is loaded from the resource module
// and replaces that pointer. The result is the button from MessageBoxW, or -1 when a requested
// caption cannot be loaded or there is no text, in which case no box appears.
int ShowMessageBox(HWND owner, int caption_id, const WCHAR* caption, UINT type, int text_id, const WCHAR* text) {
    HINSTANCE module = settings::GetResourceModule();
    // The buffers must outlive the call to MessageBoxW, since caption and text may point into
    // them. They hold 128 and 256 characters plus the terminator; longer resource strings are cut.
    WCHAR loaded_caption[129] = {}, loaded_text[257] = {};
    if (caption_id != -3) {
        if (module == nullptr || LoadStringW(module, static_cast<UINT>(caption_id), loaded_caption, 129) <= 0)
            return -1;
        caption = loaded_caption;
    }
    if (text_id != -3) {
        text = module != nullptr && LoadStringW(module, static_cast<UINT>(text_id), loaded_text, 257) > 0
                   ? loaded_text
                   : nullptr;
    }
    if (text == nullptr) return -1;
    return MessageBoxW(owner, text, caption, type);
}

// capacity is the size of the whole buffer in characters, not the room left. With capacity 8 and
// "abc" in the buffer, used is 3 and room is 4, so at most four characters are added and the
// terminator lands on index 7. Longer text is cut without notice.
void AppendTextBounded(WCHAR* buffer, const WCHAR* text, size_t capacity) {
    if (buffer == nullptr || text == nullptr || capacity == 0) return;
    size_t used = 0;
    while (used < capacity && buffer[used] != 0) ++used;
    if (used + 1 >= capacity) return;  // full (or unterminated): nothing is added
    const size_t room = capacity - used - 1;
    size_t n = 0;
    for (; n < room && text[n] != 0; ++n) buffer[used + n] = text[n];
    buffer[used + n] = 0;
}

// Takes what lies between the first opening and the last closing character, so nested pairs stay
// whole: "A (b (c))" gives "b (c)" with length 5. An empty pair succeeds with length 0. A result
// that does not fit with its terminator is refused, not cut, and out is then unchanged.
BOOL ExtractParenthesized(WCHAR* out, size_t capacity, size_t* length, const WCHAR* text, WCHAR opening,
                          WCHAR closing) {
    if (out == nullptr || length == nullptr || text == nullptr || capacity == 0) return FALSE;
    const std::u16string_view view(text);
    if (view.size() <= 1) return FALSE;
    const size_t open = view.find(opening);
    if (open == std::u16string_view::npos) return FALSE;
    const size_t close = view.rfind(closing);
    if (close == std::u16string_view::npos || close <= open) return FALSE;
    const size_t n = close - open - 1;
    if (n + 1 > capacity) return FALSE;
    std::memcpy(out, text + open + 1, n * sizeof(WCHAR));
    out[n] = 0;
    *length = n;
    return TRUE;
}

// The result points into path and lives only as long as it does. Only backslashes separate:
// "a\b.txt" gives "b.txt", a path without one comes back whole, and one ending in a backslash
// gives an empty text.
const WCHAR* GetFileNamePart(const WCHAR* path) {
    if (path == nullptr) return nullptr;
    const WCHAR* part = path;
    for (const WCHAR* p = path; *p != 0; ++p)
        if (*p == u'\\') part = p + 1;
    return part;
}

// A path that does not fit with its terminator is refused and target keeps its old content, since
// a shortened path would name another file.
BOOL CopyHelpPath(WCHAR (&target)[kHelpPathChars], const WCHAR* path) {
    if (path == nullptr) return FALSE;
    const size_t n = Length(path);
    if (n >= kHelpPathChars) return FALSE;
    std::memcpy(target, path, (n + 1) * sizeof(WCHAR));
    return TRUE;
}

LONG InchToMetricUnits(LONG value) {
    return settings::HundredthInchToTenthMm(value);
}

// Gives the decimals shown for a measured item; unit 1 is inches and every other value is treated
// as metric. The first group shows 2 decimals in inches and 1 in metric, the second 1 and 0. For
// other items the result is FALSE and *decimals is not written.
BOOL GetMeasureDecimals(DDMID item, int unit, int* decimals) {
    if (decimals == nullptr) return FALSE;
    const bool inch = unit == 1;
    if (item == 460 || item == 461 || item == 470 || (item >= 1825 && item <= 1828) || item == 1863 ||
        item == 1864 || settings::IsUserPaperSlotSizeItem(item)) {
        *decimals = inch ? 2 : 1;
        return TRUE;
    }
    if (item == 268 || item == 269 || item == 324) {
        *decimals = inch ? 1 : 0;
        return TRUE;
    }
    return FALSE;
}

// An index from 0 to 3 stores only that edge, from the argument in the same position: index 2
// writes e2 to edge[2]. Index 4 stores all four, and any other index changes nothing. The result
// is TRUE in each case, a null record included, so it says nothing about whether a value was
// stored.
BOOL SetEdgeValues(EdgeValues* record, int index, LONG e0, LONG e1, LONG e2, LONG e3) {
    const LONG in[4] = {e0, e1, e2, e3};
    if (record == nullptr) return TRUE;
    for (int k = 0; k < 4; ++k)
        if (index == 4 || index == k) record->edge[k] = in[k];
    return TRUE;
}

// Mirrors SetEdgeValues in its use of index. Null outputs are skipped, and outputs that are not
// selected keep their value, so callers should initialise them.
BOOL GetEdgeValues(const EdgeValues* record, int index, LONG* e0, LONG* e1, LONG* e2, LONG* e3) {
    LONG* out[4] = {e0, e1, e2, e3};
    if (record == nullptr) return TRUE;
    for (int k = 0; k < 4; ++k)
        if ((index == 4 || index == k) && out[k] != nullptr) *out[k] = record->edge[k];
    return TRUE;
}

BOOL WideToAnsi(const WCHAR* text, char** out, DWORD* length) {
    if (text == nullptr || out == nullptr) return FALSE;
    *out = nullptr;
    DWORD bytes = 0;
    if (!settings::WideToNarrowAlloc(text, out, &bytes, 0)) return FALSE;
    if (length != nullptr) *length = bytes;
    return TRUE;
}

// Unlike WideToAnsi, fails when a character has no exact form in the ANSI code page. On TRUE the
// caller owns the GlobalAlloc block; *length leaves out the terminator.
BOOL WideToAnsiExact(const WCHAR* text, char** out, DWORD* length) {
    if (text == nullptr || out == nullptr) return FALSE;
    *out = nullptr;
    BOOL used_default = FALSE;
    // The first call only measures; a source length of -1 makes the count include the terminator.
    // Without WC_NO_BEST_FIT_CHARS, Windows could put in a lookalike letter and leave used_default
    // unset, and the loss would go unnoticed.
    const int bytes = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text, -1, nullptr, 0, nullptr, &used_default);
    if (bytes <= 0 || used_default) return FALSE;
    auto* block = static_cast<char*>(GlobalAlloc(GPTR, static_cast<SIZE_T>(bytes)));
    if (block == nullptr) return FALSE;
    used_default = FALSE;
    // The second call must produce exactly the measured size. Otherwise the block is freed here,
    // as *out has not been set and the caller would have no way to reach it.
    if (WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text, -1, block, bytes, nullptr, &used_default) != bytes ||
        used_default) {
        GlobalFree(block);
        return FALSE;
    }
    *out = block;
    if (length != nullptr) *length = static_cast<DWORD>(bytes - 1);
    return TRUE;
}

BOOL AnsiToWide(const char* text, WCHAR** out, DWORD* length) {
    if (text == nullptr || out == nullptr) return FALSE;
    *out = nullptr;
    DWORD units = 0;
    if (!settings::NarrowToWideAlloc(text, out, &units, 0)) return FALSE;
    if (length != nullptr) *length = units;
    return TRUE;
}

// Sizes are given for 96 dpi: 10 becomes 15 at 144 dpi. The division drops the fraction, so 7 at
// 120 dpi (8.75) gives 8. Without a device context, or before Windows Vista, n comes back
// unscaled.
int ScaleForDpi(HDC dc, int n, int axis) {
    if (dc == nullptr || !settings::IsWindowsVistaOrLater()) return n;
    const int dpi = GetDeviceCaps(dc, axis == LOGPIXELSX ? LOGPIXELSX : LOGPIXELSY);
    // The product is formed in 64 bits, because n times the dpi can exceed an int before the
    // division brings it down.
    return static_cast<int>(int64_t{n} * dpi / 96);
}

// FALSE also covers capabilities that could not be read, so it does not prove that the model lacks
// the feature.
BOOL TestSheetCapability(const SheetState* state, settings::CapabilityId id) {
    settings::ModelCapabilities caps;
    if (!GetModelCapabilities(state, &caps)) return FALSE;
    return settings::TestCapabilityBit(&caps, id);
}

// Color kind 1 gives class 2 and other kinds give class 1; 0xFFFF, taken as no answer, gives -1.
int16_t GetModelColorClass(settings::ModelContext* context) {
    const WORD kind = settings::GetModelColorKind(context);
    if (kind == 0xFFFF) return -1;
    return kind == 1 ? 2 : 1;
}

// The numbers run differently from the model class: model class 2 gives output class 1. For model
// class 1, setting 270 decides, with value 1 giving 1 and anything else 2.
int16_t GetOutputColorClass(settings::DriverDevmode* devmode, settings::ModelContext* context) {
    const int16_t model = GetModelColorClass(context);
    if (model == -1 || devmode == nullptr) return -1;
    WORD type = 0;
    LONG size = 0;
    uint64_t slot = 0;
    // Read before the model class is looked at, so a failed read gives -1 even for a model of
    // class 2.
    if (settings::GetItemValue(270, devmode, nullptr, &type, &size, &slot) != settings::kItemDone) return -1;
    return model == 2 || settings::GetTypedValueAsInt(type, &slot) == 1 ? 1 : 2;
}

// The slot holds the raw value, and its type is dropped here, so the caller must know the type of
// the setting. For a string setting the slot carries a pointer, as ResolveFontSetting unpacks it.
BOOL ReadSettingForMessage(const MessageRecord* record, uint16_t setting, uint64_t* slot) {
    settings::DriverDevmode* devmode = nullptr;
    settings::PrinterData* printer_data = nullptr;
    if (slot == nullptr || !GetMessageSettings(record, &devmode, &printer_data)) return FALSE;
    WORD type = 0;
    LONG size = 0;
    return settings::GetItemValue(setting, devmode, printer_data, &type, &size, slot) == settings::kItemDone;
}

// Finds the slot that belongs to the paper id, then reads its width and length items one after the
// other. Use the outputs only on TRUE: the length read can fail after the width has been read.
BOOL GetUserPaperSize(settings::DriverDevmode* devmode, settings::PrinterData* printer_data, const void* paper_id,
                      uint64_t* width, uint64_t* length, settings::ItemValueType type) {
    if (devmode == nullptr || paper_id == nullptr || width == nullptr || length == nullptr) return FALSE;
    settings::DDMID width_item = 0;
    settings::DDMID length_item = 0;
    settings::DDMID name_item = 0;
    WCHAR display_name[settings::kUserPaperDisplayChars] = {};
    if (!settings::FindUserPaperSlot(paper_id, type, &width_item, &length_item, &name_item, display_name))
        return FALSE;
    WORD item_type = 0;
    LONG size = 0;
    return settings::GetItemValue(width_item, devmode, printer_data, &item_type, &size, width) == settings::kItemDone &&
           settings::GetItemValue(length_item, devmode, printer_data, &item_type, &size, length) ==
               settings::kItemDone;
}

// Finds out by trying: it writes a small value directly under HKEY_LOCAL_MACHINE and deletes it
// again. The answer therefore reflects the rights of the running process at this moment.
BOOL CanWriteMachineRegistry() {
    HKEY key = nullptr;
    // A null subkey opens the root key itself.
    if (RegOpenKeyW(HKEY_LOCAL_MACHINE, nullptr, &key) != ERROR_SUCCESS) return FALSE;
    const DWORD one = 1;
    const BOOL written = RegSetValueExW(key, u"WriteCheck", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one),
                                        sizeof one) == ERROR_SUCCESS;
    if (written) (void)RegDeleteValueW(key, u"WriteCheck");
    RegCloseKey(key);
    return written;
}

namespace {

// State carried through the enumeration. tail is the address of the link that the next node goes
// into: first the list head, then the next field of the last node. This keeps enumeration order
// without walking the list.
struct FontCollector {
    FontList* list;
    TrueTypeFontNode** tail;
    bool failed;
};

// Returning 1 continues the enumeration, also for fonts skipped because they are not TrueType; 0
// stops it. A node is linked only once it is complete, so the list never holds a half-built one.
int CALLBACK CollectTrueTypeFamily(const LOGFONTW* logfont, const TEXTMETRICW*, DWORD font_type, LPARAM data) {
    auto* collector = reinterpret_cast<FontCollector*>(data);
    if ((font_type & TRUETYPE_FONTTYPE) == 0) return 1;
    const size_t length = Length(logfont->lfFaceName);
    auto* node = static_cast<TrueTypeFontNode*>(GlobalAlloc(GPTR, sizeof(TrueTypeFontNode)));
    if (node != nullptr) {
        node->face_name = static_cast<WCHAR*>(GlobalAlloc(GPTR, (length + 1) * sizeof(WCHAR)));
        node->logfont = static_cast<LOGFONTW*>(GlobalAlloc(GPTR, sizeof(LOGFONTW)));
    }
    if (node == nullptr || node->face_name == nullptr || node->logfont == nullptr) {
        // The node is not in the list yet, so FreeFontList would not reach it; its parts must be
        // freed here.
        if (node != nullptr) {
            if (node->face_name != nullptr) GlobalFree(node->face_name);
            if (node->logfont != nullptr) GlobalFree(node->logfont);
            GlobalFree(node);
        }
        collector->failed = true;
        return 0;
    }
    std::memcpy(node->face_name, logfont->lfFaceName, length * sizeof(WCHAR));
    *node->logfont = *logfont;
    // A width of 0 lets GDI choose the width that matches the height, instead of fixing the one
    // reported by the enumeration.
    node->logfont->lfWidth = 0;
    *collector->tail = node;
    collector->tail = &node->next;
    ++collector->list->truetype_count;
    return 1;
}

}  // namespace

// Collects the TrueType families of the screen first, then the device font names from the model's
// type 11 records. Any failure frees everything and returns null, so a caller never gets a partial
// list. The result must be released with FreeFontList.
FontList* BuildFontList(settings::ModelContext* context) {
    if (context == nullptr || context->main == nullptr) return nullptr;
    auto* list = static_cast<FontList*>(GlobalAlloc(GPTR, sizeof(FontList)));
    if (list == nullptr) return nullptr;
    FontCollector collector{list, &list->truetype, false};
    HWND desktop = GetDesktopWindow();
    HDC dc = GetDC(desktop);
    if (dc != nullptr) {
        (void)EnumFontFamiliesW(dc, nullptr, CollectTrueTypeFamily, reinterpret_cast<LPARAM>(&collector));
        ReleaseDC(desktop, dc);
    }
    // The callback stops the enumeration only when memory ran out.
    if (dc == nullptr || collector.failed) {
        FreeFontList(list);
        return nullptr;
    }
    const uint16_t records = settings::GetModelRecordCount(context->main, 11);
    if (records > 0) {
        // Sized for one name per record, the most that can be stored; repeats only leave entries
        // unused at the end.
        list->device_names = static_cast<WCHAR(*)[kDeviceFontNameChars]>(
            GlobalAlloc(GPTR, size_t{records} * sizeof(WCHAR[kDeviceFontNameChars])));
        if (list->device_names == nullptr) {
            FreeFontList(list);
            return nullptr;
        }
    }
    // Records are numbered from 1, and the count itself is a valid number.
    for (uint16_t n = 1; n <= records; ++n) {
        settings::ModelRecord* record = nullptr;
        if (settings::GetModelRecordAt(true, context->main, context->linked, 11, n, &record) != settings::kModelOk ||
            record == nullptr) {
            FreeFontList(list);
            return nullptr;
        }
        const auto* font = static_cast<const settings::ModelDeviceFont*>(record);
        const std::u16string name = font->name.value_or(u"").substr(0, kDeviceFontNameChars - 1);
        // Only the name stored last is compared, so repeats are dropped only when adjacent: A, A,
        // B, A is stored as A, B, A. The comparison uses the shortened names, so two that differ
        // only past the limit count as equal.
        const bool repeat =
            list->device_count > 0 && name == std::u16string(list->device_names[list->device_count - 1]);
        if (!repeat) {
            // copy writes no terminator. The zeroed block provides it, as the name was cut to one
            // character less than its row.
            name.copy(list->device_names[list->device_count], name.size());
            ++list->device_count;
        }
        (void)settings::ReleaseModelRecord(&record, 11);
    }
    return list;
}

// Also accepts the partly filled lists that BuildFontList gives up on, since its zeroed allocation
// leaves unset pointers null.
void FreeFontList(FontList* list) {
    if (list == nullptr) return;
    for (TrueTypeFontNode* node = list->truetype; node != nullptr;) {
        // Read before the node is freed, because the link is part of the node.
        TrueTypeFontNode* next = node->next;
        if (node->face_name != nullptr) GlobalFree(node->face_name);
        if (node->logfont != nullptr) GlobalFree(node->logfont);
        GlobalFree(node);
        node = next;
    }
    if (list->device_names != nullptr) GlobalFree(list->device_names);
    GlobalFree(list);
}

// A display name that is not empty wins and is cut to fit. Otherwise a device name equal to string
// 731 gives string 733, one equal to 732 gives 734, and everything else, a null name included,
// gives 735.
BOOL MapDeviceFontName(HINSTANCE module, WCHAR (&out)[kDeviceFontNameChars], const WCHAR* device_name,
                       const WCHAR* display_name) {
    out[0] = 0;
    if (display_name != nullptr && display_name[0] != 0) {
        const size_t n = std::min(Length(display_name), size_t{kDeviceFontNameChars - 1});
        std::memcpy(out, display_name, n * sizeof(WCHAR));
        out[n] = 0;
        return TRUE;
    }
    UINT mapped = 735;
    for (const auto& [from, to] : {std::pair<UINT, UINT>{731, 733}, std::pair<UINT, UINT>{732, 734}}) {
        WCHAR name[kDeviceFontNameChars] = {};
        if (device_name != nullptr && LoadStringW(module, from, name, kDeviceFontNameChars) > 0 &&
            std::u16string_view(name) == std::u16string_view(device_name)) {
            mapped = to;
            break;
        }
    }
    return LoadStringW(module, mapped, out, kDeviceFontNameChars) > 0;
}

// The face name must match exactly, including case. The returned pointer leads into the table of
// the sheet state and must not be freed or kept longer than that table. *code tells the null
// results apart.
const LOGFONTW* FindTrueTypeFont(const SheetState* state, const WCHAR* face_name, int32_t* code) {
    if (code == nullptr) return nullptr;
    if (state == nullptr || face_name == nullptr) {
        *code = kFontBadArguments;
        return nullptr;
    }
    if (state->truetype_fonts == nullptr) {
        *code = kFontNoTable;
        return nullptr;
    }
    const std::u16string_view face(face_name);
    for (uint32_t i = 0; i < state->truetype_font_count; ++i) {
        const LOGFONTW& font = state->truetype_fonts[i];
        // The search for a terminator is limited to the field, so measuring cannot run into the
        // members that follow.
        const size_t n = std::char_traits<char16_t>::find(font.lfFaceName, LF_FACESIZE, 0) != nullptr
                             ? Length(font.lfFaceName)
                             : size_t{LF_FACESIZE};  // a full field has no terminator
        if (std::u16string_view(font.lfFaceName, n) == face) {
            *code = kFontFound;
            return &font;
        }
    }
    *code = kFontNotFound;
    return nullptr;
}

namespace {

// The model's device font of that name: its shown name, character set and pitch and
// family as the font pages give them. FALSE when no device font has the name.
bool FindModelDeviceFont(settings::ModelContext* context, const WCHAR* name, WCHAR (&shown)[kDeviceFontNameChars],
                         BYTE* charset, BYTE* pitch_and_family) {
    if (context == nullptr || context->main == nullptr) return false;
    const uint16_t records = settings::GetModelRecordCount(context->main, 11);
    for (uint16_t n = 1; n <= records; ++n) {
        settings::ModelRecord* record = nullptr;
        if (settings::GetModelRecordAt(true, context->main, context->linked, 11, n, &record) != settings::kModelOk ||
            record == nullptr)
            return false;
        const auto* font = static_cast<const settings::ModelDeviceFont*>(record);
        const bool match = font->name.has_value() && *font->name == std::u16string_view(name);
        // display points into the record, so the mapping must finish before the record is released
        // below.
        if (match) {
            const std::vector<uint8_t>* metrics = settings::GetModelRecordEntries(record);
            auto byte_at = [&](size_t at) -> uint8_t {
                return metrics != nullptr && at < metrics->size() ? (*metrics)[at] : 0;
            };
            const uint8_t set = byte_at(25);
            const uint8_t pitch = byte_at(30);
            // Value 200 is replaced by 0 and other values pass unchanged. A record without
            // metrics, or with too few bytes, gives 0 as well.
            if (charset != nullptr) *charset = set == 200 ? 0 : set;
            // Keeps the high four bits and turns the lowest bit into a Windows pitch value: 0x30
            // becomes 0x31 (FIXED_PITCH) and 0x31 becomes 0x32 (VARIABLE_PITCH).
            if (pitch_and_family != nullptr)
                *pitch_and_family = static_cast<BYTE>(((pitch & 0xF0) | (pitch & 1)) + 1);
            const WCHAR* display = font->second_name ? font->second_name->c_str() : nullptr;
            (void)MapDeviceFontName(settings::GetResourceModule(), shown, name, display);
        }
        (void)settings::ReleaseModelRecord(&record, 11);
        if (match) return true;
    }
    return false;
}

}  // namespace

// Tries the stored name as a TrueType face, then as a device font translated to its shown name,
// then the default name in string 735. *kind records which step succeeded. charset and
// pitch_and_family are written only when a device font matched, so callers must preset them.
const LOGFONTW* ResolveFontSetting(HWND window, const SheetState* state, uint16_t setting, int32_t* kind,
                                   BYTE* charset, BYTE* pitch_and_family) {
    if (kind == nullptr) return nullptr;
    *kind = kFontKindNone;
    settings::DriverDevmode* devmode = nullptr;
    settings::PrinterData* printer_data = nullptr;
    if (state == nullptr || !GetPageDevmodes(window, &devmode, &printer_data)) return nullptr;
    WORD type = 0;
    LONG size = 0;
    uint64_t slot = 0;
    if (settings::GetItemValue(setting, devmode, printer_data, &type, &size, &slot) != settings::kItemDone ||
        type != settings::kTypeString)
        return nullptr;
    const BYTE* stored = nullptr;
    // For a string, the slot holds the bytes of a pointer, not the text.
    std::memcpy(&stored, &slot, sizeof stored);
    if (stored == nullptr || size < 0) return nullptr;
    // The text sits in the settings block at any byte offset: copied out unit by unit.
    std::u16string text;
    // size counts bytes and bounds the read even if no terminator comes; an odd last byte is
    // ignored, so size 7 gives at most three characters.
    for (size_t at = 0; at + sizeof(WCHAR) <= static_cast<size_t>(size); at += sizeof(WCHAR)) {
        WCHAR unit = 0;
        std::memcpy(&unit, stored + at, sizeof unit);
        if (unit == 0) break;
        text.push_back(unit);
    }
    const WCHAR* name = text.c_str();
    int32_t code = 0;
    if (const LOGFONTW* font = FindTrueTypeFont(state, name, &code)) {
        *kind = kFontKindTrueType;
        return font;
    }
    WCHAR shown[kDeviceFontNameChars] = {};
    int32_t found_kind = kFontKindDevice;
    // When no device font has the name, shown receives the default name and goes through the same
    // lookup, but is reported as kFontKindDefault.
    if (!FindModelDeviceFont(state->context, name, shown, charset, pitch_and_family)) {
        (void)LoadStringW(settings::GetResourceModule(), 735, shown, kDeviceFontNameChars);
        found_kind = kFontKindDefault;
    }
    if (const LOGFONTW* font = FindTrueTypeFont(state, shown, &code)) {
        *kind = found_kind;
        return font;
    }
    // Reached when the shown name is not in the TrueType table either. A hit here is reported as
    // kFontKindDeviceDefault.
    WCHAR fallback[kDeviceFontNameChars] = {};
    if (LoadStringW(settings::GetResourceModule(), 735, fallback, kDeviceFontNameChars) > 0) {
        if (const LOGFONTW* font = FindTrueTypeFont(state, fallback, &code)) {
            *kind = kFontKindDeviceDefault;
            return font;
        }
    }
    return nullptr;
}

// Acts when the page becomes active and on kUmRefresh, and ignores other messages. The result is 0
// on every path, so it does not tell whether the icon changed.
int32_t UpdateIconFromSetting(MessageRecord* record, UINT message, WPARAM, LPARAM lparam,
                              const ControlDescriptor* descriptor, IconCallback callback) {
    if (record == nullptr || descriptor == nullptr || callback == nullptr) return 0;
    const auto* header = reinterpret_cast<const NMHDR*>(lparam);
    // The message is tested first because lparam points to an NMHDR only for WM_NOTIFY; reading
    // header->code for another message could follow a value that is no pointer.
    const bool activation = message == WM_NOTIFY && header != nullptr && header->code == static_cast<UINT>(PSN_SETACTIVE);
    if (!activation && message != kUmRefresh) return 0;
    int32_t icon_id = 0;
    // A nonzero result from the callback means no icon was chosen, and the control keeps the one
    // it has.
    if (callback(record, GetSelectedSettingId(record->window, descriptor), descriptor->control_id, &icon_id) != 0)
        return 0;
    // A shared icon: it stays valid while the resource module is loaded.
    HICON icon = LoadIconW(settings::GetResourceModule(), MAKEINTRESOURCEW(icon_id));
    if (icon != nullptr)
        SendMessageW(GetDlgItem(record->window, descriptor->control_id), STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
    return 0;
}

}  // namespace kelv::ui
