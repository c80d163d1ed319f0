// The address-book library exchange. The library is a program of someone else's: what
// it hands back is checked like any file before it reaches the list, and the list is
// replaced only by a whole, acceptable answer.
#include "settings/items/item_ids.h"
#include "ui/fax/address_book.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "settings/devmode/devmode_input.h"
#include "settings/services/module_services.h"
#include "settings/services/text_conversion.h"
#include "settings/services/trace_log.h"
#include "ui/fax/fax_store.h"

namespace kelv::ui {
namespace {

constexpr int kLibraryUiString = 10;
constexpr UINT kUserKeyString = 4639;
constexpr UINT kLanguageString = 5146;
constexpr uint32_t kDefaultLimit = 50;
constexpr DWORD kRecentFileUnits = 261;

// The text's ANSI form cut at a character's end so that it ends inside `bytes`.
void PutAnsi(const char16_t* text, size_t units, char* field, size_t bytes) {
    // The whole field is zeroed first, so every byte after the text is 0, and a text that cannot
    // be converted at all leaves an empty field.
    std::memset(field, 0, bytes);
    // The search stops at `units`, so an array filled to its last unit without a terminator is not
    // read past its end.
    std::u16string wide(text, std::find(text, text + units, u'\0'));
    std::string ansi;
    // The size must stay below `bytes`, which leaves the last zero in place as the terminator.
    // Each turn drops one UTF-16 unit and converts the whole text again, so a multi-byte ANSI
    // character is never split. A failed conversion shortens the text in the same way.
    while (!settings::WideToAnsiString(wide.c_str(), &ansi) || ansi.size() >= bytes) {
        if (wide.empty()) return;
        wide.pop_back();
        // Dropping a low surrogate leaves its high half at the end, and that half alone is not a
        // character, so it goes too.
        if (!wide.empty() && wide.back() >= 0xD800 && wide.back() <= 0xDBFF) wide.pop_back();
    }
    std::memcpy(field, ansi.data(), ansi.size());
}

template <size_t N, size_t M>
void PutAnsi(const char16_t (&text)[N], char (&field)[M]) {
    PutAnsi(text, N, field, M);
}

// An ANSI field ended inside itself whose wide form fits the recipient's field.
template <size_t M, size_t N>
bool TakeAnsi(const char (&field)[M], char16_t (&text)[N]) {
    std::memset(text, 0, sizeof text);
    // This comes before any conversion, which takes no length for the field and would run into the
    // next one if no zero stood inside it.
    if (std::memchr(field, 0, M) == nullptr) return false;
    if (field[0] == 0) return true;
    const int needed = settings::NarrowToWideBuffer(CP_ACP, nullptr, field, 0);
    // Unlike PutAnsi, a text that is too long is refused, not cut: shortening a number that came
    // from outside would give another number. The second call must then write just what the first
    // one measured.
    if (needed <= 0 || static_cast<size_t>(needed) >= N) return false;
    return settings::NarrowToWideBuffer(CP_ACP, text, field, static_cast<int>(N)) == needed;
}

// A path is refused when it does not fit, since a cut path would name something else. Only the
// characters are copied, so the caller must have zeroed the field. A null path counts as empty.
bool PutPath(const WCHAR* path, BYTE* field) {
    std::string ansi;
    if (!settings::WideToAnsiString(path != nullptr ? path : u"", &ansi)) return false;
    if (ansi.size() >= kAddressBookPathBytes) return false;
    std::memcpy(field, ansi.data(), ansi.size());
    return true;
}

// An empty string resource counts as missing, because LoadStringW returns 0 for both. `out` is
// written only on success.
bool LoadText(UINT id, std::u16string* out) {
    HINSTANCE module = settings::GetResourceModule();
    WCHAR text[MAX_PATH] = {};
    if (module == nullptr || LoadStringW(module, id, text, MAX_PATH) <= 0) return false;
    *out = text;
    return true;
}

// Lets a unique_ptr own the module handle. unique_ptr does not call its deleter for a null
// pointer, so a load that failed is never freed.
struct LibraryCloser {
    void operator()(HMODULE m) const { FreeLibrary(m); }
};

}  // namespace

// The bits are gathered independently, and 0x08 can come from two conditions. Card kind 3 with
// sip_fax and mode2_allowed gives 0x01 | 0x0C | 0x20 = 0x2D; the same card kind with nothing else
// set gives 0.
uint32_t AddressBookFeatureFlags(const FaxRuleContext& c, bool capability64) {
    uint32_t flags = 0;
    if (c.mode2_allowed) flags |= 0x01;
    if (c.card_kind == 1) flags |= 0x02;
    if (c.card_kind == 2 || c.sip_fax) flags |= 0x0C;
    if (c.setting_4113) flags |= 0x08;
    if (c.card_kind != 3) flags |= 0x10;
    if (c.sip_fax) flags |= 0x20;
    if (capability64) flags |= 0x40;
    return flags;
}

// The model's value counts only for card kind 2 or sip_fax; the others get 50 even if the model
// says 200. Where it does count, 0 means there is no usable limit: the call fails and `*limit` is
// left as it was.
BOOL AddressBookLimit(const FaxRuleContext& c, uint32_t* limit) {
    if (limit == nullptr) return FALSE;
    if (c.card_kind != 2 && !c.sip_fax) {
        *limit = kDefaultLimit;
        return TRUE;
    }
    if (c.model_limit == 0) return FALSE;
    *limit = c.model_limit;
    return TRUE;
}

// Both prefixes go through PutAnsi, so one that is too long is cut to its field and still ends in
// a zero. Bytes not filled here are 0.
DialOptionRecord MakeDialOptionRecord(const FaxRuleContext& c) {
    DialOptionRecord d{};
    d.LineKind = c.prefix.item4111;
    PutAnsi(c.prefix.prefixA, d.OutsideLine);
    d.OutsideFlag = c.prefix.flagA;
    PutAnsi(c.prefix.prefixB, d.Extension);
    d.ExtensionFlag = c.prefix.flagB;
    d.NoPrefixFlag = c.prefix.flagNoPrefix;
    return d;
}

BOOL FillAddressBookBlock(const WCHAR* file, const WCHAR* help, const WCHAR* key, uint32_t language,
                          BYTE* block) {
    if (block == nullptr) return FALSE;
    // These zeros are also the terminators of the three paths, since PutPath copies none.
    std::memset(block, 0, kAddressBookBlockBytes);
    if (!PutPath(file, block + kAddressBookFileOffset) || !PutPath(help, block + kAddressBookHelpOffset) ||
        !PutPath(key, block + kAddressBookKeyOffset)) {
        // One path may already be in the block when the next is refused; wiping it keeps a
        // half-filled block from being used.
        std::memset(block, 0, kAddressBookBlockBytes);
        return FALSE;
    }
    // Copied as bytes because the offset, 783, is not a multiple of four.
    std::memcpy(block + kAddressBookLanguageOffset, &language, 4);
    return TRUE;
}

BOOL RecipientToEntry(const FaxRecipient& r, AddressBookEntry* e) {
    // Modes 1 and 2 trade places and 0 stays, so the same table undoes itself in EntryToRecipient.
    // The range check below must come before the lookup, as the mode is the index.
    static constexpr uint16_t kToLibrary[3] = {0, 2, 1};
    if (e == nullptr || r.CommMode > 2) return FALSE;
    std::memset(e, 0, sizeof *e);
    e->AddressKind = r.AddressKind;
    PutAnsi(r.Number, e->Number);
    e->LinePrefix = r.LinePrefix;
    PutAnsi(r.Name, e->Name);
    PutAnsi(r.Company, e->Company);
    e->CommMode = kToLibrary[r.CommMode];
    e->BoxKind = r.BoxKind;
    e->BoxNumber = r.BoxNumber;
    PutAnsi(r.BoxPassword, e->BoxPassword);
    e->RelayId = r.RelayId;
    e->RelayPrint = r.RelayPrint;
    PutAnsi(r.RelayNumbers, e->RelayNumbers);
    PutAnsi(r.FCode, e->FCode);
    PutAnsi(r.FCodePassword, e->FCodePassword);
    return TRUE;
}

BOOL EntryToRecipient(const AddressBookEntry& e, FaxRecipient* r) {
    static constexpr uint16_t kFromLibrary[3] = {0, 2, 1};
    if (r == nullptr || e.CommMode > 2) return FALSE;
    // Everything is gathered in a local, so `*r` stays untouched if a text or the rules refuse the
    // entry. The numbers are copied as they come; IsAcceptableRecipient judges them together with
    // the texts.
    FaxRecipient out{};
    out.AddressKind = e.AddressKind;
    out.LinePrefix = e.LinePrefix;
    out.CommMode = kFromLibrary[e.CommMode];
    out.BoxKind = e.BoxKind;
    out.BoxNumber = e.BoxNumber;
    out.RelayId = e.RelayId;
    out.RelayPrint = e.RelayPrint;
    if (!TakeAnsi(e.Number, out.Number) || !TakeAnsi(e.Name, out.Name) || !TakeAnsi(e.Company, out.Company) ||
        !TakeAnsi(e.BoxPassword, out.BoxPassword) || !TakeAnsi(e.RelayNumbers, out.RelayNumbers) ||
        !TakeAnsi(e.FCode, out.FCode) || !TakeAnsi(e.FCodePassword, out.FCodePassword))
        return FALSE;
    if (!IsAcceptableRecipient(out)) return FALSE;
    *r = out;
    return TRUE;
}

BOOL PrepareAddressBook(settings::ModelReader* reader, const settings::ModelCapabilities* caps,
                        const FaxRuleContext& context, const WCHAR* file_setting, const WCHAR* help,
                        AddressBookCall* call) {
    if (reader == nullptr || call == nullptr) return FALSE;
    // Filled as a local and moved out at the end, so a failure leaves the caller's `*call` alone.
    // The registry key may already have been created by then. `caps` may be null, which only
    // leaves flag 0x40 clear.
    AddressBookCall c;
    WCHAR folder[MAX_PATH] = {};
    std::u16string name;
    if (!settings::GetModuleDirectory(folder, sizeof folder) ||
        settings::GetModelUiString(reader, kLibraryUiString, &name) != 0 || name.empty())
        return FALSE;
    // No separator is added, so the module folder has to end in one. The same holds for the
    // registry base joined to its subkey below.
    c.library = std::u16string(folder) + name + u".dll";
    c.file = file_setting != nullptr ? file_setting : u"";
    // One leading colon is taken off the stored setting: ":C:\Books\team.csv" becomes
    // "C:\Books\team.csv".
    if (!c.file.empty() && c.file.front() == u':') c.file.erase(0, 1);
    c.help = help != nullptr ? help : u"";
    std::u16string base, sub, language;
    if (settings::GetModelRegistryKey(reader, 1, &base) != 0 || !LoadText(kUserKeyString, &sub)) return FALSE;
    c.user_key = base + sub;
    HKEY key = nullptr;
    // Makes sure the key exists before the library is given its path. Only the path is passed on,
    // so the handle is closed at once.
    if (RegCreateKeyW(HKEY_CURRENT_USER, c.user_key.c_str(), &key) != ERROR_SUCCESS) return FALSE;
    RegCloseKey(key);
    // The language: one to five decimal digits.
    if (!LoadText(kLanguageString, &language) || language.empty() || language.size() > 5) return FALSE;
    // "1033" builds up as 1, 10, 103, 1033. Five digits give at most 99999, so the sum cannot
    // overflow.
    for (char16_t ch : language) {
        if (ch < u'0' || ch > u'9') return FALSE;
        c.language = c.language * 10 + static_cast<uint32_t>(ch - u'0');
    }
    const bool cap64 = caps != nullptr && settings::TestCapabilityBit(caps, settings::CapabilityBit(64));
    c.flags = AddressBookFeatureFlags(context, cap64);
    if (!AddressBookLimit(context, &c.limit)) return FALSE;
    c.dial = MakeDialOptionRecord(context);
    *call = std::move(c);
    return TRUE;
}

BOOL TakeBackAddressBook(const AddressBookEntry* entries, uint32_t count, uint32_t room,
                         FaxSendListRecord* record) {
    // The count comes from the library and is checked before it sizes a vector or bounds a read.
    // Zero entries are a valid answer, even with a null pointer, and empty the list.
    if (record == nullptr || count > room || (entries == nullptr && count != 0)) return FALSE;
    std::vector<FaxRecipient> taken(count);
    for (uint32_t i = 0; i < count; ++i) {
        if (!EntryToRecipient(entries[i], &taken[i])) {
            settings::TracePrint(u"address book: entry %d turned down; the list is kept", static_cast<int>(i));
            return FALSE;
        }
    }
    // Reached only when every entry has passed, so the record never receives part of an answer.
    return ReplaceFaxRecipients(record, taken.data(), taken.size());
}

AddressBookOutcome ShowAddressBook(const AddressBookCall& call, FaxSendListRecord* record,
                                   settings::DriverDevmode* devmode, settings::PrinterData* printer_data) {
    AddressBookOutcome out;
    if (record == nullptr) return out;
    const int32_t listed = GetPtrListCount(record->Recipients);
    if (listed < 0) return out;
    BYTE block[kAddressBookBlockBytes];
    if (!FillAddressBookBlock(call.file.c_str(), call.help.c_str(), call.user_key.c_str(), call.language, block))
        return out;
    // Room for the larger of the list and the limit: under card kinds 0 and 1 the list
    // may hold more than the model's value.
    const uint32_t room = std::max(static_cast<uint32_t>(listed), call.limit);
    // At least one element, so data() points at real storage even when list and limit are both 0.
    // `room` itself stays 0, so an answer of one entry is still turned down.
    std::vector<AddressBookEntry> entries(std::max<uint32_t>(room, 1));
    // The list's head is its newest entry: walked once, filled from the back.
    PtrListNode* next = nullptr;
    const void* data = PtrListFirst(record->Recipients, &next);
    // With two recipients the head goes to entries[1] and the older one to entries[0]. A list that
    // ends before `listed` nodes gives a null `data` and stops the exchange before the library is
    // loaded.
    for (int32_t i = listed - 1; i >= 0; --i) {
        if (data == nullptr ||
            !RecipientToEntry(*static_cast<const FaxRecipient*>(data), &entries[static_cast<size_t>(i)]))
            return out;
        data = next != nullptr ? PtrListNext(next, &next) : nullptr;
    }
    // The library gets a writable pointer, so it works on a copy and `call` stays as prepared.
    DialOptionRecord dial = call.dial;
    // With this flag Windows looks for the library's own dependencies in the library's folder,
    // which needs the full path built in PrepareAddressBook.
    std::unique_ptr<std::remove_pointer_t<HMODULE>, LibraryCloser> library(
        LoadLibraryExW(call.library.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
    if (library == nullptr) {
        out.message = kMsgAddressBookNotLoaded;
        return out;
    }
    auto proc = reinterpret_cast<FaxRecipShowDialogProc>(
        reinterpret_cast<void*>(GetProcAddress(library.get(), kAddressBookExport)));
    // Goes in as the number of entries filled and comes back as the library's answer. The library
    // is told the limit, not `room`.
    uint32_t count = static_cast<uint32_t>(listed);
    out.result = proc != nullptr
                     ? proc(call.owner, block, call.flags, &dial, call.limit, entries.data(), &count, 0)
                     : kAddressBookNoExport;
    // The library is unloaded before its answer is judged; entries and count lie in this
    // function's memory and stay valid.
    library.reset();
    switch (out.result) {
        case kAddressBookNewList:
            if (!TakeBackAddressBook(entries.data(), count, room, record)) {
                // A broken answer is shown as the library's own failure; the list stays.
                out.ok = TRUE;
                out.message = kMsgAddressBookFailed;
                return out;
            }
            // Says that the list has changed, while `ok` tells whether the new count was also
            // stored in the item.
            out.replaced = true;
            out.ok = settings::WriteItemNumber(settings::kItemFaxRecipientCount, devmode, printer_data,
                                               static_cast<LONG>(count))
                         ? TRUE
                         : FALSE;
            return out;
        case kAddressBookUnchanged:
            out.ok = TRUE;
            return out;
        case 1:
            out.ok = TRUE;
            out.message = kMsgAddressBookFailed;
            return out;
        case 3:
            out.ok = TRUE;
            out.message = kMsgAddressBookFileFailed;
            return out;
        default:
            out.message = out.result == kAddressBookNoExport ? kMsgAddressBookNoExport : kMsgAddressBookUnknownResult;
            return out;
    }
}

std::vector<std::u16string> ReadRecentBookFiles(const WCHAR* key_path) {
    std::vector<std::vector<WCHAR>> space(kRecentBookFiles, std::vector<WCHAR>(kRecentFileUnits));
    WCHAR* buffers[kRecentBookFiles];
    // The buffers only point into `space`, which must live until the texts are copied out below.
    // The reader is given the size in bytes: 261 units make 522.
    for (int i = 0; i < kRecentBookFiles; ++i) buffers[i] = space[static_cast<size_t>(i)].data();
    const int n = ReadNumberedValues(key_path, kRecentBookPrefix, buffers, kRecentFileUnits * 2, kRecentBookFiles);
    std::vector<std::u16string> out;
    for (int i = 0; i < n; ++i) out.emplace_back(buffers[i]);
    return out;
}

BOOL SaveRecentBookFiles(const WCHAR* key_path, const WCHAR* current, const std::vector<std::u16string>& items) {
    auto same = [](const std::u16string& a, const std::u16string& b) { return lstrcmpiW(a.c_str(), b.c_str()) == 0; };
    std::vector<const WCHAR*> texts;
    const std::u16string now = current != nullptr ? current : u"";
    // The current file goes to the front only if no item matches it, ignoring case; otherwise the
    // items keep their order. `texts` holds bare pointers into `now` and `items`, so both must
    // outlive the write.
    if (!now.empty() && std::none_of(items.begin(), items.end(), [&](const auto& i) { return same(i, now); }))
        texts.push_back(now.c_str());
    for (const auto& item : items) {
        // The current file counts toward the cap, so with eleven items and a new file the last two
        // items fall away.
        if (static_cast<int>(texts.size()) == kRecentBookFiles) break;
        texts.push_back(item.c_str());
    }
    return WriteNumberedValues(key_path, kRecentBookPrefix, texts.data(), static_cast<int>(texts.size()));
}

}  // namespace kelv::ui
