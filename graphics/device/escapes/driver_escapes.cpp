// The escapes of the graphics module behind `DrvEscape`: one table gives each code its
// size rules, support answer and handler, so no handler reads or writes a buffer the
// table has not measured. Any application can send these on its DC; settings records
// pushed in are checked for their identity and the enforced settings re-applied.
#include "device/escapes/driver_escapes.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "device/fax/fax_job.h"
#include "device/jobs/job_flow.h"
#include "device/jobs/settings_glue.h"
#include "settings/items/item_access.h"
#include "settings/items/item_engine.h"
#include "settings/jobticket/fax_send_list.h"
#include "settings/jobticket/job_header.h"
#include "settings/model/enforced_settings.h"
#include "settings/model/model_capabilities.h"
#include "settings/model/model_locale.h"
#include "settings/services/le_bytes.h"
#include "settings/services/trace_log.h"

namespace kelv::graphics {

using settings::detail::get_le16;
using settings::detail::get_le32;
using settings::detail::put_le16;
using settings::detail::put_le32;

// ---- record fields ----------------------------------------------------------------------------

uint32_t GetField32(const uint8_t* record, EscField field) { return get_le32(record + field.offset); }
// The field's own size is not consulted here: the caller must pick the 16-bit or 32-bit form that
// matches the field, and the record must reach past the field's last byte.
uint16_t GetField16(const uint8_t* record, EscField field) { return get_le16(record + field.offset); }
void PutField32(uint8_t* record, EscField field, uint32_t value) { put_le32(record + field.offset, value); }
void PutField16(uint8_t* record, EscField field, uint16_t value) { put_le16(record + field.offset, value); }

// The item is read first only to learn its type, because the number has to be stored in that type;
// the value read is dropped. An item that cannot be read gives FALSE before anything is written.
BOOL SetPdevItemNumber(Pdev* pdev, settings::DDMID id, int64_t value) {
    WORD type = 0;
    LONG size = 0;
    uint64_t slot = 0;
    if (graphics::GetItemValue(id, &pdev->devmode, pdev->printer_data, &type, &size, &slot) != settings::kItemDone)
        return FALSE;
    return SetItemValueVar(&pdev->devmode, pdev->printer_data, id, type, static_cast<uint64_t>(value)) ==
                   settings::kItemDone
               ? TRUE
               : FALSE;
}

// ---- the escape state -------------------------------------------------------------------------

EscapeState* GetEscapeState(Pdev* pdev) {
    // The braces zero the whole state, so a new one has no lock, no blocks and no image in
    // progress. When memory runs out the slot stays null, the caller gets null, and the next call
    // tries again.
    if (pdev->escapes == nullptr) pdev->escapes = new (std::nothrow) EscapeState{};
    return static_cast<EscapeState*>(pdev->escapes);
}

// Looks at the state without making one: a device context that never needed an escape state counts
// as unlocked.
BOOL IsDataPushLocked(Pdev* pdev) {
    const auto* s = static_cast<const EscapeState*>(pdev->escapes);
    return s != nullptr && (s->data_push & kDataPushLock) != 0 ? TRUE : FALSE;
}

// May be called on an empty block, since deleting null does nothing. Pointer and size are reset
// together so that a size of 0 and a null pointer keep meaning the same thing.
void FreeKeptBlock(KeptBlock* block) {
    delete[] block->bytes;
    block->bytes = nullptr;
    block->size = 0;
}

// The old bytes go first, so `bytes` must not point into the block being replaced, and a failed
// allocation leaves an empty block, not the previous one.
int KeepBlock(KeptBlock* block, const void* bytes, uint32_t size) {
    FreeKeptBlock(block);
    if (size == 0) return 0;
    block->bytes = new (std::nothrow) uint8_t[size]();
    // The size is still 0 here from the free above, so a failure leaves a consistent empty block.
    if (block->bytes == nullptr) return -1;
    std::memcpy(block->bytes, bytes, size);
    block->size = size;
    return 0;
}

namespace {

// The application and extra data blocks live in the Pdev's own slots, which the job
// flow reads (an extra data block holds the pages).
KeptBlock* SlotBlock(void** slot) {
    // The slot owns a small heap descriptor that is made at the first push and used again by later
    // ones; only the bytes behind it are replaced. Null comes back when memory runs out.
    if (*slot == nullptr) *slot = new (std::nothrow) KeptBlock{};
    return static_cast<KeptBlock*>(*slot);
}

// KeptBlock has no destructor, so its bytes must be freed before the descriptor; deleting the
// descriptor alone would leak them.
void FreeSlotBlock(void** slot) {
    if (*slot == nullptr) return;
    FreeKeptBlock(static_cast<KeptBlock*>(*slot));
    delete static_cast<KeptBlock*>(*slot);
    *slot = nullptr;
}

}  // namespace

// Reads the slot without filling it, so readers must expect null until the first push.
KeptBlock* AppDataBlock(Pdev* pdev) { return static_cast<KeptBlock*>(pdev->app_data); }
KeptBlock* ExtraDataBlock(Pdev* pdev) { return static_cast<KeptBlock*>(pdev->extra_data); }

// Each slot is set to null once its memory is gone, so a second call finds nothing left to free.
void FreeEscapeState(Pdev* pdev) {
    if (pdev == nullptr) return;
    if (auto* s = static_cast<EscapeState*>(pdev->escapes)) {
        // The four blocks inside the state own heap bytes that `delete s` would not release, so
        // they are emptied before it. A new KeptBlock member of EscapeState has to be added to
        // this list.
        for (KeptBlock* b : {&s->tmb_info, &s->id_table, &s->sp_info, &s->job_names}) FreeKeptBlock(b);
        delete s;
        pdev->escapes = nullptr;
    }
    FreeSlotBlock(&pdev->app_data);
    FreeSlotBlock(&pdev->extra_data);
    // The parts are separate arrays, any of which may be null when that part was not pushed.
    if (auto* parts = static_cast<AnnotationParts*>(pdev->annotations)) {
        for (uint8_t* p : parts->parts) delete[] p;
        delete parts;
        pdev->annotations = nullptr;
    }
}

namespace {

// Takes both the DEVMODE and the printer record, so callers need not know which of them holds the
// item.
uint64_t Effective(Pdev* pdev, settings::DDMID id) {
    return settings::GetEffectiveItemValue(&pdev->devmode, pdev->printer_data, id);
}

// Does not look at the Pdev, so the answer is 1 even for an invalid one.
LONG Supported(Pdev*) { return 1; }

// A support query is answered before ServeEscape checks the Pdev, so a support function that reads
// it must test it first, as here.
LONG WhenAppEnabled(Pdev* pdev) { return IsValidPdev(pdev) && pdev->app_escape.enabled ? 1 : 0; }

// Writes 4 bytes without looking at the output size. Each caller depends on a size check made
// earlier: its table row, or the test for 4 in TwoStepRead.
LONG PutOut32(const EscapeCall& c, uint32_t value) {
    put_le32(c.out, value);
    return kEscOk;
}

// ---- Windows escapes ----

LONG CopyCountSupport(Pdev* pdev) {
    // The largest copy count reported to applications.
    constexpr LONG kReportedMaximum = 999;
    // Copies are offered only while item 1333 is 0, the same condition that SetCopyCount tests.
    // The answer is a fixed number, so the count finally granted can be lower when the model's
    // maximum is lower.
    return IsValidPdev(pdev) && Effective(pdev, 1333) == 0 ? kReportedMaximum : 0;
}

LONG SetCopyCount(const EscapeCall& c) {
    Pdev* pdev = c.pdev;
    if (Effective(pdev, 1333) != 0) return kEscBadData;
    constexpr int kModelSectionCopies = 4;
    // Only the low 16 bits of the section value are taken as the maximum; 0 means that the model
    // names none.
    const auto maximum =
        static_cast<LONG>(settings::GetModelSectionValue(pdev->main_reader, kModelSectionCopies, 2, 0) & 0xFFFF);
    // The count is read as signed, so 0xFFFFFFFF becomes -1 and ends up as 1 below instead of as a
    // huge number.
    const auto requested = static_cast<LONG>(get_le32(c.in));
    // A model without a maximum keeps the count the DC has.
    LONG count = maximum == 0 ? pdev->copies : std::min(requested, maximum);
    // With a maximum of 99, a request for 150 gives 99 and a request for 0 gives 1. Without a
    // maximum the request is ignored and the DC's present count is answered.
    if (count < 1) count = 1;
    // The Pdev's count is the one that stands: the write to item 12 further down may be refused
    // without changing the escape's answer.
    pdev->copies = count;
    // The output is optional; the table row admits either no buffer or at least 4 bytes, so a
    // non-zero size is enough to write the granted count.
    if (c.out_size != 0) put_le32(c.out, static_cast<uint32_t>(count));
    (void)SetPdevItemNumber(pdev, 12, count);
    return kEscOk;
}

LONG PassThroughSupport(Pdev* pdev) { return IsValidPdev(pdev) && Effective(pdev, 1358) == 1 ? 1 : 0; }

// Raw data has no way into the job yet: the escape is answered and sends nothing.
LONG PassThrough(const EscapeCall&) { return kEscRefused; }

// The support answer is the code of the application control escape, 0x1071, where other escapes
// answer 1.
LONG TechnologySupport(Pdev*) { return kEscAppControl; }

// The table lets any output size through for this escape, so the checks are made here. No buffer
// is refused quietly; a buffer of 1 to 3 bytes also sets the last error.
LONG GetTechnology(const EscapeCall& c) {
    if (c.out == nullptr || c.out_size == 0) return kEscRefused;
    if (c.out_size < 4) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return kEscRefused;
    }
    // Four bytes are the three letters and the closing zero, which is why smaller buffers are
    // turned away above.
    std::memcpy(c.out, "MRQ", 4);
    return kEscOk;
}

// ---- settings records ----

LONG GetDevmode(const EscapeCall& c) {
    // The table has checked the output against kDriverDevmodeBytes while the copy uses the
    // structure's size, so the two must stay equal.
    std::memcpy(c.out, &c.pdev->devmode, sizeof(DriverDevmode));
    return kEscOk;
}

// Applies the model's enforced settings to a candidate pair; FALSE when that fails.
BOOL ReapplyEnforced(Pdev* pdev, DriverDevmode* devmode, PrinterData* printer_data) {
    // A Pdev without a model, or a model that enforces nothing, counts as success and leaves the
    // candidates as they are.
    const settings::EnforcedSettings* enforced = pdev->model != nullptr ? pdev->model->enforced : nullptr;
    if (enforced == nullptr) return TRUE;
    return settings::ApplyEnforcedSettings(enforced, devmode, printer_data, settings::kApplyLocks);
}

// The pushed record is checked and corrected in a candidate of its own; the Pdev's DEVMODE changes
// only in the last step, so a refused record leaves the settings untouched.
LONG SetDevmode(const EscapeCall& c) {
    Pdev* pdev = c.pdev;
    // During a data push the record is dropped but the application is still told that the escape
    // succeeded.
    if (IsDataPushLocked(pdev)) return kEscOk;
    auto candidate = std::make_unique<DriverDevmode>();
    std::memcpy(candidate.get(), c.in, sizeof(DriverDevmode));
    const DriverDevmode& now = pdev->devmode;
    const DEVMODEW& dm = candidate->dm;
    // Only a record of this driver and this model replaces the settings.
    if (dm.dmSpecVersion != now.dm.dmSpecVersion || dm.dmSize != settings::kPublicDevmodeBytes ||
        candidate->priv.version != settings::kDriverVersionWord ||
        candidate->extension.version != settings::kDriverVersionWord ||
        std::memcmp(candidate->priv.model_name, now.priv.model_name, sizeof now.priv.model_name) != 0) {
        settings::TracePrint(u"ESC_SET_DEVMODE: the record is not this printer's DEVMODE\n");
        return kEscBadData;
    }
    // Enforcing works on a DEVMODE and a printer record together, so it gets a scratch copy of the
    // printer record. What it changes there is discarded; only the DEVMODE is taken over.
    auto printer_data = std::make_unique<PrinterData>(*pdev->printer_data);
    if (!ReapplyEnforced(pdev, candidate.get(), printer_data.get())) return kEscBadData;
    pdev->devmode = *candidate;
    return kEscOk;
}

// The mirror of SetDevmode: here the printer record is the candidate and the DEVMODE is the
// scratch copy.
LONG SetPrinterData(const EscapeCall& c) {
    Pdev* pdev = c.pdev;
    if (IsDataPushLocked(pdev)) return kEscOk;
    auto candidate = std::make_unique<PrinterData>();
    std::memcpy(candidate.get(), c.in, sizeof(PrinterData));
    // Size, version and signature must all match before any item in the record is touched by the
    // enforcing step.
    if (candidate->record_size != settings::kPrinterDataBytes || candidate->version != settings::kDriverVersionWord ||
        candidate->signature != settings::kDriverSignatureWord) {
        settings::TracePrint(u"ESC_SET_PRINTER_DATA: the record is not this printer's record\n");
        return kEscBadData;
    }
    // Discarded on return, so enforced changes to the DEVMODE half do not reach the Pdev from
    // here.
    auto devmode = std::make_unique<DriverDevmode>(pdev->devmode);
    if (!ReapplyEnforced(pdev, devmode.get(), candidate.get())) return kEscBadData;
    *pdev->printer_data = *candidate;
    // The record was overwritten in place, so `pdev->printer_data` still points to the same object
    // for whoever holds that pointer.
    return kEscOk;
}

// The printer record as an application may see it: every passcode blanked.
LONG GetPrinterData(const EscapeCall& c) {
    // Blanking happens in a copy, because the job still needs the passcodes in the live record.
    auto copy = std::make_unique<PrinterData>(*c.pdev->printer_data);
    constexpr uint32_t kLastItem = 0xFFFF;
    // The counter is wider than an item id on purpose: a 16-bit one would wrap from 0xFFFF to 0
    // and the loop would never end.
    for (uint32_t id = 1; id <= kLastItem; ++id) {
        if (!settings::IsSecretItem(static_cast<settings::DDMID>(id))) continue;
        settings::ItemLocation where;
        // No DEVMODE is passed, since only the printer record is being handed out. A secret item
        // that has no address in that record is skipped.
        if (settings::LookupItemLayout(static_cast<settings::DDMID>(id), nullptr, copy.get(), &where) !=
                settings::kItemDone ||
            where.address == nullptr)
            continue;
        // The item's full stored length is cleared, not just its first character, so no tail of a
        // passcode is left.
        std::memset(where.address, 0, where.length);
    }
    std::memcpy(c.out, copy.get(), sizeof(PrinterData));
    return kEscOk;
}

// ---- counters and flags ----

LONG GetFaxFlag(const EscapeCall& c) { return PutOut32(c, c.pdev->fax_device); }
LONG GetPageCount(const EscapeCall& c) { return PutOut32(c, c.pdev->doc_page.physical_sides); }
LONG GetPageNumber(const EscapeCall& c) { return PutOut32(c, c.pdev->doc_page.page_number); }
LONG GetJobId(const EscapeCall& c) { return PutOut32(c, c.pdev->job_id); }

LONG SetPagePaper(const EscapeCall& c) { return SetPagePaperEscape(c.pdev, c.in, c.in_size); }

LONG SetResetKeep(const EscapeCall& c) {
    // QueryDocState reads this flag and answers in a different way while it is set.
    c.pdev->keep_job = 1;
    return kEscOk;
}

// The first word of the input is the request: 0 asks for the lock that makes the settings escapes
// ignore pushes, 1 ends the push.
LONG DataPush(const EscapeCall& c) {
    EscapeState* s = GetEscapeState(c.pdev);
    if (s == nullptr) return kEscBadData;
    const DocPageState& d = c.pdev->doc_page;
    switch (get_le16(c.in)) {
        case 0:
            // The lock is taken before a document or inside an open page. Between two pages of an
            // open document (document_open 1, page_open 0) the request is answered with success
            // but takes no lock.
            if (!d.document_open || d.page_open) s->data_push |= kDataPushLock;
            return kEscOk;
        case 1:
            // Clears the lock bit and records that a push took place: a word of 0x2 becomes 0x1.
            s->data_push = (s->data_push & ~kDataPushLock) | kDataPushed;
            return kEscOk;
        default:
            return kEscBadData;
    }
}

// The name is taken up to its first zero or the end of the input, whichever comes first, so the
// input need not be terminated.
LONG SetDocumentName(const EscapeCall& c) {
    if (IsDataPushLocked(c.pdev)) return kEscOk;
    WCHAR* name = c.pdev->job_options.document_name;
    // One unit less than the array holds, which keeps room for the closing zero.
    constexpr size_t kUnits = sizeof c.pdev->job_options.document_name / sizeof(WCHAR) - 1;
    // An odd last byte is dropped by the division: 7 input bytes give 3 units.
    const size_t units = std::min<size_t>(c.in_size / sizeof(WCHAR), kUnits);
    size_t n = 0;
    for (; n < units; ++n) {
        // Units are put together from bytes, so the application's buffer may start at an odd
        // address.
        name[n] = static_cast<WCHAR>(get_le16(c.in + n * 2));
        if (name[n] == 0) break;
    }
    // Clears from the end of the new name to the end of the array. This terminates the name and
    // removes the rest of a longer earlier one: after a 2-unit name everything from index 2 on is
    // zero.
    std::fill(name + n, name + kUnits + 1, WCHAR{0});
    return kEscOk;
}

LONG SetFaxList(const EscapeCall& c) {
    if (IsDataPushLocked(c.pdev)) return kEscOk;
    // The push reports 0 or -1, which has to be turned into the escape results, where 0 would mean
    // refused.
    return PushFaxSendList(c.pdev, c.in_size, c.in) == 0 ? kEscOk : kEscBadData;
}

LONG SetJobHeaders(const EscapeCall& c) {
    if (IsDataPushLocked(c.pdev)) return kEscOk;
    // StoreJobHeaders already answers 1 or -1, the values of kEscOk and kEscBadData, so its result
    // passes through unchanged.
    return StoreJobHeaders(c.pdev, c.in, c.in_size);
}

LONG GetAppState(const EscapeCall& c) {
    const AppEscapeState& a = c.pdev->app_escape;
    // The record is cleared first because its reserved field is not written below and would
    // otherwise keep whatever the caller's buffer held.
    std::memset(c.out, 0, app_state::kBytes);
    PutField32(c.out, app_state::kEnabled, static_cast<uint32_t>(a.enabled));
    PutField32(c.out, app_state::kMode, static_cast<uint32_t>(a.mode));
    PutField16(c.out, app_state::kVariant, static_cast<uint16_t>(a.mode_variant));
    return kEscOk;
}

LONG SetAppState(const EscapeCall& c) {
    AppEscapeState& a = c.pdev->app_escape;
    // WhenAppEnabled reads this value, so storing it switches the support answers of the four
    // application escapes that use that function.
    a.enabled = static_cast<LONG>(GetField32(c.in, app_state::kEnabled));
    a.mode = static_cast<LONG>(GetField32(c.in, app_state::kMode));
    a.mode_variant = static_cast<SHORT>(GetField16(c.in, app_state::kVariant));
    return kEscOk;
}

// Two ways of answering. Normally the output is 1 with an open document and 0 without, and the
// result is -1 in the second case although the output was written.
LONG QueryDocState(const EscapeCall& c) {
    const bool open = c.pdev->doc_page.document_open != 0;
    // With keep_job set the output is turned round, 0 for an open document and 1 for none, and the
    // result is success both times.
    if (c.pdev->keep_job) return PutOut32(c, open ? 0 : 1);
    put_le32(c.out, open ? 1 : 0);
    return open ? kEscOk : kEscBadData;
}

LONG SetWarningShown(const EscapeCall& c) {
    EscapeState* s = GetEscapeState(c.pdev);
    if (s == nullptr) return kEscBadData;
    s->warning_shown = static_cast<LONG>(get_le32(c.in));
    return kEscOk;
}

LONG SetIdMask(const EscapeCall& c) {
    EscapeState* s = GetEscapeState(c.pdev);
    if (s == nullptr) return kEscBadData;
    // The row demands exactly 8 bytes: the mask in the first four, the count in the last four.
    s->id_mask = get_le32(c.in);
    s->id_count = static_cast<LONG>(get_le32(c.in + 4));
    return kEscOk;
}

// ---- kept blocks ----

LONG Keep(KeptBlock* block, const EscapeCall& c) {
    // A null block means that the escape state or the slot's descriptor could not be allocated.
    if (block == nullptr) return kEscBadData;
    return KeepBlock(block, c.in, c.in_size) == 0 ? kEscOk : kEscBadData;
}

// The member pointer picks one block of the state, so the setters that keep their block there
// share one check for a state that could not be made.
KeptBlock* StateBlock(Pdev* pdev, KeptBlock EscapeState::*member) {
    EscapeState* s = GetEscapeState(pdev);
    return s == nullptr ? nullptr : &(s->*member);
}

LONG SetJobNames(const EscapeCall& c) { return Keep(StateBlock(c.pdev, &EscapeState::job_names), c); }
LONG SetTmbInfo(const EscapeCall& c) { return Keep(StateBlock(c.pdev, &EscapeState::tmb_info), c); }
LONG SetIdTable(const EscapeCall& c) { return Keep(StateBlock(c.pdev, &EscapeState::id_table), c); }
LONG SetSpInfo(const EscapeCall& c) { return Keep(StateBlock(c.pdev, &EscapeState::sp_info), c); }
// This block and the extra data go to the Pdev's slots instead of the escape state, because the
// job flow looks for them there.
LONG SetAppData(const EscapeCall& c) { return Keep(SlotBlock(&c.pdev->app_data), c); }
LONG SetExtraData(const EscapeCall& c) { return Keep(SlotBlock(&c.pdev->extra_data), c); }

// Step 0: the block's size into a 4-byte output; step 1: the block into an output of
// exactly its size.
LONG TwoStepRead(const KeptBlock* block, const EscapeCall& c) {
    // A block that was never pushed reads as one of size 0.
    const uint32_t size = block != nullptr ? block->size : 0;
    switch (get_le16(c.in)) {
        case 0:
            // The table can only demand one byte at least, since the right output size depends on
            // the step; the exact size is therefore checked in each case.
            if (c.out_size != 4) return kEscBadData;
            return PutOut32(c, size);
        case 1:
            // For a block of 300 bytes, step 0 reports 300 and step 1 accepts an output of exactly
            // 300; 299 and 301 are both refused. Refusing size 0 also means that `block` is not
            // null at the copy.
            if (c.out_size != size || size == 0) return kEscBadData;
            std::memcpy(c.out, block->bytes, size);
            return kEscOk;
        default:
            return kEscBadData;
    }
}

LONG GetAppData(const EscapeCall& c) { return TwoStepRead(AppDataBlock(c.pdev), c); }
LONG GetExtraData(const EscapeCall& c) { return TwoStepRead(ExtraDataBlock(c.pdev), c); }

// ---- page flags ----

LONG PageFlagEscape(const EscapeCall& c, DWORD* value, bool boolean) {
    // The old value goes out before the new one is stored, so a call with both buffers reads and
    // replaces the flag at once. The table rows leave only sizes 0 and 4, each of which may be
    // absent.
    if (c.out_size == 4) put_le32(c.out, *value);
    if (c.in_size == 4) {
        // As a boolean only 1 counts as set, so an input of 7 stores 0; otherwise the 7 is stored
        // as it is.
        const uint32_t v = get_le32(c.in);
        *value = boolean ? (v == 1 ? 1 : 0) : v;
    }
    return kEscOk;
}

LONG PageFlag(const EscapeCall& c) { return PageFlagEscape(c, &c.pdev->doc_page.page_flag, true); }
LONG OverlayPage(const EscapeCall& c) { return PageFlagEscape(c, &c.pdev->doc_page.overlay_page, false); }

// ---- paper family ----

// The process's paper family from the input. An output selection that shows the
// model's default paper is refilled when the family changed; the record the refill
// reads stays here (a selection in an application's buffer owns no record).
LONG ServePaperFamily(const EscapeCall& c) {
    Pdev* pdev = c.pdev;
    constexpr settings::CapabilityId kLocaleFamilyCapability = 0x400000;
    // Must be read before the next step changes the family, or the comparison below would find no
    // difference.
    const int before = settings::GetLocalePaperFamily(
        settings::HasModelCapability(pdev->main_reader, kLocaleFamilyCapability) ? 1 : 0);
    // From here on the family is changed: a failure while refilling the output returns -1 but does
    // not put the earlier family back.
    if (!SetLocalePaperFamily(static_cast<int16_t>(get_le16(c.in)))) return kEscBadData;
    if (c.out_size == 0) return kEscOk;
    // The output buffer is also an input here. It is copied into a local selection, so the
    // application's buffer needs no particular alignment.
    PaperSelection shown{};
    std::memcpy(&shown, c.out, sizeof shown);
    const int after = settings::GetLocalePaperFamily(1);
    // A selection with a paper of the user's own, or an unchanged family, is left exactly as the
    // application passed it.
    if (!shown.default_paper || after == before) return kEscOk;
    PaperSelection fresh{};
    settings::ModelRecord* record = nullptr;
    if (FindDefaultPaperRecord(pdev, &record) != settings::kModelOk) return kEscBadData;
    if (!FillPaperFromRecord(pdev, record, &fresh)) {
        // The fill failed, so the record that was found has to be given back here before leaving.
        settings::ReleaseModelRecord(&record, -1);
        return kEscBadData;
    }
    // When item 383 is 1 the area covers the full sheet: it starts at 0, 0 and ends at the paper's
    // width and length.
    if (Effective(pdev, 383) == 1) fresh.left = fresh.top = 0, fresh.right = fresh.width, fresh.bottom = fresh.length;
    fresh.default_paper = 1;
    // The release comes before the copy to the application, and the pointer is cleared after it,
    // so the buffer handed out holds no address of a record that is gone.
    ReleasePaperSelection(&fresh);
    fresh.paper = nullptr;
    std::memcpy(c.out, &fresh, sizeof fresh);
    return kEscOk;
}

// Application draw-image answers 1 when enabled; mode, job setting and store data too.
constexpr LONG kBadIn = -1;

using R = SizeRule;
constexpr uint32_t kDevmodeBytes = settings::kDriverDevmodeBytes;
constexpr uint32_t kPrinterBytes = settings::kPrinterDataBytes;
constexpr uint32_t kJobNamesBytes = 2112;

// Each row gives code, name, input rule and bytes, output rule and bytes, the answer for a wrong
// size, the support function and the handler. The byte numbers are not used with kAny and kNone,
// and a handler behind kAny must check the size itself before it touches the buffer. A new row
// goes in at its place by code, or the assertion below stops the build.
constexpr EscapeRow kEscapes[] = {
    {kEscSetCopyCount, u"SETCOPYCOUNT", R::kAtLeast, 4, R::kNoneOrAtLeast, 4, kBadIn, CopyCountSupport, SetCopyCount},
    {kEscPassThrough, u"PASSTHROUGH", R::kAny, 0, R::kNone, 0, kBadIn, PassThroughSupport, PassThrough},
    {kEscGetTechnology, u"GETTECHNOLOGY", R::kNone, 0, R::kAny, 0, kBadIn, TechnologySupport, GetTechnology},
    {kEscAppControl, u"ESC_APP_CONTROL", R::kAny, 0, R::kAny, 0, kBadIn, Supported, ServeAppControl},
    {kEscAppDrawImage, u"ESC_APP_DRAW_IMAGE", R::kAny, 0, R::kNone, 0, kBadIn, WhenAppEnabled, ServeAppDrawImage},
    {kEscAppMode, u"ESC_APP_MODE", R::kAny, 0, R::kNone, 0, kBadIn, WhenAppEnabled, ServeAppMode},
    {kEscAppJobSetting, u"ESC_APP_JOB_SETTING", R::kAny, 0, R::kAny, 0, kBadIn, WhenAppEnabled, ServeAppJobSetting},
    {kEscAppStoreData, u"ESC_APP_STORE_DATA", R::kAny, 0, R::kNone, 0, kBadIn, WhenAppEnabled, StoreAppData},
    {kEscGetOverlayInfo, u"ESC_GET_OVERLAY_INFO", R::kAny, 0, R::kExact, overlay_info::kBytes, kBadIn, Supported,
     ServeOverlayInfo},
    {kEscGetDevmode, u"ESC_GET_DEVMODE", R::kNone, 0, R::kExact, kDevmodeBytes, kBadIn, Supported, GetDevmode},
    {kEscWatermarkPass, u"ESC_WATERMARK_PASS", R::kNoneOrExact, 4, R::kNoneOrExact, 4, kBadIn, Supported,
     ServeWatermarkPass},
    {kEscSetOverlayPlacement, u"ESC_SET_OVERLAY_PLACEMENT", R::kAny, 0, R::kNone, 0, kBadIn, Supported,
     ServeOverlayPlacement},
    {kEscSetDevmode, u"ESC_SET_DEVMODE", R::kExact, kDevmodeBytes, R::kNone, 0, kBadIn, Supported, SetDevmode},
    {kEscGetAnnotation, u"ESC_GET_ANNOTATION", R::kNone, 0, R::kExact, annotation_info::kBytes, kBadIn, Supported,
     ServeGetAnnotation},
    {kEscSetAnnotation, u"ESC_SET_ANNOTATION", R::kExact, annotation_info::kBytes, R::kNone, 0, kBadIn, Supported,
     ServeSetAnnotation},
    {kEscAnnotationPass, u"ESC_ANNOTATION_PASS", R::kNoneOrExact, 4, R::kNoneOrExact, 4, kBadIn, Supported,
     ServeAnnotationPass},
    {kEscGetFaxFlag, u"ESC_GET_FAX_FLAG", R::kNone, 0, R::kAtLeast, 4, kEscRefused, Supported, GetFaxFlag},
    {kEscGetPageCount, u"ESC_GET_PAGE_COUNT", R::kNone, 0, R::kAtLeast, 4, kBadIn, Supported, GetPageCount},
    {kEscSetPrinterData, u"ESC_SET_PRINTER_DATA", R::kExact, kPrinterBytes, R::kNone, 0, kBadIn, Supported,
     SetPrinterData},
    {kEscGetPrinterData, u"ESC_GET_PRINTER_DATA", R::kNone, 0, R::kExact, kPrinterBytes, kBadIn, Supported,
     GetPrinterData},
    {kEscGetPageNumber, u"ESC_GET_PAGE_NUMBER", R::kNone, 0, R::kAtLeast, 4, kBadIn, Supported, GetPageNumber},
    {kEscSetPagePaper, u"ESC_SET_PAGE_PAPER", R::kExact, page_paper_info::kBytes, R::kNone, 0, kBadIn, Supported,
     SetPagePaper},
    {kEscSetResetKeep, u"ESC_SET_RESET_KEEP", R::kNone, 0, R::kNone, 0, kBadIn, Supported, SetResetKeep},
    {kEscDataPush, u"ESC_DATA_PUSH", R::kAtLeast, 2, R::kNone, 0, kBadIn, Supported, DataPush},
    {kEscSetDocumentName, u"ESC_SET_DOCUMENT_NAME", R::kAtLeast, 2, R::kNone, 0, kBadIn, Supported,
     SetDocumentName},
    {kEscSetFaxList, u"ESC_SET_FAX_LIST", R::kAny, 0, R::kNone, 0, kBadIn, Supported, SetFaxList},
    {kEscSetJobHeaders, u"ESC_SET_JOB_HEADERS", R::kAtLeast, kJobHeaderBlockHead, R::kNone, 0, kBadIn, Supported,
     SetJobHeaders},
    {kEscGetAppState, u"ESC_GET_APP_STATE", R::kNone, 0, R::kExact, app_state::kBytes, kBadIn, Supported,
     GetAppState},
    {kEscSetAppState, u"ESC_SET_APP_STATE", R::kExact, app_state::kBytes, R::kNone, 0, kBadIn, Supported,
     SetAppState},
    {kEscQueryDocState, u"ESC_QUERY_DOC_STATE", R::kNone, 0, R::kExact, 4, kBadIn, Supported, QueryDocState},
    {kEscSetWarningShown, u"ESC_SET_WARNING_SHOWN", R::kExact, 4, R::kNone, 0, kBadIn, Supported, SetWarningShown},
    {kEscSetJobNames, u"ESC_SET_JOB_NAMES", R::kExact, kJobNamesBytes, R::kNone, 0, kBadIn, Supported, SetJobNames},
    {kEscSetTmbInfo, u"ESC_SET_TMBINFO", R::kAtLeast, 1, R::kNone, 0, kBadIn, Supported, SetTmbInfo},
    {kEscGetAppData, u"ESC_GET_APP_DATA", R::kExact, 2, R::kAtLeast, 1, kBadIn, Supported, GetAppData},
    {kEscSetIdTable, u"ESC_SET_ID_TABLE", R::kAtLeast, 1, R::kNone, 0, kBadIn, Supported, SetIdTable},
    {kEscSetIdMask, u"ESC_SET_ID_MASK", R::kExact, 8, R::kNone, 0, kBadIn, Supported, SetIdMask},
    {kEscSetAppData, u"ESC_SET_APP_DATA", R::kAtLeast, 1, R::kNone, 0, kBadIn, Supported, SetAppData},
    {kEscSetSpInfo, u"ESC_SET_SPINFO", R::kAtLeast, 1, R::kNone, 0, kBadIn, Supported, SetSpInfo},
    {kEscPageFlag, u"ESC_PAGE_FLAG", R::kNoneOrExact, 4, R::kNoneOrExact, 4, kBadIn, Supported, PageFlag},
    {kEscSetExtraData, u"ESC_SET_EXTRA_DATA", R::kAtLeast, 1, R::kNone, 0, kBadIn, Supported, SetExtraData},
    {kEscGetExtraData, u"ESC_GET_EXTRA_DATA", R::kExact, 2, R::kAtLeast, 1, kBadIn, Supported, GetExtraData},
    {kEscGetJobId, u"ESC_GET_JOB_ID", R::kNone, 0, R::kAtLeast, 4, kBadIn, Supported, GetJobId},
    {kEscOverlayPage, u"ESC_OVERLAY_PAGE", R::kNoneOrExact, 4, R::kNoneOrExact, 4, kBadIn, Supported, OverlayPage},
    {kEscSetPaperFamily, u"ESC_SET_PAPER_FAMILY", R::kAtLeast, 2, R::kNoneOrAtLeast, sizeof(PaperSelection), kBadIn,
     Supported, ServePaperFamily},
};


// The table is searched by halves: it must stay in code order.
static_assert(std::is_sorted(std::begin(kEscapes), std::end(kEscapes),
                             [](const EscapeRow& a, const EscapeRow& b) { return a.code < b.code; }));

// Tells whether one buffer meets its rule; ServeEscape calls it once for the input and once for
// the output.
bool SizeFits(SizeRule rule, uint32_t bytes, ULONG size, const void* buffer) {
    switch (rule) {
        case SizeRule::kAny:
        case SizeRule::kNone:
            // These two accept everything, including a missing buffer: the first leaves the check
            // to the handler, the second belongs to a buffer that the handler does not use.
            return true;
        case SizeRule::kExact:
            return buffer != nullptr && size == bytes;
        case SizeRule::kAtLeast:
            return buffer != nullptr && size >= bytes;
        case SizeRule::kNoneOrAtLeast:
            return size == 0 || (buffer != nullptr && size >= bytes);
        case SizeRule::kNoneOrExact:
            // With 4 bytes in the row, sizes 0 and 4 pass while 3 and 5 are refused.
            return size == 0 || (buffer != nullptr && size == bytes);
    }
    // Reached only by a value outside the enumeration, which is refused.
    return false;
}

}  // namespace

