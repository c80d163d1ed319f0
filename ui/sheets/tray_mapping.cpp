// The device's input trays as settings values: which model tray each device tray is
// (through the model's tray maps, whose conditions are evaluated on the options just
// read), which paper it holds, its feed direction, media type and colour.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "settings/items/tray_item_map.h"
#include "settings/items/typed_values.h"
#include "settings/model/form_resolution.h"
#include "settings/model/model_records.h"
#include "settings/services/trace_log.h"
#include "ui/device_query.h"

namespace kelv::ui {
namespace {

// A device may say anything: more trays than the settings have tray codes for (and
// kelvpm keeps rows for) are not read.
constexpr int32_t kMaxDeviceTrays = 20;
// One less than the 256 units of the name fields in DeviceTrayRecord, which leaves room for the
// terminator.
constexpr size_t kNameUnits = 255;
// The most that MapDeviceTrays writes for one tray: paper, smaller and larger side, feed
// direction, media type and its custom name, colour and its custom name. The array is sized by
// this, so another value per tray needs a higher number here.
constexpr int kValuesPerTray = 8;

struct ModelPaperSize {
    uint16_t id;
    int32_t width;  // 0.1 mm
    int32_t length;
};

// A model tray with the range of sizes it takes, the papers it lists and the device tray it stands
// for. device_tray is compared with DeviceTrayRecord::number, which starts at 1, so a tray left at
// 0 matches no device tray.
struct ModelTrayEntry {
    uint16_t code;
    int32_t min_width, min_length, max_width, max_length;  // 0.1 mm
    std::vector<uint16_t> papers;
    int32_t device_tray;  // 0 none
};

std::u16string FromAnsiField(const char* field, size_t bytes) {
    // A field's text ends at its terminator or at the end of the field.
    const size_t length = strnlen(field, bytes);
    if (length == 0) return {};
    // The length is passed explicitly because the field may lack a terminator. The count returned
    // then has no terminator in it either, and the string gets exactly the converted characters.
    const int chars = MultiByteToWideChar(CP_ACP, 0, field, static_cast<int>(length), nullptr, 0);
    if (chars <= 0) return {};
    std::u16string out(static_cast<size_t>(chars), u'\0');
    (void)MultiByteToWideChar(CP_ACP, 0, field, static_cast<int>(length), out.data(), chars);
    if (out.size() > kNameUnits) out.resize(kNameUnits);
    return out;
}

void CopyName(const std::u16string& text, WCHAR (&out)[256]) {
    const size_t n = std::min(text.size(), kNameUnits);
    std::memcpy(out, text.data(), n * sizeof(WCHAR));
    out[n] = 0;
}

// Records are numbered from 1. One unreadable record fails the whole table, and so does an empty
// one; the vector may then be partly filled, and QueryDeviceTrays gives up without using it.
bool LoadPaperTable(settings::ModelContext* context, std::vector<ModelPaperSize>* papers) {
    const uint16_t count = settings::GetModelRecordCount(context->main, 10);
    for (uint16_t n = 1; n <= count; ++n) {
        settings::ModelRecord* raw = nullptr;
        if (settings::GetModelRecordAt(false, context->main, context->linked, 10, n, &raw) !=
            settings::kModelOk)
            return false;
        settings::ModelRecordPtr record(raw);
        settings::ModelPoint size;
        if (settings::GetPaperSize(record.get(), &size) != settings::kModelOk) return false;
        papers->push_back({record->id, size.x, size.y});
    }
    return !papers->empty();
}

// Loads the names that MatchTrayText compares the device's texts with. The kind decides which
// record type the name is read from, so a kind other than 19 needs records laid out as
// ModelTextPair.
bool LoadNamedValueTable(settings::ModelContext* context, uint16_t kind, std::vector<NamedValue>* table) {
    const uint16_t count = settings::GetModelRecordCount(context->main, kind);
    for (uint16_t n = 1; n <= count; ++n) {
        settings::ModelRecord* raw = nullptr;
        if (settings::GetModelRecordAt(false, context->main, context->linked, kind, n, &raw) !=
            settings::kModelOk)
            return false;
        settings::ModelRecordPtr record(raw);
        const settings::ModelText* name = nullptr;
        if (kind == 19)
            name = &static_cast<const settings::ModelTrayPaper&>(*record).name;
        else
            name = &static_cast<const settings::ModelTextPair&>(*record).first;
        // A record without a name is kept with an empty one. MatchTrayText passes over an empty
        // name if the entry is user-named, but a plain entry with an empty name matches an empty
        // device text.
        std::u16string text = name->value_or(std::u16string());
        if (text.size() > kNameUnits) text.resize(kNameUnits);
        const uint16_t code = record->id;
        // These codes carry a name given by the user. MapDeviceTrays tests the same two ranges
        // before it writes a custom name, so both places have to change together.
        const bool user_named = kind == 19 ? (code >= 13 && code <= 17) : (code >= 11 && code <= 15);
        table->push_back({code, std::move(text), user_named});
    }
    return !table->empty();
}

// Returns the device tray number for a model tray from the first map whose conditions hold and
// which lists the tray. A map that holds but does not list it is passed over and the search goes
// on. The result is 0 if nothing is found, and also if a record cannot be read.
int32_t FindDeviceTrayNumber(settings::ModelContext* context, uint16_t tray_code, const SettingValue* options,
                             uint16_t option_count) {
    const uint16_t count = settings::GetModelRecordCount(context->main, 23);
    for (uint16_t n = 1; n <= count; ++n) {
        settings::ModelRecord* raw = nullptr;
        if (settings::GetModelRecordAt(false, context->main, context->linked, 23, n, &raw) !=
            settings::kModelOk)
            return 0;
        settings::ModelRecordPtr record(raw);
        const auto& map = static_cast<const settings::ModelTrayMap&>(*record);
        const int holds = EvaluateTrayConditions(map.conditions, options, option_count);
        // Undecided is not the same as false: if a condition cannot be evaluated, later maps are
        // not tried, since this one might have been the right one.
        if (holds < 0) return 0;
        if (holds == 0) continue;
        // In a triple, v[1] is the model's tray code and v[2] the number of the device tray.
        for (const settings::ModelTriple& t : map.triples)
            if (t.v[1] == tray_code) return t.v[2];
    }
    return 0;
}

bool LoadModelTrays(settings::ModelContext* context, const SettingValue* options, uint16_t option_count,
                    std::vector<ModelTrayEntry>* trays) {
    const uint16_t count = settings::GetModelRecordCount(context->main, 5);
    for (uint16_t n = 1; n <= count; ++n) {
        settings::ModelRecord* raw = nullptr;
        if (settings::GetModelRecordAt(false, context->main, context->linked, 5, n, &raw) !=
            settings::kModelOk)
            return false;
        settings::ModelRecordPtr record(raw);
        settings::ModelPoint start, end;
        if (settings::GetTrayRectStart(record.get(), &start) != settings::kModelOk ||
            settings::GetTrayRectEnd(record.get(), &end) != settings::kModelOk)
            return false;
        // The start point of the tray's rectangle is the smallest size and the end point the
        // largest, x being the width and y the length. The paper list is copied because the record
        // is released at the end of this pass.
        ModelTrayEntry entry{record->id, start.x, start.y,
                             end.x,      end.y,   static_cast<const settings::ModelTray&>(*record).papers,
                             0};
        entry.device_tray = FindDeviceTrayNumber(context, entry.code, options, option_count);
        trays->push_back(std::move(entry));
    }
    return !trays->empty();
}

bool ReadDeviceTrays(void* device, bool colour, std::vector<DeviceTrayRecord>* records) {
    int32_t count = 0;
    if (!ReadDeviceTrayCount(device, &count)) return false;
    // Every printer has a tray: none, or more than a printer has, is a device's fault.
    if (count < 1 || count > kMaxDeviceTrays) {
        (void)settings::TracePrint(u"device query: the device reports %d input trays, refused\n",
                                   static_cast<int>(count));
        return false;
    }
    records->reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        DeviceTrayRow row{};
        // One unreadable row fails the whole read, so the settings are not filled from part of the
        // trays.
        if (!ReadDeviceTrayRow(device, static_cast<uint16_t>(i), &row)) return false;
        DeviceTrayRecord r{};
        // Rows are asked for from 0 while the trays in the model's maps count from 1.
        r.number = i + 1;
        r.feed = row.columns[2];
        r.cross = row.columns[3];
        // 1 is square, 2 is a feed side shorter than the cross side, 3 is longer. A tray with feed
        // 210000 and cross 297000 gets 2. Two equal negative sizes, which stand for an unknown
        // paper, get 1.
        r.shape = r.feed == r.cross ? 1 : (r.feed < r.cross ? 2 : 3);
        CopyName(FromAnsiField(row.media_type, sizeof row.media_type), r.media_type);
        if (colour) CopyName(FromAnsiField(row.media_colour, sizeof row.media_colour), r.media_colour);
        records->push_back(r);
    }
    return true;
}

// The arguments are 64 bits wide so that neither the difference nor the products formed by the
// callers can overflow for 32-bit sizes.
bool Within(int64_t a, int64_t b, int64_t tolerance) {
    return (a > b ? a - b : b - a) <= tolerance;
}

// The paper id, and the smaller and larger dimension in 0.1 mm.
void MatchTrayPaperSize(const DeviceTrayRecord& tray, const std::vector<ModelPaperSize>& papers,
                        uint16_t user_count, const UserPaperSize* user_papers, const ModelTrayEntry& entry,
                        uint16_t* paper, int32_t* smaller_out, int32_t* larger_out) {
    // No size: a negative one (the printer does not know it), or none at all (0, what a
    // value of the wrong type reads as).
    if (tray.feed <= 0 || tray.cross <= 0) {
        // A negative size is an answer; 0 means the device's answer was not a number.
        if (tray.feed == 0 || tray.cross == 0)
            (void)settings::TracePrint(u"device query: a tray reports no size, its paper is unknown\n");
        *paper = 273;
        *smaller_out = 0;
        *larger_out = 0;
        return;
    }
    // Sorting the sides makes the match independent of how the paper lies: 297000 by 210000 finds
    // the same paper as 210000 by 297000. The direction is worked out separately from the tray's
    // shape.
    const int64_t smaller = std::min(tray.feed, tray.cross);
    const int64_t larger = std::max(tray.feed, tray.cross);
    *smaller_out = static_cast<int32_t>(smaller / 100);
    *larger_out = static_cast<int32_t>(larger / 100);
    // Device sizes are in thousandths of a millimetre, a hundred to each model unit of 0.1 mm. The
    // first pass wants an exact match and the second allows 1 mm on either side: 216000 by 279000
    // is 100 and 400 away from a model paper of 2159 by 2794, so it is found in the second pass.
    for (const int64_t tolerance : {0, 1000}) {
        for (const ModelPaperSize& p : papers) {
            // Sizes set by the user come from user_papers further down, not from the model's
            // table.
            if (settings::IsUserPaperId(p.id)) continue;
            if (!Within(int64_t{p.width} * 100, smaller, tolerance) ||
                !Within(int64_t{p.length} * 100, larger, tolerance))
                continue;
            // The tray must list the paper as well. If it does not, the break ends this pass
            // alone: the looser pass still runs, and after it the user's sizes and the tray's
            // range are tried.
            if (std::find(entry.papers.begin(), entry.papers.end(), p.id) != entry.papers.end()) {
                *paper = p.id;
                return;
            }
            break;  // the first paper of that size decides
        }
    }
    // The first user size within 1 mm on both sides wins, and it is not checked against the tray's
    // own paper list. A null list is treated as an empty one.
    for (uint16_t i = 0; user_papers != nullptr && i < user_count; ++i) {
        const UserPaperSize& u = user_papers[i];
        if (Within(int64_t{u.width} * 100, smaller, 1000) && Within(int64_t{u.length} * 100, larger, 1000)) {
            *paper = u.paper_id;
            return;
        }
    }
    // A size without a known paper becomes 275 if the tray can take it and otherwise 273, the code
    // also used for a tray without a size. Here the two measured sides are still passed on.
    const bool fits = *smaller_out >= entry.min_width && *smaller_out <= entry.max_width &&
                      *larger_out >= entry.min_length && *larger_out <= entry.max_length;
    *paper = fits ? 275 : 273;
}

SettingValue Number(settings::DDMID id, uint32_t value) {
    return SettingValue{id, settings::kTypeUInt16, 2, value & 0xFFFF};
}

// A custom name as a text value; a name longer than its setting's field is left out.
bool CustomNameValue(int table, uint16_t code, const std::u16string& name, SettingValue* out) {
    settings::DDMID id = 0;
    // On each path that returns false, *out is left as it was. MapDeviceTrays relies on this: it
    // keeps its position and writes the next value into the same slot.
    if (name.empty() || !GetCustomNameSettingId(table, code, &id)) return false;
    constexpr size_t kFieldUnits = 25;  // 50-byte fields, terminator included
    // A name of 24 characters just fits with its terminator; one of 25 is left out completely
    // instead of being cut.
    if (name.size() + 1 > kFieldUnits) {
        (void)settings::TracePrint(u"device query: a custom name of %u characters is left out\n",
                                   static_cast<unsigned>(name.size()));
        return false;
    }
    WCHAR* copy = settings::DuplicateHeapString(name);
    if (copy == nullptr) return false;
    *out =
        SettingValue{id, settings::kTypeString, static_cast<int32_t>((name.size() + 1) * sizeof(WCHAR)), 0};
    // The slot is an integer, so the bits of the pointer are copied into it. The heap string now
    // belongs to the value and has to be freed along with it.
    std::memcpy(&out->slot, &copy, sizeof copy);
    return true;
}

bool MapDeviceTrays(const std::vector<DeviceTrayRecord>& device_trays,
                    const std::vector<ModelTrayEntry>& trays, const std::vector<ModelPaperSize>& papers,
                    const std::vector<NamedValue>& media_types, const std::vector<NamedValue>* colours,
                    bool bit31, uint16_t user_count, const UserPaperSize* user_papers, uint16_t* count_out,
                    SettingValue** values_out) {
    // Room for the full number of values per tray, though many trays fill less. GPTR zeroes the
    // array, and the count handed out is the number of slots, so the unused entries at the end
    // reach the caller as zeros. With at most 20 trays the count is 160 or less.
    const size_t slots = device_trays.size() * kValuesPerTray;
    if (slots == 0) {
        *count_out = 0;
        *values_out = nullptr;
        return true;
    }
    auto* values = static_cast<SettingValue*>(GlobalAlloc(GPTR, slots * sizeof(SettingValue)));
    if (values == nullptr) return false;
    size_t at = 0;
    for (const DeviceTrayRecord& tray : device_trays) {
        const ModelTrayEntry* entry = nullptr;
        // If two model trays map to the same device tray, the first in model order is taken. A
        // device tray that no model tray maps to is skipped and gets no values.
        for (const ModelTrayEntry& e : trays)
            if (e.device_tray == tray.number) {
                entry = &e;
                break;
            }
        settings::DDMID ids[settings::kTrayItemCount] = {};
        if (entry == nullptr || !settings::GetTrayItemIds(entry->code, ids)) continue;
        uint16_t paper = 0;
        int32_t smaller = 0, larger = 0;
        MatchTrayPaperSize(tray, papers, user_count, user_papers, *entry, &paper, &smaller, &larger);
        // The ids are not used in their own order: 0 is the paper, 1 the feed direction, 2 the
        // media type, 3 the colour, 4 and 5 the smaller and larger side.
        values[at++] = Number(ids[0], paper);
        values[at++] = Number(ids[4], static_cast<uint32_t>(smaller));
        values[at++] = Number(ids[5], static_cast<uint32_t>(larger));
        // The 2 set here stands for a square or unknown size. Otherwise bit31 swaps the meaning: a
        // tray of shape 2 gives 1 with the bit and 2 without it, and shape 3 the reverse.
        uint16_t feed = 2;
        if (tray.shape == 2) feed = bit31 ? 1 : 2;
        if (tray.shape == 3) feed = bit31 ? 2 : 1;
        values[at++] = Number(ids[1], feed);
        uint16_t code = 0;
        std::u16string custom;
        // A text that matches no entry gets 28, which lies outside the user-named range, so no
        // custom name follows it.
        if (!MatchTrayText(tray.media_type, media_types, false, &code, &custom)) code = 28;
        values[at++] = Number(ids[2], code);
        if (code >= 13 && code <= 17 && CustomNameValue(0, code, custom, &values[at])) ++at;
        if (colours != nullptr) {
            // MatchTrayText writes the custom name only if it finds one in parentheses. Without
            // clearing, the name of the media type could be stored as the colour's name.
            custom.clear();
            if (!MatchTrayText(tray.media_colour, *colours, true, &code, &custom)) code = 17;
            values[at++] = Number(ids[3], code);
            if (code >= 11 && code <= 15 && CustomNameValue(1, code, custom, &values[at])) ++at;
        }
    }
    *count_out = static_cast<uint16_t>(slots);
    *values_out = values;
    return true;
}

// Combinators 3 and 4 close a group of conditions, 2 joins alternatives, and other values mean
// that the next condition must hold too.
bool IsCombinatorEnd(uint8_t combinator) {
    return combinator == 3 || combinator == 4;
}

}  // namespace

