// Parsers, releases and accessors of the model record kinds. Each parser reads the
// fields of its kind in stored order; lists are checked against their own byte length
// as well as the file, and optional fields follow the format version of the file that
// holds the record.
#include <algorithm>
#include <new>

#include "settings/model/model_records.h"

namespace kelv::settings {
namespace {

// Reads one step; on failure returns its result from the enclosing parser.
#define MODEL_TRY(expr)                                    \
    do {                                                   \
        const ModelResult model_try_r_ = (expr);           \
        if (model_try_r_ != kModelOk) return model_try_r_; \
    } while (0)

// The small readers turn the bool of the ModelRead calls into a ModelResult, so that MODEL_TRY can
// chain them with parsers that may also report kModelNoMemory.
ModelResult U8(ModelReader* r, uint8_t* v) {
    return ModelRead8(r, v) ? kModelOk : kModelBad;
}
ModelResult U16(ModelReader* r, uint16_t* v) {
    return ModelRead16(r, v) ? kModelOk : kModelBad;
}
// Reads the same 16 bits as U16 and takes them as signed, so stored 0xFFFF becomes -1.
ModelResult I16(ModelReader* r, int16_t* v) {
    uint16_t u = 0;
    if (!ModelRead16(r, &u)) return kModelBad;
    *v = static_cast<int16_t>(u);
    return kModelOk;
}
ModelResult Skip(ModelReader* r, uint32_t n) {
    return ModelSkip(r, n) ? kModelOk : kModelBad;
}

// A text is stored as a 16-bit length followed by its bytes; an empty one therefore still takes
// two bytes, the minimum that ParseDeviceQuery gives to List.
ModelResult Text(ModelReader* r, ModelText* out) {
    uint16_t n = 0;
    MODEL_TRY(U16(r, &n));
    return ReadModelText(r, out, n);
}

ModelResult Point(ModelReader* r, ModelPoint* p) {
    MODEL_TRY(I16(r, &p->x));
    return I16(r, &p->y);
}

// Takes at least 8 bytes: 2 + 1 + 2 for the fixed fields and 3 for the smallest value. ParseRule
// passes this figure to List as the element minimum, so a change here must be matched there.
ModelResult Test(ModelReader* r, ModelTest* t) {
    MODEL_TRY(U16(r, &t->first));
    MODEL_TRY(U8(r, &t->code));
    MODEL_TRY(U16(r, &t->item));
    return ReadModelValue(r, &t->value);
}

// A test plus one byte, hence the minimum of 9 used in Conditions.
ModelResult Condition(ModelReader* r, ModelCondition* c) {
    MODEL_TRY(Test(r, &c->test));
    return U8(r, &c->combinator);
}

// A list: 32-bit byte length of the rest, 16-bit count, the elements. The elements
// must stay inside the stated length. `min_size` is the least bytes of one element.
template <class T, class Fn>
ModelResult List(ModelReader* r, std::vector<T>* out, uint32_t min_size, Fn element) {
    uint32_t length = 0;
    uint16_t count = 0;
    if (!ModelRead32(r, &length)) return kModelBad;
    // The sum is made in 64 bits because a stated length near the 32-bit limit would wrap and pass
    // the check against the file size. The end is counted from just after the length field, so it
    // covers the count as well.
    const uint64_t end = uint64_t{r->position} + length;
    // A length below 2 has no room for the count and would make length - 2u wrap to a huge number
    // further down.
    if (length < 2 || end > r->size) return kModelBad;
    MODEL_TRY(U16(r, &count));
    // Refuses an impossible count before any memory is reserved for it. With a length of 20 and
    // 9-byte conditions there are 18 bytes for elements, so a count of 2 passes and a count of 3,
    // needing 27, is refused.
    if (uint64_t{count} * min_size > length - 2u) return kModelBad;
    try {
        out->clear();
        out->resize(count);
    } catch (const std::bad_alloc&) {
        return kModelNoMemory;
    }
    for (T& e : *out) {
        ModelResult res = element(&e);
        if (res != kModelOk) {
            out->clear();
            return res;
        }
        // Elements may be longer than min_size, so the earlier count check is not enough and the
        // end is tested again after each one. Clearing the output keeps a refused list from
        // leaving some of its elements behind.
        if (r->position > end) {
            out->clear();
            return kModelBad;
        }
    }
    return kModelOk;
}

// Steps over a list by its stated length.
ModelResult SkipList(ModelReader* r) {
    // The stated length includes the 16-bit count, so one skip passes the count and the elements
    // together without looking at either.
    uint32_t length = 0;
    if (!ModelRead32(r, &length)) return kModelBad;
    return Skip(r, length);
}

ModelResult IdList(ModelReader* r, std::vector<uint16_t>* out) {
    return List(r, out, 2, [&](uint16_t* v) { return U16(r, v); });
}

ModelResult Conditions(ModelReader* r, std::vector<ModelCondition>* out) {
    return List(r, out, 9, [&](ModelCondition* c) { return Condition(r, c); });
}

// Copies the bytes into the record, so they do not depend on the reader's data afterwards. Compare
// ParseArray, which keeps a pointer.
ModelResult Bytes(ModelReader* r, uint32_t n, std::vector<uint8_t>* out) {
    const uint8_t* p = ModelTake(r, n);
    if (p == nullptr) return kModelBad;
    try {
        out->assign(p, p + n);
    } catch (const std::bad_alloc&) {
        return kModelNoMemory;
    }
    return kModelOk;
}

// The two points of a kind-17 record, read through the pair of readers.
ModelResult SizePoints(ModelReader* r, uint16_t id, ModelPointPair* out) {
    // Id 0 means that no size is named: this succeeds and leaves the caller's pair as it was.
    if (id == 0) return kModelOk;
    // The lookup takes the main reader and its linked one. A reader that has a partner uses it as
    // the main reader; otherwise r is itself the main one.
    ModelReader* main = r->partner != nullptr ? r->partner : r;
    ModelRecord* rec = nullptr;
    MODEL_TRY(FetchModelRecord(false, main, main->linked_reader, 17, id, 0, &rec));
    // AllocModelRecord makes a ModelSize for kind 17, so the cast holds. The points are copied out
    // because the record is released before returning. Parsing kind 17 fetches no further record,
    // so the nesting ends here.
    const auto* size = static_cast<const ModelSize*>(rec);
    out->a = size->a;
    out->b = size->b;
    ReleaseModelRecord(&rec, -1);
    return kModelOk;
}

// Serves kinds 3 and 4, which share one layout. The read order is the file's field order, so
// moving a line shifts every field after it.
ModelResult ParseFeature(ModelReader* r, ModelFeature* f) {
    MODEL_TRY(Text(r, &f->name));
    MODEL_TRY(U8(r, &f->list_kind));
    MODEL_TRY(U16(r, &f->default_option));
    MODEL_TRY(U16(r, &f->reference_id));
    MODEL_TRY(IdList(r, &f->option_ids));
    MODEL_TRY(IdList(r, &f->second_ids));
    MODEL_TRY(IdList(r, &f->third_ids));
    MODEL_TRY(U16(r, &f->icon_id));
    // The macro expands to a single do/while statement, so it can stand under an if without
    // braces.
    if (r->format_version >= kFormatV1024) MODEL_TRY(Text(r, &f->second_name));
    return kModelOk;
}

// The rectangle is stored as the id of a kind-17 record. That id is kept aside and resolved after
// the tray's own fields; if the lookup fails, the whole tray fails.
ModelResult ParseTray(ModelReader* r, ModelTray* t) {
    uint16_t rect = 0;
    MODEL_TRY(Text(r, &t->name));
    MODEL_TRY(U16(r, &rect));
    MODEL_TRY(U16(r, &t->word));
    MODEL_TRY(IdList(r, &t->papers));
    MODEL_TRY(IdList(r, &t->codes));
    if (r->format_version >= kFormatV512) MODEL_TRY(U8(r, &t->byte));
    if (r->format_version >= kFormatV1024) MODEL_TRY(Text(r, &t->second_name));
    ModelPointPair corners;
    MODEL_TRY(SizePoints(r, rect, &corners));
    t->rect_start = corners.a;
    t->rect_end = corners.b;
    return kModelOk;
}

// The message and both lists have variable length, so each must be read in full to find the start
// of the next.
ModelResult ParseRule(ModelReader* r, ModelRule* rule) {
    MODEL_TRY(Test(r, &rule->test));
    MODEL_TRY(U16(r, &rule->value));
    MODEL_TRY(Text(r, &rule->message));
    MODEL_TRY(Conditions(r, &rule->conditions));
    return List(r, &rule->tests, 8, [&](ModelTest* t) { return Test(r, t); });
}

ModelResult ParsePicture(ModelReader* r, ModelPicture* p) {
    MODEL_TRY(Conditions(r, &p->conditions));
    MODEL_TRY(I16(r, &p->placement.x));
    MODEL_TRY(I16(r, &p->placement.y));
    return U16(r, &p->placement.id);
}

// The stored order of the ids is size, bounds, margins, which differs from the order in which they
// are resolved below. Only the reads have to follow the file.
ModelResult ParsePaper(ModelReader* r, ModelPaper* p) {
    uint16_t size = 0, bounds = 0, margins = 0, fourth = 0;
    MODEL_TRY(Text(r, &p->name));
    MODEL_TRY(U8(r, &p->paper_kind));
    MODEL_TRY(U16(r, &size));
    MODEL_TRY(U16(r, &bounds));
    MODEL_TRY(U16(r, &margins));
    MODEL_TRY(U16(r, &p->word1));
    MODEL_TRY(U16(r, &p->word2));
    // In an older file fourth keeps its initial 0, which the check further down treats as no
    // fourth size.
    if (r->format_version >= kFormatV512) {
        MODEL_TRY(U8(r, &p->byte));
        MODEL_TRY(U16(r, &fourth));
    }
    if (r->format_version >= kFormatV1280) MODEL_TRY(U16(r, &p->ext_word));
    MODEL_TRY(SizePoints(r, size, &p->size));
    MODEL_TRY(SizePoints(r, margins, &p->margins));
    MODEL_TRY(SizePoints(r, bounds, &p->bounds));
    // SizePoints would accept id 0 too, but the assignment must not happen then: p->fourth is set
    // only when the file names a size.
    if (fourth != 0) {
        ModelPointPair pair;
        MODEL_TRY(SizePoints(r, fourth, &pair));
        p->fourth = pair;
    }
    return kModelOk;
}

// A name list of a device font: count, the byte counts, then the texts.
ModelResult NameList(ModelReader* r, std::vector<std::u16string>* out) {
    uint16_t count = 0;
    MODEL_TRY(U16(r, &count));
    // All lengths come before the first text, so this pointer stays on the length table while the
    // reader moves on through the texts. The product is at most 131070 and cannot overflow.
    const uint8_t* lengths = ModelTake(r, count * 2u);
    if (lengths == nullptr) return kModelBad;
    try {
        out->assign(count, std::u16string());
    } catch (const std::bad_alloc&) {
        return kModelNoMemory;
    }
    for (uint16_t i = 0; i < count; ++i) {
        ModelText text;
        // Each length is put together from two bytes, low byte first: 06 00 gives 6 and 00 01
        // gives 256.
        MODEL_TRY(ReadModelText(r, &text, static_cast<uint16_t>(lengths[2 * i] | lengths[2 * i + 1] << 8)));
        // An absent text leaves the empty string already in its slot, so later names keep their
        // positions.
        if (text) (*out)[i] = std::move(*text);
    }
    return kModelOk;
}

// Without details the font data is stepped over instead of copied. Both ways advance by the same
// number of bytes, which the fields after it depend on.
ModelResult ParseDeviceFont(bool full, ModelReader* r, ModelDeviceFont* f) {
    uint16_t skip = 0;
    uint32_t data = 0;
    MODEL_TRY(Text(r, &f->name));
    MODEL_TRY(Text(r, &f->second_name));
    MODEL_TRY(NameList(r, &f->face_names));
    MODEL_TRY(NameList(r, &f->second_face_names));
    MODEL_TRY(U16(r, &skip));
    MODEL_TRY(Skip(r, skip));
    if (!ModelRead32(r, &data)) return kModelBad;
    if (full) {
        MODEL_TRY(Bytes(r, data, &f->font_data));
        // Lets GetModelRecordEntries tell data that was read from data that was skipped.
        f->has_font_data = true;
    } else {
        MODEL_TRY(Skip(r, data));
    }
    MODEL_TRY(U16(r, &f->ext_word));
    if (r->format_version >= kFormatV1024) {
        uint16_t count = 0;
        MODEL_TRY(U16(r, &count));
        // A value takes at least 3 bytes, so the count is checked against the rest of the file
        // before the vector grows. With 10 bytes left, 3 values can pass and 4 cannot.
        if (uint64_t{count} * 3 > r->size - r->position) return kModelBad;
        try {
            f->typed_values.resize(count);
        } catch (const std::bad_alloc&) {
            return kModelNoMemory;
        }
        for (ModelValue& v : f->typed_values) MODEL_TRY(ReadModelValue(r, &v));
    }
    return kModelOk;
}

// Size of the file header that starts a Windows BMP file; the bitmap info header and the pixels
// follow it.
constexpr uint32_t kBitmapFileHeader = 14;

ModelResult ParseImage(bool full, ModelReader* r, ModelImage* img) {
    uint16_t skip = 0;
    MODEL_TRY(U8(r, &img->format));
    MODEL_TRY(U16(r, &img->first));
    MODEL_TRY(U16(r, &img->second));
    MODEL_TRY(U16(r, &skip));
    MODEL_TRY(Skip(r, skip));
    // Without details the parse ends before the format check, so an image whose format is neither
    // 1 nor 2 can be opened this way but is refused with full set.
    if (!full) return kModelOk;
    if (img->format != 1 && img->format != 2) return kModelBad;
    uint32_t size = 0;
    // The lower bound keeps the subtraction below from wrapping. A stored size of 54 leaves 40
    // bytes for dib, and a size of 14 leaves none.
    if (!ModelRead32(r, &size) || size < kBitmapFileHeader) return kModelBad;
    MODEL_TRY(Skip(r, kBitmapFileHeader));
    return Bytes(r, size - kBitmapFileHeader, &img->dib);
}

// The value and icon id come after the detail fields, so both branches must pass the same three
// fields: one 16-bit id and two lists. A field added to one branch needs its counterpart in the
// other.
ModelResult ParseOption(bool full, ModelReader* r, ModelOption* o) {
    MODEL_TRY(Text(r, &o->name));
    MODEL_TRY(U16(r, &o->target_kind));
    MODEL_TRY(U16(r, &o->target_id));
    if (full) {
        MODEL_TRY(U16(r, &o->reference_id));
        MODEL_TRY(IdList(r, &o->first_ids));
        MODEL_TRY(IdList(r, &o->second_ids));
        o->has_details = true;
    } else {
        MODEL_TRY(Skip(r, 2));
        MODEL_TRY(SkipList(r));
        MODEL_TRY(SkipList(r));
    }
    MODEL_TRY(ReadModelValue(r, &o->value));
    return U16(r, &o->icon_id);
}

ModelResult ParseCommand(ModelReader* r, ModelCommand* c) {
    MODEL_TRY(U16(r, &c->value_item));
    MODEL_TRY(Conditions(r, &c->conditions));
    MODEL_TRY(Text(r, &c->command_text));
    MODEL_TRY(Text(r, &c->value_text));
    // Older files end the record before this word; GetModelRecordExtWord applies the same version
    // limit, so the unread field is not reported as a stored one.
    if (r->format_version >= kFormatV1280) MODEL_TRY(U16(r, &c->ext_word));
    return kModelOk;
}

ModelResult ParseDataBlock(ModelReader* r, ModelDataBlock* d) {
    uint16_t size = 0;
    MODEL_TRY(Conditions(r, &d->conditions));
    MODEL_TRY(U8(r, &d->first));
    MODEL_TRY(U8(r, &d->second));
    MODEL_TRY(U16(r, &size));
    return Bytes(r, size, &d->data);
}

ModelResult ParseArray(ModelReader* r, ModelArray* a) {
    MODEL_TRY(U16(r, &a->word));
    MODEL_TRY(U8(r, &a->element_type));
    MODEL_TRY(U16(r, &a->element_size));
    MODEL_TRY(Skip(r, 4));
    MODEL_TRY(U16(r, &a->count));
    // The record keeps a pointer into the reader's data, not a copy, so it must not be used once
    // that data is released. The largest product, 65535 * 65535, still fits in 32 bits.
    a->elements = ModelTake(r, static_cast<uint32_t>(a->count) * a->element_size);
    // A null pointer is accepted when there is nothing to point at, that is when the count or the
    // element size is zero.
    return a->elements != nullptr || a->count == 0 || a->element_size == 0 ? kModelOk : kModelBad;
}

// Kinds 21 and 24 share this layout. The minimum of 5 is the 2-byte item plus the 3 bytes of the
// smallest value.
ModelResult ParsePreset(ModelReader* r, ModelPreset* p) {
    MODEL_TRY(Text(r, &p->name));
    return List(r, &p->values, 5, [&](ModelItemValue* v) {
        MODEL_TRY(U16(r, &v->item));
        return ReadModelValue(r, &v->value);
    });
}

ModelResult ParseDeviceQuery(ModelReader* r, ModelDeviceQuery* q) {
    MODEL_TRY(U16(r, &q->first));
    MODEL_TRY(U16(r, &q->second));
    MODEL_TRY(U8(r, &q->value_type));
    MODEL_TRY(U16(r, &q->value_length));
    MODEL_TRY(U8(r, &q->attribute_kind));
    MODEL_TRY(U16(r, &q->ext_word));
    MODEL_TRY(U16(r, &q->flags));
    // For value type 1 the length is fixed at 4, whatever the file stored.
    if (q->value_type == 1) q->value_length = 4;
    MODEL_TRY(List(r, &q->attribute_names, 2, [&](ModelText* t) { return Text(r, t); }));
    return List(r, &q->value_map, 3, [&](ModelValue* v) { return ReadModelValue(r, v); });
}

ModelResult ParseTrayMap(ModelReader* r, ModelTrayMap* m) {
    MODEL_TRY(Conditions(r, &m->conditions));
    // Each triple is three 16-bit words, so here the minimum of 6 is also the exact element size.
    return List(r, &m->triples, 6, [&](ModelTriple* t) {
        for (uint16_t& v : t->v) MODEL_TRY(U16(r, &v));
        return kModelOk;
    });
}

// The casts are unchecked and rely on AllocModelRecord having made the matching type for the same
// kind, so the two switches must be changed together. Kinds 1, 2, 522 and 523 can be allocated but
// are refused here by the default case.
ModelResult ParseKind(bool full, ModelReader* r, ModelRecord* rec) {
    switch (rec->kind) {
        case 3:
        case 4:
            return ParseFeature(r, static_cast<ModelFeature*>(rec));
        case 5:
        case 6:
            return ParseTray(r, static_cast<ModelTray*>(rec));
        case 7:
        case 8:
            return ParseRule(r, static_cast<ModelRule*>(rec));
        case 9:
            return ParsePicture(r, static_cast<ModelPicture*>(rec));
        case 10:
            return ParsePaper(r, static_cast<ModelPaper*>(rec));
        case 11:
            return ParseDeviceFont(full, r, static_cast<ModelDeviceFont*>(rec));
        case 12:
            return ParseImage(full, r, static_cast<ModelImage*>(rec));
        case 13:
        case 14:
            return ParseOption(full, r, static_cast<ModelOption*>(rec));
        case 15:
            return ParseCommand(r, static_cast<ModelCommand*>(rec));
        case 16:
            return ParseDataBlock(r, static_cast<ModelDataBlock*>(rec));
        // Two points of two signed 16-bit values, 8 bytes in all after the id.
        case 17: {
            auto* s = static_cast<ModelSize*>(rec);
            MODEL_TRY(Point(r, &s->a));
            return Point(r, &s->b);
        }
        case 18: {
            uint16_t size = 0;
            MODEL_TRY(U16(r, &size));
            return Bytes(r, size, &static_cast<ModelBlob*>(rec)->bytes);
        }
        case 19: {
            // A file below this version cannot hold this kind, so the record is refused instead of
            // being read with a guessed layout.
            if (r->format_version < kFormatV512) return kModelBad;
            auto* t = static_cast<ModelTrayPaper*>(rec);
            MODEL_TRY(Text(r, &t->name));
            MODEL_TRY(U8(r, &t->value));
            if (r->format_version >= kFormatV1024) MODEL_TRY(Text(r, &t->second_name));
            return kModelOk;
        }
        case 20:
            return ParseArray(r, static_cast<ModelArray*>(rec));
        case 21:
        case 24:
            return ParsePreset(r, static_cast<ModelPreset*>(rec));
        case 22:
            return ParseDeviceQuery(r, static_cast<ModelDeviceQuery*>(rec));
        case 23:
            return ParseTrayMap(r, static_cast<ModelTrayMap*>(rec));
        case 25: {
            if (r->format_version < kFormatV8192) return kModelBad;
            auto* t = static_cast<ModelTextPair*>(rec);
            MODEL_TRY(Text(r, &t->first));
            return Text(r, &t->second);
        }
        default:
            return kModelBad;
    }
}

template <class T>
ModelRecord* Make() {
    // The nothrow form returns null when memory runs out, which ParseModelRecord reports as
    // kModelNoMemory instead of letting an exception escape.
    return new (std::nothrow) T();
}

}  // namespace

// Picks the concrete type for a kind and stamps the fields common to all records. The caller owns
// the result and gives it back through ReleaseModelRecord or a ModelRecordPtr. An unknown kind,
// such as 26, gives null.
ModelRecord* AllocModelRecord(const ModelReader* reader, uint16_t kind) {
    ModelRecord* rec = nullptr;
    switch (kind) {
        case 1:
            rec = Make<ModelHeader>();
            break;
        case 2:
            rec = Make<ModelRecord>();
            break;
        case 3:
        case 4:
            rec = Make<ModelFeature>();
            break;
        case 5:
        case 6:
            rec = Make<ModelTray>();
            break;
        case 7:
        case 8:
            rec = Make<ModelRule>();
            break;
        case 9:
            rec = Make<ModelPicture>();
            break;
        case 10:
            rec = Make<ModelPaper>();
            break;
        case 11:
            rec = Make<ModelDeviceFont>();
            break;
        case 12:
            rec = Make<ModelImage>();
            break;
        case 13:
        case 14:
            rec = Make<ModelOption>();
            break;
        case 15:
            rec = Make<ModelCommand>();
            break;
        case 16:
            rec = Make<ModelDataBlock>();
            break;
        case 17:
            rec = Make<ModelSize>();
            break;
        case 18:
        case 522:
            rec = Make<ModelBlob>();
            break;
        case 19:
            rec = Make<ModelTrayPaper>();
            break;
        case 20:
            rec = Make<ModelArray>();
            break;
        case 21:
        case 24:
            rec = Make<ModelPreset>();
            break;
        case 22:
            rec = Make<ModelDeviceQuery>();
            break;
        case 23:
            rec = Make<ModelTrayMap>();
            break;
        case 25:
            rec = Make<ModelTextPair>();
            break;
        case 523:
            rec = Make<ModelOptionEntry>();
            break;
        default:
            return nullptr;
    }
    if (rec != nullptr) {
        rec->kind = kind;
        rec->reader = reader;
        // The version is copied from the file that holds the record, so accessors need no
        // process-wide value and models of different versions can be open together. Without a
        // reader it is 0, which the version-checked accessors refuse.
        rec->format_version = reader != nullptr ? reader->format_version : 0;
    }
    return rec;
}

ModelResult ReleaseModelRecord(ModelRecord** record, int kind) {
    if (record == nullptr) return kModelBad;
    ModelRecord* rec = *record;
    *record = nullptr;
    if (rec == nullptr) return kModelBad;
    // Has to be worked out before the delete, since it reads rec->kind. Both -1 and 17 are
    // accepted for a record of any kind.
    const bool matches = kind == -1 || kind == rec->kind || kind == 17;
    delete rec;  // every kind frees all it holds; a mismatched kind never leaks the record
    return matches ? kModelOk : kModelBad;
}

// Reads one record at a given file offset and hands it to the caller. On failure the output is
// null and the partly filled record is freed.
ModelResult ParseModelRecord(bool full, ModelReader* reader, uint16_t kind, uint32_t offset,
                             ModelRecord** out) {
    if (out == nullptr) return kModelBad;
    *out = nullptr;
    if (reader == nullptr || reader->open_marker == nullptr) return kModelBad;
    ModelRecord* rec = AllocModelRecord(reader, kind);
    // Null from the allocator has two meanings: for kinds 1 to 25 memory ran out, while for other
    // numbers the kind is taken as unknown.
    if (rec == nullptr) return kind >= 1 && kind <= 25 ? kModelNoMemory : kModelBad;
    ModelRecordPtr owner(rec);
    // Parsing a tray or a paper fetches kind-17 records midway, possibly from the same reader.
    // Restoring the position, on failure too, lets the outer parse go on where it stopped.
    const uint32_t saved = reader->position;
    reader->position = offset;
    // The first 4 bytes are stepped over and the 16-bit id follows, so the fields of the kind
    // begin at offset + 6.
    ModelResult r =
        ModelSkip(reader, 4) && ModelRead16(reader, &rec->id) ? ParseKind(full, reader, rec) : kModelBad;
    reader->position = saved;
    if (r != kModelOk) return r;
    *out = owner.release();
    return kModelOk;
}

// ---- accessors ---------------------------------------------------------------------------------

namespace {

// Checks the kind before the downcast. A null record and a record of another kind both give null,
// so callers need a single test.
template <class T>
const T* As(const ModelRecord* r, std::initializer_list<uint16_t> kinds) {
    if (r == nullptr) return nullptr;
    for (uint16_t k : kinds)
        if (r->kind == k) return static_cast<const T*>(r);
    return nullptr;
}

// The pointer leads into the record and is valid only as long as the record is.
const std::u16string* Str(const ModelText& t) {
    return t ? &*t : nullptr;
}

// Positions count from 1. In a list of two, n = 2 gives list[1], while 0 and 3 give
// kModelNotFound; a missing output pointer is kModelBad instead.
ModelResult Nth(const std::vector<uint16_t>& list, uint16_t n, uint16_t* out) {
    if (out == nullptr) return kModelBad;
    if (n == 0 || n > list.size()) return kModelNotFound;
    *out = list[n - 1u];
    return kModelOk;
}

}  // namespace

// Null can mean either that the kind is not handled here or that the text is absent.
const std::u16string* GetModelRecordName(const ModelRecord* r) {
    if (auto* f = As<ModelFeature>(r, {3, 4})) return Str(f->name);
    if (auto* t = As<ModelTray>(r, {5, 6})) return Str(t->name);
    if (auto* p = As<ModelPaper>(r, {10})) return Str(p->name);
    if (auto* d = As<ModelDeviceFont>(r, {11})) return Str(d->name);
    if (auto* o = As<ModelOption>(r, {13, 14})) return Str(o->name);
    return nullptr;
}

// The corner was resolved while the tray was parsed, so no reader is needed here; a tray that
// named no rectangle gives the default point.
ModelResult GetTrayRectStart(const ModelRecord* r, ModelPoint* out) {
    auto* t = As<ModelTray>(r, {5, 6});
    if (t == nullptr || out == nullptr) return kModelBad;
    *out = t->rect_start;
    return kModelOk;
}
ModelResult GetTrayRectEnd(const ModelRecord* r, ModelPoint* out) {
    auto* t = As<ModelTray>(r, {5, 6});
    if (t == nullptr || out == nullptr) return kModelBad;
    *out = t->rect_end;
    return kModelOk;
}
ModelResult GetTrayEntry(const ModelRecord* r, uint16_t n, uint16_t* out) {
    auto* t = As<ModelTray>(r, {5, 6});
    return t == nullptr ? kModelBad : Nth(t->papers, n, out);
}
// Papers and codes are separate stored lists that may differ in length, so a position valid in one
// can be kModelNotFound in the other.
ModelResult GetTrayEntryCode(const ModelRecord* r, uint16_t n, uint16_t* out) {
    auto* t = As<ModelTray>(r, {5, 6});
    return t == nullptr ? kModelBad : Nth(t->codes, n, out);
}

namespace {
// Two member pointers select the value: pair picks one of the paper's point pairs and which picks
// a point in it. GetCustomSizeMax, for example, reads p->bounds.b.
ModelResult PaperPoint(const ModelRecord* r, ModelPoint* out, ModelPoint ModelPointPair::*which,
                       ModelPointPair ModelPaper::*pair) {
    auto* p = As<ModelPaper>(r, {10});
    if (p == nullptr || out == nullptr) return kModelBad;
    *out = (p->*pair).*which;
    return kModelOk;
}
}  // namespace

ModelResult GetPaperSize(const ModelRecord* r, ModelPoint* out) {
    return PaperPoint(r, out, &ModelPointPair::a, &ModelPaper::size);
}
ModelResult GetPaperSizePoint2(const ModelRecord* r, ModelPoint* out) {
    return PaperPoint(r, out, &ModelPointPair::b, &ModelPaper::size);
}
// Both outputs are required and are written together, so a failed call changes neither.
ModelResult GetPaperMargins(const ModelRecord* r, ModelPoint* left_bottom, ModelPoint* right_top) {
    auto* p = As<ModelPaper>(r, {10});
    if (p == nullptr || left_bottom == nullptr || right_top == nullptr) return kModelBad;
    *left_bottom = p->margins.a;
    *right_top = p->margins.b;
    return kModelOk;
}
ModelResult GetCustomSizeMin(const ModelRecord* r, ModelPoint* out) {
    return PaperPoint(r, out, &ModelPointPair::a, &ModelPaper::bounds);
}
ModelResult GetCustomSizeMax(const ModelRecord* r, ModelPoint* out) {
    return PaperPoint(r, out, &ModelPointPair::b, &ModelPaper::bounds);
}

ModelResult GetDeviceFontFaceName(const ModelRecord* r, uint16_t n, std::u16string* out) {
    auto* f = As<ModelDeviceFont>(r, {11});
    if (f == nullptr || out == nullptr) return kModelBad;
    if (n == 0 || n > f->face_names.size()) return kModelNotFound;
    *out = f->face_names[n - 1u];
    return kModelOk;
}

// Null for a font read without details, so callers that need the data must ask for the full
// record.
const std::vector<uint8_t>* GetModelRecordEntries(const ModelRecord* r) {
    auto* f = As<ModelDeviceFont>(r, {11});
    return f != nullptr && f->has_font_data ? &f->font_data : nullptr;
}

// The casts lose nothing, because both vectors were sized from 16-bit counts in the file. Other
// kinds have no entries and give 0.
uint16_t GetModelRecordEntryCount(const ModelRecord* r) {
    if (auto* f = As<ModelDeviceFont>(r, {11})) return static_cast<uint16_t>(f->typed_values.size());
    if (auto* q = As<ModelDeviceQuery>(r, {22})) return static_cast<uint16_t>(q->value_map.size());
    return 0;
}

ModelResult GetModelRecordEntry(const ModelRecord* r, uint16_t n, uint16_t* length, uint16_t* type,
                                const ModelValue** value) {
    // One accessor serves two kinds; a record matches at most one of the two casts, and values
    // stays null for the rest.
    const std::vector<ModelValue>* values = nullptr;
    if (auto* f = As<ModelDeviceFont>(r, {11})) values = &f->typed_values;
    if (auto* q = As<ModelDeviceQuery>(r, {22})) values = &q->value_map;
    if (values == nullptr || length == nullptr || type == nullptr || value == nullptr) return kModelBad;
    if (n == 0 || n > values->size()) return kModelNotFound;
    // The value handed out points into the record's vector, so it must not be used after the
    // record is released.
    const ModelValue& v = (*values)[n - 1u];
    *length = v.length;
    *type = v.type;
    *value = &v;
    return kModelOk;
}

const std::u16string* GetCommandText(const ModelRecord* r) {
    auto* c = As<ModelCommand>(r, {15});
    return c != nullptr ? Str(c->command_text) : nullptr;
}
const std::u16string* GetCommandValueText(const ModelRecord* r) {
    auto* c = As<ModelCommand>(r, {15});
    return c != nullptr ? Str(c->value_text) : nullptr;
}

// A position out of range is kModelBad here, not kModelNotFound as in the entry accessors. A name
// that is stored but absent comes back as an empty string with kModelOk.
ModelResult GetModelRecordString(const ModelRecord* r, uint16_t n, std::u16string* out) {
    auto* q = As<ModelDeviceQuery>(r, {22});
    if (q == nullptr || out == nullptr || n == 0 || n > q->attribute_names.size()) return kModelBad;
    *out = q->attribute_names[n - 1u].value_or(std::u16string());
    return kModelOk;
}

ModelResult GetModelRecordExtWord(const ModelRecord* r, uint16_t* out) {
    if (r == nullptr || out == nullptr) return kModelBad;
    // Each kind has its own lowest version. For fonts and device queries the parser fills the word
    // whatever the version, so this check alone decides whether it is reported. A matching kind
    // with too low a version falls through to kModelBad.
    const uint32_t v = r->format_version;
    if (auto* p = As<ModelPaper>(r, {10}); p != nullptr && v >= kFormatV1280)
        *out = p->ext_word;
    else if (auto* f = As<ModelDeviceFont>(r, {11}); f != nullptr && v >= kFormatV256)
        *out = f->ext_word;
    else if (auto* c = As<ModelCommand>(r, {15}); c != nullptr && v >= kFormatV1280)
        *out = c->ext_word;
    else if (auto* q = As<ModelDeviceQuery>(r, {22}); q != nullptr && v >= kFormatV4096)
        *out = q->ext_word;
    else
        return kModelBad;
    return kModelOk;
}

ModelResult GetAppPresetCount(const ModelRecord* r, uint16_t* out) {
    auto* p = As<ModelPreset>(r, {24});
    // The limit itself is refused too, unlike the >= checks for the extension word. Kind 21 has
    // the same type but is turned away by its kind.
    if (p == nullptr || out == nullptr || r->format_version <= kFormatAppPresets) return kModelBad;
    *out = static_cast<uint16_t>(p->values.size());
    return kModelOk;
}

ModelResult GetAppPresetEntry(const ModelRecord* r, uint16_t n, uint16_t* item, uint16_t* length,
                              uint16_t* type, const ModelValue** value) {
    auto* p = As<ModelPreset>(r, {24});
    if (p == nullptr || item == nullptr || length == nullptr || type == nullptr || value == nullptr ||
        r->format_version <= kFormatAppPresets)
        return kModelBad;
    // Reached only after the kind, the version and all four outputs have been checked, so
    // kModelNotFound here means just that the position is outside 1 to the count.
    if (n == 0 || n > p->values.size()) return kModelNotFound;
    const ModelItemValue& e = p->values[n - 1u];
    *item = e.item;
    *length = e.value.length;
    *type = e.value.type;
    *value = &e.value;
    return kModelOk;
}

}  // namespace kelv::settings