const EscapeRow* EscapeTable(size_t* count) {
    *count = std::size(kEscapes);
    // The caller gets the static table itself and must not free it.
    return kEscapes;
}

const EscapeRow* FindEscape(uint16_t code) {
    const auto* end = std::end(kEscapes);
    const auto* row =
        std::lower_bound(std::begin(kEscapes), end, code, [](const EscapeRow& r, uint16_t c) { return r.code < c; });
    // The search stops at the first row whose code is not smaller, which need not be the one asked
    // for: 0x5022 lands on the row of 0x5023 and gives null. A code above the last row lands on
    // the end, which must not be read.
    return row != end && row->code == code ? row : nullptr;
}

LONG ServeEscape(Pdev* pdev, ULONG escape, ULONG in_size, const void* in, ULONG out_size, void* out) {
    // Only the low 16 bits select the escape, so 0x15005 is served as 0x5005.
    const auto code = static_cast<uint16_t>(escape);
    // A size without its buffer is no buffer.
    if (in == nullptr) in_size = 0;
    // From here on a non-zero size means that the buffer is there, so handlers can test the size
    // alone.
    if (out == nullptr) out_size = 0;
    // Answered before the Pdev check, so a support query works on an invalid Pdev too; the support
    // functions have to cope with that.
    if (code == kEscQuerySupport) {
        if (in_size < 2) return kEscBadData;
        const EscapeRow* asked = FindEscape(get_le16(static_cast<const uint8_t*>(in)));
        // The answer is 0 for a code without a row, and this query has none itself, so asking
        // about code 8 gives 0.
        return asked == nullptr ? 0 : asked->support(pdev);
    }
    if (!IsValidPdev(pdev)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const EscapeRow* row = FindEscape(code);
    // An unknown code is refused without setting the last error.
    if (row == nullptr) return kEscRefused;
    // Both sizes must fit before the handler runs. A refused call has changed nothing, not even
    // the settings counter.
    if (!SizeFits(row->in_rule, row->in_bytes, in_size, in) || !SizeFits(row->out_rule, row->out_bytes, out_size, out)) {
        settings::TracePrint(u"%s: input of %u bytes or output of %u bytes refused\n", row->name,
                             static_cast<unsigned>(in_size), static_cast<unsigned>(out_size));
        // The last error goes with the answer 0 only; rows that answer -1 for a wrong size leave
        // it alone. In the table this concerns ESC_GET_FAX_FLAG.
        if (row->wrong_size == kEscRefused) SetLastError(ERROR_INVALID_PARAMETER);
        return row->wrong_size;
    }
    const EscapeCall call{pdev, in_size, static_cast<const uint8_t*>(in), out_size, static_cast<uint8_t*>(out)};
    // Several escapes change the settings; what was read of them before is read again.
    ++pdev->settings_changes;
    // The counter has moved before the handler runs, so an escape that only reads, or that fails
    // in its handler, also causes the settings to be read again.
    return row->handler(call);
}

// ---- fax send list ----------------------------------------------------------------------------

int PushFaxSendList(Pdev* pdev, ULONG size, const void* block) {
    constexpr ULONG kHeaderBytes = 1442;
    constexpr ULONG kRecipientBytes = 742;
    constexpr ULONG kCountOffset = 16;
    // Seven characters and the closing zero, all eight compared. They fill the first 16 bytes, and
    // the recipient count follows directly at offset 16.
    static constexpr char16_t kTag[8] = u"TSND001";
    // The table accepts any input size for this escape, so the header's presence is checked here
    // before the tag and the count are read.
    if (pdev == nullptr || block == nullptr || size < kHeaderBytes) return -1;
    const auto* bytes = static_cast<const uint8_t*>(block);
    for (size_t i = 0; i < std::size(kTag); ++i)
        if (get_le16(bytes + i * 2) != kTag[i]) return -1;
    // With 2 recipients the block needs 1442 + 2 * 742 = 2926 bytes. A longer block is accepted,
    // but only the needed bytes are passed on.
    const uint64_t needed = kHeaderBytes + static_cast<uint64_t>(kRecipientBytes) * get_le16(bytes + kCountOffset);
    if (needed > size) {
        settings::TracePrint(u"ESC_SET_FAX_LIST: the block of %u bytes is shorter than its recipients\n",
                             static_cast<unsigned>(size));
        return -1;
    }
    // The list becomes the job's fax state, which the fax job serves its recipients from;
    // the options follow the new list (how many recipients it serves).
    if (FetchFaxJobOptions(pdev) != 0 || FetchJobFaxBlock(pdev, static_cast<DWORD>(needed), bytes) != 0) return -1;
    // This second fetch comes after the list is in place, and its result is the answer for the
    // whole push.
    return FetchFaxJobOptions(pdev);
}

// ---- kept from the job flow -------------------------------------------------------------------

LONG SetPagePaperEscape(Pdev* pdev, const void* in, ULONG size) {
    // Called directly as well as through the table, so the size is checked again; the fields below
    // are read at fixed offsets and need all the bytes.
    if (pdev == nullptr || in == nullptr || size != kPagePaperInfoBytes) {
        settings::TracePrint(u"ESC_SET_PAGE_PAPER: the input must be %u bytes\n",
                             static_cast<unsigned>(kPagePaperInfoBytes));
        return -1;
    }
    const auto* info = static_cast<const uint8_t*>(in);
    PageGeometry& g = pdev->geometry;
    const WORD paper_id = GetField16(info, page_paper_info::kPaperId);
    // When the paper named is the page paper the DC already has, the margins in the input are
    // ignored.
    if (paper_id == pdev->page_paper.paper_id) {
        g.escape_paper_code = pdev->page_paper.paper_id;
        // The CreateDC page paper keeps its margins (left, right, top, bottom).
        const WORD* m = pdev->page_paper.margins;
        // The source order is left, right, top, bottom, while own_margins holds left, top, right,
        // bottom, so the middle two change places: {10, 20, 30, 40} is stored as {10, 30, 20, 40}.
        g.own_margins[0] = m[0], g.own_margins[2] = m[1], g.own_margins[1] = m[2], g.own_margins[3] = m[3];
    } else {
        g.escape_paper_code = paper_id;
        // Another paper takes its margins from the input, which go into own_margins in the same
        // left, top, right, bottom order as above.
        g.own_margins[0] = GetField16(info, page_paper_info::kLeft);
        g.own_margins[2] = GetField16(info, page_paper_info::kRight);
        g.own_margins[1] = GetField16(info, page_paper_info::kTop);
        g.own_margins[3] = GetField16(info, page_paper_info::kBottom);
    }
    return 1;
}

void FreeJobHeaders(Pdev* pdev) {
    // The slot is an untyped pointer; the cast is needed so that the destructor runs and frees the
    // copied bytes.
    delete static_cast<ReadyJobHeaders*>(pdev->job_headers);
    pdev->job_headers = nullptr;
}

// The block: {count N, slot size S, offset of the slots, offset of the placeholder
// table}, N slots of S bytes (a 32-bit length, then the header), N 32-bit placeholder
// offsets. Each slot's length must fit its slot and each placeholder offset lie inside
// its header with room for the tag; else the previous block stays.
LONG StoreJobHeaders(Pdev* pdev, const void* in, ULONG size) {
    const auto* block = static_cast<const uint8_t*>(in);
    if (pdev == nullptr || block == nullptr || size < kJobHeaderBlockHead) return -1;
    // Four 32-bit words straight from the application; none may be used as an offset or a count
    // before the checks that follow.
    const uint32_t count = get_le32(block), slot = get_le32(block + 4), first = get_le32(block + 8),
                   table = get_le32(block + 12);
    // Each header costs its slot plus a 4-byte table entry: 2 headers in slots of 100 bytes need
    // the head and 208 bytes more.
    const uint64_t needed = kJobHeaderBlockHead + static_cast<uint64_t>(count) * (static_cast<uint64_t>(slot) + 4);
    // The slots must start right behind the head and the table right behind the slots; for the
    // same 2 headers, 200 bytes after the head. A slot below 4 bytes could not hold its length
    // word and would make `slot - 4` wrap in the loop. The table offset is compared in 64 bits, so
    // a product too large for 32 bits cannot match by wrapping.
    if (count == 0 || slot < 4 || first != kJobHeaderBlockHead ||
        table != kJobHeaderBlockHead + static_cast<uint64_t>(count) * slot || needed > size) {
        settings::TracePrint(u"ESC_SET_JOB_HEADERS: the header block is malformed\n");
        return -1;
    }
    // The shorter of the two placeholder forms must fit behind the offset.
    constexpr uint64_t kPlaceholderTag = settings::kPlaceholderBare;
    for (uint32_t n = 0; n < count; ++n) {
        const uint8_t* s = block + kJobHeaderBlockHead + static_cast<uint64_t>(n) * slot;
        const uint32_t length = get_le32(s);
        const uint32_t placeholder = get_le32(block + table + static_cast<uint64_t>(n) * 4);
        // A slot of 100 bytes holds a header of up to 96. Placeholder offset 0 means none; other
        // offsets count from the header's first byte, behind the length word, and are added in 64
        // bits so that the sum cannot wrap.
        if (length > slot - 4 || (placeholder != 0 && placeholder + kPlaceholderTag > length)) {
            settings::TracePrint(u"ESC_SET_JOB_HEADERS: header %u does not fit its slot\n", static_cast<unsigned>(n));
            return -1;
        }
    }
    // The new set is completed before the old one is freed, so a failure up to this point keeps
    // the previous headers in force.
    auto* headers = new (std::nothrow) ReadyJobHeaders;
    if (headers == nullptr) return -1;
    headers->count = count;
    headers->slot_size = slot;
    // A private copy, because the application's buffer belongs to the caller. Bytes beyond the
    // needed ones are not kept.
    headers->bytes.assign(block, block + needed);
    FreeJobHeaders(pdev);
    pdev->job_headers = headers;
    return 1;
}

// Finds header `n`, counted from 0, in the stored block. The pointer handed out leads into that
// block and is valid only until StoreJobHeaders replaces it or FreeJobHeaders drops it; on -1 the
// three outputs are not written.
int ReadyJobHeader(Pdev* pdev, uint32_t n, const uint8_t** bytes, uint32_t* length, uint32_t* placeholder) {
    const auto* h = static_cast<const ReadyJobHeaders*>(pdev->job_headers);
    if (h == nullptr || n >= h->count) return -1;
    // With slots of 100 bytes, header 1 has its length word 100 bytes after the head and its first
    // byte 104 after it.
    const uint8_t* slot = h->bytes.data() + kJobHeaderBlockHead + static_cast<size_t>(n) * h->slot_size;
    const uint32_t size = get_le32(slot);
    // Keeps the returned length inside the slot, so a reader cannot run into the next header or
    // the placeholder table.
    if (size > h->slot_size - 4) return -1;
    *bytes = slot + 4;
    *length = size;
    *placeholder = get_le32(h->bytes.data() + kJobHeaderBlockHead + static_cast<size_t>(h->count) * h->slot_size + n * 4);
    return 0;
}

}  // namespace kelv::graphics
