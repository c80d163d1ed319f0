// wsprintf with Windows' meaning rather than the C library's: %s takes text of the
// function's own width (UTF-16 in the W forms), h and l pick narrow or UTF-16 text and
// 16 or 32-bit numbers (l is 32 bits, as long is on Windows), I64 64-bit numbers; no
// floating point and no '*'. The output stops at 1024 characters with the NUL, the
// size of buffer every caller is expected to pass.
#include <algorithm>
#include <cstdint>
#include <string>
#include <type_traits>

#include "win/nls.h"

namespace kelv::platform::nls {
namespace {

// Expands a format string into a caller's buffer, for narrow and UTF-16 output from one set of
// templates. The four exported functions hand their arguments to FormatChecked, which deals with
// null pointers and calls Format. Format walks the string once, collects flags, width, precision
// and size into a Field, and passes it to PutString, PutChar or PutNumber, which take their
// argument from the shared va_list. Their text ends up in an Output, which drops what does not
// fit, so the code above it needs no length checks of its own.
constexpr size_t kMaxOutput = WSPRINTF_LIMIT - 1;  // characters before the NUL
// Clamping while the digits are read also keeps the int from overflowing: the largest step is 1024
// * 10 + 9.
constexpr int kMaxField = WSPRINTF_LIMIT;          // widths and precisions beyond it cannot show

// Keeps count_ at or below kMaxOutput, which leaves one element for the NUL that Finish writes.
// Characters past the limit are dropped silently and not counted, so the result is the length
// written, not the length the full text would have had.
template <class Char>
class Output {
  public:
    explicit Output(Char* buffer) : buffer_(buffer) {}
    void Put(Char c) {
        if (count_ < kMaxOutput) buffer_[count_++] = c;
    }
    void Put(const std::basic_string<Char>& text) {
        for (Char c : text) Put(c);
    }
    // A count of zero or less writes nothing, so callers may pass width minus length without
    // testing it.
    void Pad(Char c, int count) {
        for (int i = 0; i < count; ++i) Put(c);
    }
    int Finish() {
        buffer_[count_] = 0;
        return static_cast<int>(count_);
    }

  private:
    Char* buffer_;
    size_t count_ = 0;
};

enum class Size { kDefault, kShort, kLong, kI64 };

struct Field {
    bool left = false;    // '-'
    bool prefix = false;  // '#': 0x before hexadecimal
    bool zero = false;    // '0': pad numbers with zeros
    int width = 0;
    // -1 means that no precision was given, which differs from 0: "%.s" prints nothing, "%s" the
    // whole text.
    int precision = -1;  // strings: most characters; numbers: fewest digits
    Size size = Size::kDefault;
};

// The first call measures and the second converts. Zero length returns early because
// MultiByteToWideChar treats it as an error. With an explicit length no NUL is added to the
// result; a failed measurement gives an empty string.
std::u16string Widen(const char* text, size_t length) {
    if (length == 0) return {};
    int count = MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(length), nullptr, 0);
    std::u16string out(count > 0 ? count : 0, u'\0');
    if (count > 0) MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(length), out.data(), count);
    return out;
}

