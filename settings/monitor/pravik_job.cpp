// A job of the drivers described for the document monitor and registered with it.
#include <cstring>
#include <string>
#include <vector>

#include "settings/constraints/constraint_internal.h"
#include "settings/items/item_access.h"
#include "settings/jobticket/fax_lines.h"
#include "settings/model/model_records.h"
#include "settings/monitor/pravik_client.h"
#include "settings/monitor/pravik_texts.h"
#include "settings/services/le_bytes.h"
#include "settings/services/module_services.h"
#include "settings/services/settings_utilities.h"
#include "settings/services/text_conversion.h"

namespace kelv::settings {

namespace {

// Used only when the user name cannot be converted to ANSI. An empty name converts to an empty
// text and is sent as such.
constexpr char kUnknownUser[] = "UnknownUser";

// One setting as GetItemValue fills it. The type says how to read the eight raw bytes: ItemNumber
// takes a number from them, ItemText a pointer to the text.
struct ItemSlot {
    WORD type = 0;
    uint64_t slot = 0;
};

bool ReadItem(const PravikJobSource* s, DDMID item, ItemSlot* out) {
    LONG size = 0;
    return GetItemValue(item, s->devmode, s->printerData, &out->type, &size, &out->slot) == kItemDone;
}

// The fallback of -1 matches none of the choices compared below, so an unreadable item counts as
// "not chosen". Callers that test for non-zero pass 0 instead: with -1, an unreadable item 320
// would set the print flag.
LONG ItemNumber(const PravikJobSource* s, DDMID item, LONG fallback = -1) {
    ItemSlot v;
    if (!ReadItem(s, item, &v) || v.type == kTypeString || v.type == kTypeLogFont) return fallback;
    return GetTypedValueAsInt(v.type, &v.slot);
}

// The UTF-16 text of a string item, or empty.
std::u16string ItemText(const PravikJobSource* s, DDMID item) {
    ItemSlot v;
    if (!ReadItem(s, item, &v) || v.type != kTypeString) return {};
    const char16_t* text = nullptr;
    // The slot holds the address of the text, not its characters, so the pointer itself is copied
    // out and may be null.
    std::memcpy(&text, &v.slot, sizeof text);
    return text != nullptr ? std::u16string(text) : std::u16string();
}

// ANSI in a field of `size` bytes, cut on a character boundary; false when the text
// cannot be converted.
bool ToAnsiField(const std::u16string& text, size_t size, std::string* out) {
    out->clear();
    if (text.empty()) return true;
    // The call without a buffer only measures; zero or less means the text cannot be converted.
    const int needed = WideToNarrowBuffer(0, text.c_str(), nullptr, 0);
    if (needed <= 0) return false;
    std::vector<char> buffer(static_cast<size_t>(needed) + 1);
    // Fills the measured buffer. The result is then cut to size - 1 bytes, leaving room for the
    // terminator: a 64-byte field takes at most 63 bytes of text.
    const int n = WideToNarrowBuffer(0, text.c_str(), buffer.data(), needed);
    if (n < 0) return false;
    *out = CutAnsiText(std::string(buffer.data(), static_cast<size_t>(n)), size - 1);
    return true;
}

// The display text of the item's current choice, up to its first line break.
std::u16string ChoiceText(const PravikJobSource* s, DDMID item) {
    ItemSlot v;
    if (!ReadItem(s, item, &v)) return {};
    const ItemValueView view = ViewOfValue(v.type, &v.slot);
    std::u16string name;
    if (GetOptionNameByValue(s->mainReader, s->linkedReader, item, &view, &name) != kModelOk) return {};
    // Without a line break, find returns npos and substr keeps the whole name. "Main Tray\rupper
    // bin" becomes "Main Tray".
    return name.substr(0, name.find(u'\r'));
}

// The display name of an item, as the model gives it.
std::u16string ItemName(const PravikJobSource* s, DDMID item) {
    std::u16string name;
    // Passing no value makes the lookup return the item's own name rather than that of an option.
    if (GetOptionNameByValue(s->mainReader, s->linkedReader, item, nullptr, &name) != kModelOk) return {};
    return name.substr(0, name.find(u'\r'));
}

std::u16string PrinterInfoText(HANDLE printer, bool port) {
    DWORD needed = 0;
    (void)GetPrinterW(printer, 5, nullptr, 0, &needed);
    // The sizing call is expected to fail and only sets `needed`. If it leaves less than one
    // structure, as with a bad handle, there is nothing to read.
    if (needed < sizeof(PRINTER_INFO_5W)) return {};
    std::vector<BYTE> buffer(needed);
    if (!GetPrinterW(printer, 5, buffer.data(), needed, &needed)) return {};
    // The name pointers lead into `buffer`, so the text is copied into a string before the buffer
    // goes away.
    const auto* info = reinterpret_cast<const PRINTER_INFO_5W*>(buffer.data());
    const WCHAR* text = port ? info->pPortName : info->pPrinterName;
    return text != nullptr ? std::u16string(text) : std::u16string();
}

// Items 5121 and 5150 are read only for their own source numbers. For the others the caller's
// ownerName goes first, and the print job is asked for its owner only when that is null.
std::string UserName(const PravikJobSource* s) {
    const LONG source = ItemNumber(s, 5127, 0) & 0xFFFF;
    std::u16string name;
    if (source == 1 || source == 4) {
        name = ItemText(s, 5121);
    } else if (source == 5 || source == 6) {
        name = ItemText(s, 5150);
    } else if (s->ownerName != nullptr) {
        name = s->ownerName;
    } else {
        WCHAR owner[130] = {};
        DWORD length = 130;
        // Capping the length at 129 keeps the copy inside the 130-unit buffer whatever length is
        // reported. If the call fails, the name stays empty.
        if (GetJobOwnerName(owner, &length)) name.assign(owner, std::min<DWORD>(length, 129));
    }
    std::string ansi;
    if (!ToAnsiField(name, 64, &ansi)) return kUnknownUser;
    return ansi;
}

}  // namespace

HANDLE RegisterPrintJobWithPravik(const PravikJobSource* source, char* job_id) {
    if (source == nullptr || job_id == nullptr) return nullptr;
    const std::u16string printer_w = source->printerName != nullptr ? std::u16string(source->printerName)
                                                                    : PrinterInfoText(source->printer, false);
    const std::u16string port_w = source->portName != nullptr ? std::u16string(source->portName)
                                                              : PrinterInfoText(source->printer, true);
    // `job` stores bare c_str() pointers into these strings. They are declared outside the
    // branches so that they outlive the registration call, and must not change once their pointer
    // is taken.
    std::string printer, port, document, job_type, fax_name, fax_number;
    // Printer and port must convert, or there is no registration. A document name or job type that
    // fails is only sent empty.
    if (!ToAnsiField(printer_w, 256, &printer) || !ToAnsiField(port_w, 260, &port)) return nullptr;
    const std::string user = UserName(source);
    if (source->documentName != nullptr && !ToAnsiField(source->documentName, 260, &document))
        document.clear();

    PravikJobDescription job;
    const PravikTexts texts(source->resourceModule);
    // A fax job whose item 381 is 1 takes the print branch, and its send list is not looked at.
    if (source->faxJob != 0 && ItemNumber(source, 381) != 1) {
        job.kind = 1;
        job.jobKind = ItemNumber(source, 1800) == 1 ? kPravikJobDelayedFax : kPravikJobFax;
        uint16_t count = 0;
        std::vector<uint8_t> recipient(kFaxRecipientBytes);
        // The block is the job's whole send list, sized by its own count: a registration
        // covering one recipient still picks its recipient from all of them.
        const uint32_t length =
            source->faxBlock != nullptr
                ? kFaxBlockHeaderBytes + kFaxRecipientBytes * detail::get_le16(source->faxBlock + kFaxCountOffset)
                : 0;
        if (source->faxBlock == nullptr || !FaxBlockHoldsRecipients(source->faxBlock, length, &count) ||
            !CopyFaxBlockRecipient(source->faxBlock, length, source->recipientIndex, recipient.data()))
            return nullptr;
        // recipientCount is what this registration covers, not the size of the list. Index 1 with
        // count 1 names the second recipient without a note of further ones.
        if (!BuildPravikFaxTexts(recipient.data(), source->recipientCount, texts, &fax_name, &fax_number))
            return nullptr;
        job.faxRecipient = fax_name.c_str();
        job.faxNumber = fax_number.c_str();
    } else {
        job.kind = 0;
        std::u16string type_w;
        // The form setting wins over item 334. Its type text comes from item 338, and item 320 is
        // not read for it.
        if (ItemNumber(source, 336) == 1) {
            job.jobKind = kPravikJobForm;
            type_w = ItemText(source, 338);
        } else {
            switch (ItemNumber(source, 334)) {
                case 1:
                    job.jobKind = kPravikJobSecure;
                    break;
                case 2:
                    job.jobKind = kPravikJobHold;
                    break;
                case 3:
                    job.jobKind = kPravikJobStored;
                    break;
                case 4:
                    job.jobKind = kPravikJobDelayed;
                    job.delayHour = static_cast<BYTE>(ItemNumber(source, 451, 0));
                    job.delayMinute = static_cast<BYTE>(ItemNumber(source, 452, 0));
                    break;
                default:
                    job.jobKind = kPravikJobPrint;
                    break;
            }
            // A stored job is described by its item's name and text, such as "Stored Job: Q4d";
            // the other kinds here show the current choice of item 266.
            if (job.jobKind == kPravikJobStored) {
                type_w = ItemName(source, 435) + texts.Get(kPravikBoxNumberText) + ItemText(source, 435);
            } else {
                type_w = ChoiceText(source, 266);
            }
            job.printFlag = ItemNumber(source, 320, 0) != 0 ? 1 : 0;
        }
        if (!ToAnsiField(type_w, 80, &job_type)) job_type.clear();
        job.jobType = job_type.c_str();
    }
    job.portName = port.c_str();
    job.printerName = printer.c_str();
    job.userName = user.c_str();
    job.documentName = document.c_str();
    HANDLE client = nullptr;
    return RegisterPravikJob(&client, job_id, &job) == kPravikRegistered ? client : nullptr;
}

}  // namespace kelv::settings
