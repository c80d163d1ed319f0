// The job header writer: walks the model's kind-15 command records, tests their
// conditions and combinators, formats each value by its item (with the special items
// that need more than a number), and writes the marker command's back-patch
// placeholder, job-control lines and fax lines. Values from settings are filtered
// before they reach a PJL line: a refused value drops its line.
#include "settings/jobticket/job_header.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <set>
#include <string>
#include <vector>

#include "settings/constraints/constraint_engine.h"
#include "settings/constraints/paper_fit.h"
#include "settings/items/devmode_fields.h"
#include "settings/items/item_access.h"
#include "settings/items/item_engine.h"
#include "settings/items/typed_values.h"
#include "settings/jobticket/job_ticket_internal.h"
#include "settings/model/device_class.h"
#include "settings/model/form_resolution.h"
#include "settings/model/model_context.h"
#include "settings/model/model_records.h"
#include "settings/model/paper_list.h"
#include "settings/services/le_bytes.h"
#include "settings/services/module_services.h"
#include "settings/services/settings_utilities.h"
#include "settings/services/text_conversion.h"
#include "settings/services/trace_log.h"

namespace kelv::settings {
namespace jobticket {

// Appends all n bytes or nothing. One byte beyond the text is kept for the terminator, so nine
// bytes need a capacity of ten. On failure the earlier text stays intact and terminated; on
// success the count returned leaves the terminator out, which lets callers add up lengths.
int BoundedOutput::Append(const char* bytes, size_t n) {
    if (base_ == nullptr || used_ + n + 1 > capacity_) return kJtCopyFailed;
    if (n > 0) std::memcpy(base_ + used_, bytes, n);
    used_ += n;
    base_[used_] = 0;
    return static_cast<int>(n);
}

// The pointer refers to this object's own copy of the text and is valid only as long as the
// ItemRead lives. Types other than text give null.
const WCHAR* ItemRead::Text() const {
    return type == kTypeString ? text.c_str() : nullptr;
}

// The slot holds raw bits, so the type decides the sign: 0xFFFF reads as -1 for a 16-bit signed
// item and as 65535 for an unsigned one. Widening everything to 64 bits lets conditions compare
// values of either kind without wrapping.
int64_t ItemRead::Number() const {
    switch (type) {
        case kTypeInt16:
            return static_cast<int16_t>(slot);
        case kTypeUInt16:
            return static_cast<uint16_t>(slot);
        case kTypeByte:
            return static_cast<uint8_t>(slot);
        case kTypeUInt32:
        case kTypeOnOff:
            return static_cast<uint32_t>(slot);
        default:
            return static_cast<int32_t>(slot);
    }
}

// Reads one setting into a fresh ItemRead and returns 0 or a negative code that tells an unknown
// id from an item that exists but gives no value. For text, the slot holds a pointer into the
// settings; the characters are copied out so that later steps do not depend on that field.
int ReadItem(const HeaderState& s, DDMID item, ItemRead* out) {
    *out = ItemRead();
    const ItemResult r =
        GetItemValue(item, s.context->devmode, s.context->printerData, &out->type, &out->size, &out->slot);
    if (r != kItemDone) return r == kItemUnknownId ? kJtUnknownItem : kJtItemUnusable;
    if (out->type == kTypeString) {
        const uint8_t* p = nullptr;
        std::memcpy(&p, &out->slot, sizeof p);
        // The field's own size bounds the text, whatever it holds.
        const size_t units = out->size > 0 ? static_cast<size_t>(out->size) / 2 : 0;
        // Stops at the first zero unit or at the field's end, whichever comes first: a size of 64
        // bytes allows at most 32 units. Each unit goes through memcpy because the field need not
        // be aligned.
        for (size_t i = 0; p != nullptr && i < units; ++i) {
            char16_t c = 0;
            std::memcpy(&c, p + 2 * i, sizeof c);
            if (c == 0) break;
            out->text.push_back(c);
        }
    }
    return 0;
}

// For callers that treat a missing setting as a plain value instead of an error. Text and font
// items also give the fallback, since their slot is not a number.
int64_t ItemNumber(const HeaderState& s, DDMID item, int64_t fallback) {
    ItemRead r;
    if (ReadItem(s, item, &r) != 0 || r.type == kTypeString || r.type == kTypeLogFont) return fallback;
    return r.Number();
}

// True when at least one bit of the mask is set, not necessarily all of them.
bool HasCap(const HeaderState& s, uint32_t word0_mask) {
    return (s.caps.words[0] & word0_mask) != 0;
}

bool HasCapBit(const HeaderState& s, int bit) {
    return TestCapabilityBit(&s.caps, CapabilityBit(bit)) != FALSE;
}

// Decides whether a text may stand in a job line. A control character could end the line or start
// an escape sequence, and a double quote would close the quoted attribute early; fax fields also
// refuse braces and the single quote. One refused byte rejects the whole value, an empty value
// passes, and the trace records the character code but not the text.
bool IsSafeJobValue(const std::string& value, const WCHAR* what, bool fax_field) {
    for (unsigned char c : value) {
        const bool refused =
            c < 0x20 || c == 0x7F || c == '"' || (fax_field && (c == '{' || c == '}' || c == '\''));
        if (refused) {
            TracePrint(u"job header: value of %s refused (character 0x%02X); its line is left out", what,
                       static_cast<unsigned>(c));
            return false;
        }
    }
    return true;
}

}  // namespace jobticket

using namespace jobticket;

namespace {

constexpr char kUel[] = "\x1b%-12345X";
// The escape byte plus eight characters, without the terminator. The size functions at the end of
// the file build on this number.
constexpr size_t kUelLength = 9;
constexpr char kEojPjl[] = "@PJL EOJ";
constexpr char kEojBare[] = "@EOJO";
constexpr char kLineEnd = '\n';
constexpr char kJobAttr[] = "@PJL SET JOBATTR=";
// These masks are all tested against capability word 0. This one fixes the dialect for the whole
// header: line syntax, placeholder length, error handling and trailer follow from it.
constexpr uint32_t kCapPjlMode = 0x40000;
constexpr uint32_t kCapLongIdentifier = 0x2;
constexpr uint32_t kCapNupLine = 0x4;
constexpr uint32_t kCapHostAddressLine = 0x8;
constexpr uint32_t kCapHostNameLine = 0x200000;
constexpr uint32_t kCapBackPatch = 0x4000000;
// Bounds both the texts of a command record and the keys that the form-registration filter
// compares.
constexpr size_t kMaxKeyUnits = 127;
constexpr size_t kOneTimeTextBytes = 48;
constexpr char kUnknownUser[] = "UnknownUser";

// Clock of the delayed-print texts.
int64_t SystemClock() {
    return static_cast<int64_t>(std::time(nullptr));
}
// Shared by the whole process. SetJobHeaderClock swaps it, and passing null there brings the
// system clock back.
JobClock g_clock = SystemClock;

// Paper names of items 410 and 411.
struct PaperName {
    uint16_t id;
    const char* name;
};
// PaperNameValue looks ids up here. Entry 262 stands for every user-defined paper, whose size is
// not fixed and has to be fetched from the printer's form.
constexpr PaperName kPaperNames[] = {
    {8, "A3"},         {9, "A4"},          {11, "A5"},
    {70, "A6"},        {12, "B4"},         {13, "B5"},
    {1, "INCH85_11"},  {14, "INCH85_13"},  {43, "HAGAKI"},
    {5, "INCH85_14"},  {3, "INCH11_17"},   {6, "INCH55_85"},
    {259, "INCH8_10"}, {260, "INCH12_18"}, {261, "SRA3"},
    {257, "8KAI"},     {258, "16KAI"},     {262, "UNFIXED:%hu:%hu"},
};
static_assert(std::size(kPaperNames) == 18);
constexpr uint16_t kUserPaperEntry = 262;

// The separate declaration carries the format attribute, so the compiler checks the arguments of
// each call against its format string.
std::string Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Printf(const char* format, ...) {
    char buffer[128];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    // vsnprintf returns the length the full text would have had, even when it was cut. The minimum
    // limits the result to the 127 characters really in the buffer.
    return n > 0 ? std::string(buffer, std::min<size_t>(static_cast<size_t>(n), sizeof buffer - 1))
                 : std::string();
}

// Width of a number value of a type, as the formatting table requires it (0 for texts
// and fonts, which have no fixed width here).
int RequiredSize(ItemValueType type) {
    return type == kTypeString || type == kTypeLogFont ? 0 : GetValueTypeSize(type);
}

// The command filter of form-registration mode.
struct CommandFilter {
    // Becomes true at the first record held back and stays true until the header is finished, as
    // nothing resets it. Only from then on are the two remembered keys compared.
    bool suppressing = false;
    std::u16string lastCommand;
    std::u16string lastAttribute;
    bool formRegistration = false;
};

// Stored keys and compared keys are both cut here, so two long texts with the same first 127 units
// count as equal.
std::u16string Cut(const std::u16string& s) {
    return s.size() > kMaxKeyUnits ? s.substr(0, kMaxKeyUnits) : s;
}

bool NonEmpty(const ModelText& t) {
    return t.has_value() && !t->empty();
}

// Generic formatting of an item's value (the line's value part).
int FormatGeneric(const HeaderState& s, DDMID item, std::string* value) {
    ItemRead r;
    if (int e = ReadItem(s, item, &r); e != 0) return e;
    if (r.type == 7) return kJtTypeUnsupported;
    if (r.type == kTypeString) {
        if (!WideToAnsiString(r.Text(), value)) return kJtAnsiFailed;
        // A refused text is not an error: the value is emptied and 0 returned, so the line is
        // dropped and the header goes on.
        return IsSafeJobValue(*value, u"a text item") ? 0 : (value->clear(), 0);
    }
    const int required = RequiredSize(r.type);
    if (required == 0 || r.type == kTypeLogFont) return kJtBadValueType;
    // The stored size must match the type exactly; otherwise the slot could hold bits that do not
    // belong to the value.
    if (r.size != required) return kJtSizeMismatch;
    switch (r.type) {
        // Only the value 1 prints ON; 0 and any other number print OFF.
        case kTypeOnOff:
            *value = r.Number() == 1 ? "ON" : "OFF";
            break;
        case kTypeInt16:
            *value = Printf("%hd", static_cast<short>(r.slot));
            break;
        case kTypeUInt16:
            *value = Printf("%hu", static_cast<unsigned short>(r.slot));
            break;
        case kTypeInt32:
        case kTypeLogFontField:
            *value = Printf("%" PRId32, static_cast<int32_t>(r.slot));
            break;
        case kTypeUInt32:
            *value = Printf("%" PRIu32, static_cast<uint32_t>(r.slot));
            break;
        case kTypeByte:
            *value = Printf("%u", static_cast<unsigned>(static_cast<uint8_t>(r.slot)));
            break;
        default:
            return kJtBadValueType;
    }
    return 0;
}

// Characters of an ANSI text: lead byte and length.
bool IsLead(unsigned char c) {
    return IsDBCSLeadByteEx(CP_ACP, c) != FALSE;
}

// The user identifier rule: empty result when the text is refused.
std::string UserIdentifier(const HeaderState& s) {
    const WCHAR* text = s.context->userText;
    if (text == nullptr) return {};
    std::string ansi;
    if (!WideToAnsiString(text, &ansi) || ansi.empty()) return {};
    const bool long_mode = HasCap(s, kCapLongIdentifier);
    const size_t limit = long_mode ? 64 : 12;
    bool blank = true;
    size_t cut = 0;  // longest run of whole characters within the limit
    for (size_t i = 0; i < ansi.size();) {
        const unsigned char c = static_cast<unsigned char>(ansi[i]);
        size_t n = 1;
        // A lead byte at the very end has no partner and falls to the single-byte rule below,
        // which accepts it only if it lies in that rule's ranges.
        if (IsLead(c) && i + 1 < ansi.size()) {
            if (!long_mode) return {};
            const unsigned code = c * 256u + static_cast<unsigned char>(ansi[i + 1]);
            if (code < 0x8140 || code > 0xFCFC) return {};
            // 0x8140 is the two-byte space in Shift-JIS, so a text made of these alone still
            // counts as blank.
            if (code != 0x8140) blank = false;
            n = 2;
        } else {
            if (!((c >= 0x20 && c <= 0x7E) || (c >= 0xA1 && c <= 0xDF))) return {};
            if (!std::isspace(c)) blank = false;
        }
        // Moves forward while whole characters fit. With 63 single bytes followed by a two-byte
        // character, 63 + 2 exceeds 64, so cut stays at 63 and no half character is sent.
        if (i + n <= limit) cut = i + n;
        i += n;
    }
    if (blank) return {};
    if (ansi.size() > limit) {
        if (!long_mode) return {};
        ansi.resize(cut);
    }
    // '"' lies within the allowed range but would end the quoted attribute.
    if (!IsSafeJobValue(ansi, u"the user identifier")) return {};
    return ansi;
}

// The job owner of item 8193: "UnknownUser" for a refused name; empty for no line.
std::string JobOwner(const HeaderState& s) {
    // No owner line at all when item 5203 is 0 and item 1333 is not. Every other outcome gives a
    // name, if need be the fixed UnknownUser.
    if (ItemNumber(s, 5203, 0) == 0 && ItemNumber(s, 1333, 0) != 0) return {};
    // 512 units for the name and one more for the terminator; the length passed in leaves that
    // last unit out.
    WCHAR name[513] = {};
    DWORD length = 512;
    std::string ansi;
    if (!GetJobOwnerName(name, &length) || !WideToAnsiString(name, &ansi)) return kUnknownUser;
    std::string taken;
    bool refused = false;
    // Copies whole characters up to 255 bytes. Reaching the limit ends the loop without refusing
    // the name, so bytes beyond it are not examined, whereas an invalid byte before it makes the
    // whole name UnknownUser.
    for (size_t i = 0; i < ansi.size();) {
        const unsigned char c = static_cast<unsigned char>(ansi[i]);
        if (c >= 0x81 && c <= 0xFC && IsLead(c)) {
            if (i + 1 >= ansi.size()) {
                refused = true;
                break;
            }
            const unsigned char t = static_cast<unsigned char>(ansi[i + 1]);
            if (t < 0x40 || t > 0xFC) {
                refused = true;
                break;
            }
            // A two-byte character that would start at the last free byte is dropped whole: 254 +
            // 2 is over 255.
            if (taken.size() + 2 > 255) break;
            taken.append(ansi, i, 2);
            i += 2;
        } else {
            if (!((c >= 0x20 && c <= 0x7E) || (c >= 0xA1 && c <= 0xDF))) {
                refused = true;
                break;
            }
            if (taken.size() + 1 > 255) break;
            taken.push_back(static_cast<char>(c));
            ++i;
        }
    }
    // Looks for one character that is neither a space nor the two-byte space 0x81 0x40. Both bytes
    // of that pair are stepped over together, so the trail byte 0x40 is not taken for visible
    // text.
    bool blank = true;
    for (size_t i = 0; i < taken.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(taken[i]);
        if (c == 0x20) continue;
        if (c == 0x81 && i + 1 < taken.size() && static_cast<unsigned char>(taken[i + 1]) == 0x40) {
            ++i;
            continue;
        }
        blank = false;
        break;
    }
    // '"' lies within 0x20-0x7E: the filter for PJL lines refuses it as well.
    if (refused || blank || !IsSafeJobValue(taken, u"the job owner")) return kUnknownUser;
    return taken;
}

// "%04d:%02d:%02d:%02d:%02d": today, or tomorrow when the time has passed.
int DelayedTime(int64_t hour, int64_t minute, std::string* value) {
    ModuleLockGuard lock(LocaltimeLockSlot());
    const time_t now = static_cast<time_t>(g_clock());
    std::tm local{};
    if (localtime_r(&now, &local) == nullptr) return 0;
    // Compares the times as HHMM numbers. At 14:30 a request for 14:29 gives 1429 < 1430 and moves
    // to tomorrow, while 14:30 itself still means today.
    if (hour * 100 + minute < local.tm_hour * 100 + local.tm_min) {
        // The day may now lie past the end of the month; mktime turns day 32 of January into 1
        // February. Setting tm_isdst to -1 makes it work out daylight saving for the new day
        // instead of reusing today's.
        local.tm_mday += 1;
        local.tm_isdst = -1;
        if (std::mktime(&local) == static_cast<time_t>(-1)) return 0;
    }
    *value = Printf("%04d:%02d:%02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                    static_cast<int>(hour), static_cast<int>(minute));
    return 0;
}

// A standard paper id gives its name from the table. A user paper gives its measured size, which
// needs the form from the printer, so a missing form, an unexpected value of item 409 or an id not
// in the table ends in kJtLookupFailed.
int PaperNameValue(const HeaderState& s, DDMID item, std::string* value) {
    const int64_t raw = ItemNumber(s, item, -1);
    if (raw < 0) return kJtLookupFailed;
    uint16_t id = static_cast<uint16_t>(raw);
    const bool user = IsUserPaperId(id) != FALSE;
    if (user) id = kUserPaperEntry;
    const PaperName* found = nullptr;
    for (const PaperName& p : kPaperNames)
        if (p.id == id) found = &p;
    if (found == nullptr) return kJtLookupFailed;
    if (!user) {
        *value = found->name;
        return 0;
    }
    // Item 409 tells which item holds the feed edge for the size below: value 4 selects item 412
    // and value 264 selects item 413.
    const int64_t feed_source = ItemNumber(s, 409, -1);
    DDMID feed_item = 0;
    if (feed_source == 4)
        feed_item = 412;
    else if (feed_source == 264)
        feed_item = 413;
    else
        return kJtLookupFailed;
    WCHAR form_name[64] = {};
    if (!FormatUserPaperName(GetUserPaperSlotIndex(static_cast<WORD>(raw)), form_name))
        return kJtLookupFailed;
    DWORD needed = 0;
    // The first call has no buffer and is expected to fail; it only reports the bytes needed. A
    // count smaller than the structure itself means there is no such form.
    GetFormW(s.context->printer, form_name, 1, nullptr, 0, &needed);
    if (needed < sizeof(FORM_INFO_1W)) return kJtLookupFailed;
    std::vector<BYTE> form(needed);
    if (!GetFormW(s.context->printer, form_name, 1, form.data(), needed, &needed)) return kJtLookupFailed;
    const auto* info = reinterpret_cast<const FORM_INFO_1W*>(form.data());
    // Form sizes are in thousandths of a millimetre. They are cut to tenths and then rounded to
    // whole millimetres: 215900 gives 2159, then 2164 / 10 = 216.
    const auto mm = [](LONG thousandths) {
        return static_cast<unsigned short>((thousandths / 100 + 5) / 10);
    };
    const unsigned short w = mm(info->Size.cx);
    const unsigned short h = mm(info->Size.cy);
    // The feed item's value 2, which FeedEdgeValue writes as SEF, puts the width first. A form of
    // 210 by 297 mm then gives UNFIXED:210:297, and any other value gives UNFIXED:297:210.
    const bool width_first = ItemNumber(s, feed_item, -1) == 2;
    *value = Printf("UNFIXED:%hu:%hu", width_first ? w : h, width_first ? h : w);
    return 0;
}

// Item 438 is the normal source of the answer. A request for item 412 uses that item's own value
// only when one of the three pairs has its first item at 1 and its second at 4.
int FeedEdgeValue(const HeaderState& s, DDMID item, std::string* value) {
    DDMID source = 438;
    if (item == 412) {
        const DDMID pairs[3][2] = {{404, 407}, {405, 408}, {406, 409}};
        for (const auto& p : pairs)
            if (ItemNumber(s, p[0]) == 1 && ItemNumber(s, p[1]) == 4) {
                source = 412;
                break;
            }
    }
    *value = ItemNumber(s, source) == 2 ? "SEF" : "LEF";
    return 0;
}

// Collects items 1834 to 1853 into a set, which sorts them and removes duplicates; values outside
// 2 to 9998 are skipped. Stored values 7, 3, 7 and 0 give 3:7. With nothing left the text stays
// empty and no line is written.
int NumberList(const HeaderState& s, std::string* value) {
    std::set<uint16_t> numbers;
    for (DDMID item = 1834; item <= 1853; ++item) {
        const int64_t v = ItemNumber(s, item, 0);
        if (v >= 2 && v <= 9998) numbers.insert(static_cast<uint16_t>(v));
    }
    for (uint16_t n : numbers) {
        if (!value->empty()) *value += ':';
        *value += std::to_string(n);
    }
    return 0;
}

// The value part of a record with a value item: 0 with the text (empty: nothing), or
// a negative code.
int FormatValue(HeaderState& s, DDMID item, std::string* value) {
    // Cleared first because an empty value with result 0 means no line; several cases below simply
    // return 0 to say so.
    value->clear();
    const bool fax = GetModelDeviceClass(s.main) == kDeviceClassFax;
    switch (item) {
        case 12:
            // When the printer itself collates the copies in this mode, the quantity line always
            // says 1, whatever item 12 holds.
            if (ItemNumber(s, 18) == 1 &&
                GetCollateMode(&s.caps, s.context->devmode, s.context->printerData) == kCollateByPrinterNew) {
                *value = "1";
                return 0;
            }
            return FormatGeneric(s, item, value);
        case 329: {
            // A nonzero item 1321 suppresses this text, and the stored text is then kept.
            if (ItemNumber(s, 1321, 0) != 0) return 0;
            ItemRead r;
            if (int e = ReadItem(s, item, &r); e != 0) return e;
            std::string text;
            if (!WideToAnsiString(r.Text(), &text)) return kJtAnsiFailed;
            if (text.empty()) return 0;
            if (text.size() > kOneTimeTextBytes) text.resize(kOneTimeTextBytes);
            if (!IsSafeJobValue(text, u"the one-time text")) return 0;
            *value = text;
            // The text is meant for one job, so once accepted it is replaced in the caller's
            // settings by an empty string: two bytes, the terminator alone. Formatting this item
            // therefore changes state, and a second call for it finds nothing to send. A refused
            // text returns earlier and stays stored.
            const char16_t empty[1] = {0};
            (void)SetItemValueDirect(s.context->devmode, s.context->printerData, item, kTypeString, 2, empty);
            return 0;
        }
        case 410:
        case 411:
            return PaperNameValue(s, item, value);
        case 412:
        case 438:
            return FeedEdgeValue(s, item, value);
        case 435: {
            ItemRead r;
            if (int e = ReadItem(s, item, &r); e != 0) return e;
            std::string text;
            if (!WideToAnsiString(r.Text(), &text)) return kJtAnsiFailed;
            // Leading zeros are removed, so 00123 is sent as 123.
            const size_t first = text.find_first_not_of('0');
            // All zeros or empty: nothing to send.
            if (first == std::string::npos) return 0;
            text.erase(0, first);
            if (IsSafeJobValue(text, u"item 435")) *value = text;
            return 0;
        }
        case 1831: {
            // Item 335 chooses the source: 0 takes the stored text of item 1831, with every
            // failure reported as kJtLookupFailed, and 1 takes the user identifier. Any other mode
            // is an error.
            const int64_t mode = ItemNumber(s, 335, -1);
            if (mode == 0) {
                const int e = FormatGeneric(s, 1831, value);
                return e < 0 ? kJtLookupFailed : e;
            }
            if (mode == 1) {
                *value = UserIdentifier(s);
                return 0;
            }
            return kJtOwnerKind;
        }
        case 1834:
            return NumberList(s, value);
        case 8193:
            *value = JobOwner(s);
            return 0;
        case 8201:
            if (s.context->monitorAvailable == 1) {
                // The length is bounded at 47, so an id that fills its field without a terminator
                // is not read past.
                std::string id(s.context->monitorJobId, strnlen(s.context->monitorJobId, 47));
                if (IsSafeJobValue(id, u"the monitor job id")) *value = id;
            }
            return 0;
        case 0x8010:
            return DelayedTime(ItemNumber(s, 451, 0), ItemNumber(s, 452, 0), value);
        case 0x9026:
            *value = UserIdentifier(s);
            return 0;
        case 1800:
            // On a fax model with item 1800 at 1, the time from items 1801 and 1802 replaces the
            // item's own number, for example 07:05. Item 4369 uses the same test but gives the
            // full date and time.
            if (fax && ItemNumber(s, 1800) == 1) {
                *value = Printf("%02d:%02d", static_cast<int>(ItemNumber(s, 1801, 0)),
                                static_cast<int>(ItemNumber(s, 1802, 0)));
                return 0;
            }
            return FormatGeneric(s, item, value);
        case 4369:
            if (fax && ItemNumber(s, 1800) == 1)
                return DelayedTime(ItemNumber(s, 1801, 0), ItemNumber(s, 1802, 0), value);
            return FormatGeneric(s, item, value);
        default:
            return FormatGeneric(s, item, value);
    }
}

// Decides whether a PJL value gets quotes. Item 435 is sent bare although it is read as text. The
// three ids on the next line are built by FormatValue from other sources than a stored setting, so
// their type is fixed here instead of being read.
bool IsTextItem(const HeaderState& s, DDMID item) {
    if (item == 435) return false;
    if (item == 8193 || item == 8201 || item == 0x9026) return true;
    ItemRead r;
    return ReadItem(s, item, &r) == 0 && r.type == kTypeString;
}

// The command line of one record: bytes written or a negative code.
int WriteCommandLine(HeaderState& s, const ModelCommand& cmd, BoundedOutput& out) {
    if (!NonEmpty(cmd.command_text)) return kJtNoCommandText;
    const bool literal = NonEmpty(cmd.value_text);
    // The two texts together, plus one for a joining character, may not exceed 127 units; a longer
    // record fails the whole header.
    if (cmd.command_text->size() + (literal ? cmd.value_text->size() + 1 : 0) > kMaxKeyUnits)
        return kJtRecordFailed;
    std::string command;
    std::string literal_text;
    if (!WideToAnsiString(cmd.command_text->c_str(), &command)) return kJtAnsiFailed;
    if (literal && !WideToAnsiString(cmd.value_text->c_str(), &literal_text)) return kJtAnsiFailed;
    std::string line;
    if (cmd.value_item == 0) {
        if (!literal) return kJtNoValue;
        line = command + literal_text;
    } else {
        std::string value;
        const int e = FormatValue(s, cmd.value_item, &value);
        if (e < 0) {
            // The dialects differ on failure. In PJL one bad value costs its own line and a trace
            // entry; in the bare dialect the code is passed up and ends the header.
            if (s.pjl) {
                TracePrint(u"job header: item %u gives no value (%d); its line is left out", cmd.value_item,
                           e);
                return 0;
            }
            return e;
        }
        if (value.empty()) return 0;
        // The bare dialect joins command and value directly and ignores a literal text. In PJL a
        // literal goes in front of the value inside one pair of quotes: @PJL SET JOBATTR= with
        // @STPL= and 2 gives @PJL SET JOBATTR="@STPL=2".
        if (!s.pjl) {
            line = command + value;
        } else if (literal) {
            line = command + '"' + literal_text + value + '"';
        } else if (IsTextItem(s, cmd.value_item)) {
            line = command + '"' + value + '"';
        } else {
            line = command + value;
        }
    }
    return out.Append(line);
}

// Conditions of one record: 1 met, 0 not met, or a negative code.
struct ValueList {
    ItemValueType type = 0;
    size_t count = 0;
    size_t stride = 0;
    const uint8_t* bytes = nullptr;
    size_t available = 0;
    const std::u16string* text = nullptr;
};

// Gives inline values and referenced arrays the same shape. Type 128 marks a reference, which is
// loaded into the holder's copy so that the record's own value stays unchanged. A value with
// neither type nor length leaves the list empty and still returns 0.
int LoadValueList(const ModelRecord* record, const ModelValue& v, ModelValue* holder, ValueList* out) {
    *out = ValueList();
    if (v.type == 0 && v.length == 0) return 0;
    if (v.type == 128) {
        *holder = v;
        ModelReader* reader = const_cast<ModelReader*>(record->reader);
        // An array that cannot be loaded fails the record, as a malformed file does.
        if (reader == nullptr || LoadReferencedValueArray(reader, holder) != kModelOk) return kJtRecordFailed;
        out->type = holder->type;
        out->count = holder->count;
        out->bytes = holder->Bytes();
        out->available = holder->owned ? holder->block.size() : holder->length;
        // On/off and font-field elements take four bytes each. For other types the stride comes
        // from the data: six bytes with a count of three give a stride of 2.
        out->stride = out->type == kTypeOnOff || out->type == kTypeLogFontField
                          ? 4
                          : (out->count > 0 ? holder->length / out->count : 0);
        return 0;
    }
    out->type = v.type;
    if (v.type == kTypeString) {
        out->text = &v.text;
        out->count = v.owned || !v.text.empty() ? 1 : 0;
        return 0;
    }
    out->bytes = v.Bytes();
    out->available = v.owned ? v.block.size() : v.length;
    // An inline value is a single element that spans all its bytes; TestCondition checks
    // afterwards that this is exactly the width of the type.
    out->stride = out->available;
    out->count = out->available > 0 ? 1 : 0;
    return 0;
}

// The counterpart of ItemRead::Number for little-endian bytes in the model. The two must widen
// each type in the same way, or equal values would compare as different.
int64_t ElementNumber(ItemValueType type, const uint8_t* p) {
    switch (type) {
        case kTypeInt16:
            return static_cast<int16_t>(detail::get_le16(p));
        case kTypeUInt16:
            return detail::get_le16(p);
        case kTypeByte:
            return p[0];
        case kTypeUInt32:
        case kTypeOnOff:
            return detail::get_le32(p);
        default:
            return static_cast<int32_t>(detail::get_le32(p));
    }
}

// One test: 1 met, 0 not met, negative code.
int TestCondition(HeaderState& s, const ModelRecord* record, const ModelCondition& c) {
    const ModelTest& t = c.test;
    // Code 9 is not a comparison with a list but a paper range check by the constraint engine,
    // which needs its own context built from the header state. Any answer but 1 counts as not met.
    if (t.code == 9) {
        ModelContext context;
        context.main = s.main;
        context.linked = s.linked;
        SettingsRef ref{&context, s.context->devmode, s.context->printerData};
        return CheckOptionPaperRange(s.context->printer, &ref, &c) == 1 ? 1 : 0;
    }
    if (t.code == 0 || t.code > 12) return kJtUnknownTest;
    ModelValue holder;
    ValueList list;
    // Settled before the item is read, so a test without values is simply not met, whatever its
    // code, and an unreadable item does not fail the header here.
    if (t.value.type == 0 && t.value.length == 0 && t.value.text.empty()) return 0;  // no value list
    ItemRead item;
    if (int e = ReadItem(s, t.item, &item); e != 0) return e;
    int64_t current = 0;
    if (item.type != kTypeString) current = item.Number();
    // Item 8 holds a form index, while the model compares paper ids. If the mapping fails, the
    // index itself is compared.
    if (t.item == 8) {
        WORD paper_id = 0;
        if (MapFormIndexToPaperId(s.context->printer, s.context->devmode, s.context->printerData,
                                  static_cast<WORD>(current), &paper_id) == 1)
            current = static_cast<int16_t>(paper_id);
    }
    if (int e = LoadValueList(record, t.value, &holder, &list); e != 0) return e;
    // There is no conversion between types: a 16-bit signed item tested against an unsigned list
    // is an error, even if the numbers agree.
    if (list.type != item.type) return kJtConditionType;
    const bool equality_only = item.type == kTypeOnOff || item.type == kTypeString;
    // Codes 3 to 6 are <, <=, > and >=. They have no meaning for on/off and text items, so a model
    // that uses them there fails the header.
    const bool ordering = t.code >= 3 && t.code <= 6;
    if (equality_only && ordering) return kJtNotEqualityType;
    if (!equality_only && item.type != kTypeInt16 && item.type != kTypeUInt16 && item.type != kTypeInt32 &&
        item.type != kTypeUInt32 && item.type != kTypeByte && item.type != kTypeLogFontField)
        return kJtTypeUnsupported;
    // Nothing in an empty list can equal the current value, so the not-equal test holds and every
    // other one does not.
    if (list.count == 0) return t.code == 2 ? 1 : 0;
    if (item.type != kTypeString) {
        const size_t width = static_cast<size_t>(RequiredSize(item.type));
        // The last element must end inside the data. Three elements of width 2 and stride 2 need 2
        // * 2 + 2 = 6 bytes.
        if (list.stride < width || list.bytes == nullptr ||
            list.stride * (list.count - 1) + width > list.available)
            return kJtSizeMismatch;
        if (list.count == 1 && list.available != width && t.value.type != 128) return kJtSizeMismatch;
    }
    std::string current_text;
    if (item.type == kTypeString && !WideToAnsiString(item.Text(), &current_text)) return kJtAnsiFailed;
    for (size_t i = 0; i < list.count; ++i) {
        bool pass = false;
        if (item.type == kTypeString) {
            const WCHAR* now = item.Text();
            pass = now != nullptr && std::u16string(now) == *list.text;
            if (t.code == 2) pass = !pass;
        } else {
            const int64_t v = ElementNumber(item.type, list.bytes + i * list.stride);
            switch (t.code) {
                case 2:
                    pass = current != v;
                    break;
                case 3:
                    pass = current < v;
                    break;
                case 4:
                    pass = current <= v;
                    break;
                case 5:
                    pass = current > v;
                    break;
                case 6:
                    pass = current >= v;
                    break;
                // Every accepted code that is not 2 to 6 lands here, 7 among them, and is tested
                // as equality.
                default:
                    pass = current == v;
                    break;
            }
        }
        // Not-equal needs all elements to differ, so one equal value ends it; for the other codes
        // one match is enough. With the list 3, 5 and a current value of 4, code 2 is met, and
        // code 3 is met at the second element because 4 < 5.
        if (t.code == 2 && !pass) return 0;  // the first equal value decides
        if (t.code != 2 && pass) return 1;
    }
    return t.code == 2 ? 1 : 0;
}

// The walk over the combinators: 1 written, 0 not, negative code.
int ConditionsMet(HeaderState& s, const ModelCommand& cmd) {
    const auto& list = cmd.conditions;
    if (list.empty()) return 1;
    const size_t n = list.size();
    size_t i = 0;
    // Finds the start of the next group, just past the next 3, 4 or 6. Without one it returns n,
    // which ends the loop with not met.
    auto next_after_34_6 = [&](size_t from) -> size_t {
        for (size_t k = from; k < n; ++k) {
            const uint8_t c = list[k].combinator;
            if (c == 3 || c == 4 || c == 6) return k + 1;
        }
        return n;
    };
    while (i < n) {
        const int met = TestCondition(s, &cmd, list[i]);
        if (met < 0) return met;
        const uint8_t comb = list[i].combinator;
        bool t = met == 1;
        if (comb == 5 || comb == 6) t = !t;
        switch (comb) {
            case 1:
                if (t) {
                    ++i;
                    break;
                }
                {
                    // A failed and makes the rest of its group pointless, so the walk jumps past
                    // the element that closes it. With combinators 1, 3, 4 and a false first test,
                    // the second is skipped and the third decides: (A and B) or C.
                    size_t k = i + 1;
                    while (k < n && (list[k].combinator == 1 || list[k].combinator == 2)) ++k;
                    if (k >= n) return 0;
                    // The group is false, and 6 inverts it at its end, so the record is written.
                    if (list[k].combinator == 6) return 1;
                    if (list[k].combinator >= 3 && list[k].combinator <= 5) {
                        i = k + 1;
                        break;
                    }
                    return kJtUnknownCombinator;
                }
            case 2:
                if (!t) {
                    ++i;
                    break;
                }
                {
                    // A true or settles the run of alternatives, so the remaining ones are
                    // skipped. With 2, 1, 4 and a true first test, the second is skipped and the
                    // third decides: (A or B) and C. If the run reaches the end of the list or is
                    // closed by 3 or 4, the record is written at once.
                    size_t k = i + 1;
                    while (k < n && list[k].combinator == 2) ++k;
                    if (k >= n) return 1;
                    const uint8_t ck = list[k].combinator;
                    if (ck == 3 || ck == 4) return 1;
                    if (ck == 1 || ck == 6) {
                        i = k + 1;
                        break;
                    }
                    if (ck == 5) {
                        i = next_after_34_6(k + 1);
                        break;
                    }
                    return kJtUnknownCombinator;
                }
            case 3:
                if (t) return 1;
                ++i;
                break;
            case 4:
            case 6:
                return t ? 1 : 0;
            case 5:
                if (t)
                    ++i;
                else
                    i = next_after_34_6(i + 1);
                break;
            default:
                return kJtUnknownCombinator;
        }
    }
    // Reached when the walk runs off the list without a deciding element, for example after a
    // false test whose combinator is 3 in last place.
    return 0;
}

// The command filter: true when the record is suppressed.
bool Suppressed(HeaderState& s, CommandFilter& f, const ModelCommand& cmd) {
    if (!f.formRegistration) return false;
    const std::u16string command = cmd.command_text.value_or(u"");
    const bool literal = NonEmpty(cmd.value_text);
    enum { kCommand, kAttribute, kAttributeName } kind = kCommand;
    std::u16string key = command;
    if (s.pjl && literal && cmd.value_item != 0) {
        kind = kAttribute;
        key = *cmd.value_text;
    } else if (s.pjl && literal && cmd.value_item == 0 && command == u"@PJL SET JOBATTR=") {
        std::u16string text = *cmd.value_text;
        // Takes the attribute name out of a literal: "@NUP=4" with its quotes gives @NUP=, so
        // records that differ only in the value share a key.
        if (!text.empty() && text[0] == u'"') text.erase(0, 1);
        const size_t eq = text.find(u'=');
        if (eq != std::u16string::npos) {
            kind = kAttributeName;
            key = text.substr(0, eq + 1);
        }
    }
    key = Cut(key);
    if (f.suppressing) {
        const bool match = kind == kCommand ? key == f.lastCommand
                           : kind == kAttribute
                               ? key == f.lastAttribute
                               : (!key.empty() && f.lastAttribute.find(key) != std::u16string::npos);
        if (match) return true;
    }
    uint16_t ext = 0;
    // An extension word that cannot be read counts as a clear bit, and the record is held back.
    if (GetModelRecordExtWord(&cmd, &ext) == kModelOk && (ext & 1) != 0) return false;
    if (kind == kCommand)
        f.lastCommand = key;
    else
        f.lastAttribute = key;
    f.suppressing = true;
    return true;
}

// The back-patch part: bytes written.
int WriteBackPatch(HeaderState& s, BoundedOutput& out) {
    if (HasCapBit(s, 42) && ItemNumber(s, 334) == 3) return 0;
    const uint16_t value = s.context->backPatchValue;
    std::string text;
    if (s.pjl)
        text = value != 0 ? Printf("%s\"@BKTP=%u\"", kJobAttr, value) : std::string(kPlaceholderPjl, ' ');
    else
        text = value != 0 ? Printf("@BKTP=%u", value) : std::string(kPlaceholderBare, ' ');
    return out.Append(text);
}

// Expands one marker record into its group of lines: the placeholder, the job-control lines the
// model supports, then the fax recipients. The marker's own text never reaches the output. The
// line writers do not add their line end, so it is added here; the fax writer's output gets none
// at this point.
int WriteMarker(HeaderState& s, BoundedOutput& out) {
    const bool secure = HasCapBit(s, 45) ? ItemNumber(s, 465) == 2 : ItemNumber(s, 1328) == 1;
    if (ItemNumber(s, 321) == 2 && HasCap(s, kCapBackPatch) && ItemNumber(s, 446) == 1 && secure) {
        // Taken before writing, so the offset points at the first space, counted from the start of
        // the output buffer.
        const size_t start = out.used();
        const int n = WriteBackPatch(s, out);
        if (n < 0) return n;
        if (n > 0) {
            // Zero tells the caller that there is nothing to patch. It cannot be mistaken for a
            // real position, because the exit sequence always stands before the first marker.
            s.context->placeholderOffset = s.context->backPatchValue != 0 ? 0 : static_cast<uint32_t>(start);
            if (int e = out.Append(&kLineEnd, 1); e < 0) return e;
        }
    }
    if (s.context->writeJobControlLines != 0) {
        if (HasCap(s, kCapNupLine)) {
            if (int e = WriteNupLine(s, out); e < 0) return e;
            if (int e = out.Append(&kLineEnd, 1); e < 0) return e;
        }
        if (HasCap(s, kCapHostAddressLine)) {
            const int n = WriteHostAddressLine(s, out);  // a failure of this line is ignored
            if (n > 0)
                if (int e = out.Append(&kLineEnd, 1); e < 0) return e;
        }
        // Called without a capability test, unlike its neighbours. Zero means no owner line, and a
        // negative code ends the header, for instance when the control library cannot be used.
        const int owner = WriteJobOwnerLine(s, out);
        if (owner < 0) return owner;
        if (owner > 0)
            if (int e = out.Append(&kLineEnd, 1); e < 0) return e;
        if (HasCap(s, kCapHostNameLine)) {
            const int n = WriteHostNameLine(s, out);
            if (n < 0) return n;
            if (n > 0)
                if (int e = out.Append(&kLineEnd, 1); e < 0) return e;
        }
    }
    if (GetModelDeviceClass(s.main) == kDeviceClassFax && s.context->faxRange != nullptr) {
        const int n = WriteFaxRecipientLines(s, out);
        if (n < 0) return n;
    }
    return 0;
}

// The order is fixed: printing-instruction block, exit sequence, then the command records by
// number from 1 until the model has no more. The exit sequence has no line end, so the first
// command follows on the same line. The first negative code ends the walk.
int RunHeader(HeaderState& s, const void* spinfo, DWORD spinfo_size, BoundedOutput& out) {
    CommandFilter filter;
    filter.formRegistration = ItemNumber(s, 336) == 1;
    const int block = WritePrintingInstructionBlock(
        s.context->printer, s.context->devmode, s.context->printerData, s.main, spinfo, spinfo_size, &out);
    if (block < 0) return block;
    if (int e = out.Append(kUel, kUelLength); e < 0) return e;
    for (uint16_t n = 1;; ++n) {
        ModelRecord* raw = nullptr;
        const ModelResult r = GetModelRecordAt(true, s.main, s.linked, 15, n, &raw);
        if (r == kModelNotFound) break;
        // The kind is checked here because the cast to ModelCommand below is unchecked.
        if (r != kModelOk || raw == nullptr || raw->kind != 15) {
            ReleaseModelRecord(&raw, -1);
            return kJtRecordFailed;
        }
        // Takes over the record, so each continue and return below releases it.
        ModelRecordPtr record(raw);
        const auto& cmd = static_cast<const ModelCommand&>(*record);
        // Runs before the conditions, so a record whose conditions would fail still updates the
        // filter's remembered keys.
        if (Suppressed(s, filter, cmd)) continue;
        const int met = ConditionsMet(s, cmd);
        if (met < 0) return met;
        if (met == 0) continue;
        if (NonEmpty(cmd.command_text) && (*cmd.command_text)[0] == u'%') {
            if (int e = WriteMarker(s, out); e < 0) return e;
            continue;
        }
        const int n_line = WriteCommandLine(s, cmd, out);
        if (n_line < 0) return n_line;
        if (n_line > 0)
            if (int e = out.Append(&kLineEnd, 1); e < 0) return e;
        if (n == 0xFFFF) break;
    }
    return static_cast<int>(out.used());
}

// A model whose capabilities cannot be read counts as the bare dialect, which also decides the
// end-of-job text.
bool PjlMode(ModelReader* main) {
    ModelCapabilities caps;
    return GetCapabilityWords(main, &caps) && (caps.words[0] & kCapPjlMode) != 0;
}

const char* EndOfJob(ModelReader* main) {
    return PjlMode(main) ? kEojPjl : kEojBare;
}

}  // namespace

// DelayedTime reports success even without a usable time, hence the test for an empty text.
// Two-digit hours and minutes with a four-digit year make 16 characters, so the output needs 17
// bytes.
BOOL FormatDelayedPrintTime(int hour, int minute, char* output, size_t capacity) {
    std::string text;
    if (DelayedTime(hour, minute, &text) != 0 || text.empty() || output == nullptr ||
        text.size() + 1 > capacity)
        return FALSE;
    std::memcpy(output, text.c_str(), text.size() + 1);
    return TRUE;
}

void SetJobHeaderClock(JobClock clock) {
    g_clock = clock != nullptr ? clock : SystemClock;
}

// Returns the header's length without its terminator, or a negative code, in which case the output
// may hold the lines written so far. The call can change the caller's data: the context receives
// the placeholder offset, and the one-time text in the settings is emptied once used.
int WriteJobHeader(ModelReader* main, ModelReader* linked, JobHeaderContext* context, const void* spinfo,
                   DWORD spinfo_size, char* output, size_t capacity) {
    if (main == nullptr || context == nullptr || output == nullptr) return kJtNullArgument;
    HeaderState s;
    s.main = main;
    s.linked = linked;
    s.context = context;
    if (!GetCapabilityWords(main, &s.caps)) return kJtCapabilities;
    s.pjl = (s.caps.words[0] & kCapPjlMode) != 0;
    BoundedOutput out(output, capacity);
    const int result = RunHeader(s, spinfo, spinfo_size, out);
    // Runs on success and on failure alike, so a control library loaded for the owner line does
    // not outlive the call.
    FreeControlLibrary(s);
    return result;
}

// Estimates the buffer for WriteJobHeader from the model alone, without formatting any line. With
// section 2 at 400, PJL, the placeholder capability and an empty block it gives 400 + 9 + 20 + 125
// + 66 + 183 = 803. A new line in the header needs its share added here as well.
int GetJobHeaderSize(HANDLE printer, DriverDevmode* devmode, ModelReader* main, ModelReader* linked,
                     const void* spinfo, DWORD spinfo_size) {
    (void)linked;
    if (main == nullptr) return kJtNullArgument;
    ModelCapabilities caps;
    if (!GetCapabilityWords(main, &caps)) return kJtCapabilities;
    const uint32_t w0 = caps.words[0];
    const bool pjl = (w0 & kCapPjlMode) != 0;
    const uint32_t base = GetModelSectionValue(main, 2, 4, 0);
    if (base == 0) return kJtSectionMissing;
    const int block =
        WritePrintingInstructionBlock(printer, devmode, nullptr, main, spinfo, spinfo_size, nullptr);
    if (block < 0) return block;
    // Summed in 64 bits so that the final comparison with INT32_MAX can see a total too large for
    // the int result.
    int64_t total = int64_t{base} + block + static_cast<int64_t>(kUelLength) + (pjl ? 20 : 0);
    total += (w0 & kCapBackPatch) != 0 ? (pjl ? 125 : 107) : 84;
    if (w0 & kCapNupLine) total += pjl ? 37 : 18;
    if (w0 & kCapHostAddressLine) total += pjl ? 67 : 48;
    if (w0 & kCapHostNameLine) total += pjl ? 66 : 47;
    // Counted in every case because WriteMarker tries the owner line without asking for a
    // capability. Whether job-control lines are wanted is not known here, so they are counted
    // anyway.
    total += pjl ? 66 : 47;
    if (GetModelDeviceClass(main) == kDeviceClassFax) {
        // Both sections must be present on a fax model, since their product is the room for the
        // recipients; a zero in either is an error.
        const uint32_t a = GetModelSectionValue(main, 24, 2, 0);
        const uint32_t b = GetModelSectionValue(main, 25, 2, 0);
        if (a == 0 || b == 0) return kJtSectionMissing;
        total += int64_t{a} * b + (pjl ? 91 : 21);
    }
    total += 183;
    return total > INT32_MAX ? kJtSectionMissing : static_cast<int>(total);
}

// 9 + 5 = 14 bytes, more than the 10 that WriteJobUel needs with its terminator.
int GetUelSize() {
    return static_cast<int>(kUelLength) + 5;
}

int WriteJobUel(char* output, size_t capacity) {
    BoundedOutput out(output, capacity);
    return out.Append(kUel, kUelLength);
}

// Gives 8 + 1 + 5 = 14 for @PJL EOJ and 11 for @EOJO, while WriteJobEnd needs 10 and 7 with the
// terminator.
int GetJobEndSize(ModelReader* main, ModelReader*) {
    return static_cast<int>(std::strlen(EndOfJob(main))) + 1 + 5;
}

int WriteJobEnd(ModelReader* main, ModelReader*, char* output, size_t capacity) {
    BoundedOutput out(output, capacity);
    const std::string text = std::string(EndOfJob(main)) + kLineEnd;
    return out.Append(text);
}

int GetJobTrailerSize(ModelReader* main, ModelReader*) {
    return 1 + static_cast<int>(kUelLength) + static_cast<int>(std::strlen(EndOfJob(main))) + 5;
}

// Differs from WriteJobEnd by the exit sequence in front. In PJL that makes 9 + 8 + 1 = 18 bytes,
// within the 23 that GetJobTrailerSize reports.
int WriteJobTrailer(ModelReader* main, ModelReader*, char* output, size_t capacity) {
    BoundedOutput out(output, capacity);
    const std::string text = std::string(kUel, kUelLength) + EndOfJob(main) + kLineEnd;
    return out.Append(text);
}

int WriteAnsiText(const WCHAR* text, char* output, size_t capacity) {
    std::string ansi;
    if (!WideToAnsiString(text, &ansi)) return kJtAnsiFailed;
    BoundedOutput out(output, capacity);
    return out.Append(ansi);
}

// Both texts are converted and joined before the single Append, so the output receives the pair or
// nothing of it.
int WriteAnsiTextPair(const WCHAR* first, const WCHAR* second, char* output, size_t capacity) {
    std::string a;
    std::string b;
    if (!WideToAnsiString(first, &a) || !WideToAnsiString(second, &b)) return kJtAnsiFailed;
    BoundedOutput out(output, capacity);
    return out.Append(a + b);
}

// Fills in the value once it is known, at the offset WriteMarker stored and with the same dialect
// as the header. The value 0 stands for not known and is refused.
BOOL PatchJobHeaderPlaceholder(char* buffer, size_t size, size_t offset, bool pjl, uint16_t value) {
    const size_t length = pjl ? kPlaceholderPjl : kPlaceholderBare;
    // The offset is compared with the size first, so the subtraction after it cannot wrap below
    // zero.
    if (buffer == nullptr || offset > size || length > size - offset || value == 0) return FALSE;
    // Every byte must still be a space. A wrong offset or a placeholder that was already filled is
    // refused this way, with the buffer unchanged.
    for (size_t i = 0; i < length; ++i)
        if (buffer[offset + i] != ' ') return FALSE;
    const std::string text = pjl ? Printf("%s\"@BKTP=%u\"", kJobAttr, value) : Printf("@BKTP=%u", value);
    // The longest value, 65535, needs 30 characters in PJL and 11 in the bare dialect. No
    // terminator is copied, so the header lines after the placeholder stay attached.
    if (text.size() > length) return FALSE;
    // The rest of the placeholder stays spaces, which the printer reads past.
    std::memcpy(buffer + offset, text.data(), text.size());
    return TRUE;
}

}  // namespace kelv::settings
