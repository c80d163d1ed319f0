// Lookups that bind settings items to the model: the record of an item, options by
// value and by position, the model default with the locale rules, icons, pictures and
// value arrays. Option records are numbered 1..N in directory order, so an option id
// is also its position in its kind's table.
#include <algorithm>
#include <cstring>
#include <new>

#include "settings/model/model_capabilities.h"
#include "settings/model/model_locale.h"
#include "settings/model/model_records.h"

namespace kelv::settings {
namespace {

// Items from here on stand for a whole kind of record, not a feature: the caller's value holds the
// id of the record wanted.
constexpr uint16_t kPseudoItemPapers = 0x8001;
constexpr uint16_t kPseudoItemInputTrays = 0x8002;
constexpr uint16_t kPseudoItemOutputTrays = 0x8003;
constexpr uint16_t kPseudoItemTrayPapers = 0x800B;
constexpr int kCapabilitySection = 26;
constexpr uint32_t kLocalePaperRuleBit = 0x400000;
constexpr int kInstallableOptionSection = 12;
constexpr int kLangJapanese = 1041;
constexpr size_t kOptionMemoValueBytes = OptionKey::kValueBytes;  // longer values (texts) are looked up by walking

// Element 0 of a fixed-size section, little-endian; false when it cannot be read.
bool SectionElement0(ModelReader* reader, int key, uint16_t size, uint32_t* out) {
    // Zeroed because a section with 2-byte elements fills just the first half: bytes 34 12 then
    // give 0x1234.
    uint8_t b[4] = {0, 0, 0, 0};
    if (ReadModelSectionElement(reader, key, size, 0, b) != kModelOk) return false;
    *out = static_cast<uint32_t>(b[0] | b[1] << 8 | b[2] << 16) | static_cast<uint32_t>(b[3]) << 24;
    return true;
}

// The options of kind 3 features are kept apart from those of kind 4, in a directory kind of their
// own, so the feature's kind must be known before an option id means anything.
uint16_t OptionKindOf(uint16_t feature_kind) {
    return feature_kind == 3 ? 13 : 14;
}

// Takes the first n bytes of the view; a longer view is accepted, a shorter or null one is refused
// with `out` untouched. The memcpy lets the caller's data have any alignment.
bool Read(const ItemValueView* v, size_t n, void* out) {
    if (v == nullptr || v->data == nullptr || v->size < n) return false;
    std::memcpy(out, v->data, n);
    return true;
}

// Compares an option's value with a caller's value by the option's value type.
bool ValueMatches(const ModelValue& option, const ItemValueView* given) {
    const uint8_t* bytes = option.Bytes();
    // Both sides must hold at least n bytes, and the comparison stops there: a 4-byte view holding
    // 1 matches a 2-byte option of value 1 on its first two bytes.
    auto fixed = [&](size_t n) -> bool {
        uint8_t mine[4] = {}, theirs[4] = {};
        if (bytes == nullptr || option.length < n || !Read(given, n, theirs)) return false;
        std::memcpy(mine, bytes, n);
        return std::memcmp(mine, theirs, n) == 0;
    };
    switch (option.type) {
        case 1:
        case 4:
        case 5:
        case 10:
            return fixed(4);
        case 2:
        case 3:
            return fixed(2);
        case 8:
            return fixed(1);
        case 7: {
            // Compared as numbers, not as bytes, so 0.0 and -0.0 match although their bits differ.
            float mine = 0, theirs = 0;
            if (bytes == nullptr || option.length < 4 || !Read(given, 4, &theirs)) return false;
            std::memcpy(&mine, bytes, 4);
            return mine == theirs;  // unordered values never match
        }
        case 6: {
            if (given == nullptr || given->data == nullptr) return false;
            const auto* text = static_cast<const char16_t*>(given->data);
            // The view's size is in bytes. The text ends at the first zero unit or at the end of
            // the view, so a terminator is optional: a 6-byte view of "A4" with its zero and a
            // 4-byte one without it compare alike.
            const size_t units = given->size / 2;
            size_t len = 0;
            while (len < units && text[len] != 0) ++len;
            return std::u16string_view(text, len) == std::u16string_view(option.text);
        }
        // Other types, the array references of type 128 among them, cannot be found by value.
        default:
            return false;
    }
}

// Frees a record and clears the caller's outputs.
ModelResult Fail(ModelResult r, ModelRecord** out, uint16_t* kind) {
    if (out != nullptr && *out != nullptr) ReleaseModelRecord(out, -1);
    if (kind != nullptr) *kind = 0;
    return r;
}

}  // namespace

// Turns an item number into the directory kind and id under which the model keeps it. Without a
// special rule an item is a kind 4 feature with its own number as id, so item 7 gives kind 4, id
// 7. The value matters just for the pseudo items; both outputs are optional and the answer is TRUE
// for any item.
BOOL GetItemModelKey(uint16_t item, const ItemValueView* value, uint16_t* kind, uint16_t* record_id) {
    // Stays 0 when the value is missing or shorter than two bytes, so a pseudo item then asks for
    // record id 0.
    uint16_t given = 0;
    if (value != nullptr) Read(value, 2, &given);
    uint16_t k = 4, id = item;
    if (item == 1 || item == 259) {
        k = 1;
    } else if (item >= 274 && item <= 277) {
        // Four consecutive items share one feature record, that of the first: 276 is looked up as
        // 274. The next two groups work the same way.
        id = 274;
    } else if (item >= 278 && item <= 281) {
        id = 278;
    } else if (item >= 282 && item <= 285) {
        id = 282;
    } else if ((item >= 4097 && item <= 4128) || (item >= 4130 && item <= 4362) ||
               (item >= 4366 && item <= 4371)) {
        // The ranges leave out 4129 and 4363 to 4365, which therefore stay kind 4.
        k = 3;
    } else if (item == kPseudoItemPapers) {
        k = 10;
        id = given;
    } else if (item == kPseudoItemInputTrays) {
        k = 5;
        id = given;
    } else if (item == kPseudoItemOutputTrays) {
        k = 6;
        id = given;
    } else if (item == kPseudoItemTrayPapers) {
        k = 19;
        id = given;
    }
    if (kind != nullptr) *kind = k;
    if (record_id != nullptr) *record_id = id;
    return TRUE;
}

size_t OptionKeyHash::operator()(const OptionKey& key) const noexcept {
    // Kind, id, full and size are shifted to bits 0, 16, 32 and 40 of one word, so that they do
    // not overlap.
    uint64_t words[4] = {key.linked,
                         uint64_t{key.kind} | uint64_t{key.id} << 16 | uint64_t{key.full} << 32 |
                             uint64_t{key.size} << 40,
                         0, 0};
    // Takes 16 bytes of the value whatever `size` says, so the bytes after a short value must be
    // the same in equal keys or the same lookup would hash differently.
    std::memcpy(&words[2], key.value.data(), sizeof words[2] * 2);
    uint64_t h = 0x9E3779B97F4A7C15ull;
    for (uint64_t w : words) {
        // The multiplication carries changes towards the high bits; the shift below brings them
        // back down to the low bits, so both halves depend on the words mixed in so far.
        h = (h ^ w) * 0xBF58476D1CE4E5B9ull;
        h ^= h >> 31;
    }
    return static_cast<size_t>(h);
}

namespace {

// The lookup by value; with `record` false a match is answered without a copy of its
// record for the caller (`*out` stays null). With `shared`, a record noted for the value
// goes to `*shared` as it is held, without a copy (`*out` stays null).
ModelResult FindOption(bool full, ModelReader* main, ModelReader* linked, uint16_t item, const ItemValueView* value,
                       uint16_t* kind, ModelRecord** out, std::u16string* header_name, bool record,
                       std::shared_ptr<const ModelRecord>* shared = nullptr) {
    if (out == nullptr || kind == nullptr) return kModelBad;
    *out = nullptr;
    uint16_t key_kind = 0, key_id = 0;
    GetItemModelKey(item, value, &key_kind, &key_id);
    // The header is not a directory record. It answers with a null `*out`, which is how callers
    // tell it from a found record, and its name goes out through `header_name`.
    if (key_kind == 1) {
        ModelHeader* header = nullptr;
        ModelResult r = ReadModelHeader(main, &header);
        if (r != kModelOk) return r;
        // Copied before the release, which takes the header with it.
        if (header_name != nullptr) *header_name = header->model_name;
        ModelRecord* rec = header;
        ReleaseModelRecord(&rec, -1);
        return kModelOk;
    }
    // The file does not change while it is loaded: what was found once is read again
    // from the notes instead of the file.
    const bool loaded = main != nullptr && main->open_marker != nullptr;
    // Names the feature in both note maps. The linked reader is part of the key because the same
    // main file asked with another linked file can give another answer.
    OptionKey feature_key;
    feature_key.linked = reinterpret_cast<uintptr_t>(linked);
    feature_key.kind = key_kind;
    feature_key.id = key_id;
    // Without a value there is no option to look for: the feature record itself is answered at the
    // end of the function.
    if ((key_kind == 3 || key_kind == 4) && value != nullptr) {
        const uint16_t option_kind = OptionKindOf(key_kind);
        // An option found once for a value is read again directly instead of walking the
        // feature's options, a value no option has is answered at once, and a feature's
        // option list is read once.
        const bool memo = loaded && value->data != nullptr && value->size <= kOptionMemoValueBytes;
        // The full flag and the byte size join the key, so records read in the two modes are kept
        // apart, and a 2-byte 1 and a 4-byte 1 have separate notes.
        OptionKey memo_key = feature_key;
        if (memo) {
            memo_key.full = full ? 1 : 0;
            memo_key.size = static_cast<uint8_t>(value->size);
            std::memcpy(memo_key.value.data(), value->data, value->size);
            const auto found = main->option_by_value.find(memo_key);
            if (found != main->option_by_value.end()) {
                OptionFound& known = found->second;
                // An earlier walk read all options of the feature without a match, so the answer
                // needs no file access.
                if (known.option_id == OptionFound::kNoneMatched) return Fail(kModelNotFound, out, kind);
                if (!record) {
                    *kind = option_kind;
                    return kModelOk;
                }
                // The caller and the note share the same const record, so it lives on for the
                // caller even if the note goes first.
                if (shared != nullptr && known.record != nullptr) {
                    *shared = known.record;
                    *kind = option_kind;
                    return kModelOk;
                }
                // The caller owns what it gets: a copy of the record as it was read.
                ModelRecord* option = nullptr;
                // Running out of memory here is not final: the null option sends the lookup on to
                // read the record from the file.
                try {
                    if (known.record != nullptr)
                        option = new ModelOption(static_cast<const ModelOption&>(*known.record));
                } catch (const std::bad_alloc&) {
                    option = nullptr;
                }
                // Null either because the copy failed or because the note was made without a
                // record. The noted id is enough to read it directly, since it is also the
                // position.
                if (option == nullptr) {
                    const ModelResult r = GetModelRecordAt(full, main, linked, option_kind, known.option_id, &option);
                    if (r != kModelOk) return Fail(r, out, kind);
                    // Noted without its record (a lookup that asked for none): kept now.
                    try {
                        if (known.record == nullptr)
                            known.record = std::make_shared<const ModelOption>(static_cast<const ModelOption&>(*option));
                    } catch (const std::bad_alloc&) {
                        // Read again from the file at the next lookup.
                    }
                }
                *out = option;
                *kind = option_kind;
                return kModelOk;
            }
        }
        // Remembers the result of a walk under the value's key. It stores a copy of the record
        // because the original is handed to the caller or released; emplace leaves a note that is
        // already there as it is.
        auto note = [&](uint16_t option_id, const ModelRecord* option) {
            if (!memo) return;
            try {
                OptionFound found{option_id, nullptr};
                if (option != nullptr)
                    found.record = std::make_shared<const ModelOption>(static_cast<const ModelOption&>(*option));
                main->option_by_value.emplace(memo_key, std::move(found));
            } catch (const std::bad_alloc&) {
                // Answered without the note: the next lookup walks again.
            }
        };
        // Points at the list in the reader's notes if there is one, else at the local `read_ids`.
        // The walk uses the local list even after storing a copy, so a failed store does not
        // disturb it.
        const std::vector<uint16_t>* option_ids = nullptr;
        std::vector<uint16_t> read_ids;
        if (loaded) {
            const auto known = main->feature_options.find(feature_key);
            if (known != main->feature_options.end()) option_ids = &known->second;
        }
        if (option_ids == nullptr) {
            // Only the feature's option list is needed: read in place, without its texts.
            ModelResult r = ReadFeatureShape(main, linked, key_kind, key_id, nullptr, &read_ids, nullptr);
            // A failed read leaves no note, so the next lookup tries the file again.
            if (r != kModelOk) return Fail(r, out, kind);
            option_ids = &read_ids;
            if (loaded) {
                try {
                    main->feature_options.emplace(feature_key, read_ids);
                } catch (const std::bad_alloc&) {
                    // Walked without the note: the next lookup reads the feature again.
                }
            }
        }
        // The options are tried in the feature's own order and the first match wins. An option
        // that cannot be read ends the lookup with its error, even if a later one would have
        // matched.
        for (uint16_t option_id : *option_ids) {
            // Only whether an option has the value is asked: its value is read in place,
            // without its name (a text value still takes the record).
            if (!record && !full) {
                ModelValue in_place;
                bool text = false;
                const ModelResult r = ReadOptionValueAt(main, linked, option_kind, option_id, &in_place, &text);
                if (r != kModelOk) return Fail(r, out, kind);
                if (!text) {
                    if (!ValueMatches(in_place, value)) continue;
                    // Noted without a record, since none was built. The first later lookup under
                    // the same key that wants the record reads it and adds it to the note.
                    note(option_id, nullptr);
                    *kind = option_kind;
                    return kModelOk;
                }
            }
            // Reached when the caller wants the record, when full records are asked for, or when
            // the value is a text that could not be compared in place.
            ModelRecord* option = nullptr;
            const ModelResult r = GetModelRecordAt(full, main, linked, option_kind, option_id, &option);
            if (r != kModelOk) return Fail(r, out, kind);
            if (ValueMatches(static_cast<const ModelOption*>(option)->value, value)) {
                // Must come before the record is handed over or released, because the note copies
                // from it.
                note(option_id, option);
                if (record)
                    *out = option;
                else
                    ReleaseModelRecord(&option, -1);
                *kind = option_kind;
                return kModelOk;
            }
            ReleaseModelRecord(&option, -1);
        }
        // Reached after all options were read and compared; a read error returns earlier, so an
        // unreadable option is not remembered as a missing value.
        note(OptionFound::kNoneMatched, nullptr);
        return Fail(kModelNotFound, out, kind);
    }
    // The path for records found by id: trays, papers and the other pseudo items, and a feature
    // asked for without a value.
    ModelResult r = GetModelRecord(full, main, linked, key_kind, key_id, 0, out);
    if (r != kModelOk) return Fail(r, out, kind);
    // The caller asked just whether the record exists and gets none, so it is freed here.
    if (!record) ReleaseModelRecord(out, -1);
    *kind = key_kind;
    return kModelOk;
}

}  // namespace

ModelResult FindOptionByValue(bool full, ModelReader* main, ModelReader* linked, uint16_t item,
                              const ItemValueView* value, uint16_t* kind, ModelRecord** out,
                              std::u16string* header_name) {
    // On success the caller owns `*out` and must release it. A null `*out` with kModelOk means the
    // item is the model header.
    return FindOption(full, main, linked, item, value, kind, out, header_name, true);
}

ModelResult ReadOptionByValue(bool full, ModelReader* main, ModelReader* linked, uint16_t item,
                              const ItemValueView* value, uint16_t* kind,
                              std::shared_ptr<const ModelRecord>* out) {
    // Like FindOptionByValue, but the result is shared: a record held in the notes is passed on
    // without a copy.
    if (out == nullptr) return kModelBad;
    out->reset();
    ModelRecord* record = nullptr;
    const ModelResult r = FindOption(full, main, linked, item, value, kind, &record, nullptr, true, out);
    // FindOption fills either `*out` from a note or this raw record, not both. A raw record
    // belongs to us and gets an owner here; for the header both stay empty and the result is still
    // kModelOk.
    if (record != nullptr) {
        try {
            out->reset(record, ModelRecordDeleter());
        } catch (const std::bad_alloc&) {
            // shared_ptr's own constructor has freed the record with its deleter.
            return kModelNoMemory;
        }
    }
    return r;
}

ModelResult MatchOptionByValue(bool full, ModelReader* main, ModelReader* linked, uint16_t item,
                               const ItemValueView* value, uint16_t* kind) {
    // FindOption refuses a null output pointer, so it gets this one. It stays null after a match,
    // so there is nothing to release.
    ModelRecord* none = nullptr;
    return FindOption(full, main, linked, item, value, kind, &none, nullptr, false);
}

ModelResult GetFeatureOption(bool full, bool use_default, ModelReader* main, ModelReader* linked,
                             const ModelRecord* feature, uint16_t n, uint16_t* kind, ModelRecord** out) {
    if (out == nullptr || kind == nullptr) return kModelBad;
    *out = nullptr;
    *kind = 0;
    // The kind is checked before the cast, as records of other kinds have no option list.
    if (feature == nullptr || (feature->kind != 3 && feature->kind != 4)) return kModelBad;
    const auto* f = static_cast<const ModelFeature*>(feature);
    // The model's default is itself a position in the option list, so it replaces the caller's n
    // and passes the same range checks.
    if (use_default) n = f->default_option;
    // Positions start at 1. With three options, 3 reads `option_ids[2]`, 4 is not found, and 0 is
    // an error; a feature whose default is 0 fails the same way.
    if (n == 0) return kModelBad;
    if (n > f->option_ids.size()) return kModelNotFound;
    const uint16_t option_kind = OptionKindOf(feature->kind);
    ModelResult r = FetchModelRecord(full, main, linked, option_kind, f->option_ids[n - 1u], 0, out);
    if (r != kModelOk) return Fail(r, out, kind);
    *kind = option_kind;
    return kModelOk;
}

ModelResult GetOptionByIndex(bool full, ModelReader* main, ModelReader* linked, uint16_t item, uint16_t n,
                             uint16_t* kind, ModelRecord** out) {
    if (out == nullptr || kind == nullptr) return kModelBad;
    *out = nullptr;
    *kind = 0;
    if (n == 0) return kModelBad;
    uint16_t key_kind = 0, key_id = 0;
    // No value is needed: for trays and papers the position n takes the place of the id a value
    // would give.
    GetItemModelKey(item, nullptr, &key_kind, &key_id);
    if (key_kind == 3 || key_kind == 4) {
        ModelRecord* feature = nullptr;
        // Read without the full flag, since just its option list is used; the caller's flag goes
        // to the option itself. The owner below frees the feature once the option has been
        // fetched.
        ModelResult r = GetModelRecord(false, main, linked, key_kind, key_id, 0, &feature);
        if (r != kModelOk) return r;
        ModelRecordPtr owner(feature);
        return GetFeatureOption(full, false, main, linked, feature, n, kind, out);
    }
    // These items have no feature, so n counts the records of the kind in directory order. The
    // model header and the tray papers have no such list and end in kModelNotFound.
    if (key_kind == 5 || key_kind == 6 || key_kind == 10) {
        ModelResult r = GetModelRecordAt(full, main, linked, key_kind, n, out);
        if (r != kModelOk) return Fail(r, out, kind);
        *kind = key_kind;
        return kModelOk;
    }
    return kModelNotFound;
}

ModelResult GetOptionNameByValue(ModelReader* main, ModelReader* linked, uint16_t item,
                                 const ItemValueView* value, std::u16string* out) {
    if (out == nullptr) return kModelBad;
    // Cleared first, so a failed lookup does not leave an old name behind.
    out->clear();
    uint16_t kind = 0;
    ModelRecord* rec = nullptr;
    std::u16string header_name;
    ModelResult r = FindOptionByValue(false, main, linked, item, value, &kind, &rec, &header_name);
    if (r != kModelOk) return r;
    if (rec == nullptr) {  // the header: the model name itself
        *out = std::move(header_name);
        return kModelOk;
    }
    // The name is a pointer into the record, so the owner has to live until the copy below is
    // made.
    ModelRecordPtr owner(rec);
    const std::u16string* name = GetModelRecordName(rec);
    if (name == nullptr) return kModelBad;
    *out = *name;
    return kModelOk;
}

ModelResult GetOptionTargetRecord(bool full, ModelReader* main, ModelReader* linked,
                                  const ModelRecord* option, uint16_t* kind, ModelRecord** out) {
    if (out == nullptr || kind == nullptr) return kModelBad;
    *out = nullptr;
    *kind = 0;
    if (option == nullptr || (option->kind != 13 && option->kind != 14)) return kModelBad;
    const auto* o = static_cast<const ModelOption*>(option);
    // Follows the option's link to another record, given as a kind and an id, and reports that
    // kind to the caller.
    ModelResult r = GetModelRecord(full, main, linked, o->target_kind, o->target_id, 0, out);
    if (r != kModelOk) return Fail(r, out, kind);
    *kind = o->target_kind;
    return kModelOk;
}

ModelResult ReadFeatureDefaultValue(ModelReader* main, ModelReader* linked, uint16_t item,
                                    std::vector<uint8_t>* value, uint16_t* type) {
    if (value == nullptr || type == nullptr) return kModelBad;
    value->clear();
    *type = 0;
    uint16_t key_kind = 0, key_id = 0;
    GetItemModelKey(item, nullptr, &key_kind, &key_id);
    // Just features have a default; the header, trays and papers are refused.
    if (key_kind != 3 && key_kind != 4) return kModelBad;
    if (key_id == 0) return kModelNotFound;
    ModelDirectoryEntry feature;
    ModelResult r = FindModelDirectoryEntry(main, key_kind, true, key_id, &feature);
    if (r != kModelOk) return r;
    // The directory entry says which of the two files holds the record, and its offset is valid in
    // that file alone.
    ModelReader* src = feature.file == kModelFileMain ? main : linked;
    if (src == nullptr || src->open_marker == nullptr) return kModelBad;
    // The feature in place: id, name, list kind, default position, reference id, options.
    const uint32_t saved = src->position;
    src->position = feature.offset;
    uint16_t name_length = 0, default_position = 0, count = 0, option_id = 0;
    // Fields are reached by skipping, as the name has no fixed length. With a 2-byte name the
    // default position is at offset 11 and the option count at 19; the last skip passes the
    // reference id and the list's 4-byte length.
    const bool ok = ModelSkip(src, 4 + 2) && ModelRead16(src, &name_length) && ModelSkip(src, name_length) &&
                    ModelSkip(src, 1) && ModelRead16(src, &default_position) && ModelSkip(src, 2 + 4) &&
                    ModelRead16(src, &count);
    // Checked before the skip below, where a default of 0 would wrap around and one past the count
    // would read beyond the list.
    const bool in_range = ok && default_position >= 1 && default_position <= count;
    // Option ids take two bytes: default position 3 skips 4 bytes and reads the third id.
    const bool id_ok =
        in_range && ModelSkip(src, (default_position - 1u) * 2u) && ModelRead16(src, &option_id);
    src->position = saved;
    if (!id_ok) return kModelBad;
    ModelDirectoryEntry option;
    // The search starts again from the main reader, because the option may be in the other file
    // than its feature.
    r = FindModelDirectoryEntry(main, OptionKindOf(key_kind), true, option_id, &option);
    if (r != kModelOk) return r;
    ModelReader* osrc = option.file == kModelFileMain ? main : linked;
    if (osrc == nullptr || osrc->open_marker == nullptr) return kModelBad;
    // The option in place: id, name, target kind and id, reference id, two lists, value.
    const uint32_t osaved = osrc->position;
    osrc->position = option.offset;
    uint32_t list1 = 0, list2 = 0;
    ModelValue v;
    // The lists carry their length in bytes, so they can be skipped without knowing their
    // elements. The chain stops at the first read that fails, and the value is then not touched.
    r = (ModelSkip(osrc, 4 + 2) && ModelRead16(osrc, &name_length) && ModelSkip(osrc, name_length) &&
         ModelSkip(osrc, 6) && ModelRead32(osrc, &list1) && ModelSkip(osrc, list1) &&
         ModelRead32(osrc, &list2) && ModelSkip(osrc, list2))
            ? ReadModelValue(osrc, &v)
            : kModelBad;
    osrc->position = osaved;
    if (r != kModelOk) return r;
    try {
        const uint8_t* bytes = v.Bytes();
        // The bytes are copied out, since `v` ends with this function. A default without bytes is
        // a success with an empty value.
        if (bytes != nullptr && v.length > 0) value->assign(bytes, bytes + v.length);
    } catch (const std::bad_alloc&) {
        return kModelNoMemory;
    }
    *type = v.type;
    return kModelOk;
}

// Starts from the default stored in the model, then lets the locale or the resource language
// replace it for a few items. The value keeps its length and type, and where a rule does not apply
// or its source cannot be read, the model's default stands.
ModelResult ReadItemDefaultFromModel(ModelReader* main, ModelReader* linked, uint16_t item,
                                     std::vector<uint8_t>* value, uint16_t* type) {
    ModelResult r = ReadFeatureDefaultValue(main, linked, item, value, type);
    // The rules below write into the first byte, so an empty value must leave here.
    if (r != kModelOk || value->empty()) return r;
    // Writes low byte first; a one-byte value takes just the low byte and is not made longer.
    auto write16 = [&](uint16_t v) {
        (*value)[0] = static_cast<uint8_t>(v);
        if (value->size() >= 2) (*value)[1] = static_cast<uint8_t>(v >> 8);
    };
    if (item == 8 || item == 327 || item == 1824) {
        uint32_t word = 0;
        // The model has to ask for the rule by this bit. For a Letter locale item 327 then becomes
        // 3 and the other two become 1; otherwise nothing is written.
        if (SectionElement0(main, kCapabilitySection, 4, &word) && (word & kLocalePaperRuleBit) != 0 &&
            GetLocalePaperFamily(1) == kPaperFamilyLetter)
            write16(item == 327 ? 3 : 1);
    } else if (item == 4356) {
        if (HasModelCapability(main, CapabilityBit(32))) {
            // Bit 32 turns the locale rule on and bit 39 is passed on as the flag that folds the
            // series: country 86 gives 2 without it and 1 with it.
            const int series = GetLocalePaperSeries(HasModelCapability(main, CapabilityBit(39)) ? 1 : 0);
            // 254 reports an unreadable locale and must not be stored as a series. Just the first
            // byte is replaced.
            if (series != kLocaleUnreadable) (*value)[0] = static_cast<uint8_t>(series);
        }
    } else if (item == 4358) {
        if (HasModelCapability(main, CapabilityBit(33))) {
            const int k = GetLocale8K16KDefault();
            if (k != kLocaleUnreadable) (*value)[0] = static_cast<uint8_t>(k);
        }
    } else if (item == 1804) {
        int lang = 0;
        // Any other resource language sets 1; a missing language string leaves the model's
        // default.
        if (GetResourceLangId(&lang) && lang != kLangJapanese) write16(1);
    }
    return kModelOk;
}

// Turns a record into the name, value and type shown for an option. For a feature the value is
// empty and the type 0.
ModelResult FillOptionEntry(const ModelRecord* record, std::u16string* name, std::vector<uint8_t>* value,
                            uint16_t* type) {
    if (record == nullptr || name == nullptr || value == nullptr || type == nullptr) return kModelBad;
    const std::u16string* n = GetModelRecordName(record);
    try {
        *name = n != nullptr ? *n : std::u16string();
        value->clear();
        switch (record->kind) {
            case 3:
            case 4:
                *type = 0;
                return kModelOk;
            case 5:
            case 6:
            case 10:
                // A tray or paper has no value of its own, so its id serves as a 2-byte one: id 9
                // gives 09 00 with type 3. GetItemModelKey reads the id of a pseudo item back from
                // the same form.
                value->assign({static_cast<uint8_t>(record->id), static_cast<uint8_t>(record->id >> 8)});
                *type = 3;
                return kModelOk;
            case 13:
            case 14: {
                const ModelValue& v = static_cast<const ModelOption*>(record)->value;
                if (v.Bytes() != nullptr && v.length > 0) value->assign(v.Bytes(), v.Bytes() + v.length);
                *type = v.type;
                return kModelOk;
            }
            // Other kinds are refused, though the name and the cleared value have been written by
            // then.
            default:
                return kModelBad;
        }
    } catch (const std::bad_alloc&) {
        return kModelNoMemory;
    }
}

ModelResult GetRecordIcon(ModelReader* main, ModelReader* linked, const ModelRecord* record,
                          ModelRecord** blob) {
    if (blob == nullptr) return kModelBad;
    *blob = nullptr;
    uint16_t icon = 0;
    if (record != nullptr && (record->kind == 3 || record->kind == 4))
        icon = static_cast<const ModelFeature*>(record)->icon_id;
    else if (record != nullptr && (record->kind == 13 || record->kind == 14))
        icon = static_cast<const ModelOption*>(record)->icon_id;
    else
        return kModelBad;
    // Icon id 0 means the record has no icon, which is reported as not found rather than as an
    // error.
    if (icon == 0) return kModelNotFound;
    ModelRecord* source = nullptr;
    ModelResult r = GetModelRecord(false, main, linked, 18, icon, 0, &source);
    if (r != kModelOk) return r;
    ModelRecordPtr owner(source);
    // The caller gets a new record of kind 522 with its own copy of the bytes, so the icon record
    // can be freed on return.
    auto* copy = static_cast<ModelBlob*>(AllocModelRecord(source->reader, 522));
    if (copy == nullptr) return kModelNoMemory;
    try {
        copy->bytes = static_cast<const ModelBlob*>(source)->bytes;
    } catch (const std::bad_alloc&) {
        // The new record has no owner object yet, so it is freed by hand. The release takes the
        // address of a base pointer, hence the extra variable.
        ModelRecord* c = copy;
        ReleaseModelRecord(&c, -1);
        return kModelNoMemory;
    }
    copy->id = source->id;
    *blob = copy;
    return kModelOk;
}

ModelResult GetItemOptionEntry(ModelReader* main, ModelReader* linked, uint16_t item, uint16_t n,
                               uint16_t* kind, ModelRecord** entry) {
    if (entry == nullptr || kind == nullptr) return kModelBad;
    *entry = nullptr;
    ModelRecord* source = nullptr;
    // Position 0 asks for the item's own record: with no value given, FindOptionByValue answers
    // the feature itself.
    ModelResult r = n != 0 ? GetOptionByIndex(true, main, linked, item, n, kind, &source)
                           : FindOptionByValue(true, main, linked, item, nullptr, kind, &source);
    if (r != kModelOk) return r;
    // The header succeeds without a record, and no entry can be built from that.
    if (source == nullptr) return kModelBad;
    ModelRecordPtr owner(source);
    auto* e = static_cast<ModelOptionEntry*>(AllocModelRecord(source->reader, 523));
    if (e == nullptr) return kModelNoMemory;
    // Holds the new entry until it is complete, so the early returns below free it.
    ModelRecordPtr made(e);
    r = FillOptionEntry(source, &e->display_name, &e->value, &e->value_type);
    if (r != kModelOk) return r;
    e->id = source->id;
    const uint16_t k = source->kind;
    if (k == 3 || k == 4 || k == 13 || k == 14) {
        ModelRecord* icon = nullptr;
        // The icon is optional: if it is missing or cannot be read, the entry is still returned,
        // with no image. Its bytes can be moved because GetRecordIcon hands out a copy.
        if (GetRecordIcon(main, linked, source, &icon) == kModelOk) {
            e->image = std::move(static_cast<ModelBlob*>(icon)->bytes);
            ReleaseModelRecord(&icon, -1);
        }
    }
    *entry = made.release();
    return kModelOk;
}

ModelResult GetOptionValueByIndex(ModelReader* main, ModelReader* linked, uint16_t item, uint16_t n,
                                  std::u16string* name, std::vector<uint8_t>* value, uint16_t* type) {
    // Unlike in GetItemOptionEntry, 0 does not stand for the item's own record here.
    if (n == 0) return kModelBad;
    uint16_t kind = 0;
    ModelRecord* rec = nullptr;
    ModelResult r = GetOptionByIndex(false, main, linked, item, n, &kind, &rec);
    if (r != kModelOk) return r;
    ModelRecordPtr owner(rec);
    return FillOptionEntry(rec, name, value, type);
}

// Replaces a value of type 128, which just names an array record, by the contents of that array.
// Other types are left as they are and count as success. The caller's value is assigned at the
// very end, so a failure leaves the reference in place.
ModelResult LoadReferencedValueArray(ModelReader* reader, ModelValue* value) {
    if (value == nullptr) return kModelBad;
    if (value->type != 128) return kModelOk;
    const uint8_t* bytes = value->Bytes();
    if (bytes == nullptr || value->length < 2) return kModelBad;
    // The value's first two bytes are a position in the kind 20 table, starting at 1, not an id;
    // hence the lookup below with `false`.
    const uint16_t position = static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
    ModelDirectoryEntry e;
    ModelResult r = FindModelDirectoryEntry(reader, 20, false, position, &e);
    if (r != kModelOk) return r;
    ModelRecord* rec = nullptr;
    r = ParseModelRecord(false, reader, 20, e.offset, &rec);
    if (r != kModelOk) return r;
    ModelRecordPtr owner(rec);
    const auto* a = static_cast<const ModelArray*>(rec);
    ModelValue out;
    out.type = a->element_type;
    out.count = a->count;
    try {
        // Elements of types 1 and 10 are widened or cut to 4 bytes. Type 1 becomes 0 or 1 by its
        // first byte, so one-byte elements 00 01 05 turn into the numbers 0, 1, 1 in 12 bytes.
        if (a->element_type == 1 || a->element_type == 10) {
            // The loop reads one byte of a type 1 element and four of a type 10 element, so
            // smaller sizes must be refused first.
            if (a->element_size == 0 || (a->element_type == 10 && a->element_size < 4)) return kModelBad;
            out.block.resize(size_t{a->count} * 4);
            for (uint16_t i = 0; i < a->count; ++i) {
                const uint8_t* el = a->elements + size_t{i} * a->element_size;
                const uint32_t v = a->element_type == 1
                                       ? (el[0] != 0 ? 1u : 0u)
                                       : static_cast<uint32_t>(el[0] | el[1] << 8 | el[2] << 16 |
                                                               static_cast<uint32_t>(el[3]) << 24);
                for (int b = 0; b < 4; ++b) out.block[size_t{i} * 4 + b] = static_cast<uint8_t>(v >> (8 * b));
            }
            out.owned = true;
            // The length field has 16 bits, so it is capped while `count` keeps the true number:
            // 20000 elements fill 80000 bytes but report 65535. Code that needs all elements must
            // go by the count.
            out.length = static_cast<uint16_t>(std::min<size_t>(out.block.size(), 0xFFFF));
        } else {
            // Other types are not copied: the value points at the array's own bytes and is usable
            // as long as those exist.
            out.data = a->elements;
            out.length = static_cast<uint16_t>(std::min<size_t>(size_t{a->count} * a->element_size, 0xFFFF));
        }
    } catch (const std::bad_alloc&) {
        return kModelNoMemory;
    }
    *value = std::move(out);
    return kModelOk;
}

uint32_t GetInstallableOptionMask(uint16_t item) {
    // The two ranges share the same 32 bits: 4097 and 4129 both give bit 0, 4128 and 4160 both
    // give bit 31.
    if (item >= 4097 && item <= 4128) return 1u << (item - 4097);
    if (item >= 4129 && item <= 4160) return 1u << (item - 4129);
    // Falls outside both ranges and shares bit 14 with items 4111 and 4143.
    if (item == 4161) return 1u << 14;
    return 0;
}

int TestModelOptionBit(ModelReader* main, ModelReader* linked, uint16_t item) {
    (void)linked;
    // The answer is 0 when the item's bit is set and 1 in all other cases: an item out of range,
    // an unreadable section, or an item without a bit, such as 4162.
    if (item < 4097 || item > 4371) return 1;
    uint32_t word = 0;
    if (!SectionElement0(main, kInstallableOptionSection, 4, &word)) return 1;
    const uint32_t mask = GetInstallableOptionMask(item);
    return mask != 0 && (word & mask) != 0 ? 0 : 1;
}

ModelResult GetPictureImage(ModelReader* main, ModelReader* linked, const ModelRecord* picture, int16_t* x,
                            int16_t* y, std::vector<uint8_t>* image) {
    if (picture == nullptr || picture->kind != 9 || x == nullptr || y == nullptr || image == nullptr)
        return kModelBad;
    const auto* p = static_cast<const ModelPicture*>(picture);
    ModelRecord* rec = nullptr;
    // The picture record holds just a position and an image id; the pixels are in the kind 12
    // record. The outputs are written after this read succeeds, so a failure leaves them alone.
    ModelResult r = GetModelRecord(true, main, linked, 12, p->placement.id, 0, &rec);
    if (r != kModelOk) return r;
    *x = p->placement.x;
    *y = p->placement.y;
    *image = std::move(static_cast<ModelImage*>(rec)->dib);
    ReleaseModelRecord(&rec, -1);
    return kModelOk;
}

std::optional<std::vector<uint8_t>> GetSectionPicture(ModelReader* main, ModelReader* linked, int key,
                                                      uint16_t* first, uint16_t* second) {
    uint32_t id = 0;
    // The section's first element is a 2-byte image id, so the cast to 16 bits below loses
    // nothing.
    if (!SectionElement0(main, key, 2, &id)) return std::nullopt;
    ModelRecord* rec = nullptr;
    if (GetModelRecord(true, main, linked, 12, static_cast<uint16_t>(id), 0, &rec) != kModelOk)
        return std::nullopt;
    auto* img = static_cast<ModelImage*>(rec);
    if (first != nullptr) *first = img->first;
    if (second != nullptr) *second = img->second;
    // Taken out before the release, which frees the record and whatever is still in it.
    std::vector<uint8_t> dib = std::move(img->dib);
    ReleaseModelRecord(&rec, -1);
    return dib;
}

}  // namespace kelv::settings