// The reverse of Widen, with the same two calls. The count is in bytes and may exceed the number
// of UTF-16 units, as one character can take two bytes in a double-byte code page.
std::string Narrow(const char16_t* text, size_t length) {
    if (length == 0) return {};
    int count = WideCharToMultiByte(CP_ACP, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
    std::string out(count > 0 ? count : 0, '\0');
    if (count > 0)
        WideCharToMultiByte(CP_ACP, 0, text, static_cast<int>(length), out.data(), count, nullptr, nullptr);
    return out;
}

// Text of one width in the output's width.
template <class Char>
std::basic_string<Char> AsOutput(const char* text, size_t length) {
    // The test has to be if constexpr: the branches return different string types, and just one of
    // them converts to the return type for a given Char.
    if constexpr (std::is_same_v<Char, char>)
        return std::string(text, length);
    else
        return Widen(text, length);
}
template <class Char>
std::basic_string<Char> AsOutput(const char16_t* text, size_t length) {
    if constexpr (std::is_same_v<Char, char16_t>)
        return std::u16string(text, length);
    else
        return Narrow(text, length);
}

// Counts source units up to the NUL or the precision, whichever comes first; a negative precision
// sets no limit. "abcdef" with precision 3 gives 3.
template <class T>
size_t BoundedLength(const T* text, int precision) {
    size_t length = 0;
    while (text[length] != 0 && (precision < 0 || length < static_cast<size_t>(precision))) ++length;
    return length;
}

// The zero flag is not looked at here, so "%05s" pads with spaces. Text longer than the width
// gives a negative pad and is printed whole.
template <class Char>
void PutPadded(Output<Char>& out, const Field& field, const std::basic_string<Char>& text) {
    int pad = field.width - static_cast<int>(text.size());
    if (!field.left) out.Pad(Char(' '), pad);
    out.Put(text);
    if (field.left) out.Pad(Char(' '), pad);
}

// The va_list comes by reference so that the argument taken here is also gone for Format, and the
// next field reads the one after it.
template <class Char>
void PutString(Output<Char>& out, const Field& field, bool wide, va_list& args) {
    std::basic_string<Char> text;
    if (wide) {
        const char16_t* s = va_arg(args, const char16_t*);
        // The replacement text obeys width and precision like other text: "%.3s" with a null
        // prints "(nu".
        if (s == nullptr) s = u"(null)";
        text = AsOutput<Char>(s, BoundedLength(s, field.precision));
    } else {
        const char* s = va_arg(args, const char*);
        if (s == nullptr) s = "(null)";
        text = AsOutput<Char>(s, BoundedLength(s, field.precision));
    }
    // A conversion may change the length: the precision counts output characters.
    if (field.precision >= 0 && text.size() > static_cast<size_t>(field.precision))
        text.resize(field.precision);
    PutPadded(out, field, text);
}

template <class Char>
void PutChar(Output<Char>& out, const Field& field, bool wide, va_list& args) {
    // Characters passed through an ellipsis are promoted to int, so both widths are read as int
    // and then cut down.
    int value = va_arg(args, int);
    std::basic_string<Char> text;
    if (wide) {
        char16_t c = static_cast<char16_t>(value);
        text = AsOutput<Char>(&c, 1);
    } else {
        char c = static_cast<char>(value);
        text = AsOutput<Char>(&c, 1);
    }
    PutPadded(out, field, text);
}

// Splits the value into a sign and an unsigned magnitude, turns the magnitude into digits, extends
// them to the precision, and finally places sign or 0x, digits and padding.
template <class Char>
void PutNumber(Output<Char>& out, const Field& field, char type, va_list& args) {
    bool is_signed = type == 'd' || type == 'i';
    unsigned base = type == 'x' || type == 'X' || type == 'p' ? 16 : 10;
    bool negative = false;
    uint64_t magnitude;
    if (type == 'p') {
        magnitude = reinterpret_cast<uintptr_t>(va_arg(args, void*));
    } else if (field.size == Size::kI64) {
        uint64_t raw = va_arg(args, uint64_t);
        negative = is_signed && static_cast<int64_t>(raw) < 0;
        // Negating in unsigned arithmetic is defined even for the lowest value, whose magnitude, 2
        // to the 63rd, has no signed counterpart.
        magnitude = negative ? 0 - raw : raw;
    } else {
        // Anything narrower than 64 bits travels as an int.
        uint32_t raw = static_cast<uint32_t>(va_arg(args, int));
        // The sign is taken from the low 16 bits: 65535 with "%hd" becomes -1, while 65537 with
        // "%hu" is masked to 1.
        if (field.size == Size::kShort)
            raw = is_signed ? static_cast<uint32_t>(static_cast<int16_t>(raw)) : raw & 0xFFFF;
        negative = is_signed && static_cast<int32_t>(raw) < 0;
        magnitude = negative ? 0u - raw : raw;
        magnitude &= 0xFFFFFFFFu;
    }
    const char* digits = type == 'x' ? "0123456789abcdef" : "0123456789ABCDEF";
    std::basic_string<Char> number;
    // Digits come out lowest first and go in at the front. The loop body runs at least once, so
    // zero prints as "0".
    do {
        number.insert(number.begin(), Char(digits[magnitude % base]));
        magnitude /= base;
    } while (magnitude != 0);
    // Pointers ignore a given precision and fill their full width, 16 digits where a pointer has 8
    // bytes.
    int min_digits = type == 'p' ? static_cast<int>(2 * sizeof(void*)) : field.precision;
    if (static_cast<int>(number.size()) < min_digits) number.insert(0, min_digits - number.size(), Char('0'));

    std::basic_string<Char> lead;
    if (negative) lead += Char('-');
    if (field.prefix && (type == 'x' || type == 'X') && number != std::basic_string<Char>(1, Char('0'))) {
        lead += Char('0');
        lead += Char(type);
    }
    int pad = field.width - static_cast<int>(lead.size() + number.size());
    // Zeros go between the sign and the digits: -42 with "%05d" has a lead of 1 and 2 digits, so 2
    // zeros make "-0042". Left alignment or a precision switches this off and the padding is
    // spaces.
    if (field.zero && !field.left && field.precision < 0) {
        out.Put(lead);
        out.Pad(Char('0'), pad);
        out.Put(number);
        return;
    }
    if (!field.left) out.Pad(Char(' '), pad);
    out.Put(lead);
    out.Put(number);
    if (field.left) out.Pad(Char(' '), pad);
}

template <class Char>
int Format(Char* buffer, const Char* format, va_list& args) {
    Output<Char> out(buffer);
    constexpr bool kWideForm = std::is_same_v<Char, char16_t>;
    const Char* p = format;
    while (*p != 0) {
        if (*p != Char('%')) {
            out.Put(*p++);
            continue;
        }
        ++p;
        Field field;
        // Flags may come in any order and repeat. Zeros are used up here, so a width starts at its
        // first nonzero digit.
        for (;; ++p) {
            if (*p == Char('-'))
                field.left = true;
            else if (*p == Char('#'))
                field.prefix = true;
            else if (*p == Char('0'))
                field.zero = true;
            else
                break;
        }
        for (; *p >= Char('0') && *p <= Char('9'); ++p)
            field.width = std::min(field.width * 10 + (*p - Char('0')), kMaxField);
        if (*p == Char('.')) {
            // A '.' without digits after it means precision 0.
            field.precision = 0;
            for (++p; *p >= Char('0') && *p <= Char('9'); ++p)
                field.precision = std::min(field.precision * 10 + (*p - Char('0')), kMaxField);
        }
        if (*p == Char('h')) {
            field.size = Size::kShort, ++p;
        } else if (*p == Char('l')) {
            field.size = Size::kLong, ++p;
        } else if (p[0] == Char('I') && p[1] == Char('6') && p[2] == Char('4')) {
            field.size = Size::kI64, p += 3;
        }
        Char type = *p;
        // The format ended inside a field. Leaving before the ++p keeps the scan from running past
        // the NUL.
        if (type == 0) break;
        ++p;
        switch (type) {
            case Char('s'):
            case Char('S'):
            case Char('c'):
            case Char('C'): {
                // Without h or l the lower-case letter is the form's own width, the
                // upper-case one the other width.
                bool wide = field.size == Size::kLong ||
                            (field.size != Size::kShort &&
                             ((type == Char('s') || type == Char('c')) ? kWideForm : !kWideForm));
                if (type == Char('s') || type == Char('S'))
                    PutString(out, field, wide, args);
                else
                    PutChar(out, field, wide, args);
                break;
            }
            case Char('d'):
            case Char('i'):
            case Char('u'):
            case Char('x'):
            case Char('X'):
            case Char('p'):
                PutNumber(out, field, static_cast<char>(type), args);
                break;
            default:
                // No argument is taken, so later fields stay in step. "%+d" prints "+d", because
                // '+' is taken as the type and 'd' is then plain text.
                out.Put(type);  // "%%" and any letter wsprintf does not know
                break;
        }
    }
    return out.Finish();
}

template <class Char>
int FormatChecked(Char* buffer, const Char* format, va_list args) {
    if (buffer == nullptr) return 0;
    if (format == nullptr) {
        buffer[0] = 0;
        return 0;
    }
    // Where va_list is an array type, a parameter of that type is really a pointer and cannot bind
    // to the va_list& that Format takes. The local copy is a true va_list, and the caller's own is
    // left to the caller to end.
    va_list copy;
    va_copy(copy, args);
    int written = Format(buffer, format, copy);
    va_end(copy);
    return written;
}

}  // namespace
}  // namespace kelv::platform::nls

using kelv::platform::nls::FormatChecked;

// Char is deduced from the buffer, which makes this the UTF-16 form and wvsprintfA the narrow one.
WINBASEAPI int WINAPI wvsprintfW(LPWSTR buffer, LPCWSTR format, va_list args) {
    return FormatChecked(buffer, format, args);
}

WINBASEAPI int WINAPI wvsprintfA(LPSTR buffer, LPCSTR format, va_list args) {
    return FormatChecked(buffer, format, args);
}

WINBASEAPI int wsprintfW(LPWSTR buffer, LPCWSTR format, ...) {
    va_list args;
    va_start(args, format);
    int written = FormatChecked(buffer, format, args);
    va_end(args);
    return written;
}

WINBASEAPI int wsprintfA(LPSTR buffer, LPCSTR format, ...) {
    va_list args;
    va_start(args, format);
    int written = FormatChecked(buffer, format, args);
    va_end(args);
    return written;
}
