// The settings package in its three places. One byte layout serves the file, the
// printer-data values and the per-user values; the reader checks every stated length
// against the bytes that are really there and refuses the whole package otherwise.
#include "settings/items/item_ids.h"
#include "settings/jobticket/settings_package.h"

#include <cstring>
#include <cwctype>
#include <iterator>
#include <memory>
#include <vector>

#include "settings/devmode/devmode_input.h"
#include "settings/items/default_settings.h"
#include "settings/items/driver_devmode.h"
#include "settings/items/item_access.h"
#include "settings/jobticket/fax_lines.h"
#include "settings/services/le_bytes.h"
#include "settings/services/trace_log.h"
#include "settings/storage/printer_data.h"
#include "settings/storage/user_settings.h"

namespace kelv::settings {
namespace {

// A tag is eight 16-bit units, NULs included, and opens a section. A file holds the extension,
// TMBINFO, SPINFO and, if there is one, the fax block, in that order. In the two stores TMBINFO
// and SPINFO are values of their own, and the fax block follows the extension.
constexpr char16_t kTagExtension[8] = u"NDEV001";
constexpr char16_t kTagTmb[8] = u"TMBINFO";
constexpr char16_t kTagSp[8] = u"SPINFO";
constexpr char16_t kTagFax[8] = u"TSND001";
constexpr size_t kTagBytes = 16;
// A package value comes with a second one that states its size. Readers probe the size value
// first, so it decides whether the value counts as present.
constexpr WCHAR kExtensionName[] = u"N_Dev";
constexpr WCHAR kExtensionSize[] = u"N_DevSize";
constexpr WCHAR kTmbName[] = u"TMBInfo";
constexpr WCHAR kTmbSize[] = u"TMBInfoSize";
constexpr WCHAR kSpName[] = u"SPInfo";
constexpr WCHAR kSpSize[] = u"SPInfoSize";
constexpr WCHAR kFaxListName[] = u"FaxSendList";
constexpr WCHAR kFaxListSize[] = u"FaxSendListSize";
constexpr WCHAR kFaxPasswordsName[] = u"FaxPasswords";
constexpr WCHAR kDefaultDeviceName[] = u"DummyName";
// The two passwords of a recipient take 60 bytes in the split-off text. SplitFaxPasswords and
// RestoreFaxPasswords must keep the same 9 + 21 order, or values already sealed are restored
// wrongly.
constexpr int kPasswordUnits = 30;  // 9 mailbox + 21 F-code units per recipient

void PutTag(std::string* out, const char16_t (&tag)[8]) {
    uint8_t bytes[kTagBytes] = {};
    for (int i = 0; i < 8; ++i) detail::put_le16(bytes + 2 * i, tag[i]);
    out->append(reinterpret_cast<const char*>(bytes), kTagBytes);
}

void Put32(std::string* out, uint32_t v) {
    uint8_t b[4];
    detail::put_le32(b, v);
    out->append(reinterpret_cast<const char*>(b), 4);
}

// Has no length to check against: the caller must have made sure that 2 * `units` bytes are there,
// which the section readers do by comparing with the header size first.
bool TagMatches(const BYTE* p, const char16_t (&tag)[8], int units) {
    for (int i = 0; i < units; ++i)
        if (detail::get_le16(p + 2 * i) != static_cast<uint16_t>(tag[i])) return false;
    return true;
}

BYTE* CopyBlock(const BYTE* data, DWORD length) {
    auto* block = static_cast<BYTE*>(GlobalAlloc(GPTR, length));
    if (block != nullptr) std::memcpy(block, data, length);
    return block;
}

void FreeIfSet(BYTE** block) {
    if (block != nullptr && *block != nullptr) {
        GlobalFree(*block);
        *block = nullptr;
    }
}

// The extension section, followed by the fax block when there is one.
std::string ExtensionValue(const BYTE* extension, const BYTE* fax, DWORD fax_length) {
    // The length field covers the extension bytes alone. The fax block gets none here; its reader
    // takes all the bytes that follow.
    std::string v;
    PutTag(&v, kTagExtension);
    Put32(&v, kPackageVersion);
    Put32(&v, kPackageExtensionBytes);
    v.append(reinterpret_cast<const char*>(extension), kPackageExtensionBytes);
    if (fax != nullptr) v.append(reinterpret_cast<const char*>(fax), fax_length);
    return v;
}

// An absent blob still gets its tag, with length 0, because the file reader expects both blob
// sections in their places.
std::string BlobSection(const char16_t (&tag)[8], const BYTE* data, DWORD length) {
    std::string v;
    PutTag(&v, tag);
    Put32(&v, data != nullptr ? length : 0);
    if (data != nullptr) v.append(reinterpret_cast<const char*>(data), length);
    return v;
}

// The length must match the recipient count exactly, so a byte too many is refused like a byte too
// few. The sum is done in 64 bits so that it cannot wrap.
bool ValidFaxBlock(const BYTE* block, DWORD length) {
    if (block == nullptr || length < kFaxBlockHeaderBytes || !TagMatches(block, kTagFax, 8)) return false;
    const uint32_t n = detail::get_le16(block + kFaxCountOffset);
    return uint64_t{length} == uint64_t{kFaxBlockHeaderBytes} + uint64_t{kFaxRecipientBytes} * n;
}

// Moves the cursor past one tagged section and hands out a copy of its bytes. On failure the
// cursor, the remaining count and the outputs are unchanged; a stated length of 0 succeeds with a
// null block.
int ReadBlobSection(const BYTE** cursor, DWORD* remaining, const char16_t (&tag)[8], int units, BYTE** block,
                    DWORD* length) {
    if (cursor == nullptr || *cursor == nullptr || remaining == nullptr || *remaining < kBlobHeaderBytes)
        return FALSE;
    const BYTE* p = *cursor;
    if (!TagMatches(p, tag, units)) return FALSE;
    const uint32_t n = detail::get_le32(p + kTagBytes);
    // The header size was checked above, so the subtraction cannot go below 0, while header + `n`
    // could wrap for a huge stated length. With 30 bytes left and a 20-byte header, `n` may be at
    // most 10.
    if (n > *remaining - kBlobHeaderBytes) return FALSE;
    BYTE* copy = nullptr;
    if (n > 0) {
        copy = CopyBlock(p + kBlobHeaderBytes, n);
        if (copy == nullptr) return FALSE;
    }
    if (block != nullptr)
        *block = copy;
    else if (copy != nullptr)
        GlobalFree(copy);
    if (length != nullptr) *length = n;
    *cursor += kBlobHeaderBytes + n;
    *remaining -= kBlobHeaderBytes + n;
    return TRUE;
}

// One sealed value under the user's base key holds the passwords of all recipients, in list order.
bool SealFaxPasswords(HANDLE printer, ModelContext* context, const std::string& passwords) {
    std::u16string base;
    if (printer == nullptr || context == nullptr || !GetPerUserBase(context, &base)) return false;
    return WriteSealedPerUserValue(printer, base.c_str(), kFaxPasswordsName,
                                   reinterpret_cast<const BYTE*>(passwords.data()),
                                   static_cast<DWORD>(passwords.size())) != FALSE;
}

// Puts the sealed passwords back into a block that was stored without them. This is best effort:
// if the base key or the value cannot be read, the block simply keeps its blank password fields.
void UnsealFaxPasswords(HANDLE printer, ModelContext* context, BYTE* block, DWORD length) {
    std::u16string base;
    uint16_t count = 0;
    if (block == nullptr || !FaxBlockHoldsRecipients(block, length, &count) || count == 0 ||
        context == nullptr || !GetPerUserBase(context, &base))
        return;
    std::string passwords(size_t{count} * kPasswordUnits * 2, '\0');
    if (ReadSealedPerUserValue(printer, base.c_str(), kFaxPasswordsName,
                               reinterpret_cast<BYTE*>(passwords.data()),
                               static_cast<DWORD>(passwords.size())) == kPerUserRead)
        (void)RestoreFaxPasswords(block, length, passwords);
}

// Any result but ERROR_SUCCESS counts as absent. That includes a value larger than the 4-byte
// buffer, which gives ERROR_MORE_DATA.
bool PresentPrinterValue(HANDLE printer, const WCHAR* size_name) {
    DWORD type = 0;
    DWORD needed = 0;
    BYTE buffer[4];
    return GetPrinterDataW(printer, const_cast<LPWSTR>(size_name), &type, buffer, sizeof buffer, &needed) ==
           ERROR_SUCCESS;
}

// Reads one value from printer data (2) or the per-user key (3): 0 read, 1 absent, 2 failed.
int ReadValue(HANDLE printer, ModelContext* context, int source, const WCHAR* name, const WCHAR* size_name,
              BYTE** block, DWORD* length) {
    // The size value is probed before the data because the blob readers answer just yes or no. The
    // probe is what separates a value that is not there (1) from one that cannot be read (2).
    if (source == kPackageTargetPrinterData) {
        if (!PresentPrinterValue(printer, size_name)) return 1;
        return ReadChunkedPrinterData(printer, block, length, name, size_name) ? 0 : 2;
    }
    DWORD size = 0;
    const int r = ReadPerUserValueInto(printer, context, &size, sizeof size, nullptr, size_name);
    if (r == kPerUserAbsent) return 1;
    if (r != kPerUserRead) return 2;
    return ReadPerUserBlob(printer, context, block, length, name, size_name) ? 0 : 2;
}

BOOL WriteValue(HANDLE printer, ModelContext* context, int target, const std::string& bytes,
                const WCHAR* name, const WCHAR* size_name) {
    if (target == kPackageTargetPrinterData)
        return WriteChunkedPrinterData(printer, bytes.data(), static_cast<DWORD>(bytes.size()), name,
                                       size_name);
    if (target == kPackageTargetPerUser)
        return WritePerUserBlob(printer, context, reinterpret_cast<const BYTE*>(bytes.data()),
                                static_cast<DWORD>(bytes.size()), name, size_name);
    return FALSE;
}

}  // namespace

// Copies the block, zeroes both password fields in the copy and collects them in `passwords`, 60
// bytes per recipient: bytes 0 to 17 the mailbox password, 18 to 59 the F-code one. The third
// recipient's passwords thus start at 120. `block` itself is not changed.
bool SplitFaxPasswords(const BYTE* block, DWORD length, std::string* stripped, std::string* passwords) {
    uint16_t count = 0;
    if (!FaxBlockHoldsRecipients(block, length, &count)) return false;
    stripped->assign(reinterpret_cast<const char*>(block), length);
    passwords->assign(size_t{count} * kPasswordUnits * 2, '\0');
    for (uint16_t i = 0; i < count; ++i) {
        char* r = stripped->data() + kFaxBlockHeaderBytes + size_t{kFaxRecipientBytes} * i;
        char* p = passwords->data() + size_t{i} * kPasswordUnits * 2;
        std::memcpy(p, r + 2 * kRcpMailboxPassword, 9 * 2);
        std::memcpy(p + 9 * 2, r + 2 * kRcpFCodePassword, 21 * 2);
        std::memset(r + 2 * kRcpMailboxPassword, 0, 9 * 2);
        std::memset(r + 2 * kRcpFCodePassword, 0, 21 * 2);
    }
    return true;
}

// Counterpart of SplitFaxPasswords, writing into the block in place. Passwords are matched by
// position alone, so the recipient count must be the same; another size is refused before the
// first byte is written.
bool RestoreFaxPasswords(BYTE* block, DWORD length, const std::string& passwords) {
    uint16_t count = 0;
    if (!FaxBlockHoldsRecipients(block, length, &count) ||
        passwords.size() != size_t{count} * kPasswordUnits * 2)
        return false;
    for (uint16_t i = 0; i < count; ++i) {
        BYTE* r = block + kFaxBlockHeaderBytes + size_t{kFaxRecipientBytes} * i;
        const char* p = passwords.data() + size_t{i} * kPasswordUnits * 2;
        std::memcpy(r + 2 * kRcpMailboxPassword, p, 9 * 2);
        std::memcpy(r + 2 * kRcpFCodePassword, p + 9 * 2, 21 * 2);
    }
    return true;
}

// Opens a model context for this one call and closes it whether the other overload, which does the
// work, succeeds or not.
BOOL MakeDefaultExtension(HANDLE printer, BYTE* extension) {
    if (printer == nullptr || extension == nullptr) return FALSE;
    ModelContext* context = OpenModelContext(printer);
    if (context == nullptr) return FALSE;
    const BOOL ok = MakeDefaultExtension(context, extension);
    CloseModelContext(context);
    return ok;
}

// The defaults are made for a whole devmode and its printer data, so both are built in scratch
// buffers and just the extension, which follows the devmode base, is kept. `extension` is written
// only on success.
BOOL MakeDefaultExtension(ModelContext* context, BYTE* extension) {
    if (context == nullptr || extension == nullptr) return FALSE;
    auto* devmode = static_cast<DriverDevmode*>(AllocDevmodeBuffer(0));
    auto* printer_data = static_cast<PrinterData*>(GlobalAlloc(GPTR, sizeof(PrinterData)));
    BOOL ok = FALSE;
    if (devmode != nullptr && printer_data != nullptr &&
        FillDefaultSettings(context, devmode, printer_data, kDefaultDeviceName)) {
        std::memcpy(extension, reinterpret_cast<const BYTE*>(devmode) + kDevmodeBaseBytes,
                    kPackageExtensionBytes);
        ok = TRUE;
    }
    FreeDevmodeBuffer(devmode);
    if (printer_data != nullptr) GlobalFree(printer_data);
    return ok;
}

// Merges into a local buffer first, so that `extension`, the cursor and the remaining count change
// only when the whole section is accepted.
BOOL ReadExtensionSection(const BYTE** cursor, DWORD* remaining, BYTE* extension, HANDLE printer) {
    if (cursor == nullptr || *cursor == nullptr || remaining == nullptr || extension == nullptr ||
        *remaining < kExtensionHeaderBytes)
        return FALSE;
    const BYTE* p = *cursor;
    if (!TagMatches(p, kTagExtension, 8)) return FALSE;
    const uint32_t version = detail::get_le32(p + kTagBytes);
    const uint32_t length = detail::get_le32(p + kTagBytes + 4);
    // An older version or a shorter extension is accepted, a newer or longer one is not. The last
    // test keeps the copy within the bytes that remain.
    if (version > kPackageVersion || length > kPackageExtensionBytes ||
        length > *remaining - kExtensionHeaderBytes)
        return FALSE;
    // Bytes that the stored extension does not cover keep what is put here: zeros for the current
    // version, the printer's defaults for an older one.
    BYTE merged[kPackageExtensionBytes] = {};
    if (version < kPackageVersion) {
        // An older extension is laid over the printer's defaults; a file has none.
        if (printer == nullptr || !MakeDefaultExtension(printer, merged)) return FALSE;
    }
    // The order matters: the stored bytes go over the defaults, and the current version is set
    // afterwards, because this copy overwrites the first two bytes where it belongs.
    std::memcpy(merged, p + kExtensionHeaderBytes, length);
    detail::put_le16(merged, static_cast<uint16_t>(kPackageVersion));
    std::memcpy(extension, merged, kPackageExtensionBytes);
    *cursor += kExtensionHeaderBytes + length;
    *remaining -= kExtensionHeaderBytes + length;
    return TRUE;
}

BOOL ReadTmbInfoSection(const BYTE** cursor, DWORD* remaining, BYTE** block, DWORD* length) {
    return ReadBlobSection(cursor, remaining, kTagTmb, 8, block, length);
}

// Compares seven units, "SPINFO" and its NUL, so the eighth may hold anything; the other tags are
// compared in full.
BOOL ReadSpInfoSection(const BYTE** cursor, DWORD* remaining, BYTE** block, DWORD* length) {
    return ReadBlobSection(cursor, remaining, kTagSp, 7, block, length);
}

// Takes all the remaining bytes as the fax block, so the block must come last. Trailing bytes make
// the length disagree with the recipient count and fail the check.
BOOL ParseFaxBlockSection(const BYTE** cursor, DWORD* remaining, BYTE** block) {
    if (cursor == nullptr || *cursor == nullptr || remaining == nullptr || block == nullptr) return FALSE;
    if (!ValidFaxBlock(*cursor, *remaining)) return FALSE;
    BYTE* copy = CopyBlock(*cursor, *remaining);
    if (copy == nullptr) return FALSE;
    *block = copy;
    *cursor += *remaining;
    *remaining = 0;
    return TRUE;
}

// Puts the package together in memory. The fax block goes in without its passwords:
// SplitFaxPasswords blanks them in the copy, and the collected text is dropped here. Null TMBINFO
// or SPINFO data becomes an empty section; a null fax block adds nothing.
bool BuildPackageBytes(const BYTE* fax_block, DWORD fax_length, const BYTE* extension, const BYTE* tmb,
                       DWORD tmb_length, const BYTE* sp, DWORD sp_length, std::string* out) {
    if (extension == nullptr || out == nullptr) return false;
    std::string stripped;
    if (fax_block != nullptr) {
        std::string passwords;
        if (!ValidFaxBlock(fax_block, fax_length) ||
            !SplitFaxPasswords(fax_block, fax_length, &stripped, &passwords))
            return false;
    }
    *out = ExtensionValue(extension, nullptr, 0) + BlobSection(kTagTmb, tmb, tmb_length) +
           BlobSection(kTagSp, sp, sp_length) + stripped;
    return true;
}

// Parses into local variables and hands out results after the last check, so a refused package
// leaves the caller's outputs as they were. Blocks handed out belong to the caller; a block whose
// output pointer is null is freed here.
BOOL ParsePackageBytes(const BYTE* data, DWORD length, HANDLE printer, BYTE** fax_block, BYTE* extension,
                       BYTE** tmb, DWORD* tmb_length, BYTE** sp, DWORD* sp_length) {
    const BYTE* cursor = data;
    DWORD remaining = length;
    BYTE* t = nullptr;
    BYTE* s = nullptr;
    BYTE* f = nullptr;
    DWORD tl = 0;
    DWORD sl = 0;
    BYTE merged[kPackageExtensionBytes];
    // The chain also fixes the order of the sections, since each reader leaves the cursor at the
    // start of the next one.
    bool ok = data != nullptr && extension != nullptr &&
              ReadExtensionSection(&cursor, &remaining, merged, printer) &&
              ReadTmbInfoSection(&cursor, &remaining, &t, &tl) &&
              ReadSpInfoSection(&cursor, &remaining, &s, &sl);
    if (ok && remaining > 0) {
        // Bytes after SPINFO must be a whole fax block, wanted or not.
        ok = ParseFaxBlockSection(&cursor, &remaining, &f) != FALSE;
    }
    if (!ok) {
        FreeIfSet(&t);
        FreeIfSet(&s);
        FreeIfSet(&f);
        TracePrint(u"settings package: refused (a stated length or tag disagrees with the bytes)");
        return FALSE;
    }
    std::memcpy(extension, merged, kPackageExtensionBytes);
    if (tmb != nullptr)
        *tmb = t;
    else
        FreeIfSet(&t);
    if (tmb_length != nullptr) *tmb_length = tl;
    if (sp != nullptr)
        *sp = s;
    else
        FreeIfSet(&s);
    if (sp_length != nullptr) *sp_length = sl;
    if (fax_block != nullptr)
        *fax_block = f;
    else
        FreeIfSet(&f);
    return TRUE;
}

BOOL WritePackageFile(const WCHAR* file_name, const BYTE* fax_block, DWORD fax_length, const BYTE* extension,
                      DWORD extension_length, const BYTE* tmb, DWORD tmb_length, const BYTE* sp,
                      DWORD sp_length) {
    if (file_name == nullptr || extension_length != kPackageExtensionBytes) return FALSE;
    std::string bytes;
    // The bytes are built before the file is opened, because TRUNCATE_EXISTING empties it: a bad
    // fax block must not cost the old contents. That mode also fails when the file does not exist
    // yet.
    if (!BuildPackageBytes(fax_block, fax_length, extension, tmb, tmb_length, sp, sp_length, &bytes))
        return FALSE;
    HANDLE file =
        CreateFileW(file_name, GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return FALSE;
    DWORD written = 0;
    const BOOL ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                    written == bytes.size();
    CloseHandle(file);
    return ok;
}

BOOL ReadPackageFile(const WCHAR* file_name, BYTE** fax_block, BYTE* extension, BYTE** tmb, DWORD* tmb_length,
                     BYTE** sp, DWORD* sp_length) {
    if (file_name == nullptr || extension == nullptr) return FALSE;
    HANDLE file = CreateFileW(file_name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return FALSE;
    LARGE_INTEGER size{};
    std::vector<BYTE> bytes;
    // Below 64 MiB the casts to DWORD cannot cut the size. An empty file passes here and is
    // refused by ParsePackageBytes, which finds no extension header.
    bool ok = GetFileSizeEx(file, &size) && size.QuadPart >= 0 && size.QuadPart < (64 << 20);
    if (ok) {
        bytes.resize(static_cast<size_t>(size.QuadPart));
        DWORD read = 0;
        ok = bytes.empty() ||
             (ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) &&
              read == bytes.size());
    }
    CloseHandle(file);
    if (!ok) return FALSE;
    return ParsePackageBytes(bytes.data(), static_cast<DWORD>(bytes.size()), nullptr, fax_block, extension,
                             tmb, tmb_length, sp, sp_length);
}

// A file name takes precedence, and `printer` and `target` are then not looked at. Otherwise the
// package goes into the chosen store as three values.
BOOL SaveSettingsPackage(HANDLE printer, ModelContext* context, const WCHAR* file_name, int target,
                         const BYTE* fax_block, DWORD fax_length, const BYTE* extension, const BYTE* tmb,
                         DWORD tmb_length, const BYTE* sp, DWORD sp_length) {
    if (extension == nullptr) return FALSE;
    // Absent is said with a null pointer; a pointer with length 0 is refused before anything is
    // written.
    if ((tmb != nullptr && tmb_length == 0) || (sp != nullptr && sp_length == 0) ||
        (fax_block != nullptr && fax_length == 0))
        return FALSE;
    if (file_name != nullptr)
        return WritePackageFile(file_name, fax_block, fax_length, extension, kPackageExtensionBytes, tmb,
                                tmb_length, sp, sp_length);
    if (printer == nullptr || (target != kPackageTargetPrinterData && target != kPackageTargetPerUser))
        return FALSE;
    std::string fax;
    if (fax_block != nullptr) {
        if (!ValidFaxBlock(fax_block, fax_length)) return FALSE;
        std::string passwords;
        if (target == kPackageTargetPrinterData) {
            // Printer-wide data holds no passwords: they go sealed to the user's key.
            if (!SplitFaxPasswords(fax_block, fax_length, &fax, &passwords)) return FALSE;
            if (passwords.find_first_not_of('\0') != std::string::npos)
                (void)SealFaxPasswords(printer, context, passwords);
        } else {
            fax.assign(reinterpret_cast<const char*>(fax_block), fax_length);
        }
    }
    // `fax.data()` is not null even for an empty string, so ExtensionValue does append it, but
    // with 0 bytes.
    const std::string ext =
        ExtensionValue(extension, reinterpret_cast<const BYTE*>(fax.data()), static_cast<DWORD>(fax.size()));
    return WriteValue(printer, context, target, ext, kExtensionName, kExtensionSize) &&
           WriteValue(printer, context, target, BlobSection(kTagTmb, tmb, tmb_length), kTmbName, kTmbSize) &&
           WriteValue(printer, context, target, BlobSection(kTagSp, sp, sp_length), kSpName, kSpSize);
}

// Reads the extension and, when asked, the fax block behind it. `absent` tells a missing value
// from an unreadable one, which FALSE alone cannot do. `extension` and `fax_block` are written on
// success only.
BOOL ReadExtensionValue(HANDLE printer, ModelContext* context, int source, BYTE* extension, BYTE** fax_block,
                        bool* absent) {
    if (absent != nullptr) *absent = false;
    if (printer == nullptr || extension == nullptr ||
        (source != kPackageTargetPrinterData && source != kPackageTargetPerUser))
        return FALSE;
    BYTE* ext = nullptr;
    DWORD ext_length = 0;
    const int r = ReadValue(printer, context, source, kExtensionName, kExtensionSize, &ext, &ext_length);
    if (r != 0) {
        if (absent != nullptr) *absent = r == 1;
        return FALSE;
    }
    const BYTE* cursor = ext;
    DWORD remaining = ext_length;
    BYTE merged[kPackageExtensionBytes];
    BYTE* fax = nullptr;
    bool ok = ReadExtensionSection(&cursor, &remaining, merged, printer) != FALSE;
    // Bytes behind the extension are checked only when the fax block is wanted; otherwise they are
    // ignored, unlike in ParsePackageBytes.
    if (ok && fax_block != nullptr && remaining > 0)
        ok = ParseFaxBlockSection(&cursor, &remaining, &fax) != FALSE;
    GlobalFree(ext);
    if (!ok) {
        FreeIfSet(&fax);
        return FALSE;
    }
    // Of the two stores, saving blanks the passwords in printer data alone, so a block from the
    // per-user store needs no lookup.
    if (fax != nullptr && source == kPackageTargetPrinterData)
        UnsealFaxPasswords(printer, context, fax, static_cast<DWORD>(GlobalSize(fax)));
    std::memcpy(extension, merged, kPackageExtensionBytes);
    if (fax_block != nullptr) *fax_block = fax;
    return TRUE;
}

namespace {

using BlobSectionReader = BOOL (*)(const BYTE**, DWORD*, BYTE**, DWORD*);

// A TMBINFO or SPINFO value: absent reads as no block; a present one must parse whole.
BOOL ReadBlobValue(HANDLE printer, ModelContext* context, int source, const WCHAR* name,
                   const WCHAR* size_name, BlobSectionReader reader, BYTE** block, DWORD* length) {
    if (printer == nullptr || block == nullptr || length == nullptr ||
        (source != kPackageTargetPrinterData && source != kPackageTargetPerUser))
        return FALSE;
    BYTE* raw = nullptr;
    DWORD raw_length = 0;
    const int r = ReadValue(printer, context, source, name, size_name, &raw, &raw_length);
    if (r == 1) {
        *block = nullptr;
        *length = 0;
        return TRUE;
    }
    if (r != 0) return FALSE;
    const BYTE* cursor = raw;
    DWORD left = raw_length;
    BYTE* out = nullptr;
    DWORD out_length = 0;
    // The value holds one section and nothing else, so leftover bytes are an error. `out` may
    // already hold a copy then, which is why it is freed below.
    const bool ok = reader(&cursor, &left, &out, &out_length) != FALSE && left == 0;
    GlobalFree(raw);
    if (!ok) {
        FreeIfSet(&out);
        return FALSE;
    }
    *block = out;
    *length = out_length;
    return TRUE;
}

}  // namespace

BOOL ReadTmbInfoValue(HANDLE printer, ModelContext* context, int source, BYTE** block, DWORD* length) {
    return ReadBlobValue(printer, context, source, kTmbName, kTmbSize, ReadTmbInfoSection, block, length);
}

BOOL ReadSpInfoValue(HANDLE printer, ModelContext* context, int source, BYTE** block, DWORD* length) {
    return ReadBlobValue(printer, context, source, kSpName, kSpSize, ReadSpInfoSection, block, length);
}

// The caller's outputs change on success only, and blocks handed out are the caller's to free. A
// file name takes precedence over `source`. ReadPackageFile is not given the printer, so a package
// of an older version can load from a store but not from a file.
BOOL LoadSettingsPackage(HANDLE printer, ModelContext* context, const WCHAR* file_name, int source,
                         BYTE** fax_block, BYTE* extension, BYTE** tmb, DWORD* tmb_length, BYTE** sp,
                         DWORD* sp_length) {
    if (extension == nullptr || (tmb != nullptr && tmb_length == nullptr) ||
        (sp != nullptr && sp_length == nullptr))
        return FALSE;
    if (file_name != nullptr)
        return ReadPackageFile(file_name, fax_block, extension, tmb, tmb_length, sp, sp_length);
    BYTE merged[kPackageExtensionBytes];
    BYTE* fax = nullptr;
    BYTE* blobs[2] = {nullptr, nullptr};
    DWORD lengths[2] = {0, 0};
    // TMBINFO and SPINFO are read even when the caller does not want them, so a damaged value
    // fails the load either way.
    const bool ok =
        ReadExtensionValue(printer, context, source, merged, fax_block != nullptr ? &fax : nullptr) &&
        ReadTmbInfoValue(printer, context, source, &blobs[0], &lengths[0]) &&
        ReadSpInfoValue(printer, context, source, &blobs[1], &lengths[1]);
    if (!ok) {
        FreeIfSet(&fax);
        FreeIfSet(&blobs[0]);
        FreeIfSet(&blobs[1]);
        return FALSE;
    }
    std::memcpy(extension, merged, kPackageExtensionBytes);
    if (fax_block != nullptr) *fax_block = fax;
    if (tmb != nullptr)
        *tmb = blobs[0];
    else
        FreeIfSet(&blobs[0]);
    if (tmb_length != nullptr) *tmb_length = lengths[0];
    if (sp != nullptr)
        *sp = blobs[1];
    else
        FreeIfSet(&blobs[1]);
    if (sp_length != nullptr) *sp_length = lengths[1];
    return TRUE;
}

// Tries the sources in turn: the package file named in the settings, then the user's or the
// printer's store, then the default settings. The first that works overwrites the extension of
// `devmode` in place, and a blob in `sp` then belongs to the caller. The fax block and TMBINFO are
// not requested.
void LoadDocumentPackage(HANDLE printer, ModelContext* context, DriverDevmode* devmode,
                         PrinterData* printer_data, BYTE** sp, DWORD* sp_length) {
    // A source that fails hands out no blob, whatever it left in the slots.
    auto forget_blob = [&] {
        if (sp != nullptr) *sp = nullptr;
        if (sp_length != nullptr) *sp_length = 0;
    };
    forget_blob();
    if (devmode == nullptr) return;
    BYTE* extension = reinterpret_cast<BYTE*>(&devmode->extension);
    WORD type = 0;
    LONG size = 0;
    const char16_t* file = nullptr;
    if (GetItemValue(kItemSettingsPackageFile, devmode, printer_data, &type, &size, &file) != kItemDone ||
        type != kTypeString)
        file = nullptr;
    // A pipe's name is never opened as a package file.
    static constexpr char16_t kPipe[] = u"\\\\.\\pipe\\";
    bool from_file = file != nullptr && file[0] != 0;
    if (from_file) {
        bool pipe = true;
        for (size_t i = 0; i + 1 < std::size(kPipe) && pipe; ++i)
            pipe = file[i] != 0 && std::towlower(file[i]) == kPipe[i];
        from_file = !pipe;
    }
    // The name is copied: loading the package rewrites the extension it lies in.
    if (from_file) {
        if (LoadSettingsPackage(printer, context, std::u16string(file).c_str(), 0, nullptr, extension, nullptr,
                                nullptr, sp, sp_length))
            return;
        forget_blob();
    }
    LONG stored_for_user = 0;
    // Exactly 1 chooses the user's store; an unreadable item or another number means printer data.
    // A failed file load has not touched the extension, so the item is still the document's own.
    const int source = ReadItemNumber(kItemUserStoredSettings, devmode, printer_data, &stored_for_user) &&
                               stored_for_user == 1
                           ? kPackageTargetPerUser
                           : kPackageTargetPrinterData;
    if (LoadSettingsPackage(printer, context, nullptr, source, nullptr, extension, nullptr, nullptr, sp,
                            sp_length))
        return;
    forget_blob();
    (void)MakeDefaultExtension(printer, extension);
}

// A null block deletes the stored list. Otherwise the list is stored with blank passwords; the
// text split off is not kept, so GetFaxSendListValue returns empty password fields.
BOOL WriteFaxSendListValue(HANDLE printer, const BYTE* block, DWORD length) {
    if (printer == nullptr && block == nullptr) return FALSE;
    if (printer == nullptr) return FALSE;
    if (block == nullptr) return DeleteChunkedPrinterData(printer, kFaxListName, kFaxListSize);
    std::string stripped;
    std::string passwords;
    if (!ValidFaxBlock(block, length) || !SplitFaxPasswords(block, length, &stripped, &passwords))
        return FALSE;
    return WriteChunkedPrinterData(printer, stripped.data(), static_cast<DWORD>(stripped.size()),
                                   kFaxListName, kFaxListSize);
}

// Checks the stored list before handing it out; the block then belongs to the caller, who releases
// it with GlobalFree.
BOOL GetFaxSendListValue(HANDLE printer, BYTE** block, DWORD* length) {
    if (printer == nullptr || block == nullptr || length == nullptr) return FALSE;
    BYTE* raw = nullptr;
    DWORD raw_length = 0;
    if (!ReadChunkedPrinterData(printer, &raw, &raw_length, kFaxListName, kFaxListSize)) return FALSE;
    if (!ValidFaxBlock(raw, raw_length)) {
        GlobalFree(raw);
        return FALSE;
    }
    *block = raw;
    *length = raw_length;
    return TRUE;
}

// Writes the size before the data. ReadPerUserBlob compares the two, so a data write that fails
// after the size was changed is noticed when the lengths differ.
BOOL WritePerUserBlob(HANDLE printer, ModelContext* context, const BYTE* data, DWORD length,
                      const WCHAR* value_name, const WCHAR* size_name) {
    if (data == nullptr && length != 0) return FALSE;
    return WritePerUserValue(printer, context, &length, sizeof length, REG_DWORD, nullptr, size_name) &&
           WritePerUserValue(printer, context, data, length, REG_BINARY, nullptr, value_name);
}

BOOL ReadPerUserBlob(HANDLE printer, ModelContext* context, BYTE** block, DWORD* length,
                     const WCHAR* value_name, const WCHAR* size_name) {
    if (block == nullptr || length == nullptr) return FALSE;
    DWORD size = 0;
    if (ReadPerUserValueInto(printer, context, &size, sizeof size, nullptr, size_name) != kPerUserRead)
        return FALSE;
    BYTE* data = nullptr;
    DWORD stored = 0;
    if (ReadPerUserValue(printer, context, &data, &stored, nullptr, value_name) != kPerUserRead) return FALSE;
    // The stated size and the value must agree.
    if (stored != size) {
        GlobalFree(data);
        return FALSE;
    }
    *block = data;
    *length = stored;
    return TRUE;
}

BOOL GetUserFolder(std::u16string* folder) {
    if (folder == nullptr) return FALSE;
    WCHAR name[257] = {};
    DWORD size = 257;
    if (!GetUserNameW(name, &size) || name[0] == 0) return FALSE;
    *folder = u"C:\\Users\\" + std::u16string(name) + u"\\";
    return TRUE;
}

// Brings both paths to one form by their text alone and accepts `path` only below `folder`. With
// folder C:/Data, the path C:\Data\x\..\a.txt resolves to C:\Data\a.txt and passes, while C:\Data
// itself does not.
BOOL ConfineToFolder(const WCHAR* path, const WCHAR* folder, std::u16string* resolved) {
    if (path == nullptr || folder == nullptr || resolved == nullptr) return FALSE;
    auto canonical = [](const std::u16string& in, std::u16string* out) {
        // "X:\" and components; no UNC, device or stream names.
        if (in.size() < 3 || in[1] != u':' || (in[2] != u'\\' && in[2] != u'/')) return false;
        const char16_t drive = in[0];
        if (!((drive >= u'A' && drive <= u'Z') || (drive >= u'a' && drive <= u'z'))) return false;
        std::vector<std::u16string> parts;
        std::u16string part;
        // Runs one step past the end and treats that position as a backslash, so the last
        // component is closed like the others.
        for (size_t i = 3; i <= in.size(); ++i) {
            const char16_t c = i < in.size() ? in[i] : u'\\';
            if (c == u'\\' || c == u'/') {
                if (part == u"..") {
                    // A ".." with nothing left to remove refuses the path instead of staying at
                    // the root.
                    if (parts.empty()) return false;
                    parts.pop_back();
                } else if (!part.empty() && part != u".") {
                    parts.push_back(part);
                }
                part.clear();
            } else {
                // The loop starts behind the drive's own colon, so a colon met here would name a
                // stream.
                if (c == u':' || c == u'*' || c == u'?' || c == u'"' || c == u'<' || c == u'>' || c == u'|' ||
                    c < 0x20)
                    return false;
                part.push_back(c);
            }
        }
        *out = std::u16string(1, static_cast<char16_t>(drive & ~0x20)) + u":\\";
        for (size_t i = 0; i < parts.size(); ++i) *out += parts[i] + (i + 1 < parts.size() ? u"\\" : u"");
        return true;
    };
    std::u16string p;
    std::u16string f;
    if (!canonical(path, &p) || !canonical(folder, &f)) return FALSE;
    // Folds A to Z only, so other letters must agree in case.
    auto lower = [](std::u16string s) {
        for (auto& c : s)
            if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
        return s;
    };
    const std::u16string fl = lower(f) + (f.back() == u'\\' ? u"" : u"\\");
    const std::u16string pl = lower(p);
    // The folder itself is no longer than `fl` and is refused by the size test. The comparison
    // uses the folded texts, but `resolved` keeps the letter case of the path.
    if (pl.size() <= fl.size() || pl.compare(0, fl.size(), fl) != 0) return FALSE;
    *resolved = p;
    return TRUE;
}

}  // namespace kelv::settings
