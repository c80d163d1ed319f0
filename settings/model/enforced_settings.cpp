// Enforced settings from the model's INI file: features with default, enforced and
// display keys, switches that preset groups of settings, and their application. The
// hard part is precedence: an item may be set by its feature row, by a second feature
// row of the same item and by switches. Applying and looking up use one order (see
// `Precedence` below), so the value a lookup reports is the value applying writes.
#include "settings/model/enforced_settings.h"

#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "settings/items/item_access.h"
#include "settings/model/model_context.h"
#include "settings/services/settings_utilities.h"
#include "settings/services/trace_log.h"

namespace kelv::settings {

// Turns one model's INI section into presets for setting items, writes them into a devmode or
// printer record, and answers lookups about them. Loading goes through the tables below, not the
// file's lines, and stores what it finds in reverse table order; `WalkPrecedence` walks those
// arrays from the end and expands the switches that are on. Applying and the lookups both read the
// settings through that walk. Numbers stay as the file has them until `TranslateEnforcedValue`
// maps them at the moment of writing or lookup. Settings must be loaded first and released with
// `FreeEnforcedSettings`.
const std::array<EnforcedFeatureRow, kEnforcedFeatureCount> kEnforcedFeatures = {{
    {u"Special1", 5153},
    {u"ColorMode", 270},
    {u"JobType", 334},
    {u"duplex", 16},
    {u"banner", 332},
    {u"BannerSheet", 458},
    {u"staple", 320},
    {u"punch", 341},
    {u"fonttype", 1335},
    {u"font_subst", 292},
    {u"AccountMode", 5163},
    {u"popup_admin", 5164},
    {u"popup_user", 5165},
    {u"Option_HiCapacityTray", 4362},
    {u"Option_SideTray", 4108},
    {u"Option_FoldedPaperTray", 4121},
    {u"Option_BookletTray", 4122},
    {u"Option_Interposer", 4110},
    {u"Punch_Hole", 4363},
    {u"Option_Duplex", 4103},
    {u"Option_OCT", 4098},
    {u"Option_HardDisk", 4099},
    {u"Option_MemorySelect", 4355},
    {u"Option_FaxKit", 4125},
    {u"Paper_Setting", 4356},
    {u"Paper_Switch_8K16K", 4358},
    {u"Option_Glossy", 4127},
    {u"Option_Exit2", 4126},
    {u"Option_PBExp", 4113},
    {u"Option_InTray", 4357},
    {u"Option_Finisher", 4359},
    {u"Option_HCS", 4368},
    {u"Option_FaxCardType", 4369},
    {u"Option_SIPFax", 4142},
    {u"Option_Punch", 4359},
}};

// Each group entry is item, file value, flags. Flags 18 is locked plus show, 10 locked plus
// dimout, 2 locked, 1 default only. `group_count` bounds the reading, so the zero entries are
// padding. Values still pass the translation: DUPLEX_PRINT_LONG gives item 16 the file value 1,
// which is written as 2.
const std::array<EnforcedSwitchRow, kEnforcedSwitchCount> kEnforcedSwitches = {{
    {u"USE_SPECIAL1", 0, 1, {{5153, 1, 18}, {0, 0, 0}}},
    {u"MONOCOLOR_PRINT", 1, 2, {{270, 1, 10}, {4129, 0, 2}}},
    {u"SECURE_PRINT", 2, 2, {{334, 1, 10}, {4099, 1, 2}}},
    {u"BANNER_PRINT", 3, 1, {{458, 1, 10}, {0, 0, 0}}},
    {u"DUPLEX_PRINT_LONG", 4, 2, {{16, 1, 10}, {4103, 1, 1}}},
    {u"DUPLEX_PRINT_SHORT", 5, 2, {{16, 2, 10}, {4103, 1, 1}}},
    {u"LOG", 999, 0, {{0, 0, 0}, {0, 0, 0}}},
}};

// One list serves every key, so a name means the same number wherever it stands. These are file
// values, not item values: `duplex.enforced=on` reads as 1 and is then translated to 2.
const std::array<IniValueName, kEnforcedValueNameCount> kEnforcedValueNames = {{
    {u"on", 1},
    {u"off", 0},
    {u"true", 1},
    {u"false", 0},
    {u"auto_color", 0},
    {u"gray", 1},
    {u"color", 2},
    {u"hide", 0},
    {u"dimout", 1},
    {u"show", 2},
    {u"normal_print", 0},
    {u"secure_print", 1},
    {u"sample_print", 2},
    {u"box_print", 3},
    {u"delay_print", 4},
    {u"hole2", 0},
    {u"hole3", 1},
    {u"ab13in_series", 0},
    {u"ab_series", 1},
    {u"ab8k16k_series", 2},
    {u"ab13in14in_series", 3},
    {u"inch_series", 4},
    {u"trad", 0},
    {u"simp", 1},
    {u"option0", 0},
    {u"option1", 1},
    {u"option2", 2},
    {u"option3", 3},
    {u"option4", 4},
    {u"option5", 5},
    {u"option6", 6},
    {u"option7", 7},
    {u"option8", 8},
    {u"option9", 9},
    {u"LightFinisher", 1},
    {u"FinisherA", 10},
    {u"FinisherB", 2},
    {u"FinisherC", 3},
    {u"FinisherD", 4},
    {u"FinisherC_Booklet", 5},
    {u"FinisherD_CZFold", 6},
    {u"FinisherSB", 7},
    {u"None", 0},
    {u"FaxMini", 1},
    {u"PCC", 2},
}};

namespace {

// One row of the translation table: items sharing the row and the (file, item) pairs.
struct TranslationRow {
    std::vector<DDMID> items;
    // First the value as the file has it, second the value the item stores.
    std::vector<std::pair<int32_t, int32_t>> pairs;
};

const std::vector<TranslationRow>& TranslationTable() {
    // Built once, on the first call. The table also limits what is accepted: a file value without
    // a pair is rejected, so even identity pairs such as {3, 3} are needed.
    static const std::vector<TranslationRow> table = {
        {{5153}, {{1, 1}, {0, 0}}},
        {{4129}, {{1, 1}, {0, 0}}},
        {{270}, {{0, 0}, {2, 2}, {1, 1}}},
        {{334}, {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}}},
        {{16}, {{0, 1}, {1, 2}, {2, 3}}},
        {{332, 458}, {{0, 0}, {1, 1}, {2, 2}}},
        {{320},
         {{0, 0},
          {1, 1},
          {2, 2},
          {3, 3},
          {4, 4},
          {5, 5},
          {6, 6},
          {7, 7},
          {8, 8},
          {9, 10},
          {10, 9},
          {11, 11},
          {12, 12},
          {13, 13},
          {14, 14},
          {15, 15}}},
        {{341}, {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}}},
        {{1335}, {{1, 1}, {0, 0}}},
        {{292}, {{0, 2}, {1, 1}, {2, 0}}},
        {{5163, 5164, 5165, 4358}, {{0, 0}, {1, 1}}},
        {{4362, 4368}, {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}}},
        {{4363}, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
        {{4108, 4121, 4122, 4110, 4103, 4099, 4125, 4098, 4127, 4126, 4113, 4142}, {{1, 1}, {0, 0}}},
        {{4356}, {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}}},
        {{4355}, {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}, {8, 8}, {9, 9}}},
        {{4357}, {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}}},
        {{4359}, {{0, 0}, {1, 1}, {10, 10}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}}},
        {{4369}, {{0, 0}, {1, 1}, {2, 2}}},
    };
    return table;
}

