// Job headers made on the user-interface side, where the document monitor's job ids
// are known: one per fax recipient, or one for the whole job. kelvgr writes them into
// the job in place of its own. The block's size is reckoned in 64 bits and capped;
// each header is written within its slot, less the length word.
#include <cstring>

#include "settings/devmode/devmode_input.h"
#include "settings/jobticket/fax_send_list.h"
#include "settings/jobticket/job_header.h"
#include "settings/monitor/pravik_client.h"
#include "settings/services/module_services.h"
#include "ui/printtime/document_events.h"

namespace kelv::ui::printtime {
namespace {

// An item that cannot be read counts as 0, the same as a stored 0, so the tests below take it for
// switched off.
LONG Item(DriverDevmode* d, PrinterData* p, settings::DDMID id) {
    LONG v = 0;
    return settings::ReadItemNumber(id, d, p, &v) ? v : 0;
}

void Put32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// Headers of the job: one per recipient when item 379 is 0, else one. -1 when a fax
// job asks for more headers than its send list holds.
int HeaderCount(DocumentEventJob* job, const uint8_t* fax_block, uint16_t recipients) {
    // A job that is no fax gets one header whatever items 379 and 380 hold. For a fax, 379 at 0
    // and 380 at 3 give three headers, while 379 at 1 gives one for the same three. A count below
    // 1 becomes 1.
    if (job->fax_job == 0) return 1;
    const LONG n = Item(&job->settings, &job->printer_data, 379) == 0 ? Item(&job->settings, &job->printer_data, 380)
                                                                       : 1;
    if (n < 1) return 1;
    if (fax_block != nullptr && n > recipients) return -1;
    return n;
}

// The caller owns the returned copy and gives it back through FreeFaxSendListBlock. Null, with a
// count of 0, when the job is no fax or its send list is missing or shorter than the 1442-byte
// head.
uint8_t* FetchFaxBlock(DocumentEventJob* job, uint16_t* count) {
    *count = 0;
    if (job->fax_job == 0 || job->fax_address == nullptr || job->fax_address_size < kFaxListHeadBytes) return nullptr;
    return settings::FetchFaxSendListBlock(job->printer, 0, job->fax_address_size, job->fax_address, count);
}

}  // namespace

// Each header takes its slot, a 4-byte entry in the placeholder table and 4 bytes to spare, after
// a 16-byte head: 3 headers of slot 1000 come to 3 x 1008 + 16 = 3040. In 32 bits a large product
// could wrap to a small size and pass the cap.
uint64_t JobHeaderBlockBytes(uint32_t count, uint32_t slot) {
    const uint64_t bytes = static_cast<uint64_t>(count) * (static_cast<uint64_t>(slot) + 8) + 16;
    return bytes > kJobHeaderBlockCap ? 0 : bytes;
}

// Must run before BuildJobHeaderBlock, which takes the monitor's ids from the record. 1 also
// stands for a job that is not registered at all; -1 means that the headers could not be counted
// or a registration failed.
int RegisterMonitorJobs(HANDLE printer) {
    DocumentEventJob* job = FindDocumentEventJob(printer);
    if (job == nullptr || job->model == nullptr) return 1;
    DriverDevmode* d = &job->settings;
    PrinterData* p = &job->printer_data;
    // 1333 is the user-interface module's monitor route; the graphics module's (1321) was
    // turned off for this job when the DC was created.
    if (Item(d, p, 8201) == 0 || Item(d, p, 1333) == 0 || !settings::ProbePravikClient())
        return 1;
    uint16_t recipients = 0;
    uint8_t* fax_block = FetchFaxBlock(job, &recipients);
    const int n = HeaderCount(job, fax_block, recipients);
    settings::PravikJobSource source;
    source.resourceModule = settings::GetResourceModuleHandle();
    source.printer = printer;
    source.mainReader = job->model->main;
    source.linkedReader = job->model->linked;
    source.devmode = d;
    source.printerData = p;
    source.faxJob = job->fax_job != 0 ? 1 : 0;
    source.documentName = job->document_name;
    source.faxBlock = fax_block;
    // With one header for the whole fax, the single registration speaks for item 380's recipients;
    // otherwise each registration stands for one.
    source.recipientCount =
        job->fax_job != 0 && Item(d, p, 379) != 0 ? static_cast<uint16_t>(Item(d, p, 380)) : static_cast<uint16_t>(1);
    int result = n > 0 ? 1 : -1;
    // A 16-bit count, then 64 bytes per id: three ids take 194 bytes. The count is filled in only
    // once the loop has succeeded.
    uint8_t* ids = n > 0 ? static_cast<uint8_t*>(GlobalAlloc(GPTR, 2 + static_cast<size_t>(n) * kMonitorIdBytes))
                         : nullptr;
    if (n > 0 && ids == nullptr) {
        if (fax_block != nullptr) settings::FreeFaxSendListBlock(fax_block);
        return 1;
    }
    for (int i = 0; i < n && result == 1; ++i) {
        source.recipientIndex = static_cast<uint16_t>(i);
        char* id = reinterpret_cast<char*>(ids + 2 + static_cast<size_t>(i) * kMonitorIdBytes);
        HANDLE client = settings::RegisterPrintJobWithPravik(&source, id);
        // An id therefore has at most 63 characters, whatever was written to its slot.
        id[kMonitorIdBytes - 1] = 0;
        if (client == nullptr || settings::LaunchPravik(client) != 1) result = -1;
    }
    // The record takes the new ids only as a complete set. After a failure they are freed and the
    // record's pointer stays as it was.
    if (result == 1) {
        const auto count = static_cast<uint16_t>(n);
        std::memcpy(ids, &count, 2);
        if (job->monitor_ids != nullptr) GlobalFree(job->monitor_ids);
        job->monitor_ids = ids;
    } else if (ids != nullptr) {
        GlobalFree(ids);
    }
    if (fax_block != nullptr) settings::FreeFaxSendListBlock(fax_block);
    return result;
}

int BuildJobHeaderBlock(HANDLE printer, HDC dc) {
    DocumentEventJob* job = FindDocumentEventJob(printer);
    if (job == nullptr || job->model == nullptr) return 1;
    DriverDevmode* d = &job->settings;
    PrinterData* p = &job->printer_data;
    uint32_t fax_flag = 0;
    if (Item(d, p, 1333) == 0 || !SendEscape(dc, kEscGetFaxFlag, nullptr, 0, &fax_flag, 4)) return 1;
    uint16_t recipients = 0;
    uint8_t* fax_block = FetchFaxBlock(job, &recipients);
    const int n = HeaderCount(job, fax_block, recipients);
    settings::FaxRecipientRange range;
    range.block = fax_block;
    range.blockLength = fax_block != nullptr ? job->fax_address_size : 0;  // the fetched copy's length
    // Recipients count from 0, so a single header for 5 recipients ends its range at 4.
    range.last = job->fax_job != 0 && Item(d, p, 379) != 0 ? static_cast<uint16_t>(Item(d, p, 380) - 1) : 0;
    settings::JobHeaderContext context;
    context.devmode = d;
    context.printerData = p;
    context.userText = job->document_name;
    context.writeJobControlLines = 1;
    context.printer = printer;
    context.faxRange = job->fax_job != 0 ? &range : nullptr;
    // The exits from here on go through this, so the fetched send list is freed on each of them.
    auto done = [&](int result) {
        if (fax_block != nullptr) settings::FreeFaxSendListBlock(fax_block);
        return result;
    };
    auto drop_previous = [&]() {
        if (job->job_headers != nullptr) GlobalFree(job->job_headers);
        job->job_headers = nullptr;
        job->job_headers_size = 0;
    };
    if (n < 0) {
        // More headers than the send list holds recipients: none is built, and the
        // previous block (of another count) is not sent either.
        drop_previous();
        return done(-1);
    }
    const int slot = settings::GetJobHeaderSize(printer, d, job->model->main, job->model->linked, job->spinfo,
                                                job->spinfo_size);
    // A slot begins with a 4-byte length, so a size below 8 leaves no useful room for text. A zero
    // or negative answer ends here too.
    if (slot < 8) return done(1);
    const uint64_t bytes = JobHeaderBlockBytes(static_cast<uint32_t>(n), static_cast<uint32_t>(slot));
    if (bytes == 0) return done(1);
    auto* block = static_cast<uint8_t*>(GlobalAlloc(GPTR, static_cast<SIZE_T>(bytes)));
    if (block == nullptr) return done(1);
    const uint32_t s = static_cast<uint32_t>(slot);
    // The head holds the count, the slot size, the offset of the first slot and that of the
    // placeholder table. For 2 slots of 1000 bytes the offsets are 16 and 2016, and the table's
    // entries lie at 2016 and 2020.
    Put32(block, static_cast<uint32_t>(n));
    Put32(block + 4, s);
    Put32(block + 8, 16);
    Put32(block + 12, 16 + static_cast<uint32_t>(n) * s);
    uint16_t ids = 0;
    if (job->monitor_ids != nullptr) std::memcpy(&ids, job->monitor_ids, 2);
    for (int i = 0; i < n; ++i) {
        // One header per recipient: the range shrinks to recipient i. A single header keeps the
        // range set above.
        if (job->fax_job != 0 && n > 1) range.first = range.last = static_cast<uint16_t>(i);
        std::memset(context.monitorJobId, 0, sizeof context.monitorJobId);
        context.monitorAvailable = 0;
        // The record may hold fewer ids than there are headers; a header without one is written
        // with an empty id and the monitor marked as unavailable.
        if (job->monitor_ids != nullptr && i < ids) {
            context.monitorAvailable = settings::ProbePravikClient() ? 1 : 0;
            std::memcpy(context.monitorJobId, job->monitor_ids + 2 + static_cast<size_t>(i) * kMonitorIdBytes,
                        sizeof context.monitorJobId - 1);
        }
        context.placeholderOffset = 0;
        uint8_t* at = block + 16 + static_cast<size_t>(i) * s;
        const int length = settings::WriteJobHeader(job->model->main, job->model->linked, &context, job->spinfo,
                                                    job->spinfo_size, reinterpret_cast<char*>(at + 4), s - 4);
        // An incomplete set is not kept: one failed header discards the new block and the previous
        // one, and PushJobData then finds none to push.
        if (length < 0 || static_cast<uint32_t>(length) > s - 4) {
            GlobalFree(block);
            drop_previous();
            return done(-1);
        }
        Put32(at, static_cast<uint32_t>(length));
        Put32(block + 16 + static_cast<size_t>(n) * s + 4 * static_cast<size_t>(i), context.placeholderOffset);
    }
    if (job->job_headers != nullptr) GlobalFree(job->job_headers);
    job->job_headers = block;
    // Ends right after the placeholder table, 4 bytes per header short of the allocation: 3 slots
    // of 1000 give 3028 of 3040.
    job->job_headers_size = static_cast<uint32_t>(n) * (s + 4) + 16;
    return done(1);
}

}  // namespace kelv::ui::printtime