// Returns 1 if the condition holds, 0 if it does not and -1 if the two cannot be compared. Types
// have to be identical, with no conversion between them, so a 16-bit condition on a 32-bit option
// gives -1.
int CompareConditionValue(uint16_t condition_type, const settings::ModelValue& condition_value,
                          const SettingValue& option, uint8_t op) {
    if (condition_type != option.type) return -1;
    const uint16_t type = condition_type;
    if (type == settings::kTypeString) {
        if (op != 1 && op != 2) return -1;
        const WCHAR* text = settings::SlotString(&option.slot);
        if (text == nullptr) return -1;
        const bool equal = condition_value.text == std::u16string(text);
        // For operator 2 the left side is false, so unequal texts give false == false and thus 1.
        return (op == 1) == equal ? 1 : 0;
    }
    uint64_t slot = 0;
    const uint8_t* bytes = condition_value.Bytes();
    if (bytes == nullptr) return -1;
    // At most 8 bytes are taken and a shorter value leaves the upper bytes zero. The cases below
    // cut the slot to the width of the type, so that the bytes FE FF read as -2 for Int16 and as
    // 65534 for UInt16.
    std::memcpy(&slot, bytes, std::min<size_t>(condition_value.length, sizeof slot));
    int64_t left = 0, right = 0;
    switch (type) {
        case settings::kTypeOnOff:
            if (option.size != 4 || (op != 1 && op != 2)) return -1;
            // Both sides are reduced to 0 or 1, so two different nonzero values both count as on
            // and compare equal.
            left = (slot & 0xFFFFFFFFu) != 0;
            right = (option.slot & 0xFFFFFFFFu) != 0;
            break;
        case settings::kTypeInt16:
            if (option.size != 2) return -1;
            left = static_cast<int16_t>(slot & 0xFFFF);
            right = static_cast<int16_t>(option.slot & 0xFFFF);
            break;
        case settings::kTypeUInt16:
            if (option.size != 2) return -1;
            left = static_cast<uint16_t>(slot & 0xFFFF);
            right = static_cast<uint16_t>(option.slot & 0xFFFF);
            break;
        case settings::kTypeInt32:
        case settings::kTypeLogFontField:
            if (option.size != 4) return -1;
            left = static_cast<int32_t>(slot & 0xFFFFFFFFu);
            right = static_cast<int32_t>(option.slot & 0xFFFFFFFFu);
            break;
        case settings::kTypeUInt32:
            if (option.size != 4) return -1;
            left = static_cast<uint32_t>(slot & 0xFFFFFFFFu);
            right = static_cast<uint32_t>(option.slot & 0xFFFFFFFFu);
            break;
        case settings::kTypeByte:
            if (option.size != 1) return -1;
            left = static_cast<uint8_t>(slot & 0xFF);
            right = static_cast<uint8_t>(option.slot & 0xFF);
            break;
        default:
            return -1;
    }
    switch (op) {
        // These codes are all tested as equality. Code 9 is not among them and ends in the default
        // with -1, and for a text just 1 and 2 are accepted.
        case 1:
        case 7:
        case 8:
        case 10:
        case 11:
        case 12:
            return left == right ? 1 : 0;
        case 2:
            return left != right ? 1 : 0;
        case 3:
            return left > right ? 1 : 0;
        case 4:
            return left >= right ? 1 : 0;
        case 5:
            return left < right ? 1 : 0;
        case 6:
            return left <= right ? 1 : 0;
        default:
            return -1;
    }
}

