// Dialog templates: a fixed header, three name-or-ordinal fields, an optional font,
// then the items, each aligned to four bytes from the template's start.
#include "user/dialog_template.h"

#include <cstring>

namespace kelv::platform::user {
namespace {

constexpr uint16_t kExtendedSignature = 0xFFFF;
// The count field is 16 bits wide and could claim 65535 items, so this bound limits what is
// reserved before a single item has been read.
constexpr size_t kMaxItems = 4096;
// Counted in UTF-16 units without the terminator: 32767 units and a zero are accepted, one more
// unit fails.
constexpr size_t kMaxText = 32767;

// Little-endian cursor over a buffer it does not own, which must outlive it. Every read reports
// success as a bool. A failed read may already have moved the position or filled part of its
// output, so callers give up at the first false.
class Reader {
  public:
    Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    bool Word(uint16_t* out) {
        // Both tests matter because Align can leave the position beyond the end. With size 6 and
        // position 8 the unsigned subtraction wraps to a huge value and passes the first test; the
        // second one rejects it.
        if (size_ - pos_ < 2 || pos_ > size_) return false;
        *out = static_cast<uint16_t>(data_[pos_] | (data_[pos_ + 1] << 8));
        pos_ += 2;
        return true;
    }
    bool Dword(uint32_t* out) {
        uint16_t lo, hi;
        if (!Word(&lo) || !Word(&hi)) return false;
        *out = lo | (static_cast<uint32_t>(hi) << 16);
        return true;
    }
    bool Short(short* out) {
        uint16_t w;
        if (!Word(&w)) return false;
        *out = static_cast<short>(w);
        return true;
    }
    bool Byte(uint8_t* out) {
        if (pos_ >= size_) return false;
        *out = data_[pos_++];
        return true;
    }
    bool Text(std::u16string* out) {
        out->clear();
        for (;;) {
            uint16_t c;
            if (!Word(&c)) return false;
            if (c == 0) return true;
            if (out->size() >= kMaxText) return false;
            out->push_back(static_cast<char16_t>(c));
        }
    }
    // A zero word means the field is absent and leaves the output as it was, so callers pass a
    // freshly built object. 0xFFFF announces an ordinal in the next word. Anything else is already
    // the first character of a string, hence the step back of two bytes before Text reads it
    // again.
    bool Field(NameOrOrdinal* out) {
        uint16_t first;
        if (!Word(&first)) return false;
        if (first == 0) return true;
        if (first == 0xFFFF) {
            out->is_ordinal = true;
            return Word(&out->ordinal);
        }
        pos_ -= 2;
        return Text(&out->text);
    }
    // Rounds the offset, not the memory address, up to a multiple of four: 5 becomes 8, and 8
    // stays 8.
    bool Align() {
        pos_ = (pos_ + 3) & ~static_cast<size_t>(3);
        return pos_ <= size_;
    }
    bool Bytes(size_t count, std::vector<uint8_t>* out) {
        if (size_ - pos_ < count || pos_ > size_) return false;
        out->assign(data_ + pos_, data_ + pos_ + count);
        pos_ += count;
        return true;
    }

