// Fax and form-registration jobs: the fax data of a job (send list, options, cover
// paper), the cover page's records (form, texts) built into bounded buffers, the
// per-recipient jobs and the form file of a form registration. Operations answer 0 (or
// a byte count) for success and -1 for failure unless said otherwise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "device/jobs/drawing_services.h"
#include "device/jobs/job_flow.h"
#include "device/jobs/pdev.h"
#include "device/output/output_stream.h"
#include "settings/faxcover/cover_sheet.h"
#include "settings/jobticket/fax_lines.h"
#include "settings/jobticket/job_header.h"
#include "settings/model/model_reader.h"

namespace kelv::graphics {

// The fax members of a job, held in `Pdev::fax_data` from document start to job end.
struct FaxJobState {
    DWORD no_draw = 0;        // item 381 = 1: only cover pages are printed
    DWORD cover_page = 0;     // item 376 = 1
    DWORD cover_kind = 0;     // 2 a form stored in the printer (item 377), 1 the form file, 0 none
    WORD recipient_count = 0; // item 380
    DWORD per_recipient = 0;  // one job per recipient
    DWORD delayed = 0;        // item 1800 = 1
    BYTE* block = nullptr;    // the send list (`FaxSendListBlock`), a global block
    DWORD block_length = 0;
    WORD block_count = 0;     // recipients the block holds
    PaperBlock cover_paper{}; // the sheet paper read at job begin of per-recipient jobs
    WORD cover_paper_code = 0;
};

FaxJobState* GetFaxJobState(Pdev* pdev);
// Recipients a job serves: the smaller of item 380 and what the block holds.
WORD FaxRecipientsServed(Pdev* pdev);

// ---- fax data of the job ----------------------------------------------------------------------

[[nodiscard]] int FetchFaxJobOptions(Pdev* pdev);
// Fax devices only: the options and a new send list, from the caller's block or (null)
// the printer's stored list; -1 when none is obtained.
[[nodiscard]] int PrepareFaxJob(Pdev* pdev, DWORD length, const void* data);
[[nodiscard]] int FetchJobFaxBlock(Pdev* pdev, DWORD length, const void* block);
void FreeFaxBlock(Pdev* pdev);
[[nodiscard]] int ReleaseFaxBlock(Pdev* pdev);
// Frees the whole fax state of the job (send list included).
[[nodiscard]] int ReleaseFaxJobState(Pdev* pdev);
[[nodiscard]] int GetFaxRecipient(Pdev* pdev, WORD index, BYTE* record);
[[nodiscard]] int FillFaxLinePrefixInfo(Pdev* pdev, settings::FaxLinePrefixInfo* out);
[[nodiscard]] int ReadCoverSheetSettings(Pdev* pdev, settings::CoverSheetSettings* out);
[[nodiscard]] int GetFaxCoverPaperBlock(Pdev* pdev, PaperBlock* out, WORD* paper_code, WORD* offsets);
void FetchFaxCoverPaper(Pdev* pdev);
// At a reset between pages: the job's fax items of the old DEVMODE (the texts of items
// 374 and 375; items 376, 377, 379, 380 and 381) go into the new one, so the job keeps
// the recipients and cover it started with. FALSE when an item cannot be read or written.
[[nodiscard]] BOOL CopyFaxSettings(settings::DriverDevmode* new_devmode, settings::DriverDevmode* old_devmode,
                                   settings::PrinterData* printer_data);
// The job header's recipients: null when the header carries none.
const settings::FaxRecipientRange* FaxHeaderRange(Pdev* pdev, WORD copy_index,
                                                  settings::FaxRecipientRange* range);

// ---- cover page records -----------------------------------------------------------------------

inline constexpr size_t kCoverRecordHeaderBytes = 19;
// The cover's two device fonts (selector 2 the second, any other the first): their code
// maps and the ids the runs carry.
struct CoverFonts {
    bool present[2] = {};
    uint16_t ids[2] = {};
    FontCodeMap maps[2];
    settings::ModelRecordPtr records[2];  // the code maps point into these
};
int LoadCoverFonts(Pdev* pdev, CoverFonts* fonts);
// Device resolution and the x offset (0.1 mm) taken off every text.
struct CoverRecordScale {
    float rx = 600;
    float ry = 600;
    float x_offset = 0;
};
// The record block of a field table: header, then 'DA', 'Db' and 'Dd' per text; the
// bytes written, or -1 with the buffer untouched.
int WriteCoverRecordBlock(const settings::CoverSheetEntry* table, int count, const CoverFonts& fonts,
                          const CoverRecordScale& scale, BYTE* buffer, size_t capacity);
// The cover texts' records: bytes needed, -1 when the field table cannot be built.
int EstimateCoverRecordsSize(const BYTE* recipient, const settings::CoverSheetSettings* settings,
                             const settings::FaxLinePrefixInfo* prefix, Pdev* pdev);
// Writes the records into `buffer` of `capacity` bytes; the bytes written, or -1 with
// nothing written (the buffer is left zero) on any failure.
int BuildCoverRecords(const BYTE* recipient, const settings::CoverSheetSettings* settings,
                      const settings::FaxLinePrefixInfo* prefix, Pdev* pdev, const PaperBlock* paper,
                      BYTE* buffer, size_t capacity);
// 'Eg' of the printer's stored cover form: m + 29, 0 without a form name.
int EstimateCoverFormRecordSize(Pdev* pdev);
int BuildCoverFormRecord(Pdev* pdev, BYTE* buffer, size_t capacity);
// The cover form file from the driver folder; INVALID_HANDLE_VALUE on failure.
HANDLE OpenCoverFormFile(Pdev* pdev);
// Up to n bytes in pieces of 512; the count, 0 at the end, -1 on a failed read. The file
// is closed when the answer is 0 or -1.
int ReadCoverFormFile(HANDLE file, uint32_t n, BYTE* buffer);

// ---- fax and form job flows -------------------------------------------------------------------

// Document start of fax and form jobs: the send list and options of a fax device, the
// form file path of a form registration; -1 refuses the document before any byte.
[[nodiscard]] int StartFaxOrFormJob(Pdev* pdev);
// The form file path the job would use: 0, or -1 for a bad name or a path too long.
[[nodiscard]] int CheckFormFilePath(Pdev* pdev);
// Job output begin of fax and form jobs; *handled = 1 when the job's start was taken
// care of here (the ordinary job start is then not written).
[[nodiscard]] int BeginFaxOrFormOutput(Pdev* pdev, int* handled);
// Document end of the jobs that leave the ordinary flow; *handled = 1 when it was one.
// The answer is the result of the document's own job.
[[nodiscard]] int EndFaxOrFormDocument(Pdev* pdev, int* handled);
[[nodiscard]] int EmitFaxCoverPage(Pdev* pdev, const BYTE* cover_record);
[[nodiscard]] int EmbedCoverForm(Pdev* pdev);
[[nodiscard]] int CopyCoverFormFile(Pdev* pdev);
[[nodiscard]] int EmitCoverPageRecords(Pdev* pdev, const BYTE* cover_record);
[[nodiscard]] int EmitFaxPerRecipient(Pdev* pdev);
[[nodiscard]] int FinishFormRegistration(Pdev* pdev);
// 'EE' with the form name (item 338, 9 characters at most) and 'EF'.
[[nodiscard]] int SendFormRegistrationName(Pdev* pdev);
[[nodiscard]] int SendFormRegistrationEnd(Pdev* pdev);
// The form overlay of item 340 (9 characters at most): 'EH' names it at job start, 'Eg'
// places it at each logical page start.
[[nodiscard]] int SendFormOverlayName(Pdev* pdev);
[[nodiscard]] int SendFormOverlayPlacement(Pdev* pdev);
[[nodiscard]] int WriteFormJob(Pdev* pdev);
[[nodiscard]] int OpenFormFile(Pdev* pdev);
// The form file path of items 1829 and 338: 0 with the path, -1 for a bad name or a path
// that does not fit.
[[nodiscard]] int MakeFormFilePath(const WCHAR* folder, const WCHAR* form_name, const WCHAR* extension,
                                   std::u16string* path);
// Raw bytes into the job's output.
[[nodiscard]] int WriteJobBytes(Pdev* pdev, const void* bytes, size_t length);

// Tests gather the jobs of recipients 2, 3 ... in these sinks (null restores the spooler).
void SetRecipientJobSinksForTesting(std::vector<device::MemorySink>* sinks);

}  // namespace kelv::graphics