// Indexed by the display value, so the order must agree with hide 0, dimout 1 and show 2 in
// `kEnforcedValueNames`.
constexpr uint16_t kDisplayFlags[3] = {kEnforcedHide, kEnforcedDimout, kEnforcedShow};

// Display flags alone fit no target. A target other than `kApplyDefaultsAndLocks` is treated as
// locks only.
bool FlagsFit(uint16_t flags, int target) {
    if (target == kApplyDefaultsAndLocks) return (flags & (kEnforcedDefault | kEnforcedLocked)) != 0;
    return (flags & kEnforcedLocked) != 0;
}

// Reads one value of a key; FALSE when the key is absent, with `readable` telling
// whether the value could be read.
bool ReadKey(const IniKeyIndex& index, const IniKeyText& key, int32_t* value, bool* readable) {
    const WCHAR* found = nullptr;
    if (key.get() == nullptr || index.Find(1, key.get(), &found) == 0) return false;
    // The zero fill and the extra character keep the text terminated when a value is cut at
    // `kIniValueChars`.
    WCHAR text[kIniValueChars + 1] = {};
    for (size_t i = 0; i < kIniValueChars && found[i] != 0; ++i) text[i] = found[i];
    *readable =
        ParseIniValueName(kEnforcedValueNames.data(), kEnforcedValueNames.size(), text, value) != FALSE;
    // The key still counts as present. `duplex.enforced=abc` therefore locks item 16 with file
    // value 0, which translates to 1; callers that want to ignore such text must test `readable`.
    if (!*readable) *value = 0;
    return true;
}

