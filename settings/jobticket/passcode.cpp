// Passcode scrambling and the Base64 codec under it. Stored passcodes depend on the
// key below: it never changes. The decoder never reads past the length it is given,
// even when the text's last group is short.
#include "settings/items/item_ids.h"
#include "settings/jobticket/passcode.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "settings/items/item_access.h"
#include "settings/services/settings_utilities.h"

namespace kelv::settings {
namespace {

// Scramble key, the same in every module and build.
constexpr uint8_t kScrambleKey[4] = {0xA5, 0x3C, 0x96, 0x5A};
// A character's position is its 6-bit value. AlphabetValue holds the same order as ranges, so the
// two must agree or stored passcodes no longer decode.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Limits in characters of the plain passcode, not of its longer Base64 text.
constexpr DWORD kShortPasscodeMax = 4;
constexpr DWORD kLongPasscodeMax = 12;

int AlphabetValue(uint8_t c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return 0;  // outside the alphabet: not detected, read as 0
}

// Clears a buffer that held a passcode; the compiler may not drop the stores.
void WipeBytes(void* p, size_t n) {
    volatile uint8_t* b = static_cast<volatile uint8_t*>(p);
    for (size_t i = 0; i < n; ++i) b[i] = 0;
}

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

}  // namespace

// XOR is its own inverse, so this one routine scrambles and unscrambles: 31 ^ A5 = 94 and 94 ^ A5
// = 31. The key restarts with every group of four, so a byte's key depends on its index modulo 4.
int ScramblePasswordBytes(const uint8_t* input, int count, uint8_t* output, int* out_count, int capacity) {
    if (input == nullptr || output == nullptr || out_count == nullptr) return kPasscodeNullPointer;
    if (count <= 0 || capacity <= 0) return kPasscodeBadCount;
    int done = 0;
    while (done < count) {
        const int group = count - done >= 4 ? 4 : count - done;
        // A group is written whole or not at all. Six bytes with capacity 5 store the first four;
        // the group of two would end at 6, so the result is kPasscodeTooSmall with a count of 4.
        if (done + group > capacity) {
            *out_count = done;
            return kPasscodeTooSmall;
        }
        for (int i = 0; i < group; ++i) output[done + i] = input[done + i] ^ kScrambleKey[i];
        done += group;
    }
    *out_count = done;
    return kPasscodeOk;
}

// Writes the padded text without a NUL, which is left to the caller. The room is checked before
// the first character, so a failure leaves `output` and `out_length` as they were.
int Base64Encode(const uint8_t* bytes, int count, char* output, int* out_length, int capacity) {
    if (bytes == nullptr || output == nullptr || out_length == nullptr) return kPasscodeNullPointer;
    if (count <= 0 || capacity <= 0) return kPasscodeBadCount;
    const int needed = 4 * ((count + 2) / 3);
    if (capacity < needed) return kPasscodeTooSmall;
    int o = 0;
    for (int i = 0; i < count; i += 3) {
        const int left = count - i;
        // Missing bytes of the last group count as 0. A single last byte 04 gives v = 040000,
        // whose first two digits are 1 and 0, hence "BA==".
        const uint32_t v = (uint32_t{bytes[i]} << 16) | (left > 1 ? uint32_t{bytes[i + 1]} << 8 : 0) |
                           (left > 2 ? uint32_t{bytes[i + 2]} : 0);
        output[o++] = kAlphabet[(v >> 18) & 63];
        output[o++] = kAlphabet[(v >> 12) & 63];
        output[o++] = left > 1 ? kAlphabet[(v >> 6) & 63] : '=';
        output[o++] = left > 2 ? kAlphabet[v & 63] : '=';
    }
    *out_length = o;
    return kPasscodeOk;
}

BOOL IsBase64Space(uint8_t byte) {
    return (byte >= 9 && byte <= 13) || byte == 32;
}

// Decodes in groups of four until the length, a NUL or the padding ends the text. Whitespace
// between characters is skipped, and what follows the padding is left unread.
int Base64Decode(const char* text, int length, uint8_t* output, int* out_count, int capacity) {
    if (text == nullptr || output == nullptr || out_count == nullptr) return kPasscodeNullPointer;
    if (length <= 0 || capacity <= 0) return kPasscodeBadCount;
    // The room is judged from the raw length, whitespace included: nine characters with one line
    // break need 9 bytes although they decode to 4.
    if (capacity < 3 * ((length + 3) / 4)) return kPasscodeTooSmall;
    int in = 0;
    int o = 0;
    bool end = false;
    while (!end) {
        int values[4] = {0, 0, 0, 0};
        int taken = 0;  // characters of this group before its end
        for (int k = 0; k < 4; ++k) {
            while (in < length && IsBase64Space(static_cast<uint8_t>(text[in]))) ++in;
            if (in >= length || text[in] == '\0') {
                end = true;
                break;
            }
            const char c = text[in++];
            // Padding counts as such only in third or fourth place; an '=' before that goes
            // through AlphabetValue as 0.
            if (c == '=' && k >= 2) {
                end = true;
                break;
            }
            values[k] = AlphabetValue(static_cast<uint8_t>(c));
            ++taken;
        }
        const uint32_t v = (uint32_t(values[0]) << 18) | (uint32_t(values[1]) << 12) |
                           (uint32_t(values[2]) << 6) | uint32_t(values[3]);
        // Two characters carry one full byte, three carry two and four carry three. A lone
        // character has just 6 bits and yields nothing.
        if (taken >= 2) output[o++] = static_cast<uint8_t>(v >> 16);
        if (taken >= 3) output[o++] = static_cast<uint8_t>(v >> 8);
        if (taken == 4) output[o++] = static_cast<uint8_t>(v);
        if (in >= length) end = true;
    }
    *out_count = o;
    return kPasscodeOk;
}

// One more than the text, for the NUL: 5 bytes give 8 characters, so 9. A negative count returns a
// negative code, which the capacity > 0 test in ScramblePasscode catches.
int GetBase64EncodedSize(int count) {
    if (count < 0) return kPasscodeNoMemory;
    return (count + 2) / 3 * 4 + 1;
}

int ScrambleAndEncode(const uint8_t* bytes, int count, char* output, int* out_length, int capacity) {
    std::unique_ptr<uint8_t, FreeDeleter> temp(
        static_cast<uint8_t*>(std::calloc(static_cast<size_t>(count > 0 ? count : 0) + 1, 1)));
    if (temp == nullptr) return kPasscodeNoMemory;
    int done = 0;
    int r = ScramblePasswordBytes(bytes, count, temp.get(), &done, count + 1);
    if (r != kPasscodeOk) return r;
    return Base64Encode(temp.get(), done, output, out_length, capacity);
}

// Undoes ScrambleAndEncode in reverse order. Text that decodes to no bytes fails too, because
// ScramblePasswordBytes refuses a count of 0.
int DecodeAndUnscramble(const char* text, int length, uint8_t* output, int* out_count, int capacity) {
    std::unique_ptr<uint8_t, FreeDeleter> temp(
        static_cast<uint8_t*>(std::calloc(static_cast<size_t>(length > 0 ? length : 0) + 1, 1)));
    if (temp == nullptr) return kPasscodeNoMemory;
    int decoded = 0;
    int r = Base64Decode(text, length, temp.get(), &decoded, length + 1);
    if (r != kPasscodeOk) return r;
    return ScramblePasswordBytes(temp.get(), decoded, output, out_count, capacity);
}

// The codec works on bytes, so the passcode goes from wide to narrow, through the codec and back
// to wide. `out` is cleared first and therefore holds null after a later failure.
BOOL ScramblePasscode(int mode, const WCHAR* text, WCHAR** out) {
    if (out == nullptr) return FALSE;
    *out = nullptr;
    if (text == nullptr || text[0] == 0) return FALSE;
    char* narrow = nullptr;
    DWORD length = 0;
    if (!WideToNarrowAlloc(text, &narrow, &length, 0) || narrow == nullptr) return FALSE;
    const int n = static_cast<int>(length);
    int capacity = mode == kScrambleMode ? GetBase64EncodedSize(n) : n / 4 * 3 + 1;
    // The block is one byte larger than the capacity told to the codec, so the final NUL fits even
    // when `written` equals `capacity`.
    char* result =
        capacity > 0 ? static_cast<char*>(GlobalAlloc(GPTR, static_cast<SIZE_T>(capacity) + 1)) : nullptr;
    BOOL ok = FALSE;
    if (result != nullptr) {
        int written = 0;
        const int r =
            mode == kScrambleMode
                ? ScrambleAndEncode(reinterpret_cast<const uint8_t*>(narrow), n, result, &written, capacity)
                : DecodeAndUnscramble(narrow, n, reinterpret_cast<uint8_t*>(result), &written, capacity);
        if (r == kPasscodeOk && written >= 0 && written <= capacity) {
            result[written] = 0;
            WCHAR* wide = nullptr;
            DWORD chars = 0;
            if (NarrowToWideAlloc(result, &wide, &chars, 0) && wide != nullptr) {
                *out = wide;
                ok = TRUE;
            }
        }
        // Both buffers are cleared before GlobalFree, on success and failure alike, since one of
        // them holds the plain passcode.
        WipeBytes(result, static_cast<SIZE_T>(capacity) + 1);
        GlobalFree(result);
    }
    WipeBytes(narrow, length);
    GlobalFree(narrow);
    return ok;
}

// Fills both limits before it judges the length. An unreadable or empty passcode counts as length
// 0, which passes only when the minimum is 0.
BOOL CheckPasscodeLength(DriverDevmode* devmode, PrinterData* printer_data, int flag, DWORD* maximum,
                         DWORD* minimum) {
    if (maximum == nullptr || minimum == nullptr) return FALSE;
    WORD type = 0;
    LONG size = 0;
    uint64_t slot = 0;
    DWORD min_length = 0;
    if (GetItemValue(kItemPasscodeMinimum, devmode, printer_data, &type, &size, &slot) == kItemDone)
        min_length = static_cast<DWORD>(GetTypedValueAsInt(type, &slot));
    *minimum = min_length;
    *maximum = flag == 1 ? kLongPasscodeMax : kShortPasscodeMax;
    DWORD length = 0;
    slot = 0;
    if (GetItemValue(flag == 1 ? kItemLongPasscode : kItemShortPasscode, devmode, printer_data, &type, &size,
                     &slot) == kItemDone &&
        type == 6) {
        const WCHAR* stored = nullptr;
        std::memcpy(&stored, &slot, sizeof stored);
        if (stored != nullptr && stored[0] != 0) {
            // The long passcode is stored scrambled, so it is counted after decoding: 12
            // characters are stored as 16. If decoding fails, the length stays 0.
            if (flag == 1) {
                WCHAR* plain = nullptr;
                if (ScramblePasscode(2, stored, &plain) && plain != nullptr) {
                    while (plain[length] != 0) ++length;
                    WipeBytes(plain, length * sizeof(WCHAR));
                    GlobalFree(plain);
                }
            } else {
                while (stored[length] != 0) ++length;
            }
        }
    }
    return min_length <= length && length <= *maximum;
}

}  // namespace kelv::settings
