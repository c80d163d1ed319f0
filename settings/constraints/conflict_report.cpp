// Conflict reporting: plans the next step after a constraint check, builds the message
// texts from resource strings and the display texts of items and values, shows them in
// message boxes and turns the answers into statuses. The hard part is the item list of
// a conflict: only the conditions of the groups that were met are named, each item
// once, and the rules' changes keep their first value unless a later rule overrides.
#include "settings/constraints/conflict_report.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "settings/constraints/constraint_internal.h"
#include "settings/constraints/paper_fit.h"
#include "settings/constraints/sheet_lookup.h"
#include "settings/items/item_access.h"
#include "settings/items/item_ids.h"
#include "settings/items/item_registry.h"
#include "settings/model/device_class.h"
#include "settings/model/form_resolution.h"
#include "settings/model/model_context.h"
#include "settings/model/paper_list.h"
#include "settings/monitor/pravik_client.h"
#include "settings/services/display_values.h"
#include "settings/services/module_services.h"
#include "settings/services/settings_utilities.h"
#include "settings/storage/stamps.h"

namespace kelv::settings {

namespace {

// The size counts UTF-16 units including the terminator. LoadText uses it for its stack buffer,
// and LoadFormattedMessage falls back to it when the caller passes no positive capacity.
constexpr int kMessageCapacity = 1024;
constexpr size_t kNamedCapacity = 19;  // the record of named items
// CollectRuleChanges lists at most this many distinct items. Further new items are dropped without
// an error.
constexpr size_t kMaxChangeItems = 20;
// Job monitoring (1333), the item it excludes (1321) and the model's monitor switch.

bool IsFinishingGroup(DDMID item) {
    // Both ends are inclusive. The whole range is treated as one setting in the texts, so every
    // list must show it at most once and under a single name.
    return item >= kItemAnnotationFirst && item <= kItemAnnotationLast;
}

// Returns false for a missing module, a missing string and an empty string alike, and leaves *out
// untouched then, so callers choose their own fallback. LoadStringW cuts a longer text to the
// buffer and still reports success.
bool LoadText(HINSTANCE module, UINT id, std::u16string* out) {
    if (module == nullptr) return false;
    WCHAR buffer[kMessageCapacity] = {};
    const int n = LoadStringW(module, id, buffer, kMessageCapacity);
    if (n <= 0) return false;
    out->assign(buffer, static_cast<size_t>(n));
    return true;
}

// Display texts end at the first line break.
std::u16string FirstLine(const std::u16string& text) {
    const size_t end = text.find_first_of(u"\r\n");
    return end == std::u16string::npos ? text : text.substr(0, end);
}

// Widens byte by byte, which is right only for ASCII. The callers here pass digits, signs and a
// point.
std::u16string ToText(const std::string& ascii) {
    return std::u16string(ascii.begin(), ascii.end());
}

// Items already named in one conflict text (19 are remembered; beyond that repeats
// are not prevented).
struct NamedItems {
    std::vector<DDMID> items;
    bool Contains(DDMID item) const { return std::find(items.begin(), items.end(), item) != items.end(); }
    void Add(DDMID item) {
        // A full record is no error: the item is still printed, it is just not remembered.
        if (items.size() < kNamedCapacity) items.push_back(item);
    }
};

// A value as the text builders take it: a slot for numbers, a pointer for strings.
struct ValueRef {
    ItemValueType type = 0;
    uint64_t slot = 0;
    // Returns the address of the slot, not its content. For a string the slot holds the text
    // pointer, so the receiver gets a pointer to a pointer, which is what the formatting functions
    // expect. The result is valid only as long as this object lives.
    const void* pointer() const { return &slot; }
};

// Reads the item's current value from the settings, in contrast to the value a change proposes.
// Any status other than kItemDone counts as a failure, and the list builders then give up the
// whole text.
bool ReadStored(const SettingsRef* settings, DDMID item, ValueRef* out) {
    return ReadItemSlot(settings, item, &out->type, &out->slot) == kItemDone;
}

// One "name: value" line (706); an item whose name begins with "!" gives none.
bool AppendItemLine(HINSTANCE module, const SettingsRef* settings, DDMID item, const ValueRef& value,
                    bool with_range, const SizeDisplayOptions options, std::u16string* lines) {
    std::u16string name, text;
    // Every item of the finishing range is shown under the first one's number, while the value
    // still comes from the item that was met.
    const DDMID shown = IsFinishingGroup(item) ? kItemAnnotationFirst : item;
    // The same formatter is called twice: a null value asks for the item's name, a real one for
    // the value's text. Both run before the "!" test, so an item that would give no line can still
    // fail here when its value has no text.
    if (!FormatItemValueText(false, module, settings, &name, shown, value.type, nullptr, options) ||
        !FormatItemValueText(with_range, module, settings, &text, shown, value.type, value.pointer(),
                             options))
        return false;
    if (!name.empty() && name[0] == u'!') return true;
    std::u16string line;
    if (!FormatMessageText(module, kMsgItemLine, {name, text}, &line)) return false;
    *lines += line;
    *lines += u'\n';
    return true;
}

// Loads one rule record and hands its ownership to the caller. A record of another kind counts as
// not found, because callers cast the result to ModelRule without a further test.
ModelRecordPtr RuleAt(const SettingsRef* settings, WORD kind, WORD number) {
    ModelRecord* rec = nullptr;
    if (GetModelRecordAt(true, ContextMainReader(settings), ContextLinkedReader(settings), kind, number,
                         &rec) != kModelOk ||
        rec == nullptr || rec->kind != kind) {
        // A record may have been set although the call did not succeed or the kind is wrong. The
        // temporary owner releases it before null is returned.
        ModelRecordPtr drop(rec);
        return nullptr;
    }
    return ModelRecordPtr(rec);
}

// `BuildFiredRuleItemList`: the items of the met groups of the fired kind-7 rules.
bool BuildFiredRuleItemList(HINSTANCE module, const SettingsRef* settings, const ItemChange* change,
                            const ConstraintResult* result, const SizeDisplayOptions options,
                            NamedItems* named, std::u16string* lines) {
    // When the check left detail bits, the tray lines also show the sizes the tray takes.
    const bool with_range = result->detail != 0;
    bool finishing_named = false;
    for (WORD f = 0; f < result->fired7.count; ++f) {
        ModelRecordPtr rec = RuleAt(settings, 7, result->fired7[f]);
        if (rec == nullptr) return false;
        const auto* rule = static_cast<const ModelRule*>(rec.get());
        // Rules with value 4 add no lines to the item list. In CollectRuleChanges the same value
        // lets a rule replace a change that is already listed.
        if (rule->value == 4) continue;
        const auto& conds = rule->conditions;
        const size_t n = conds.size();
        // Names the conditions from..to, both inclusive. The range covers the whole group, so an
        // alternative that was not met itself is named along with the one that was.
        auto name_range = [&](size_t from, size_t to) -> bool {
            for (size_t c = from; c <= to && c < n; ++c) {
                // Skipped are tests with code 9 or 13, the item being changed, which the message
                // names separately, items already listed, and three fixed items that are left out
                // of the lists.
                const ModelTest& t = conds[c].test;
                if (t.code == 9 || t.code == 13 || t.item == change->item || named->Contains(t.item) ||
                    t.item == 342 || t.item == 343 || t.item == 470)
                    continue;
                if (IsFinishingGroup(t.item)) {
                    // The record of named items compares single numbers, so it can't see that two
                    // finishing items share one name. This flag, kept across all fired rules, does
                    // that.
                    if (finishing_named) continue;
                    finishing_named = true;
                }
                ValueRef v;
                // The line shows the value now in the settings, not the operand the rule compares
                // with.
                if (!ReadStored(settings, t.item, &v)) return false;
                if (!AppendItemLine(module, settings, t.item, v, with_range, options, lines)) return false;
                named->Add(t.item);
            }
            return true;
        };
        // Walks the conditions group by group. Combinator 1 carries the group on, 2 joins
        // alternatives, and 3 or 4 closes the group. Take A(2) B(1) C(3): A unmet moves on to B; B
        // met needs C as well; C met closes the group, and 0 to 2 are named. If C is unmet,
        // nothing of the group is named.
        size_t i = 0, group_start = 0;
        while (i < n) {
            ConflictDetail bits = 0;
            const int r = EvaluateRuleConditionAlone(settings, change, conds[i], rec.get(), &bits);
            // Result 2 is an evaluation error. It fails the whole list rather than leaving a
            // partial one.
            if (r == 2) return false;
            if (r == 1) {
                size_t reached = i;
                // One met alternative is enough, so the rest of the run is stepped over
                // unevaluated. The loop stops on the first condition whose combinator is not 2,
                // and that combinator tells whether the group goes on.
                if (conds[i].combinator == 2)
                    while (reached + 1 < n && conds[reached].combinator == 2) ++reached;
                // Anything but 1 ends the group, including a 2 on the very last condition, where
                // no alternative follows.
                if (conds[reached].combinator != 1) {
                    if (!name_range(group_start, reached)) return false;
                    group_start = reached + 1;
                }
                i = reached + 1;
            } else if (conds[i].combinator == 2) {
                // This alternative failed, but the next one may still meet the group, so
                // group_start stays where it is.
                ++i;
            } else {
                // A required condition failed, so the group can't be met any more. The scan skips
                // to the condition that closes it and starts the next group behind that. Without a
                // closing condition k reaches n and the walk ends.
                size_t k = i;
                while (k < n && conds[k].combinator != 3 && conds[k].combinator != 4) ++k;
                group_start = k + 1;
                i = k + 1;
            }
        }
    }
    return true;
}

// `BuildDetailItemList`: the paper-path items of the result's detail bits.
bool BuildDetailItemList(HINSTANCE module, const SettingsRef* settings, const ItemChange* change,
                         const ConstraintResult* result, const SizeDisplayOptions options, NamedItems* named,
                         std::u16string* lines) {
    // Runs after the rule list with the same record, so an item a fired rule has already named is
    // not repeated here. The order of the lines is that of the table, not that of the bits.
    for (const DetailBitItem& d : kDetailBitItems) {
        if ((result->detail & d.bit) == 0 || d.item == change->item || named->Contains(d.item)) continue;
        ValueRef v;
        if (!ReadStored(settings, d.item, &v)) return false;
        // The size range is always asked for here, since these lines are built because of a
        // paper-path detail.
        if (!AppendItemLine(module, settings, d.item, v, true, options, lines)) return false;
        named->Add(d.item);
    }
    return true;
}

// Turns collected changes into "name: value" lines in list order. One change that can't be shown
// fails the whole text.
bool ChangeLines(HINSTANCE module, const SettingsRef* settings, const std::vector<ProposedChange>& changes,
                 const SizeDisplayOptions options, std::u16string* lines) {
    for (const ProposedChange& c : changes) {
        ValueRef v;
        v.type = c.type;
        v.slot = c.value;
        const char16_t* text = c.text.c_str();
        // A string value is passed as the address of the change's own text buffer. The list must
        // therefore stay alive and unmodified until the line is built.
        if (c.type == kTypeString) std::memcpy(&v.slot, &text, sizeof text);
        if (!AppendItemLine(module, settings, c.item, v, false, options, lines)) return false;
    }
    return true;
}

// Targets that CollectRuleChanges leaves out of the proposed changes. The list differs from the
// one for item lists below: 391 is only here, while 443, 1794 and 1809 are only there. An edit to
// one does not carry over to the other.
bool IsExcludedChange(DDMID item) {
    return item == 346 || item == 348 || item == 8205 || item == 391 || item == 342 || item == 343 ||
           item == 470;
}

bool IsExcludedListItem(DDMID item) {
    return item == 346 || item == 348 || item == 8205 || item == 443 || item == 342 || item == 343 ||
           item == 1794 || item == 1809;
}

// Options of the sheet behind a window; false without a sheet.
bool SheetOptions(HWND window, int32_t options[2], SheetFacts* sheet = nullptr) {
    // The options decide how paper sizes are written: the first chooses inches, the second one
    // decimal instead of two. The optional third argument hands back the remaining sheet facts for
    // callers that need them as well.
    SheetFacts facts;
    if (!LookUpSheet(window, &facts)) return false;
    options[0] = facts.size_options[0];
    options[1] = facts.size_options[1];
    if (sheet != nullptr) *sheet = facts;
    return true;
}

// A missing caption gives an empty title, not a null pointer, for which MessageBoxW would show its
// default title. If the box can't be shown the result is 0, which callers comparing with IDOK
// treat as a refusal.
int ShowBox(HWND window, const std::u16string& text, UINT type) {
    std::u16string caption;
    if (!LoadText(GetResourceModule(), kMsgCaption, &caption)) caption.clear();
    return MessageBoxW(window, text.c_str(), caption.c_str(), type);
}

// Stops at nine steps because 10^9 is the largest power of ten a 32-bit LONG can hold. Two
// decimals give 100; zero or a negative count gives 1.
LONG PowerOfTen(LONG decimals) {
    LONG d = 1;
    for (LONG i = 0; i < decimals && i < 9; ++i) d *= 10;
    return d;
}

// The value of a 16-bit or 32-bit numeric change as a 32-bit integer.
LONG ChangeNumber(const ItemChange* change) {
    // The slot starts at zero, so a value of one or two bytes leaves no stray upper bytes. The
    // function does not test change->value; callers rule out null first.
    uint64_t slot = 0;
    const int width = ValueWidth(change->type);
    if (width > 0) std::memcpy(&slot, change->value, static_cast<size_t>(width));
    return GetTypedValueAsInt(change->type, &slot);
}

// Fixed value ranges (display flag 4).
struct FixedRange {
    DDMID item;
    LONG minimum;
    LONG maximum;
    LONG divisor;
    UINT prompt;
};
constexpr FixedRange kFixedRanges[] = {
    {306, 7, 600, 1, kMsgSizePrompt},      {359, 5, 24, 1, kMsgSizePrompt},
    {385, 50, 240, 10, kMsgSizePrompt},    {309, -900, 900, 10, kMsgAnglePrompt},
    {310, -900, 900, 10, kMsgAnglePrompt}, {311, -900, 900, 10, kMsgAnglePrompt},
};

// Copies into the fixed array of the prompt, cutting the text if needed and always writing the
// terminator. A missing resource gives an empty prompt, not a failure.
void SetPromptText(HINSTANCE module, UINT id, RangePrompt* prompt) {
    std::u16string text;
    if (!LoadText(module, id, &text)) text.clear();
    const size_t n = std::min<size_t>(text.size(), std::size(prompt->text) - 1);
    std::memcpy(prompt->text, text.data(), n * sizeof(WCHAR));
    prompt->text[n] = 0;
}

// The first two options of an item's feature as the range of its values.
bool ReadOptionRange(const SettingsRef* settings, DDMID item, LONG* minimum, LONG* maximum) {
    // Looks up the feature with a null value, then reads the numbers stored in its first two
    // options. They are taken as minimum and maximum in that order, without sorting. The outputs
    // are written only after both have been read.
    ModelRecord* rec = nullptr;
    WORD kind = 0;
    if (FindOptionByValue(true, ContextMainReader(settings), ContextLinkedReader(settings), item, nullptr,
                          &kind, &rec) != kModelOk ||
        rec == nullptr) {
        ModelRecordPtr drop(rec);
        return false;
    }
    ModelRecordPtr feature(rec);
    // Only kinds 3 and 4 are features whose options can be followed, and the cast below depends on
    // it. Their options are records of kind 13 and 14 respectively.
    if (kind != 3 && kind != 4) return false;
    const auto* f = static_cast<const ModelFeature*>(rec);
    if (f->option_ids.size() < 2) return false;
    LONG limits[2] = {0, 0};
    for (int k = 0; k < 2; ++k) {
        ModelRecord* o = nullptr;
        if (GetModelRecord(false, ContextMainReader(settings), ContextLinkedReader(settings),
                           kind == 3 ? 13 : 14, f->option_ids[static_cast<size_t>(k)], 0, &o) != kModelOk ||
            o == nullptr) {
            ModelRecordPtr drop(o);
            return false;
        }
        ModelRecordPtr option(o);
        const ModelValue& v = static_cast<const ModelOption*>(o)->value;
        const uint8_t* bytes = v.Bytes();
        // A range of bytes (a start hour or minute) is as much a range as one of words.
        const int width = v.type == kTypeByte ? 1 : v.type == kTypeInt16 || v.type == kTypeUInt16 ? 2 : 4;
        // The model's data decides the length, so it is checked before the copy. A value shorter
        // than its type makes the range unreadable.
        if (bytes == nullptr || v.length < width) return false;
        uint64_t slot = 0;
        std::memcpy(&slot, bytes, static_cast<size_t>(width));
        // Each type is narrowed before it is widened, so that the sign comes out right: the bytes
        // FF FF give -1 as a signed word and 65535 as an unsigned one.
        limits[k] = v.type == kTypeInt16    ? static_cast<int16_t>(slot)
                    : v.type == kTypeUInt16 ? static_cast<uint16_t>(slot)
                    : v.type == kTypeByte   ? static_cast<uint8_t>(slot)
                                            : static_cast<int32_t>(slot);
    }
    *minimum = limits[0];
    *maximum = limits[1];
    return true;
}

}  // namespace

// ---- texts ---------------------------------------------------------------------------------------

BOOL LoadFormattedMessage(HINSTANCE module, WCHAR** out, int capacity, UINT id, const uint64_t* args,
                          size_t n) {
    // On success *out owns a GlobalAlloc block that the caller must release with GlobalFree. On
    // every failure past this test it is null, so there is nothing to free.
    if (out == nullptr) return FALSE;
    *out = nullptr;
    if (capacity <= 0) capacity = kMessageCapacity;
    std::vector<WCHAR> format(static_cast<size_t>(capacity) + 1, 0);
    if (module == nullptr || LoadStringW(module, id, format.data(), capacity) <= 0) return FALSE;
    std::vector<uint64_t> slots(args, args + n);
    // The formatter gets only a pointer and no count. Padding to at least nine zeroed slots means
    // that a format using a position up to the ninth without a matching argument reads zero
    // instead of memory past the array.
    slots.resize(std::max<size_t>(n, 9), 0);
    auto* block = static_cast<WCHAR*>(GlobalAlloc(GPTR, (static_cast<size_t>(capacity) + 1) * sizeof(WCHAR)));
    if (block == nullptr) return FALSE;
    // With the default capacity of 1024 the longest accepted result is 1022 units. From 1023 on it
    // can't be told apart from a cut one and is refused.
    const int length = FormatPositionalTextArgs(block, capacity, format.data(), slots.data());
    // A text that reached the capacity was cut: it does not fit.
    if (length < 0 || length >= capacity - 1) {
        GlobalFree(block);
        return FALSE;
    }
    *out = block;
    return TRUE;
}

bool FormatMessageText(HINSTANCE module, UINT id, std::initializer_list<std::u16string> args,
                       std::u16string* out) {
    // Each slot carries the address of an argument's text. The strings live in the initializer
    // list, which lasts until this call returns, so the pointers stay valid while the message is
    // formatted.
    std::vector<uint64_t> slots;
    for (const std::u16string& a : args) {
        const char16_t* p = a.c_str();
        uint64_t s = 0;
        std::memcpy(&s, &p, sizeof p);
        slots.push_back(s);
    }
    WCHAR* block = nullptr;
    if (!LoadFormattedMessage(module, &block, kMessageCapacity, id, slots.data(), slots.size())) return false;
    // The text is copied before the block is freed, so the caller's string owns its memory and the
    // heap block does not leave this function.
    out->assign(block);
    GlobalFree(block);
    return true;
}

bool FormatScaledNumber(HINSTANCE module, ItemValueType type, const void* value, LONG divisor,
                        LONG whole_number, std::u16string* out) {
    if (value == nullptr || out == nullptr) return false;
    // A string is taken as finished text and passed through unchanged, whatever the divisor. The
    // value is then the address of a text pointer.
    if (type == kTypeString) {
        const auto* text = *static_cast<const char16_t* const*>(value);
        if (text == nullptr) return false;
        *out = text;
        return true;
    }
    const bool is_unsigned = type == kTypeUInt16 || type == kTypeByte || type == kTypeUInt32;
    int64_t v = 0;
    uint64_t slot = 0;
    switch (type) {
        case kTypeInt16:
        case kTypeUInt16:
        case kTypeByte:
        case kTypeInt32:
        case kTypeUInt32:
        case kTypeLogFontField:
            std::memcpy(&slot, value, static_cast<size_t>(ValueWidth(type)));
            // GetTypedValueAsInt returns a LONG, which can't hold the upper half of an unsigned
            // 32-bit value. Reading the slot directly keeps 4000000000 positive.
            v = type == kTypeUInt32 ? static_cast<int64_t>(static_cast<uint32_t>(slot))
                                    : GetTypedValueAsInt(type, &slot);
            break;
        default:
            return false;
    }
    if (divisor <= 1) {
        *out = ToText(std::to_string(v));
        return true;
    }
    // Integer division drops the fraction toward zero, so 19 with divisor 10 is shown as 1, not 2.
    if (whole_number != 0) {
        *out = ToText(std::to_string(v / divisor));
        return true;
    }
    // The separator comes from the resources, with a point as fallback, and only its first unit is
    // used.
    std::u16string separator;
    if (!LoadText(module, kMsgDecimalSeparator, &separator) || separator.empty()) separator = u".";
    separator.resize(1);
    const int64_t whole = v / divisor;
    // The remainder is made positive because the sign is already carried by the whole part: -125
    // with divisor 100 gives -1 and 25, hence -1.25.
    const int64_t rest = v < 0 ? -(v % divisor) : v % divisor;
    std::string fraction = std::to_string(rest);
    // The number of decimals is the number of zeros in the divisor, which must be a power of ten.
    // For 105 and 100 the rest is 5 and two digits are due, so it is padded to 05 and the text is
    // 1.05.
    const size_t digits = std::to_string(divisor).size() - 1;
    if (fraction.size() < digits) fraction.insert(0, digits - fraction.size(), '0');
    // A whole part of zero has no sign of its own. Without this, -5 with divisor 10 would read 0.5
    // instead of -0.5.
    std::u16string text = (v < 0 && whole == 0 && !is_unsigned) ? u"-" : u"";
    *out = text + ToText(std::to_string(whole)) + separator + ToText(fraction);
    return true;
}

// The plain form for item values: a fixed point instead of the resource's separator, and no
// padding. With divisor 10, the one used for items 268 and 269, the rest is a single digit, so 125
// becomes 12.5 and none is needed.
bool FormatItemNumber(ItemValueType type, const void* value, LONG divisor, std::u16string* out) {
    if (value == nullptr || out == nullptr) return false;
    uint64_t slot = 0;
    const int width = ValueWidth(type);
    if (width == 0) return false;
    std::memcpy(&slot, value, static_cast<size_t>(width));
    const int64_t v = type == kTypeUInt32 ? static_cast<int64_t>(static_cast<uint32_t>(slot))
                                          : GetTypedValueAsInt(type, &slot);
    if (divisor <= 1) {
        *out = ToText(std::to_string(v));
        return true;
    }
    const int64_t whole = v / divisor;
    const int64_t rest = v < 0 ? -(v % divisor) : v % divisor;
    *out = ToText((v < 0 && whole == 0 ? "-" : "") + std::to_string(whole) + "." + std::to_string(rest));
    return true;
}

bool FormatItemValueText(bool with_range, HINSTANCE module, const SettingsRef* settings, std::u16string* out,
                         DDMID item, ItemValueType type, const void* value,
                         const SizeDisplayOptions options) {
    // Serves two purposes: a null value yields the item's name, any other yields the text of that
    // value. The text is assembled in *out, which is cleared first and may hold a partial text
    // after a failure.
    if (settings == nullptr || out == nullptr) return false;
    out->clear();
    ModelReader* main = ContextMainReader(settings);
    ModelReader* linked = ContextLinkedReader(settings);
    if (IsFinishingGroup(item)) {
        // The finishing items take their texts from the resources and skip the model lookup. Their
        // first byte decides on or off, and only 1 counts as on.
        if (value == nullptr) return LoadText(module, kMsgFinishingGroup, out);
        return LoadText(module, *static_cast<const uint8_t*>(value) == 1 ? kMsgOn : kMsgOff, out);
    }
    if (value == nullptr) {
        // This item is named from the resources, before the model is asked.
        if (item == 286) return LoadText(module, kMsgOutputGroup, out);
        std::u16string name;
        if (GetOptionNameByValue(main, linked, item, nullptr, &name) != kModelOk) return false;
        *out = FirstLine(name);
        // The suffix is decoration: if it can't be loaded, the bare name still counts as success.
        if (item == 327 || item == 328) {
            std::u16string suffix;
            if (LoadText(module, kMsgListSuffix, &suffix)) *out += suffix;
        }
        return true;
    }
    // The value is copied into a local zeroed slot, so the code below can read it as any type. For
    // a string only the pointer is copied, and the text stays with its owner.
    uint64_t slot = 0;
    const int width = ValueWidth(type);
    if (type == kTypeString)
        std::memcpy(&slot, value, sizeof(void*));
    else if (width > 0)
        std::memcpy(&slot, value, static_cast<size_t>(width));
    const LONG number = GetTypedValueAsInt(type, &slot);

    // Asks the model for the option of feature `key` that has this value and uses its name. A
    // value without a matching option is a failure, not an empty text.
    auto option_text = [&](DDMID key) -> bool {
        const ItemValueView view = ViewOfValue(type, &slot);
        std::u16string name;
        if (GetOptionNameByValue(main, linked, key, &view, &name) != kModelOk) return false;
        *out = FirstLine(name);
        return true;
    };
    switch (item) {
        case 12:
        case 263:
        case 274:
        case 275:
        case 276:
        case 277:
        case 278:
        case 279:
        case 280:
        case 281:
        case 282:
        case 283:
        case 284:
        case 285:
        case 323:
            return FormatItemNumber(type, &slot, 1, out);
        case 268:
        case 269:
            return FormatItemNumber(type, &slot, 10, out);
        case 5129: {
            // The slot is read as a text pointer, so a value of this item must come as a string.
            // Null and empty both show the resource text for "no text".
            const char16_t* text = nullptr;
            std::memcpy(&text, &slot, sizeof text);
            if (text == nullptr || text[0] == 0) return LoadText(module, kMsgEmptyText, out);
            *out = FirstLine(text);
            return true;
        }
        default:
            break;
    }
    // With a paper list, a paper number names its list entry (names fill up to 64 units).
    ULONG_PTR entry_name = 0;
    if (item == 8 && HasPaperList(settings->context) &&
        FindPaperListEntry(settings->context, kPaperKeyFormIndex, static_cast<WORD>(number), kPaperAnswerName,
                           &entry_name) == kPaperListOk &&
        entry_name != 0) {
        // The answer is the address of a fixed-width name that may fill its field without a
        // terminator, so the length is counted up to the field size rather than taken from a
        // terminator.
        const auto* name = reinterpret_cast<const WCHAR*>(entry_name);
        size_t n = 0;
        while (n < static_cast<size_t>(kPaperNameChars) && name[n] != 0) ++n;
        *out = FirstLine(std::u16string(name, n));
        return true;
    }
    // Value 267 of item 262 is not a paper number. It falls through to the last line and is named
    // like any ordinary option.
    if ((item == 8 || item == 262) && !(item == 262 && number == 267)) {
        const WORD paper = static_cast<WORD>(number);
        if (IsUserOrCustomPaperId(paper)) {
            if (IsUserPaperId(paper)) {
                ValueRef name;
                // The names of user papers are stored in consecutive items from 5929 on, one for
                // each slot: slot index 2 is item 5931. Other custom papers get their name from
                // the model.
                if (!ReadStored(settings, static_cast<DDMID>(5929 + GetUserPaperSlotIndex(paper)), &name) ||
                    name.type != kTypeString)
                    return false;
                const char16_t* text = nullptr;
                std::memcpy(&text, &name.slot, sizeof text);
                *out = text != nullptr ? FirstLine(text) : u"";
            } else if (!option_text(item)) {
                return false;
            }
            // User and custom papers also show their size behind the name, as the name alone does
            // not tell it. Without a size the whole text fails.
            PaperSize size;
            if (!GetPaperSizeById(settings, paper, &size)) return false;
            LONG w = size.width, l = size.length;
            UINT format = kMsgSizeMetric;
            std::u16string wt, lt;
            if (options != nullptr && options[0] != 0) {
                format = kMsgSizeInch;
                w = TenthMmToHundredthInch(w);
                l = TenthMmToHundredthInch(l);
                // Lengths are now hundredths of an inch. For 850 the usual text is 8.50; with the
                // second option set, both number and divisor shrink by ten, and 85 over 10 reads
                // 8.5. The last digit is cut, not rounded.
                const LONG divisor = options[1] != 0 ? 10 : 100;
                if (options[1] != 0) {
                    w /= 10;
                    l /= 10;
                }
                if (!FormatScaledNumber(module, kTypeInt32, &w, divisor, 0, &wt) ||
                    !FormatScaledNumber(module, kTypeInt32, &l, divisor, 0, &lt))
                    return false;
            } else {
                // Stored lengths are tenths of a millimetre. The metric text shows whole
                // millimetres and drops the rest, so 2105 becomes 210.
                wt = ToText(std::to_string(w / 10));
                lt = ToText(std::to_string(l / 10));
            }
            std::u16string size_text;
            if (!FormatMessageText(module, format, {wt, lt}, &size_text)) return false;
            *out += u" " + size_text;
            return true;
        }
        return option_text(item);
    }
    // Items 13 and 265 each have one number that does not stand for a tray with a size range.
    // Those two go to the plain option name at the end.
    const bool input_tray = (item == 13 && number != 15) || (item == 265 && number != 258) || item == 389;
    if (input_tray || item == 266) {
        if (!option_text(item)) return false;
        if (!with_range) return true;
        ModelPoint lo, hi;
        const int range = GetTraySizeRange(settings, input_tray ? kInputTrayKind : kOutputTrayKind,
                                           static_cast<WORD>(number), &lo, &hi);
        if (range != kTrayRangeFound) return true;  // a tray without a range adds nothing
        std::u16string range_text;
        // The order of the arguments is smallest and largest x, then smallest and largest y, in
        // whole millimetres. The format string relies on it.
        if (!FormatMessageText(module, kMsgTrayRange,
                               {ToText(std::to_string(lo.x / 10)), ToText(std::to_string(hi.x / 10)),
                                ToText(std::to_string(lo.y / 10)), ToText(std::to_string(hi.y / 10))},
                               &range_text))
            return false;
        *out += u" " + range_text;
        return true;
    }
    return option_text(item);
}

bool CollectRuleChanges(const SettingsRef* settings, const ConstraintResult* result,
                        std::vector<ProposedChange>* out) {
    // Reads the tests of the fired rules as assignments: each names a target item, and its first
    // operand is the new value. The result feeds the "these settings will change" part of the
    // messages and applies nothing. After a failure *out may hold the changes gathered so far.
    if (settings == nullptr || result == nullptr || out == nullptr) return false;
    out->clear();
    bool finishing_listed = false;
    for (WORD f = 0; f < result->fired7.count; ++f) {
        ModelRecordPtr rec = RuleAt(settings, 7, result->fired7[f]);
        if (rec == nullptr) return false;
        const auto* rule = static_cast<const ModelRule*>(rec.get());
        for (const ModelTest& t : rule->tests) {
            if (IsExcludedChange(t.item)) continue;
            // Only the first operand is used, even if several are given. A test without any can't
            // be shown as a change and fails the collection.
            Operands ops;
            OperandSlot first;
            if (!LoadOperandsFrom(RecordReader(rec.get()), t.value, &ops) || ops.count == 0 ||
                !ops.At(0, &first))
                return false;
            // An operand may stand for the item's default instead of a literal value. It is
            // replaced by the actual default here, so that the message shows what would really be
            // set.
            if (ResolveDefaultMarker(settings, t.item, ops.type, &first) != kConstraintDone) return false;
            ProposedChange c;
            c.item = t.item;
            c.type = ops.type;
            c.value = first.slot;
            // The text is copied because the rule record, which the operand was loaded from, is
            // released before the next rule is read.
            if (first.is_text && first.text != nullptr) c.text = first.text;
            c.rule_flags = rule->value;
            // Two finishing items count as the same entry, since they would be shown under one
            // name.
            auto listed = std::find_if(out->begin(), out->end(), [&](const ProposedChange& p) {
                return p.item == t.item || (IsFinishingGroup(p.item) && IsFinishingGroup(t.item));
            });
            if (listed != out->end()) {
                // Suppose one rule sets an item to 1 and a later one sets it to 2. The list keeps
                // 1 unless the later rule has value 4; then the entry becomes 2 but stays in its
                // old position. A replacement of a different type is treated as an error.
                if (rule->value != 4) continue;  // the first value stays
                if (listed->type != c.type) return false;
                *listed = c;
                continue;
            }
            if (IsFinishingGroup(t.item)) {
                if (finishing_listed) continue;
                finishing_listed = true;
            }
            // The walk goes on when the list is full, because a later rule with value 4 may still
            // replace an entry already in it.
            if (out->size() >= kMaxChangeItems) continue;
            out->push_back(c);
        }
    }
    return true;
}

bool BuildConflictText(HINSTANCE module, const SettingsRef* settings, const ItemChange* change,
                       const WCHAR* extra_items, const WCHAR* extra_changes, const ConstraintResult* result,
                       bool with_changes, const SizeDisplayOptions options, std::u16string* out) {
    // Collects the two line lists first and then picks the resource by three questions: are
    // changes wanted, does the change have a value, and is it item 1333. The order of arguments in
    // each call must match the positions in that resource's text.
    if (settings == nullptr || change == nullptr || result == nullptr || out == nullptr) return false;
    NamedItems named;
    std::u16string items;
    if (!BuildFiredRuleItemList(module, settings, change, result, options, &named, &items)) return false;
    // Ready-made lines from the caller go between the rule items and the detail items. They are
    // not entered in the record, so the lists can't recognise an item named in them.
    if (extra_items != nullptr) items += extra_items;
    if (result->detail != 0 &&
        !BuildDetailItemList(module, settings, change, result, options, &named, &items))
        return false;
    std::u16string changes;
    if (with_changes) {
        std::vector<ProposedChange> list;
        if (!CollectRuleChanges(settings, result, &list) ||
            !ChangeLines(module, settings, list, options, &changes))
            return false;
        if (extra_changes != nullptr) changes += extra_changes;
    }
    std::u16string name, value;
    if (!FormatItemValueText(false, module, settings, &name, change->item, change->type, nullptr, options))
        return false;
    // A change without a value has its own resource texts, so that no empty value appears in the
    // sentence.
    const bool has_value = change->value != nullptr;
    if (has_value && !FormatItemValueText(false, module, settings, &value, change->item, change->type,
                                          change->value, options))
        return false;
    if (!with_changes)
        return has_value ? FormatMessageText(module, kMsgConflict, {name, value, items}, out)
                         : FormatMessageText(module, kMsgConflictNoValue, {name, items}, out);
    // This item has a wording of its own that needs neither name nor value. It applies only to
    // texts with changes; without them the branch above has already returned.
    if (change->item == 1333) return FormatMessageText(module, kMsgMonitorConflict, {items, changes}, out);
    return has_value ? FormatMessageText(module, kMsgConflictChanges, {name, value, items, changes}, out)
                     : FormatMessageText(module, kMsgConflictChangesNoValue, {name, items, changes}, out);
}

bool BuildItemListMessage(std::u16string* out, HINSTANCE module, const SettingsRef* settings,
                          const WORD* items, size_t n, int format_id, const SizeDisplayOptions options) {
    if (out == nullptr || settings == nullptr || (n > 0 && items == nullptr)) return false;
    // Item 5202 with value 1 takes item 270 out of the list. It is read before the loop, so a
    // failure fails the message even if 270 is not among the items.
    ValueRef mono;
    if (!ReadStored(settings, 5202, &mono)) return false;
    const bool skip_color = GetTypedValueAsInt(mono.type, &mono.slot) == 1;
    std::vector<DDMID> seen;
    std::u16string lines;
    for (size_t i = 0; i < n; ++i) {
        const DDMID item = items[i];
        if (IsExcludedListItem(item) || (skip_color && item == 270)) continue;
        // Unlike the conflict lists, this one remembers every item, so a repeat is caught however
        // long the list is.
        if (std::find(seen.begin(), seen.end(), item) != seen.end()) continue;
        seen.push_back(item);
        ValueRef v;
        if (!ReadStored(settings, item, &v)) return false;
        if (!AppendItemLine(module, settings, item, v, false, options, &lines)) return false;
    }
    // No lines means that there is nothing to say, and false lets the caller skip its box. This
    // also happens when every item is excluded or has a name beginning with "!".
    if (lines.empty()) return false;
    // The caller wants the lines themselves, to put them into a text of its own.
    if (format_id == kBareList) {
        *out = lines;
        return true;
    }
    return FormatMessageText(module, static_cast<UINT>(format_id), {lines}, out);
}

bool BuildConflictMessage(std::u16string* out, WORD kind, HINSTANCE module, const SettingsRef* /*settings*/,
                          const ItemChange* /*change*/, const std::u16string& name,
                          const std::u16string& value, const std::u16string& items) {
    if (out == nullptr) return false;
    // Only the low four bits choose the text, so 0x12 is handled as 2. Kinds 0 and 1 name the item
    // and its value; 2 and 3 give just the list. Anything from 4 to 15 has no text.
    switch (kind & 0x0F) {
        case 0:
            return FormatMessageText(module, kMsgTooSmall, {name, value, items}, out);
        case 1:
            return FormatMessageText(module, kMsgTooLarge, {name, value, items}, out);
        case 2:
            return FormatMessageText(module, kMsgTooSmallItems, {items}, out);
        case 3:
            return FormatMessageText(module, kMsgTooLargeItems, {items}, out);
        default:
            return false;
    }
}

// ---- planning and boxes --------------------------------------------------------------------------

ConstraintStatus CheckValueRange(const SettingsRef* settings, const ItemChange* change, WORD* choice_kind,
                                 RangePrompt* prompt) {
    // The prompt is both input and output: its display flags, decimals and unit system must be set
    // before the call. Its limits are filled in only when the answer is kConstraintAsk.
    if (settings == nullptr || change == nullptr || choice_kind == nullptr || prompt == nullptr)
        return kConstraintFailed;
    if (change->value == nullptr) return kConstraintUnchanged;
    HINSTANCE module = GetResourceModule();
    if ((prompt->display_flags & kDisplayFixedRange) != 0) {
        for (const FixedRange& r : kFixedRanges) {
            if (r.item != change->item) continue;
            const bool angle = r.divisor == 10 && r.minimum < 0;
            // Sizes are compared as unsigned 16-bit numbers, so -1 turns into 65535 and is out of
            // range. Angles keep their sign, because half of their range lies below zero.
            const LONG v =
                angle ? ChangeNumber(change) : static_cast<LONG>(static_cast<WORD>(ChangeNumber(change)));
            if (v >= r.minimum && v <= r.maximum) return kConstraintApply;
            SetPromptText(module, r.prompt, prompt);
            prompt->minimum = angle ? r.minimum : r.minimum / r.divisor;
            prompt->maximum = angle ? r.maximum : r.maximum / r.divisor;
            prompt->divisor = static_cast<WORD>(angle ? 10 : 1);
            // The angles are shown with their decimal; the sizes as whole numbers.
            prompt->whole_number = angle ? 0 : 1;
            prompt->type = change->type;
            *choice_kind = kChoiceRange;
            return kConstraintAsk;
        }
        // The flag promises a fixed range, so an item that is not in the table is an error and
        // does not fall back to the model's range.
        return kConstraintFailed;
    }
    // The range of item 263 matters only while item 1281 is not zero. Otherwise any value is let
    // through unchecked.
    if (change->item == 263) {
        LONG zoom = 0;
        ValueRef manual;
        if (!ReadStored(settings, 1281, &manual)) return kConstraintFailed;
        zoom = GetTypedValueAsInt(manual.type, &manual.slot);
        if (zoom == 0) return kConstraintApply;
    }
    LONG minimum = 0, maximum = 0;
    if (!ReadOptionRange(settings, change->item, &minimum, &maximum)) return kConstraintFailed;
    // The limit starts as the model's maximum and may be replaced by an override. It must be
    // settled before the comparison, so that the test and the prompt use the same number.
    if (change->item == 12) {
        DWORD limit = static_cast<DWORD>(maximum);
        if (!GetCopiesLimitOverride(settings->devmode, settings->printer_data, ContextMainReader(settings),
                                    ContextLinkedReader(settings), &limit))
            return kConstraintFailed;
        maximum = static_cast<LONG>(limit);
    }
    const LONG v = ChangeNumber(change);
    // The comparison is made in stored units. All that follows changes only how the limits are
    // shown, so unit settings can't alter which values are accepted.
    if (v >= minimum && v <= maximum) return kConstraintApply;
    LONG divisor = 1, whole = 1;
    // With two decimals the divisor is 100, and a limit of 850 is later printed as 8.50. Without
    // decimals, or with neither flag set, the limits are printed as whole numbers.
    if ((prompt->display_flags & (kDisplayConvert | kDisplayInchLengths)) != 0 && prompt->decimals > 0) {
        divisor = PowerOfTen(prompt->decimals);
        whole = 0;
    }
    if ((prompt->display_flags & kDisplayConvert) != 0) {
        LONG shown = 0;
        // A limit that can't be converted keeps its stored number, and the prompt is still given.
        if (ConvertDisplayValue(kStoredToShown, change->item, kTypeInt32, &minimum, &shown)) minimum = shown;
        if (ConvertDisplayValue(kStoredToShown, change->item, kTypeInt32, &maximum, &shown)) maximum = shown;
    }
    // Runs after the display conversion and on its result, so the order of the two blocks matters
    // when both flags are set.
    if ((prompt->display_flags & kDisplayInchLengths) != 0 && prompt->unit_system == 1) {
        minimum = MetricToInchUnits(minimum, change->item);
        maximum = MetricToInchUnits(maximum, change->item);
    }
    prompt->text[0] = 0;
    prompt->minimum = minimum;
    prompt->maximum = maximum;
    prompt->type = kTypeInt32;
    prompt->whole_number = whole;
    prompt->divisor = static_cast<WORD>(divisor);
    *choice_kind = kChoiceRange;
    return kConstraintAsk;
}

ConstraintStatus PlanConflictResolution(HANDLE printer, const SettingsRef* settings, const ItemChange* change,
                                        const ConstraintResult* result, WORD check_kind, WORD* choice_kind,
                                        RangePrompt* prompt) {
    if (settings == nullptr || change == nullptr || result == nullptr || choice_kind == nullptr ||
        prompt == nullptr)
        return kConstraintFailed;
    *choice_kind = kChoiceConflict;
    // Decides what to do next without showing anything. The choice kind starts as a plain
    // conflict, so the cases that ask without setting it already have the right one.
    switch (check_kind) {
        case 1:
            return kConstraintUnchanged;
        case 4:
        case 36:
        case 132:
            return kConstraintAsk;
        case 8:
            return CheckValueRange(settings, change, choice_kind, prompt);
        case 12: {
            // The range comes first: a value out of range returns at once with the range prompt. A
            // value in range is still in conflict, so kConstraintApply is turned into a question
            // here.
            const ConstraintStatus s = CheckValueRange(settings, change, choice_kind, prompt);
            if (s != kConstraintApply) return s;
            *choice_kind = kChoiceConflict;
            return kConstraintAsk;
        }
        case 16: {
            // Item 272 needs no room for a new entry and passes. Item 0x9001 depends on how many
            // stamps are stored.
            if (change->item == 272) return kConstraintApply;
            if (change->item != 0x9001) return kConstraintFailed;
            WORD count = 0;
            if (CountStoredStamps(printer, &count, settings->context) != 1) return kConstraintFailed;
            // Up to 31 stamps nothing has to be asked. From 32 on the list of stamps is offered
            // instead.
            if (count < 32) return kConstraintUnchanged;
            *choice_kind = kChoiceStampList;
            return kConstraintAsk;
        }
        case 68:
        case 100:
            *choice_kind = kChoiceSpecial;
            return kConstraintAsk;
        default:
            return kConstraintFailed;
    }
}

ConstraintStatus PresentConflict(HWND window, const SettingsRef* settings, const ItemChange* change,
                                 const WCHAR* extra_items, const WCHAR* extra_changes,
                                 const ConstraintResult* result) {
    if (settings == nullptr || change == nullptr || result == nullptr) return kConstraintFailed;
    const ConflictCode code = result->code;
    // These codes need no answer, so they return before the sheet is looked up and work without a
    // window.
    if (code == 0 || code == 4 || code == 9) return kConstraintApply;
    // Unknown codes are refused here, before any text is built. A new code must be added to this
    // test as well as to one of the switches below.
    const bool known =
        code == 2 || code == 3 || code == 5 || code == 7 || code == 8 || (code >= 10 && code <= 13);
    if (!known) return kConstraintFailed;
    int32_t options[2] = {0, 0};
    SheetFacts sheet;
    if (!SheetOptions(window, options, &sheet)) return kConstraintFailed;
    HINSTANCE module = GetResourceModule();
    std::u16string text, name, value;
    bool built = true;
    switch (code) {
        case 2:
            // The capability bit suppresses the box, not the result: the change is refused either
            // way.
            if (TestCapabilityBit(&sheet.capabilities, CapabilityBit(48))) return kConstraintUnchanged;
            if (BuildConflictText(module, settings, change, extra_items, nullptr, result, false, options,
                                  &text))
                ShowBox(window, text, MB_OK | MB_ICONWARNING);
            return kConstraintUnchanged;
        case 3:
        case 8: {
            built = BuildConflictText(module, settings, change, extra_items, extra_changes, result, true,
                                      options, &text);
            // A text that could not be built counts as a cancel, so nothing is applied with the
            // user's consent when the user saw no question.
            const bool ok = built && ShowBox(window, text, MB_OKCANCEL | MB_ICONINFORMATION) == IDOK;
            // Cancelling means different things: code 3 leaves the setting as it was, while code 8
            // goes ahead with the change and asks for quiet handling.
            return ok ? kConstraintApply : (code == 3 ? kConstraintUnchanged : kConstraintApplyQuietly);
        }
        default:
            break;
    }
    // The remaining codes share the name and value. A failure is carried along in `built`, so each
    // case can still return its own status without showing a box.
    built = FormatItemValueText(false, module, settings, &name, change->item, change->type, nullptr, options);
    if (built && change->value != nullptr)
        built = FormatItemValueText(false, module, settings, &value, change->item, change->type,
                                    change->value, options);
    switch (code) {
        case 5: {
            // The paper type of the first condition on 267 or 320 among the fired rules.
            std::u16string paper_type, changes;
            bool found = false;
            // The search ends at the first match: the break leaves the conditions and `found`
            // stops the rules. The text shows the value stored for that item, not the operand of
            // the condition.
            for (WORD f = 0; built && !found && f < result->fired7.count; ++f) {
                ModelRecordPtr rec = RuleAt(settings, 7, result->fired7[f]);
                if (rec == nullptr) {
                    built = false;
                    break;
                }
                for (const ModelCondition& c : static_cast<const ModelRule*>(rec.get())->conditions) {
                    if (c.test.item != 267 && c.test.item != 320) continue;
                    ValueRef v;
                    built = ReadStored(settings, c.test.item, &v) &&
                            FormatItemValueText(false, module, settings, &paper_type, c.test.item, v.type,
                                                v.pointer(), options);
                    found = true;
                    break;
                }
            }
            std::vector<ProposedChange> list;
            // Without a paper type the sentence would have a gap, so no box is shown and the
            // change is refused.
            built = built && found && CollectRuleChanges(settings, result, &list) &&
                    ChangeLines(module, settings, list, options, &changes);
            if (built && extra_changes != nullptr) changes += extra_changes;
            built =
                built && FormatMessageText(module, kMsgPaperType, {name, value, paper_type, changes}, &text);
            const bool ok = built && ShowBox(window, text, MB_OKCANCEL | MB_ICONINFORMATION) == IDOK;
            return ok ? kConstraintApply : kConstraintUnchanged;
        }
        case 7: {
            NamedItems named;
            std::u16string items;
            // Code 7 only informs. The change goes ahead whether or not the text could be built.
            built = built &&
                    BuildFiredRuleItemList(module, settings, change, result, options, &named, &items) &&
                    FormatMessageText(module, kMsgAdjusted, {name, items}, &text);
            if (built) ShowBox(window, text, MB_OK | MB_ICONWARNING);
            return kConstraintApplyQuietly;
        }
        case 10:
        case 11:
        case 12:
        case 13:
            // Codes 10 and 11 share one wording, 12 and 13 the other. All four refuse the change.
            built = built && FormatMessageText(module, code <= 11 ? kMsgUnavailable : kMsgNotInstalled,
                                               {name, value}, &text);
            if (built) ShowBox(window, text, MB_OK | MB_ICONWARNING);
            return kConstraintUnchanged;
        default:
            return kConstraintFailed;
    }
}

ConstraintStatus ShowConflictNotice(HWND window, const SettingsRef* settings,
                                    const ConstraintResult* result) {
    int32_t options[2] = {0, 0};
    // The notice tells about something already decided, so the status is the same on every path,
    // even when nothing can be shown.
    if (settings == nullptr || result == nullptr || !SheetOptions(window, options)) return kConstraintChanged;
    // Only the rules whose own code is 9 changed something worth telling.
    ConstraintResult nines;
    for (WORD f = 0; f < result->fired7.count; ++f) {
        ModelRecordPtr rec = RuleAt(settings, 7, result->fired7[f]);
        // The filtered result holds just these rule numbers, which lets CollectRuleChanges work on
        // it as on any other. A rule that can't be read is passed over; if a number can't be
        // added, the notice uses those gathered so far.
        if (rec != nullptr && (static_cast<const ModelRule*>(rec.get())->value & kRuleCodeMask) == 9 &&
            AddUniqueId(result->fired7[f], &nines.fired7) != kConstraintDone)
            break;
    }
    HINSTANCE module = GetResourceModule();
    std::vector<ProposedChange> list;
    std::u16string changes, text;
    // The lines may be empty even though rules were found, for example when all targets are
    // excluded. No box is shown then.
    if (CollectRuleChanges(settings, &nines, &list) &&
        ChangeLines(module, settings, list, options, &changes) && !changes.empty() &&
        FormatMessageText(module, kMsgChangedNotice, {changes}, &text))
        ShowBox(window, text, MB_OK | MB_ICONINFORMATION);
    // No return stands between filling this local result and here, so its contents are released
    // whether or not a box was shown. Keep it that way when adding checks above.
    ResetConstraintResult(&nines);
    return kConstraintChanged;
}

ConstraintStatus ShowConflictMessage(HWND window, const SettingsRef* settings, WORD divisor,
                                     LONG whole_number, DDMID item, const WCHAR* name, ItemValueType type,
                                     LONG minimum, LONG maximum) {
    int32_t options[2] = {0, 0};
    if (settings == nullptr || !SheetOptions(window, options)) return kConstraintFailed;
    HINSTANCE module = GetResourceModule();
    std::u16string shown_name, low, high, text;
    // A name from the caller wins. Null and empty both mean that the item's own name is used.
    if (name != nullptr && name[0] != 0)
        shown_name = name;
    else if (!FormatItemValueText(false, module, settings, &shown_name, item, type, nullptr, options))
        return kConstraintFailed;
    // The limits are numbers even if the item is a string. Passing the string type on would make
    // FormatScaledNumber read the number as a text pointer.
    const ItemValueType number_type = type == kTypeString ? kTypeInt32 : type;
    // Widening through a signed 64-bit number keeps a negative limit correct in the low bytes,
    // whatever width the type has. A minimum of -900 with divisor 10 is shown as -90.0, or as -90
    // when whole numbers are asked for.
    uint64_t lo = static_cast<uint64_t>(static_cast<int64_t>(minimum));
    uint64_t hi = static_cast<uint64_t>(static_cast<int64_t>(maximum));
    if (!FormatScaledNumber(module, number_type, &lo, divisor, whole_number, &low) ||
        !FormatScaledNumber(module, number_type, &hi, divisor, whole_number, &high) ||
        !FormatMessageText(module, kMsgRange, {shown_name, low, high}, &text))
        return kConstraintFailed;
    ShowBox(window, text, MB_OK | MB_ICONWARNING);
    return kConstraintDone;
}

ConstraintStatus ConfirmSettingChange(HWND window, ModelContext* context, DriverDevmode* devmode,
                                      PrinterData* printer_data, const WORD* items, size_t n) {
    if (context == nullptr || devmode == nullptr || printer_data == nullptr || items == nullptr)
        return kConstraintFailed;
    int32_t options[2] = {0, 0};
    if (!SheetOptions(window, options)) return kConstraintFailed;
    // The list builder wants the three parts as one object. It only holds the pointers, which must
    // stay valid until the box is closed.
    const SettingsRef settings{context, devmode, printer_data};
    std::u16string text;
    if (!BuildItemListMessage(&text, GetResourceModule(), &settings, items, n, kMsgConfirmList, options))
        return kConstraintDone;  // nothing to list
    return ShowBox(window, text, MB_OKCANCEL | MB_ICONINFORMATION) == IDOK ? kConstraintDone
                                                                           : kConstraintCancelled;
}

// ---- the special conflict dialog -----------------------------------------------------------------

void FreeChoiceSet(ChoiceSet* choices) {
    // Releases everything the set owns and leaves it empty, so calling it twice does no harm. The
    // builders also use it to discard a half-built set, which is why every pointer is tested.
    if (choices == nullptr) return;
    for (WCHAR*& t : choices->texts) {
        if (t != nullptr) GlobalFree(t);
        t = nullptr;
    }
    // Only the first `count` entries are looked at. A builder must raise the count just when an
    // entry is complete.
    for (WORD i = 0; choices->changes != nullptr && i < choices->count; ++i) {
        void* value = const_cast<void*>(choices->changes[i].value);
        if (value == nullptr) continue;
        // A string value consists of two blocks: a holder and the text it points to. The text has
        // to go first, since its address is read from the holder.
        if (choices->changes[i].type == kTypeString) {
            WCHAR* text = nullptr;
            std::memcpy(&text, value, sizeof text);
            if (text != nullptr) GlobalFree(text);
        }
        GlobalFree(value);
    }
    if (choices->changes != nullptr) GlobalFree(choices->changes);
    *choices = ChoiceSet();
}

namespace {

// Job monitoring is offered when the model turns item 8201 on by default and the
// document monitor can be initialised.
bool MonitorFeatureActive(const SettingsRef* settings) {
    ItemValueType type = 0;
    LONG size = 0;
    uint64_t slot = 0;
    if (GetItemDefault(settings->context, kItemDocumentMonitor, &type, &size, &slot) != kDefaultProduced)
        return false;
    // The answer is taken from the slot before the default is released. The release follows even
    // when the type is not the expected one.
    const bool on = type == kTypeOnOff && (slot & 0xFF) != 0;
    ReleaseItemDefault(kItemDocumentMonitor, &slot, type);
    // The client is probed only if the model's default is on.
    return on && ProbePravikClient();
}

// Items 1321 and 1333 exclude each other while the monitor is active: keep the other
// item as it is, or turn it off.
ConstraintStatus BuildMonitorChoices(const SettingsRef* settings, const ItemChange* change, ChoiceSet* choices) {
    const DDMID other = change->item == kItemJobMonitor ? kItemMonitorExcluded : kItemJobMonitor;
    // Turning an item off, or a change without a value, can't cause this conflict. kConstraintDone
    // with the choices untouched means that there is nothing to ask.
    if (change->value == nullptr || ChangeNumber(change) == 0) return kConstraintDone;
    ValueRef companion;
    if (!ReadStored(settings, other, &companion)) return kConstraintFailed;
    // The stored companion is tested first, so the monitor is not probed when the other item is
    // already off.
    if ((companion.slot & 0xFF) == 0 || !MonitorFeatureActive(settings)) return kConstraintDone;

    HINSTANCE module = GetResourceModule();
    std::u16string name, keep, off, first, second;
    // When the excluded item is being changed, name, on and off texts come from the monitoring
    // item itself. In the other direction all three come from the resources.
    if (change->item == kItemMonitorExcluded) {
        const SizeDisplayOptions options = {0, 0};
        const uint64_t on_value = 1, off_value = 0;
        if (!FormatItemValueText(false, module, settings, &name, kItemJobMonitor, kTypeOnOff, nullptr,
                                 options) ||
            !FormatItemValueText(false, module, settings, &keep, kItemJobMonitor, kTypeOnOff, &on_value,
                                 options) ||
            !FormatItemValueText(false, module, settings, &off, kItemJobMonitor, kTypeOnOff, &off_value,
                                 options))
            return kConstraintFailed;
    } else if (!LoadText(module, kMsgMonitorName, &name) || !LoadText(module, kMsgMonitorKeep, &keep) ||
               !LoadText(module, kMsgMonitorOff, &off)) {
        return kConstraintFailed;
    }
    if (!FormatMessageText(module, kMsgItemLine, {name, keep}, &first) ||
        !FormatMessageText(module, kMsgItemLine, {name, off}, &second))
        return kConstraintFailed;
    // The new set is built apart from the caller's, so any failure leaves the existing choices as
    // they were.
    ChoiceSet set;
    set.texts[0] = DuplicateHeapString(first);
    set.texts[1] = DuplicateHeapString(second);
    set.changes = static_cast<ItemChange*>(GlobalAlloc(GPTR, sizeof(ItemChange)));
    // Eight zeroed bytes, which read as "off" for the on/off type.
    void* zero = GlobalAlloc(GPTR, sizeof(uint64_t));
    // The zero block is not yet part of the set, and the count is still 0, so FreeChoiceSet would
    // not release it. It has to be freed separately.
    if (set.texts[0] == nullptr || set.texts[1] == nullptr || set.changes == nullptr || zero == nullptr) {
        if (zero != nullptr) GlobalFree(zero);
        FreeChoiceSet(&set);
        return kConstraintNoMemory;
    }
    set.changes[0] = ItemChange{other, kTypeOnOff, zero};
    set.count = 1;
    // The old contents are released before the pointers are handed over. From then on the caller's
    // set owns the blocks, so the local one must not be freed.
    FreeChoiceSet(choices);
    *choices = set;
    return kConstraintDone;
}

}  // namespace

ConstraintStatus BuildSpecialConflictChoices(HANDLE /*printer*/, const SettingsRef* settings,
                                             const ItemChange* change, ChoiceSet* choices) {
    if (settings == nullptr || change == nullptr || choices == nullptr) return kConstraintFailed;
    const DDMID item = change->item;
    if (item == kItemJobMonitor || item == kItemMonitorExcluded)
        return BuildMonitorChoices(settings, change, choices);
    // Handles the conflict of a stored stamp with three items. The first choice text keeps the
    // stamp, the second removes it, and the changes that go with the set clear it.
    if (item != 8 && item != 296 && item != 321) return kConstraintFailed;
    ValueRef stamp;
    if (!ReadStored(settings, 297, &stamp) || stamp.type != kTypeString) return kConstraintFailed;
    const WCHAR* stamp_name = nullptr;
    std::memcpy(&stamp_name, &stamp.slot, sizeof stamp_name);
    // The pointer belongs to the stored settings and is only read here. Without a stamp name no
    // conflict exists.
    const bool has_stamp = stamp_name != nullptr && stamp_name[0] != 0;
    bool applies = has_stamp;
    if (item == 8) {
        // Item 8 collides only with the values 307 to 310, and item 321 only with 1. Item 296 has
        // no condition on its value: a stored stamp is enough.
        const LONG v = change->value != nullptr ? ChangeNumber(change) : 0;
        applies = applies && change->value != nullptr && v >= 307 && v <= 310;
    } else if (item == 321) {
        applies = applies && change->value != nullptr && ChangeNumber(change) == 1;
    }
    if (!applies) return kConstraintDone;

    HINSTANCE module = GetResourceModule();
    std::u16string watermark, none, first, second;
    if (!LoadText(module, kMsgWatermark, &watermark) || !LoadText(module, kMsgNoStamp, &none) ||
        !FormatMessageText(module, kMsgItemLine, {watermark, stamp_name}, &first) ||
        !FormatMessageText(module, kMsgItemLine, {watermark, none}, &second))
        return kConstraintFailed;
    ChoiceSet set;
    const std::u16string* texts[2] = {&first, &second};
    for (int k = 0; k < 2; ++k) {
        set.texts[k] = DuplicateHeapString(*texts[k]);
        // FreeChoiceSet copes with a set that has one text, or none, and no changes yet.
        if (set.texts[k] == nullptr) {
            FreeChoiceSet(&set);
            return kConstraintNoMemory;
        }
    }
    // Both stamp texts (297 and 299) become empty.
    set.changes = static_cast<ItemChange*>(GlobalAlloc(GPTR, 2 * sizeof(ItemChange)));
    if (set.changes == nullptr) {
        FreeChoiceSet(&set);
        return kConstraintNoMemory;
    }
    const DDMID cleared[2] = {297, 299};
    for (int k = 0; k < 2; ++k) {
        // Each entry needs two blocks: the empty text and a holder with its address. FreeChoiceSet
        // expects exactly this layout for string changes.
        WCHAR* empty = static_cast<WCHAR*>(GlobalAlloc(GPTR, sizeof(WCHAR)));
        auto* holder = static_cast<WCHAR**>(GlobalAlloc(GPTR, sizeof(WCHAR*)));
        // One of the two may have succeeded. Neither is in the set yet, so both are freed here and
        // FreeChoiceSet takes care of the earlier entry.
        if (empty == nullptr || holder == nullptr) {
            if (empty != nullptr) GlobalFree(empty);
            if (holder != nullptr) GlobalFree(holder);
            FreeChoiceSet(&set);
            return kConstraintNoMemory;
        }
        *holder = empty;
        set.changes[k] = ItemChange{cleared[k], kTypeString, holder};
        // The count grows with each finished entry. If the second round fails, it is 1, and
        // exactly the first entry is released.
        set.count = static_cast<WORD>(k + 1);
    }
    FreeChoiceSet(choices);
    *choices = set;
    return kConstraintDone;
}

}  // namespace kelv::settings