// Writes a preset value (as written in the file) into whichever buffer holds the item.
void WritePreset(DDMID item, int32_t file_value, DriverDevmode* devmode, PrinterData* printer_data) {
    int32_t translated = 0;
    // A value without a pair leaves the item untouched, so a preset of lower precedence written
    // earlier stays in place.
    if (!TranslateEnforcedValue(item, file_value, &translated)) return;
    WORD type = 0;
    LONG size = 0;
    uint8_t slot[kValueSlotBytes] = {};
    // Read for the item's type and size, which the write below needs; the old value is not used.
    // An item that cannot be read is skipped.
    if (GetItemValue(item, devmode, printer_data, &type, &size, slot) != kItemDone) return;
    // A number cannot stand in for a string or a font record.
    if (type == kTypeString || type == kTypeLogFont) return;
    uint8_t value[kValueSlotBytes] = {};
    const uint32_t v = static_cast<uint32_t>(translated);
    // Low byte first, whatever the item's width: 10 becomes 0A 00 00 00 and the rest of the slot
    // stays zero.
    for (int i = 0; i < 4; ++i) value[i] = static_cast<uint8_t>(v >> (8 * i));
    (void)SetItemValue(item, devmode, printer_data, type, size, value);
}

// One preset in the order of precedence, highest first.
struct Preset {
    DDMID item;
    // Still the file's number; whoever uses the entry translates it.
    int32_t value;
    uint16_t flags;
};

// The single precedence that applying and looking up share: switches over feature
// rows; among switches the earlier table row; among feature rows the earlier table row.
// (Applying walks this list backwards so that the first entry is written last.)
// `visit` sees each entry in that order until it answers true; true when it did.
template <class Visit>
bool WalkPrecedence(const EnforcedSettings* settings, Visit visit) {
    // Walking from the end undoes the reversed storage and gives table order. The index is signed,
    // so a count of 0 starts at -1 and the loop does not run.
    for (int i = settings->switch_count - 1; i >= 0; --i) {
        const EnforcedSwitch& s = settings->switches[i];
        // Only exactly 1 turns a switch on. A switch with another readable number is stored but
        // presets nothing.
        if (s.value != 1) continue;
        for (const EnforcedSwitchRow& row : kEnforcedSwitches) {
            if (row.id != s.id) continue;
            for (int g = 0; g < row.group_count; ++g)
                if (visit(Preset{row.group[g].item, row.group[g].value, row.group[g].flags})) return true;
        }
    }
    // Feature rows come after all switches. With both Option_Finisher and Option_Punch loaded,
    // Option_Punch has the lower index, so Option_Finisher is visited first and wins item 4359.
    for (int i = settings->item_count - 1; i >= 0; --i) {
        const EnforcedItem& e = settings->items[i];
        if (visit(Preset{e.item, e.value, e.flags})) return true;
    }
    return false;
}

