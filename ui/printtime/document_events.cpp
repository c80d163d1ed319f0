// The document event of kelvui and its per-printer-handle job records. The print
// system calls the event for every DC of the driver in the DC's own order; one record
// per printer handle carries a job's data from one event to the next. Module lock 2
// guards the list only: a record is used outside the lock by its own DC's events,
// which is safe because each DC has a printer handle of its own.
#include <cstring>

#include "platform/store_generation.h"
#include "settings/services/module_services.h"
#include "settings/services/trace_log.h"
#include "settings/storage/printer_data.h"
#include "ui/printtime/document_events.h"

namespace kelv::ui::printtime {
namespace {

constexpr int kListLock = 2;
DocumentEventJob* g_head = nullptr;

void PinModule(DocumentEventJob* job) {
    HINSTANCE self = settings::GetModuleInstance();
    if (self == nullptr) return;
    char16_t path[261] = {};
    const DWORD length = GetModuleFileNameW(self, path, 261);
    if (length == 0 || length >= 261) return;
    job->module_pin = LoadLibraryW(path);
}

// The DEVMODE supplied at a PRE event goes back at its POST event: only the block this
// record handed out is freed, whatever pointer arrives.
int FreeSupplied(HANDLE printer, ULONG in_size, PVOID in) {
    if (in == nullptr) return 1;
    if (in_size < sizeof(DEVMODEW*)) return -1;
    DEVMODEW* arrived = *static_cast<DEVMODEW**>(in);
    if (arrived == nullptr) return 1;
    DocumentEventJob* job = FindDocumentEventJob(printer);
    if (job == nullptr || job->supplied != arrived) return 1;
    GlobalFree(job->supplied);
    job->supplied = nullptr;
    return 1;
}

int SupplyForm(HANDLE printer, const DEVMODEW* app, ULONG out_size, PVOID out) {
    if (out == nullptr || out_size < sizeof(DEVMODEW*)) return -1;
    DEVMODEW* form = nullptr;
    const int result = BuildCreateDcDevmode(printer, app, &form);
    if (result != 1) return result;
    if (form != nullptr) {
        DocumentEventJob* job = FindDocumentEventJob(printer);
        if (job != nullptr) {
            // A form of an earlier PRE event that never saw its POST event goes now.
            if (job->supplied != nullptr) GlobalFree(job->supplied);
            job->supplied = form;
        }
        *static_cast<DEVMODEW**>(out) = form;
    }
    return 1;
}

int Dispatch(HANDLE printer, HDC dc, int event, ULONG in_size, PVOID in, ULONG out_size, PVOID out) {
    switch (event) {
        case DOCUMENTEVENT_CREATEDCPRE: {
            if (in == nullptr || in_size < sizeof(DOCEVENT_CREATEDCPRE)) return -1;
            if (CreateDocumentEventJob(printer) == nullptr) return -1;
            return SupplyForm(printer, static_cast<const DOCEVENT_CREATEDCPRE*>(in)->pdm, out_size, out);
        }
        case DOCUMENTEVENT_CREATEDCPOST:
            return FreeSupplied(printer, in_size, in);
        case DOCUMENTEVENT_RESETDCPRE: {
            if (in == nullptr || in_size < sizeof(DEVMODEW*)) return -1;
            if (FindDocumentEventJob(printer) == nullptr) return -1;
            return SupplyForm(printer, *static_cast<const DEVMODEW* const*>(in), out_size, out);
        }
        case DOCUMENTEVENT_RESETDCPOST:
            if (FreeSupplied(printer, in_size, in) != 1) return -1;
            return PushJobData(printer, dc);
        case DOCUMENTEVENT_STARTDOC:
            if (in != nullptr && in_size < sizeof(DOCINFOW*)) return -1;
            return StartJobDocument(printer, dc, static_cast<const DOCINFOW* const*>(in));
        case DOCUMENTEVENT_STARTPAGE:
            return SetPagePaper(printer, dc);
        case DOCUMENTEVENT_ENDPAGE:
            return dc == nullptr ? -1 : DrawPageOverlays(printer, dc, 0);
        case DOCUMENTEVENT_ENDDOC:
            return dc == nullptr ? -1 : DrawPageOverlays(printer, dc, 1);
        case DOCUMENTEVENT_DELETEDC:
            (void)DestroyDocumentEventJob(printer);
            return 1;
        case DOCUMENTEVENT_STARTDOCPOST:
            return dc == nullptr ? -1 : AfterStartDocument(printer, dc);
        default:
            return 0;
    }
}

}  // namespace

DocumentEventJob* CreateDocumentEventJob(HANDLE printer) {
    auto* job = static_cast<DocumentEventJob*>(GlobalAlloc(GPTR, sizeof(DocumentEventJob)));
    if (job == nullptr) return nullptr;
    job->printer = printer;
    {
        settings::ModuleLockGuard guard(kListLock);
        job->next = g_head;
        g_head = job;
        ResetJobData(job);
    }
    PinModule(job);
    return job;
}

DocumentEventJob* FindDocumentEventJob(HANDLE printer) {
    settings::ModuleLockGuard guard(kListLock);
    for (DocumentEventJob* job = g_head; job != nullptr; job = job->next) {
        if (job->printer != printer) continue;
        if (job->model == nullptr) job->model = settings::OpenModelContext(printer);
        return job;
    }
    return nullptr;
}

void ResetJobData(DocumentEventJob* job) {
    job->job_active = 0;
    job->fax_job = 0;
    job->document_state = 0;
    job->warning_answered = 0;
    std::memset(job->annotation + kAnnPresent, 0, 4);
    job->document_name[0] = 0;
    job->owner_name[0] = 0;
    std::memset(job->job_names, 0, sizeof job->job_names);
    std::memset(job->app_state, 0, sizeof job->app_state);
    job->fax_address_size = 0;
    job->fax_address = nullptr;
    job->fax_address_file[0] = 0;
    job->job_headers = nullptr;
    job->job_headers_size = 0;
    job->spinfo = nullptr;
    job->spinfo_size = 0;
}

BOOL LoadJobPrinterData(HANDLE printer, DocumentEventJob* job, PrinterData* record) {
    PrinterDataCopy& kept = job->printer_data_copy;
    // Read before the store is: a change made while the record loads moves the counter
    // past the one kept, and the next load reads again. Every table the record comes
    // from (printer values, the user's keys) moves it, whichever process writes.
    ULONGLONG generation = 0;
    const bool counted = platform::GetPrinterStoreGeneration(printer, &generation) != FALSE;
    if (counted && kept.valid != 0 && kept.generation == generation) {
        std::memcpy(record, &kept.record, sizeof kept.record);
        return TRUE;
    }
    kept.valid = 0;
    if (job->model == nullptr || !settings::LoadPrinterData(printer, record, job->model)) return FALSE;
    if (counted) {
        std::memcpy(&kept.record, record, sizeof kept.record);
        kept.generation = generation;
        kept.valid = 1;
    }
    return TRUE;
}

void ReleaseJobData(DocumentEventJob* job) {
    if (job->job_headers != nullptr) GlobalFree(job->job_headers);
    job->job_headers = nullptr;
    job->job_headers_size = 0;
    if (job->monitor_ids != nullptr) GlobalFree(job->monitor_ids);
    job->monitor_ids = nullptr;
    if (job->fax_address != nullptr) GlobalFree(job->fax_address);
    job->fax_address = nullptr;
    job->fax_address_size = 0;
    if (job->spinfo != nullptr) GlobalFree(job->spinfo);
    job->spinfo = nullptr;
    job->spinfo_size = 0;
    // Only a file that validated when it was read is recorded, and only that is deleted.
    if (job->fax_address_file[0] != 0) {
        (void)DeleteFileW(job->fax_address_file);
        job->fax_address_file[0] = 0;
    }
}

BOOL DestroyDocumentEventJob(HANDLE printer) {
    DocumentEventJob* found = nullptr;
    {
        settings::ModuleLockGuard guard(kListLock);
        for (DocumentEventJob** link = &g_head; *link != nullptr; link = &(*link)->next) {
            if ((*link)->printer == printer) {
                found = *link;
                *link = found->next;
                break;
            }
        }
    }
    if (found == nullptr) return FALSE;
    ReleaseJobData(found);
    if (found->supplied != nullptr) GlobalFree(found->supplied);
    if (found->model != nullptr) (void)settings::CloseModelContext(found->model);
    if (found->module_pin != nullptr) FreeLibrary(found->module_pin);
    // The kept record holds the user's passcodes.
    std::memset(&found->printer_data_copy, 0, sizeof found->printer_data_copy);
    GlobalFree(found);
    return TRUE;
}

int CountDocumentEventJobs(HANDLE printer) {
    settings::ModuleLockGuard guard(kListLock);
    int n = 0;
    for (DocumentEventJob* job = g_head; job != nullptr; job = job->next) n += job->printer == printer ? 1 : 0;
    return n;
}

int DocumentEvent(HANDLE printer, HDC dc, int event, ULONG in_size, PVOID in, ULONG out_size, PVOID out) {
    settings::TraceEntry(u"DrvDocumentEvent");
    if (printer == nullptr) return -1;
    settings::AcquireResourceModule();
    const int result = Dispatch(printer, dc, event, in_size, in, out_size, out);
    settings::ReleaseResourceModule();
    settings::TraceExit(u"DrvDocumentEvent RetValue = %d", result);
    return result;
}

}  // namespace kelv::ui::printtime