// Groups are tried from left to right, and the first one that holds decides. The result is above 0
// if the conditions hold, 0 if they do not and -1 if one that was reached cannot be decided. An
// empty list holds. Take A joined by "and" to B, which closes the group, then C: if A fails, B is
// skipped and C is tested next.
int EvaluateTrayConditions(const std::vector<settings::ModelCondition>& conditions,
                           const SettingValue* options, uint16_t option_count) {
    if (conditions.empty()) return 1;
    int count = 0;
    size_t i = 0;
    while (i < conditions.size()) {
        const settings::ModelCondition& c = conditions[i];
        if (options == nullptr || option_count == 0) return -1;
        const SettingValue* option = nullptr;
        for (uint16_t n = 0; n < option_count; ++n)
            if (options[n].setting == c.test.item) {
                option = &options[n];
                break;
            }
        // An option that was not read leaves the condition open, so the answer is -1 and not "does
        // not hold".
        if (option == nullptr) return -1;
        bool truth = false;
        // A condition without a value to compare with counts as not met, but its option must still
        // be present.
        if (c.test.value.length != 0) {
            const int r = CompareConditionValue(c.test.value.type, c.test.value, *option, c.test.code);
            if (r < 0) return -1;
            truth = r > 0;
        }
        if (truth) {
            ++count;
            if (IsCombinatorEnd(c.combinator)) return count;
            if (c.combinator == 2) {
                // The other alternatives of the group are passed over, and so is the
                // condition that closes it, unless it ends the list.
                size_t j = i + 1;
                while (j < conditions.size() && conditions[j].combinator == 2) ++j;
                if (j >= conditions.size()) return count;
                if (IsCombinatorEnd(conditions[j].combinator)) return count;
                // Take A or B, then C: once A is true, B is not evaluated and the next condition
                // tested is C.
                i = j + 1;
                continue;
            }
            ++i;
            continue;
        }
        // A failed alternative does not fail the group yet; the next one may still hold.
        if (c.combinator == 2) {
            ++i;
            continue;
        }
        count = 0;
        size_t j = i;
        while (j < conditions.size() && !IsCombinatorEnd(conditions[j].combinator)) ++j;
        i = j < conditions.size() ? j + 1 : i + 1;
    }
    return count;
}