// Applying needs the order backwards, which the walk cannot give, so the entries are collected
// first. The visitor answers false throughout to keep the walk going to the end.
std::vector<Preset> Precedence(const EnforcedSettings* settings) {
    std::vector<Preset> order;
    WalkPrecedence(settings, [&](const Preset& p) {
        order.push_back(p);
        return false;
    });
    return order;
}

// The entries of one item as a lookup sees them: the locked ones first (in precedence),
// then the rest. Every caller applies locks only, so a default-only or display-only
// entry earlier in the precedence must not hide a lock that applying writes. True when
// `accept` took one; lookups run per item and setting, so nothing is copied.
template <class Accept>
bool FindInLookupOrder(const EnforcedSettings* settings, DDMID item, Accept accept) {
    // Two full walks. With `Option_Finisher.default=2` and `Option_Punch.enforced=3` the first
    // walk passes over the default and offers the lock with 3. If `accept` refuses every lock, the
    // second walk offers the other entries.
    for (const bool locked : {true, false}) {
        if (WalkPrecedence(settings, [&](const Preset& p) {
                // `accept` must stay last: it may store a result, so it may run only for entries
                // of this item and this pass.
                return p.item == item && ((p.flags & kEnforcedLocked) != 0) == locked && accept(p);
            }))
            return true;
    }
    return false;
}

