// The fax send list records and their block. The block comes from files, packages and
// other programs, so unpacking believes no count the bytes do not hold, ends every
// text inside its field and keeps out recipients the rules refuse.
#include "ui/fax/send_list.h"

#include <cstring>
#include <string>
#include <vector>

#include "framework/sheet_state.h"
#include "settings/jobticket/fax_lines.h"
#include "settings/jobticket/fax_send_list.h"
#include "settings/jobticket/settings_package.h"
#include "settings/services/text_conversion.h"
#include "settings/services/trace_log.h"
#include "ui/fax/number_rules.h"

namespace kelv::ui {
namespace {

// Seven characters and the terminator make 8 units, the 16 bytes of kTagBytes, so comparing the
// tag also compares its end.
constexpr char16_t kTag[8] = u"TSND001";
constexpr size_t kTagBytes = 16;
constexpr size_t kCountOffset = 16;
// The cover line has the bytes from 18 up to 100, which is 41 units, and the notes start right
// behind it. Recipients follow from kHeaderBytes on.
constexpr size_t kCoverLineOffset = 18;
constexpr size_t kCoverNotesOffset = 100;
constexpr size_t kHeaderBytes = 1442;
// Recipients are stored as raw structs, so a change to the layout of FaxRecipient changes the
// block format too.
constexpr size_t kRecipientBytes = sizeof(FaxRecipient);

// Copies a text field of `units` units, always ended inside the field.
template <size_t N>
void CopyText(char16_t (&dst)[N], const BYTE* src) {
    for (size_t i = 0; i < N; ++i) {
        char16_t c;
        // Copied bytewise because the source is a byte buffer that need not be aligned for 16-bit
        // units.
        std::memcpy(&c, src + 2 * i, 2);
        dst[i] = c;
        if (c == 0) {
            // Clears the rest of the field, so what stood behind the terminator in the block does
            // not reach the record.
            std::memset(dst + i, 0, 2 * (N - i));
            return;
        }
    }
    dst[N - 1] = 0;
}

// Has to pass before a field is read as a string, since that reading runs on to the first zero.
template <size_t N>
bool Terminated(const char16_t (&field)[N]) {
    for (char16_t c : field)
        if (c == 0) return true;
    return false;
}

template <size_t N>
size_t TextUnits(const char16_t (&field)[N]) {
    size_t n = 0;
    while (n < N && field[n] != 0) ++n;
    return n;
}

// Copies the texts without their terminators and leaves the unused bytes alone, so the block must
// be zeroed beforehand, as BuildBlock does.
void WriteHeader(BYTE* block, uint16_t count, const FaxSendListRecord* record) {
    std::memcpy(block, kTag, kTagBytes);
    std::memcpy(block + kCountOffset, &count, 2);
    std::memcpy(block + kCoverLineOffset, record->CoverLine, 2 * TextUnits(record->CoverLine));
    std::memcpy(block + kCoverNotesOffset, record->CoverNotes, 2 * TextUnits(record->CoverNotes));
}

// The list's recipients in index order (index 0 first added), or false when the list
// holds fewer than `count`.
bool CollectRecipients(const PtrList* list, int32_t count, std::vector<const FaxRecipient*>* out) {
    // The entries are borrowed from the list and valid only while it keeps them. With A, B and C
    // added in that order, the walk meets C, B, A and fills places 2, 1, 0. A null entry counts as
    // the end of the list.
    out->assign(static_cast<size_t>(count), nullptr);
    PtrListNode* next = nullptr;
    void* data = PtrListFirst(list, &next);
    // The head is the newest: walking from it fills the array from its end.
    for (int32_t k = count - 1; k >= 0; --k) {
        if (data == nullptr) return false;
        (*out)[static_cast<size_t>(k)] = static_cast<const FaxRecipient*>(data);
        data = next != nullptr ? PtrListNext(next, &next) : nullptr;
    }
    return true;
}

// Frees the recipients and removes their entries, so the list can be filled again. Going from the
// last index down keeps the indexes still to be visited unchanged. A count of -1 skips the loop.
void FreeAllRecipients(PtrList* list) {
    for (int32_t i = GetPtrListCount(list) - 1; i >= 0; --i) {
        void* data = PtrListAt(list, i);
        if (data != nullptr) GlobalFree(data);
        (void)PtrListRemoveAt(list, i);
    }
}

// Frees every recipient walking the list once (long lists from the address book).
void FreeRecipientsInOrder(PtrList* list) {
    PtrListNode* next = nullptr;
    // Goes on while there is a recipient or a next node, so an empty entry does not end the walk
    // early. The nodes keep pointers to freed memory, so the list has to be destroyed right
    // afterwards.
    for (void* data = PtrListFirst(list, &next); data != nullptr || next != nullptr;) {
        if (data != nullptr) GlobalFree(data);
        if (next == nullptr) break;
        data = PtrListNext(next, &next);
    }
}

// Gives the list its own copy, which is freed with the list's recipients; a copy that cannot be
// added is freed here.
bool PushCopy(PtrList* list, const FaxRecipient& recipient) {
    auto* copy = static_cast<FaxRecipient*>(GlobalAlloc(GPTR, sizeof(FaxRecipient)));
    if (copy == nullptr) return false;
    *copy = recipient;
    if (!PtrListPush(list, kRecipientKey, kRecipientSubkey, copy)) {
        GlobalFree(copy);
        return false;
    }
    return true;
}

// The record's block, or an empty vector when it cannot be built.
std::vector<BYTE> BuildBlock(const FaxSendListRecord* record) {
    if (record == nullptr) return {};
    const int32_t n = GetPtrListCount(record->Recipients);
    if (n < 0 || n > kMaxBlockRecipients) return {};
    // The zero fill supplies the text terminators that WriteHeader does not write. A list without
    // recipients still gives a header, so an empty vector means failure and not an empty list.
    std::vector<BYTE> block(FaxBlockBytes(static_cast<uint32_t>(n)), 0);
    if (!PackFaxSendList(n, record, block.data())) return {};
    return block;
}

bool AnsiText(const char16_t* text, std::string* out) {
    return settings::WideToAnsiString(text, out);
}

// Printable ASCII without the characters that end or open a job-line field.
bool PlainCode(const std::u16string& text) {
    for (char16_t c : text)
        if (c < 0x20 || c > 0x7E || c == u'"' || c == u'{' || c == u'}') return false;
    return true;
}

// Needs an ended Number. Since blank starts as true, an empty number is refused like one of spaces
// only. Kind 2 may hold characters beyond ASCII, kind 0 must be a dial string after conversion,
// and kind 1 takes only digits and '*'.
bool AcceptableNumber(const FaxRecipient& r) {
    const std::u16string number(r.Number);
    bool blank = true;
    for (char16_t c : number) blank = blank && c == u' ';
    if (blank) return false;
    if (r.AddressKind == 2) {
        for (char16_t c : number)
            if (c < 0x20 || c == 0x7F || c == u'"' || c == u'{' || c == u'}') return false;
        return true;
    }
    std::string ansi;
    if (!AnsiText(r.Number, &ansi)) return false;
    if (r.AddressKind == 0) return settings::IsDialString(ansi.c_str());
    for (char c : ansi)
        if (!((c >= '0' && c <= '9') || c == '*')) return false;
    return true;
}

}  // namespace

// Ranges come first, then the terminators, because the later checks read the fields as strings.
// Box and relay values are judged only for the kind that uses them: a BoxNumber of 1000 is refused
// with BoxKind 1 but not looked at with BoxKind 0.
bool IsAcceptableRecipient(const FaxRecipient& r) {
    if (r.AddressKind > 2 || r.LinePrefix > 2 || r.CommMode > 2 || r.BoxKind > 2) return false;
    if (!Terminated(r.Number) || !Terminated(r.Name) || !Terminated(r.Company) ||
        !Terminated(r.BoxPassword) || !Terminated(r.RelayNumbers) || !Terminated(r.FCode) ||
        !Terminated(r.FCodePassword))
        return false;
    if (!AcceptableNumber(r)) return false;
    if (!PlainCode(r.FCode) || !PlainCode(r.FCodePassword)) return false;
    if (r.BoxKind == 1 &&
        (r.BoxNumber > 999 || !CheckBoxPassword(r.BoxPassword) || !PlainCode(r.BoxPassword)))
        return false;
    // CheckRelayNumbers reports 0 for a good list, while CheckBoxPassword above is true for a good
    // password, so the two tests read in opposite ways. An empty relay list is refused separately.
    if (r.BoxKind == 2 &&
        (r.RelayId > 99 || r.RelayNumbers[0] == 0 || CheckRelayNumbers(r.RelayNumbers) != 0))
        return false;
    return true;
}

// Returns a zeroed record with an empty list, or null with nothing left allocated. FreeFaxSendList
// gives it back.
FaxSendListRecord* CreateFaxSendList() {
    auto* record = static_cast<FaxSendListRecord*>(GlobalAlloc(GPTR, sizeof(FaxSendListRecord)));
    if (record == nullptr) return nullptr;
    record->Recipients = CreatePtrList();
    if (record->Recipients == nullptr) {
        GlobalFree(record);
        return nullptr;
    }
    return record;
}

BOOL FreeFaxSendList(FaxSendListRecord* record) {
    if (record == nullptr) return TRUE;
    // A count of -1 marks a list that cannot be used; its entries are then left alone and only the
    // record is freed.
    if (GetPtrListCount(record->Recipients) != -1) {
        FreeAllRecipients(record->Recipients);
        (void)DestroyPtrList(&record->Recipients);
    }
    GlobalFree(record);
    return TRUE;
}

// Makes deep copies, so the two records can be freed independently. The texts are copied and the
// old recipients of dst dropped before the new ones are added, so after FALSE dst may hold only
// part of src. The two must be different records, since emptying dst would empty src.
BOOL CopyFaxSendList(FaxSendListRecord* dst, const FaxSendListRecord* src) {
    if (dst == nullptr || src == nullptr) return FALSE;
    std::memcpy(dst->CoverLine, src->CoverLine, sizeof dst->CoverLine);
    std::memcpy(dst->CoverNotes, src->CoverNotes, sizeof dst->CoverNotes);
    const int32_t n = GetPtrListCount(src->Recipients);
    if (n == -1) return FALSE;
    if (dst->Recipients == nullptr) {
        dst->Recipients = CreatePtrList();
        if (dst->Recipients == nullptr) return FALSE;
    } else {
        FreeAllRecipients(dst->Recipients);
    }
    if (n == 0) return TRUE;
    std::vector<const FaxRecipient*> all;
    if (!CollectRecipients(src->Recipients, n, &all)) return FALSE;
    // Adding from the first to the last keeps the order of the source, as each push puts the
    // newest at the head.
    for (const FaxRecipient* r : all)
        if (!PushCopy(dst->Recipients, *r)) return FALSE;
    return TRUE;
}

// The caller supplies a zeroed block large enough for count recipients. A count below the list's
// length packs the newest ones: of A, B and C, a count of 2 stores B and C. Zero or less writes
// only the header, and a count above the list's length returns FALSE with the header already
// written.
BOOL PackFaxSendList(int32_t count, const FaxSendListRecord* record, BYTE* block) {
    if (record == nullptr || block == nullptr || count > kMaxBlockRecipients) return FALSE;
    WriteHeader(block, static_cast<uint16_t>(count > 0 ? count : 0), record);
    if (count <= 0) return TRUE;
    std::vector<const FaxRecipient*> all;
    if (!CollectRecipients(record->Recipients, count, &all)) return FALSE;
    for (size_t k = 0; k < all.size(); ++k)
        std::memcpy(block + kHeaderBytes + kRecipientBytes * k, all[k], kRecipientBytes);
    return TRUE;
}

// Adds to the recipients the record already has, so a caller who wants only those of the block
// passes an empty list. After a failure part way, the texts and the recipients read so far stay in
// the record.
BOOL UnpackFaxSendList(const BYTE* block, DWORD length, FaxSendListRecord* record) {
    if (record == nullptr || record->Recipients == nullptr) return FALSE;
    uint16_t count = 0;
    // The length is tested before the tag so that the comparison stays inside the block.
    if (block == nullptr || length < kHeaderBytes || std::memcmp(block, kTag, kTagBytes) != 0 ||
        !settings::FaxBlockHoldsRecipients(block, length, &count))
        return FALSE;
    BYTE header[kHeaderBytes];
    if (!settings::CopyFaxBlockHeader(block, length, header)) return FALSE;
    CopyText(record->CoverLine, header + kCoverLineOffset);
    CopyText(record->CoverNotes, header + kCoverNotesOffset);
    for (uint16_t i = 0; i < count; ++i) {
        FaxRecipient r;
        if (!settings::CopyFaxBlockRecipient(block, length, i, reinterpret_cast<uint8_t*>(&r))) return FALSE;
        // A refused recipient is skipped and the rest still load, so TRUE does not mean that the
        // list holds count recipients.
        if (!IsAcceptableRecipient(r)) {
            settings::TracePrint(
                u"fax send list: recipient %d breaks the number, relay or code rules; left out",
                static_cast<int>(i));
            continue;
        }
        if (!PushCopy(record->Recipients, r)) return FALSE;
    }
    return TRUE;
}

// The new list is complete before the old one is touched, so a failed allocation leaves the record
// as it was. The recipients are copied as given, without the rules of IsAcceptableRecipient; a
// count of 0 leaves an empty list.
BOOL ReplaceFaxRecipients(FaxSendListRecord* record, const FaxRecipient* recipients, size_t count) {
    if (record == nullptr || (recipients == nullptr && count != 0)) return FALSE;
    PtrList* fresh = CreatePtrList();
    if (fresh == nullptr) return FALSE;
    for (size_t i = 0; i < count; ++i) {
        if (!PushCopy(fresh, recipients[i])) {
            FreeRecipientsInOrder(fresh);
            (void)DestroyPtrList(&fresh);
            return FALSE;
        }
    }
    PtrList* old = record->Recipients;
    record->Recipients = fresh;
    if (GetPtrListCount(old) != -1) {
        FreeRecipientsInOrder(old);
        (void)DestroyPtrList(&old);
    }
    return TRUE;
}

BOOL WriteFaxSendListFile(HANDLE printer, DWORD reserved, const WCHAR* file_name,
                          const FaxSendListRecord* record) {
    const std::vector<BYTE> block = BuildBlock(record);
    // Stops before the save, so a list that cannot be packed is not handed on for writing.
    if (block.empty()) return FALSE;
    return settings::SaveFaxSendListBlock(printer, reserved, file_name, block.data(),
                                          static_cast<DWORD>(block.size()));
}

// Without a record the package is saved with no fax block. A record that cannot be packed fails
// the whole save instead, so the list is not silently dropped.
BOOL SaveSettingsWithFaxList(HANDLE printer, settings::ModelContext* context, const WCHAR* file_name,
                             int target, const FaxSendListRecord* record, const BYTE* extension,
                             const BYTE* tmb, DWORD tmb_size, const BYTE* sp, DWORD sp_size) {
    if ((printer == nullptr && file_name == nullptr) || extension == nullptr) return FALSE;
    std::vector<BYTE> block;
    if (record != nullptr) {
        block = BuildBlock(record);
        if (block.empty()) return FALSE;
    }
    return settings::SaveSettingsPackage(
        printer, context, file_name, target, block.empty() ? nullptr : block.data(),
        static_cast<DWORD>(block.size()), extension, tmb, tmb_size, sp, sp_size);
}

// Without a record the reader is given no place for a block, and only the other settings are
// loaded.
BOOL LoadSettingsWithFaxList(HANDLE printer, settings::ModelContext* context, const WCHAR* file_name,
                             int target, FaxSendListRecord* record, BYTE* extension_out, BYTE** tmb_out,
                             DWORD* tmb_size_out, BYTE** sp_out, DWORD* sp_size_out) {
    if ((printer == nullptr && file_name == nullptr) || extension_out == nullptr) return FALSE;
    if (record == nullptr)
        return settings::LoadSettingsPackage(printer, context, file_name, target, nullptr, extension_out,
                                             tmb_out, tmb_size_out, sp_out, sp_size_out);
    BYTE* block = nullptr;
    if (!settings::LoadSettingsPackage(printer, context, file_name, target, &block, extension_out, tmb_out,
                                       tmb_size_out, sp_out, sp_size_out))
        return FALSE;
    // A package without a fax block is a success, and the record keeps what it had.
    if (block == nullptr) return TRUE;
    // The package reader hands out only a block whose count its length holds.
    uint16_t count = 0;
    // The reader returns no length, so it is worked out again from the count in the block's own
    // header.
    std::memcpy(&count, block + kCountOffset, 2);
    // The result is kept so that the block is freed whether or not unpacking succeeds.
    const BOOL ok = UnpackFaxSendList(block, FaxBlockBytes(count), record);
    GlobalFree(block);
    return ok;
}

// The list still belongs to the page, so callers must not free it. Null means that the window has
// no page record or the page has no list.
FaxSendListRecord* GetWindowFaxSendList(HWND window) {
    PageRecord* page = GetPageRecord(window);
    return page != nullptr ? page->current.fax_list : nullptr;
}

}  // namespace kelv::ui