// Entries are tried in table order. A plain entry needs the whole text; a user-named one needs its
// name at the start, followed by the custom name in parentheses. With an entry "Custom 1", the
// text "Custom 1(Heavy)" gives that entry's code and the name "Heavy". On FALSE, *code is
// unchanged and the caller supplies its own fallback.
BOOL MatchTrayText(const std::u16string& text, const std::vector<NamedValue>& table, bool name_alone,
                   uint16_t* code, std::u16string* custom_name) {
    for (const NamedValue& entry : table) {
        if (!entry.user_named) {
            if (text == entry.name) {
                *code = entry.code;
                return TRUE;
            }
            continue;
        }
        // An empty name would be the start of every text, so it has to be excluded before the
        // prefix test.
        if (entry.name.empty() || text.compare(0, entry.name.size(), entry.name) != 0) continue;
        const std::u16string rest = text.substr(entry.name.size());
        if (rest.empty()) {
            // The bare name counts for colours but not for media types. If it does not count, the
            // search ends here and later entries are not tried.
            if (!name_alone) return FALSE;
            *code = entry.code;
            return TRUE;
        }
        // Keeps "Custom 1" from claiming "Custom 10": the rest is "0", so the search moves on to
        // the next entry.
        if (rest.front() != u'(') continue;
        // The last closing parenthesis is used, so a name may contain parentheses itself:
        // "(A(b)c)" gives "A(b)c". For "()" the position is 1 and no custom name is written, yet
        // the code still matches.
        const size_t close = rest.rfind(u')');
        if (close == std::u16string::npos) return FALSE;
        if (close > 1 && custom_name != nullptr) *custom_name = rest.substr(1, close - 1);
        *code = entry.code;
        return TRUE;
    }
    return FALSE;
}

