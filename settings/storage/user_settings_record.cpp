// The `UserSettingInfo` record format: its field tables, the older stored versions and
// their conversion to version 4. Kept apart from the per-user store so that the
// settings-access library links the format without the registry.
#include <cstring>
#include <string>
#include <vector>

#include "settings/services/le_bytes.h"
#include "settings/storage/user_settings.h"
#include "settings/storage/user_settings_record.h"

namespace kelv::settings {
namespace detail {

// Units are assembled low byte first. `i + 1 < bytes` keeps the read inside the field, and the
// size test stops one unit early to leave room for a terminator: a 10-byte field gives 10 / 2 = 5,
// so at most 4 units come back even when all five are non-zero.
std::u16string FieldText(const BYTE* field, size_t bytes) {
    std::u16string text;
    for (size_t i = 0; i + 1 < bytes && text.size() + 1 < bytes / 2; i += 2) {
        char16_t c = static_cast<char16_t>(field[i] | (field[i + 1] << 8));
        if (c == 0) break;
        text.push_back(c);
    }
    return text;
}

// `max_units` is tested before `text[units]`, so the text needs no terminator if the caller passes
// its length. Clearing the whole field first supplies the terminator and removes the tail of any
// longer text held before.
void PutFieldText(BYTE* field, size_t bytes, const char16_t* text, size_t max_units) {
    std::memset(field, 0, bytes);
    size_t units = 0;
    while (units < max_units && text[units] && units + 1 < bytes / 2) {
        put_le(field + units * 2, 2, text[units]);
        ++units;
    }
}

}  // namespace detail

namespace {

using detail::FieldText;
using detail::get_le;
using detail::PutFieldText;
using detail::put_le;

// Identity table and the three section tables, in the order of every walk.
constexpr UserSettingField kFields[] = {
    {8203, kTypeUInt16, 2, 2, 0},
    {8204, kTypeUInt16, 4, 2, 0},
    {5137, kTypeUInt16, 6, 2, 0},
    // first section (2)
    {5129, kTypeString, 76, 50, kUserSectionFirst},
    {5130, kTypeString, 126, 10, kUserSectionFirst},
    {5146, kTypeUInt16, 136, 2, kUserSectionFirst},
    {5147, kTypeString, 138, 258, kUserSectionFirst},
    {5159, kTypeString, 396, 34, kUserSectionFirst},
    // second section (1)
    {5150, kTypeString, 432, 66, kUserSectionSecond},
    {5148, kTypeString, 498, 26, kUserSectionSecond},
    {5161, kTypeString, 524, 34, kUserSectionSecond},
    {5167, kTypeString, 558, 66, kUserSectionSecond},
    {5165, kTypeByte, 624, 1, kUserSectionSecond},
    {5169, kTypeOnOff, 628, 4, kUserSectionSecond},
    {5171, kTypeOnOff, 632, 4, kUserSectionSecond},
    {5173, kTypeOnOff, 636, 4, kUserSectionSecond},
    {5178, kTypeUInt16, 640, 2, kUserSectionSecond},
    {5180, kTypeString, 642, 50, kUserSectionSecond},
    {5182, kTypeString, 692, 34, kUserSectionSecond},
    // third section (4)
    {5174, kTypeString, 730, 66, kUserSectionThird},
    {5175, kTypeString, 796, 34, kUserSectionThird},
    {5176, kTypeString, 830, 66, kUserSectionThird},
    {5184, kTypeString, 896, 50, kUserSectionThird},
    {5185, kTypeString, 946, 34, kUserSectionThird},
    {5183, kTypeByte, 980, 1, kUserSectionThird},
};
constexpr size_t kFieldCount = sizeof(kFields) / sizeof(kFields[0]);

// Where an older stored version keeps a field: (item, stored offset, bytes); the
// version-4 place comes from kFields. A block move copies `bytes` from `from` to `to`.
struct OldField {
    DDMID item;
    uint16_t from;
    uint16_t bytes;
};
// Suits runs of fields whose order and widths match version 4: the bytes move unexamined, whereas
// an `OldField` string is read and written again within its width.
struct BlockMove {
    uint16_t from;
    uint16_t to;
    uint16_t bytes;
};
struct OldLayout {
    WORD version;
    size_t minimum_size;  // the stored bytes this version's table reads
    std::vector<BlockMove> blocks;
    std::vector<OldField> fields;
};
// Each minimum is the end of the furthest read: 944 + 34 = 978, 430 + 126 = 556 and 226 + 258 =
// 484. The move {74, 76, 354} fills 76 to 430, exactly items 5129 to 5159. Raise the minimum when
// a row reaches further, since it is the only bounds check on the reads.
const OldLayout kOldLayouts[] = {
    {3,
     978,
     {{74, 76, 354}},
     {{5150, 432, 66},
      {5148, 498, 26},
      {5161, 524, 34},
      {5167, 558, 66},
      {5165, 624, 1},
      {5169, 628, 4},
      {5171, 632, 4},
      {5173, 636, 4},
      {5178, 640, 2},
      {5180, 808, 50},
      {5182, 858, 34},
      {5174, 642, 66},
      {5175, 708, 34},
      {5176, 742, 66},
      {5184, 894, 50},
      {5185, 944, 34},
      {5183, 892, 1}}},
    {2, 556, {{74, 76, 354}, {430, 432, 126}}, {}},
    {1,
     484,
     {},
     {{5129, 164, 50}, {5130, 214, 10}, {5146, 224, 2}, {5147, 226, 258}, {5150, 72, 66}, {5148, 138, 26}}},
};
constexpr uint16_t kOldRecordItem5178Offset = 640;
constexpr WORD kOldRecordItem5178Value = 7;

// Returns a pointer into the static table, or null for an item the record does not carry.
const UserSettingField* FindField(DDMID item) {
    for (const UserSettingField& f : kFields)
        if (f.item == item) return &f;
    return nullptr;
}

}  // namespace

WORD GetUserSettingWord(const UserSettingInfo& info, size_t offset) {
    return static_cast<WORD>(get_le(info.bytes + offset, 2));
}

void SetUserSettingWord(UserSettingInfo* info, size_t offset, WORD value) {
    put_le(info->bytes + offset, 2, value);
}

const UserSettingField* UserSettingFields(size_t* count) {
    if (count) *count = kFieldCount;
    return kFields;
}

// Identity items are in the table but have section 0, so 8203 gives FALSE just as an unlisted item
// does.
BOOL IsUserSettingItem(DDMID item) {
    const UserSettingField* f = FindField(item);
    return f && f->section != 0;
}

// For older versions only the places named by the layout are written; the version word, mask and
// other fields keep what `out` held, so the caller fills `out` with defaults first. `stored` and
// `out->bytes` must not overlap, because the copies use memcpy.
BOOL ConvertUserSettingInfo(const BYTE* stored, size_t stored_size, UserSettingInfo* out, bool old_record) {
    if (!stored || !out || stored_size < 2) return FALSE;
    WORD version = static_cast<WORD>(get_le(stored, 2));
    if (version == kUserSettingInfoVersion) {
        if (stored_size < kUserSettingInfoBytes) return FALSE;
        std::memcpy(out->bytes, stored, kUserSettingInfoBytes);
        return TRUE;
    }
    for (const OldLayout& layout : kOldLayouts) {
        if (layout.version != version) continue;
        // Checked before the first write, so a record that is too short leaves `out` untouched.
        if (stored_size < layout.minimum_size) return FALSE;
        for (const BlockMove& m : layout.blocks) std::memcpy(out->bytes + m.to, stored + m.from, m.bytes);
        for (const OldField& old : layout.fields) {
            const UserSettingField* f = FindField(old.item);
            if (!f) return FALSE;
            if (f->type == kTypeString) {
                std::u16string text = FieldText(stored + old.from, old.bytes);
                PutFieldText(out->bytes + f->offset, f->bytes, text.c_str(), text.size());
            } else {
                // The smaller of the two widths is copied, so a wider old field cannot spill into
                // its neighbour.
                std::memcpy(out->bytes + f->offset, stored + old.from,
                            old.bytes < f->bytes ? old.bytes : f->bytes);
            }
        }
        // Version 3 stores item 5178 itself; for versions 1 and 2 the caller's flag decides
        // between the value 7 and what `out` already held.
        if (old_record && version <= 2)
            put_le(out->bytes + kOldRecordItem5178Offset, 2, kOldRecordItem5178Value);
        return TRUE;
    }
    return FALSE;
}

}  // namespace kelv::settings