void StoreSlot(void* slot, ItemValueType type, int32_t value) {
    auto* out = static_cast<uint8_t*>(slot);
    // The whole slot is cleared even for a one-byte type, so the caller must supply
    // `kValueSlotBytes` bytes whatever the type.
    std::memset(out, 0, kValueSlotBytes);
    // Types not named below take four bytes.
    size_t bytes = 4;
    if (type == kTypeInt16 || type == kTypeUInt16)
        bytes = 2;
    else if (type == kTypeByte)
        bytes = 1;
    const uint32_t v = static_cast<uint32_t>(value);
    for (size_t i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

BOOL TranslateEnforcedValue(DDMID item, int32_t file_value, int32_t* item_value) {
    for (const TranslationRow& row : TranslationTable()) {
        bool listed = false;
        for (DDMID i : row.items) listed = listed || i == item;
        // A row that lists the item but has no pair for the value does not end the search; later
        // rows are still tried.
        if (!listed) continue;
        for (const auto& [from, to] : row.pairs) {
            if (from == file_value) {
                // A null `item_value` just asks whether a pair exists. On FALSE the output is left
                // unchanged.
                if (item_value != nullptr) *item_value = to;
                return TRUE;
            }
        }
    }
    return FALSE;
}

WCHAR* GetPresetFilePath(ModelContext* context) {
    if (context == nullptr || context->main == nullptr || context->main->open_marker == nullptr)
        return nullptr;
    ModelHeader* header = nullptr;
    if (ReadModelHeader(context->main, &header) != kModelOk || header == nullptr) return nullptr;
    // Copied because the header is released just below and must not be read after that.
    std::u16string name = header->linked_name;
    // The release call takes the address of a base pointer, and a `ModelHeader**` does not convert
    // to `ModelRecord**`.
    ModelRecord* rec = header;
    ReleaseModelRecord(&rec, -1);
    // A model without a linked file names its INI file after the main file.
    const ModelReader* beside = context->main;
    if (name.empty()) return nullptr;
    // Only the folder changes here; the name still comes from the main file's header.
    if (context->linked != nullptr && context->linked->open_marker != nullptr) beside = context->linked;
    // The last dot counts: "a.b.xyz" becomes "a.b.cfg".
    const size_t dot = name.rfind(u'.');
    // A name without a dot has no extension to replace: the extension is added.
    name = (dot == std::u16string::npos ? name + u"." : name.substr(0, dot + 1)) + u"cfg";
    // No separator is inserted, so `folder` has to end with one.
    const std::u16string path = beside->folder + name;
    // A length of exactly `MAX_PATH` is refused too, as the terminating null needs a place.
    if (path.size() >= MAX_PATH) return nullptr;
    return DuplicateHeapString(path);
}

EnforcedSettings* LoadEnforcedSettings(const WCHAR* model_name, const WCHAR* path) {
    if (model_name == nullptr || path == nullptr) return nullptr;
    if (GetFileSizeByName(path) == 0) return nullptr;
    WCHAR section_name[MAX_PATH] = {};
    if (!GetIniSectionName(path, section_name, MAX_PATH, model_name)) return nullptr;
    WCHAR* section = ReadIniSection(path, section_name);
    if (section == nullptr) return nullptr;
    std::vector<EnforcedItem> items;
    std::vector<EnforcedSwitch> switches;
    // The containers and key texts can throw, and `section` is a raw global block, so both ways
    // out free it. The index lives inside the block and is gone before that happens.
    try {
        const IniKeyIndex index(section);
        for (const EnforcedFeatureRow& row : kEnforcedFeatures) {
            EnforcedItem entry;
            bool readable = false;
            int32_t value = 0;
            // The default key is read only when the enforced key is absent. An unreadable enforced
            // value still counts as present and so hides the default.
            if (ReadKey(index, IniKeyText({row.name, u".enforced="}), &value, &readable)) {
                entry.flags |= kEnforcedLocked;
                entry.value = value;
            } else if (ReadKey(index, IniKeyText({row.name, u".default="}), &value, &readable)) {
                entry.flags |= kEnforcedDefault;
                entry.value = value;
            }
            // Display is independent of the two keys above and adds its flag to theirs. An
            // unreadable value or one outside 0 to 2 adds nothing, which also keeps the index into
            // `kDisplayFlags` in range.
            if (ReadKey(index, IniKeyText({row.name, u".display="}), &value, &readable) && readable &&
                value >= 0 && value <= 2)
                entry.flags |= kDisplayFlags[value];
            if (entry.flags == 0) continue;
            for (const EnforcedFeatureRow& first : kEnforcedFeatures) {
                // The view makes this compare characters; `==` on the two pointers would compare
                // addresses.
                if (std::u16string_view(row.name) == first.name) {
                    entry.item = first.item;
                    break;
                }
            }
            items.push_back(entry);
        }
        for (const EnforcedSwitchRow& row : kEnforcedSwitches) {
            bool readable = false;
            int32_t value = 0;
            // Unlike an enforced key, a switch with unreadable text is dropped instead of being
            // taken as 0.
            if (ReadKey(index, IniKeyText({row.name, u"="}), &value, &readable) && readable)
                switches.push_back({row.id, value});
        }
    } catch (const std::bad_alloc&) {
        GlobalFree(section);
        return nullptr;
    }
    GlobalFree(section);

    // Allocations from here on return null instead of throwing, since they stand outside the try
    // block.
    auto* settings = new (std::nothrow) EnforcedSettings();
    if (settings == nullptr) return nullptr;
    // Each table row adds at most one entry, so the counts cannot exceed 35 and 7 and fit in 16
    // bits.
    settings->item_count = static_cast<uint16_t>(items.size());
    settings->switch_count = static_cast<uint16_t>(switches.size());
    // The extra element is not counted.
    settings->items = new (std::nothrow) EnforcedItem[items.size() + 1];
    settings->switches = new (std::nothrow) EnforcedSwitch[switches.size() + 1];
    if (settings->items == nullptr || settings->switches == nullptr) {
        FreeEnforcedSettings(settings);
        return nullptr;
    }
    // `WalkPrecedence` relies on this reversal. If staple and Option_FoldedPaperTray are found,
    // `items[0]` is 4121 and `items[1]` is 320.
    for (size_t i = 0; i < items.size(); ++i) settings->items[i] = items[items.size() - 1 - i];
    for (size_t i = 0; i < switches.size(); ++i) settings->switches[i] = switches[switches.size() - 1 - i];
    (void)ReloadTraceSettings();
    // A section without any known key gives an object with both counts 0, not null.
    return settings;
}

// Also takes a half-built object from a failed load: array pointers not yet set are null, and
// deleting null does nothing.
BOOL FreeEnforcedSettings(EnforcedSettings* settings) {
    if (settings == nullptr) return TRUE;
    delete[] settings->items;
    delete[] settings->switches;
    delete settings;
    return TRUE;
}

WCHAR* ReadPresetComment(const WCHAR* model_name, const WCHAR* path) {
    WCHAR* comment = ReadIniValue(model_name, path, u"COMMENT");
    // An empty comment is reported like an absent one, so its block has to be freed here.
    if (comment != nullptr && comment[0] == 0) {
        GlobalFree(comment);
        return nullptr;
    }
    return comment;
}

BOOL ApplyEnforcedSettings(const EnforcedSettings* settings, DriverDevmode* devmode,
                           PrinterData* printer_data, int target) {
    if (settings == nullptr) return FALSE;
    const std::vector<Preset> order = Precedence(settings);
    // Lowest precedence first, so higher entries overwrite. With `ColorMode.enforced=2` and
    // `MONOCOLOR_PRINT=1`, item 270 gets 2 and then 1. The result is TRUE even if nothing could be
    // written.
    for (auto it = order.rbegin(); it != order.rend(); ++it)
        if (FlagsFit(it->flags, target)) WritePreset(it->item, it->value, devmode, printer_data);
    return TRUE;
}

BOOL GetEnforcedFlags(DDMID item, const EnforcedSettings* settings, uint16_t* flags) {
    if (flags != nullptr) *flags = 0;
    if (settings == nullptr) return FALSE;
    // The first entry in lookup order answers alone; flags are not merged. With
    // `MONOCOLOR_PRINT=1` and `ColorMode.display=hide`, item 270 reports 10 and the hide flag does
    // not appear. The value is not checked, so a lock without a translation is still reported.
    return FindInLookupOrder(settings, item,
                             [&](const Preset& p) {
                                 if (flags != nullptr) *flags = p.flags;
                                 return true;
                             })
               ? TRUE
               : FALSE;
}

BOOL GetEnforcedValue(DDMID item, const EnforcedSettings* settings, void* slot, ItemValueType type) {
    if (settings == nullptr || slot == nullptr) return FALSE;
    return FindInLookupOrder(settings, item,
                             [&](const Preset& p) {
                                 int32_t translated = 0;
                                 // Refusing an entry sends the search on.
                                 // `Option_Finisher.enforced=9` has no pair, so
                                 // `Option_Punch.default=3` beside it answers 3. If no entry is
                                 // accepted, `slot` is left untouched.
                                 if (!FlagsFit(p.flags, kApplyDefaultsAndLocks) ||
                                     !TranslateEnforcedValue(item, p.value, &translated))
                                     return false;
                                 StoreSlot(slot, type, translated);
                                 return true;
                             })
               ? TRUE
               : FALSE;
}

BOOL IsItemEnforced(DDMID item, const EnforcedSettings* settings) {
    uint16_t flags = 0;
    // Locked entries are looked up first, so a single lock among the item's entries is enough,
    // wherever it stands in the precedence.
    return GetEnforcedFlags(item, settings, &flags) && (flags & kEnforcedLocked) != 0 ? TRUE : FALSE;
}

}  // namespace kelv::settings