// Loads the model's tables first and asks the device after that, so an unusable model costs no
// device queries. *value_count and *values are written on success only; the array and the strings
// in it then belong to the caller.
BOOL QueryDeviceTrays(void* device, settings::ModelContext* context, const settings::ModelCapabilities& caps,
                      uint16_t user_paper_count, const UserPaperSize* user_papers,
                      const SettingValue* options, uint16_t option_count, uint16_t* value_count,
                      SettingValue** values) {
    if (context == nullptr || context->main == nullptr || value_count == nullptr || values == nullptr)
        return FALSE;
    // This bit governs the colour from end to end: whether the colour names are required of the
    // model, whether the device's colour text is kept and whether colour values are written.
    const bool colour = settings::TestCapabilityBit(&caps, settings::CapabilityBit(54)) != FALSE;
    std::vector<ModelPaperSize> papers;
    std::vector<NamedValue> media_types, colours;
    std::vector<ModelTrayEntry> trays;
    std::vector<DeviceTrayRecord> device_trays;
    auto fail = [](const char16_t* what) {
        (void)settings::TracePrint(u"device query: %s, the trays are not read\n", what);
        return FALSE;
    };
    if (!LoadPaperTable(context, &papers)) return fail(u"the model has no paper table");
    if (!LoadNamedValueTable(context, 19, &media_types)) return fail(u"the model names no media types");
    if (colour && !LoadNamedValueTable(context, 25, &colours))
        return fail(u"the model names no media colours");
    // The options must already be read at this point, because the conditions of the tray maps are
    // evaluated on them here. A tray whose conditions cannot be decided is kept without a device
    // tray and does not fail the load.
    if (!LoadModelTrays(context, options, option_count, &trays))
        return fail(u"the model's trays cannot be read");
    if (!ReadDeviceTrays(device, colour, &device_trays)) return fail(u"the device's trays cannot be read");
    const bool bit31 = settings::TestCapabilityBit(&caps, settings::CapabilityBit(31)) != FALSE;
    if (!MapDeviceTrays(device_trays, trays, papers, media_types, colour ? &colours : nullptr, bit31,
                        user_paper_count, user_papers, value_count, values))
        return fail(u"no memory for the tray values");
    return TRUE;
}

}  // namespace kelv::ui