  private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

// Returns false so that callers can record the message and leave in one statement; a null error
// pointer just drops the message.
bool Fail(std::string* error, const char* what) {
    if (error != nullptr) *error = what;
    return false;
}

}  // namespace

// The result is never null, even for an ordinal outside the table, so a null test cannot detect an
// unknown class.
const char16_t* SystemClassOfOrdinal(uint16_t ordinal) {
    switch (ordinal) {
    case 0x80: return u"Button";
    case 0x81: return u"Edit";
    case 0x82: return u"Static";
    case 0x83: return u"ListBox";
    case 0x84: return u"ScrollBar";
    case 0x85: return u"ComboBox";
    default: return u"";
    }
}

// The output is reset before parsing, and a later failure leaves it partly filled, so use it only
// when this returns true. Success does not touch the error string, and bytes after the last item
// are ignored.
bool ReadDialogTemplate(const uint8_t* data, size_t size, DialogTemplate* out, std::string* error) {
    if (data == nullptr || out == nullptr) return Fail(error, "no template");
    *out = DialogTemplate{};
    Reader r(data, size);
    uint16_t version = 0, signature = 0;
    if (!r.Word(&version) || !r.Word(&signature)) return Fail(error, "template shorter than its header");
    uint16_t count = 0;
    if (version == 1 && signature == kExtendedSignature) {
        out->extended = true;
        if (!r.Dword(&out->help_id) || !r.Dword(&out->ex_style) || !r.Dword(&out->style) || !r.Word(&count))
            return Fail(error, "template shorter than its header");
    } else {
        // In the older form the two words just read are the halves of the style: 0x00C0 then
        // 0x80C8 give 0x80C800C0. The extended style follows it here, whereas the extended form
        // puts it first.
        out->style = version | (static_cast<uint32_t>(signature) << 16);
        if (!r.Dword(&out->ex_style) || !r.Word(&count)) return Fail(error, "template shorter than its header");
    }
    if (count > kMaxItems) return Fail(error, "too many items");
    if (!r.Short(&out->x) || !r.Short(&out->y) || !r.Short(&out->cx) || !r.Short(&out->cy))
        return Fail(error, "template shorter than its header");
    NameOrOrdinal title;
    if (!r.Field(&out->menu) || !r.Field(&out->window_class) || !r.Field(&title))
        return Fail(error, "menu, class or title runs past the template");
    // Field accepts an ordinal anywhere, so the title goes through a local and is checked before
    // its text is kept.
    if (title.is_ordinal) return Fail(error, "a dialog title must be text");
    out->title = title.text;
    // This style bit alone tells whether font data is present. Weight, italic and charset exist
    // only in the extended form; the older one goes straight from point size to face name.
    if (out->style & DS_SETFONT) {
        out->has_font = true;
        if (!r.Word(&out->point_size)) return Fail(error, "font runs past the template");
        if (out->extended && (!r.Word(&out->weight) || !r.Byte(&out->italic) || !r.Byte(&out->charset)))
            return Fail(error, "font runs past the template");
        if (!r.Text(&out->face)) return Fail(error, "font runs past the template");
    }
    out->items.reserve(count);
    for (uint16_t i = 0; i < count; ++i) {
        DialogItem item;
        // Strings and creation data can end at any offset, so this runs before each item, the
        // first included.
        if (!r.Align()) return Fail(error, "item runs past the template");
        uint16_t id16 = 0;
        if (out->extended) {
            if (!r.Dword(&item.help_id) || !r.Dword(&item.ex_style) || !r.Dword(&item.style))
                return Fail(error, "item runs past the template");
        } else {
            if (!r.Dword(&item.style) || !r.Dword(&item.ex_style)) return Fail(error, "item runs past the template");
        }
        if (!r.Short(&item.x) || !r.Short(&item.y) || !r.Short(&item.cx) || !r.Short(&item.cy))
            return Fail(error, "item runs past the template");
        if (out->extended) {
            if (!r.Dword(&item.id)) return Fail(error, "item runs past the template");
        } else {
            if (!r.Word(&id16)) return Fail(error, "item runs past the template");
            item.id = id16;
        }
        if (!r.Field(&item.window_class) || !r.Field(&item.title)) return Fail(error, "item runs past the template");
        // The dialog's own class may be absent, but an item's may not.
        if (item.window_class.is_ordinal == false && item.window_class.text.empty())
            return Fail(error, "an item without a class");
        uint16_t extra = 0;
        if (!r.Word(&extra)) return Fail(error, "item runs past the template");
        // The older form counts the size word itself.
        size_t data_bytes = extra;
        // A size of 6 leaves 4 bytes to read, while 0 and 2 both mean no data. A size of 1 could
        // not even cover the size word and is refused below.
        if (!out->extended && extra >= 2) data_bytes = extra - 2;
        if (!out->extended && extra == 1) return Fail(error, "malformed creation data");
        if (data_bytes > 0 && !r.Bytes(data_bytes, &item.creation_data))
            return Fail(error, "creation data runs past the template");
        out->items.push_back(std::move(item));
    }
    return true;
}

namespace {

// Produces the extended form whatever the template's extended flag says, so an older template that
// is read and written back changes form. Field order and padding must stay in step with
// ReadDialogTemplate.
class TemplateWriter {
  public:
    std::vector<uint8_t> Write(const DialogTemplate& t) {
        bytes_.clear();
        Word(1);
        Word(0xFFFF);
        Dword(t.help_id);
        Dword(t.ex_style);
        // The style bit follows has_font, not the stored style, so a reader looks for font data
        // exactly when some is written.
        Dword(t.has_font ? (t.style | DS_SETFONT) : (t.style & ~static_cast<DWORD>(DS_SETFONT)));
        Word(static_cast<uint16_t>(t.items.size()));
        Word(static_cast<uint16_t>(t.x));
        Word(static_cast<uint16_t>(t.y));
        Word(static_cast<uint16_t>(t.cx));
        Word(static_cast<uint16_t>(t.cy));
        Name(t.menu);
        Name(t.window_class);
        Text(t.title);
        if (t.has_font) {
            Word(t.point_size);
            Word(t.weight);
            bytes_.push_back(t.italic);
            bytes_.push_back(t.charset);
            Text(t.face);
        }
        // Padding goes in front of each item and none follows the last: at 30 bytes, two zeros
        // bring the item to offset 32. The buffer starts empty, so its size is the offset from the
        // template's start.
        for (const DialogItem& item : t.items) {
            while (bytes_.size() % 4) bytes_.push_back(0);
            Dword(item.help_id);
            Dword(item.ex_style);
            Dword(item.style);
            Word(static_cast<uint16_t>(item.x));
            Word(static_cast<uint16_t>(item.y));
            Word(static_cast<uint16_t>(item.cx));
            Word(static_cast<uint16_t>(item.cy));
            Dword(item.id);
            Name(item.window_class);
            Name(item.title);
            // In the extended form the size covers the data alone, without this word.
            Word(static_cast<uint16_t>(item.creation_data.size()));
            bytes_.insert(bytes_.end(), item.creation_data.begin(), item.creation_data.end());
        }
        return bytes_;
    }

  private:
    void Word(uint16_t w) {
        bytes_.push_back(static_cast<uint8_t>(w));
        bytes_.push_back(static_cast<uint8_t>(w >> 8));
    }
    void Dword(uint32_t d) {
        Word(static_cast<uint16_t>(d));
        Word(static_cast<uint16_t>(d >> 16));
    }
    void Text(const std::u16string& text) {
        for (char16_t c : text) Word(c);
        Word(0);
    }
    // Inverse of Reader::Field: empty text becomes a single zero word, which reads back as an
    // absent field.
    void Name(const NameOrOrdinal& n) {
        if (n.is_ordinal) {
            Word(0xFFFF);
            Word(n.ordinal);
        } else {
            Text(n.text);
        }
    }
    std::vector<uint8_t> bytes_;
};

}  // namespace

std::vector<uint8_t> WriteDialogTemplate(const DialogTemplate& t) {
    return TemplateWriter().Write(t);
}

}  // namespace kelv::platform::user
