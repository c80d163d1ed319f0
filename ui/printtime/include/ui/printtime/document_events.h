// Print-time events of kelvui: the document event the print system raises for every
// DC of the driver, the per-printer-handle job records, and what each event does
// (the CreateDC DEVMODE, the start of a document and the job-data push to kelvgr, the
// page paper and the overlays drawn at page end).
#pragma once

#include <cstddef>
#include <cstdint>

#include "settings/items/driver_devmode.h"
#include "settings/items/stamp_placement.h"
#include "settings/model/model_context.h"
#include "win/windows.h"

namespace kelv::ui::printtime {

using settings::DriverDevmode;
using settings::ModelContext;
using settings::PrinterData;

// ---- private escapes kelvgr answers -----------------------------------------------------------

inline constexpr int kEscGetOverlayInfo = 0x5001;
inline constexpr int kEscGetDevmode = 0x5002;
inline constexpr int kEscWatermarkPass = 0x5003;
inline constexpr int kEscSetOverlayPlacement = 0x5004;
inline constexpr int kEscSetDevmode = 0x5005;
inline constexpr int kEscGetAnnotation = 0x5006;
inline constexpr int kEscSetAnnotation = 0x5007;
inline constexpr int kEscAnnotationPass = 0x5008;
inline constexpr int kEscGetFaxFlag = 0x5009;
inline constexpr int kEscSetPrinterData = 0x500B;
inline constexpr int kEscGetPrinterData = 0x500C;
inline constexpr int kEscGetPageNumber = 0x500D;
inline constexpr int kEscSetPagePaper = 0x5010;
inline constexpr int kEscSetResetKeep = 0x5020;
inline constexpr int kEscDataPush = 0x5021;
inline constexpr int kEscSetDocumentName = 0x5023;
inline constexpr int kEscSetFaxList = 0x5024;
inline constexpr int kEscSetJobHeaders = 0x5025;
inline constexpr int kEscGetAppState = 0x5028;
inline constexpr int kEscSetAppState = 0x5029;
inline constexpr int kEscQueryDocState = 0x502A;
inline constexpr int kEscSetWarningShown = 0x502B;
inline constexpr int kEscSetJobNames = 0x502C;
inline constexpr int kEscSetSpinfo = 0x5032;
inline constexpr int kEscGetJobId = 0x5043;
inline constexpr int kEscOverlayPage = 0x5044;
inline constexpr int kEscSetPaperFamily = 0x5100;

// ---- records handed to kelvgr -----------------------------------------------------------------

inline constexpr size_t kDevmodeBytes = 5896;
inline constexpr size_t kPrinterDataBytes = 6148;
inline constexpr size_t kCreateDcTailBytes = 24;
inline constexpr size_t kCreateDcBytes = kDevmodeBytes + kCreateDcTailBytes;  // 5920
inline constexpr WORD kCreateDcExtra = 5700;
inline constexpr WORD kCreateDcMarker = 24;

inline constexpr size_t kJobNamesBytes = 2112;
inline constexpr size_t kJobNamesComputer = 0;     // 261 units
inline constexpr size_t kJobNamesDocument = 522;   // 277 units
inline constexpr size_t kJobNamesOwner = 1076;     // 257 units
inline constexpr size_t kJobNamesPrinter = 1590;   // 261 units
inline constexpr size_t kAnnotationBytes = 768;
inline constexpr size_t kSettingsNoteUnits = 2048;
inline constexpr size_t kAppStateBytes = 12;
inline constexpr size_t kOverlayInfoBytes = 44;
inline constexpr size_t kPagePaperBytes = 10;
inline constexpr size_t kNameUnits = 261;       // document name in the record
inline constexpr size_t kOwnerUnits = 257;
inline constexpr size_t kMaxNameChars = 260;
inline constexpr size_t kMonitorIdBytes = 64;

// `AnnotationInfo` field offsets.
inline constexpr size_t kAnnPresent = 0;
inline constexpr size_t kAnnCodes = 4;
inline constexpr size_t kAnnOwner = 16;          // 64 units
inline constexpr size_t kAnnOwnerComputer = 144; // 32 units
inline constexpr size_t kAnnDocument = 208;      // 261 units
inline constexpr size_t kAnnPageNumber = 730;
inline constexpr size_t kAnnDate = 732;          // 11 units
inline constexpr size_t kAnnTime = 754;          // 5 characters and the terminator
inline constexpr uint16_t kAnnAbsent = 0xFFFF;

struct PageOverlayInfo {
    int32_t first_watermark;   // at document end on an extra page
    int32_t second_watermark;  // on the current page
    int32_t annotation;
    float a[4];                // left, top, right, bottom
    float b[4];
};
static_assert(sizeof(PageOverlayInfo) == kOverlayInfoBytes);

// The paper record of the last page start, with what it was worked out from: the
// store's change counter and kelvgr's settings.
struct PagePaperCopy {
    uint32_t valid;
    ULONGLONG generation;
    WORD record[5];
    uint8_t settings[kDevmodeBytes];
};

// The printer record as the job's last load of it gave it, with the store's change
// counter read before that load.
struct PrinterDataCopy {
    uint32_t valid;
    ULONGLONG generation;
    PrinterData record;
};

// One record per printer handle of a DC, from CREATEDCPRE to DELETEDC.
struct DocumentEventJob {
    HANDLE printer;
    HMODULE module_pin;
    uint32_t job_active;
    uint32_t fax_job;
    uint32_t document_state;
    uint32_t warning_answered;
    DriverDevmode settings;
    PrinterData printer_data;
    ModelContext* model;
    char16_t document_name[kNameUnits];
    char16_t owner_name[kOwnerUnits];
    uint8_t annotation[kAnnotationBytes];
    uint8_t* job_headers;  // GlobalAlloc'ed `JobHeaderBlock`
    uint32_t job_headers_size;
    uint8_t* monitor_ids;  // uint16 count, then 64-byte ids
    uint32_t fax_address_size;
    uint8_t* fax_address;
    char16_t fax_address_file[262];
    uint8_t app_state[kAppStateBytes];
    uint8_t job_names[kJobNamesBytes];
    uint8_t* spinfo;
    uint32_t spinfo_size;
    DEVMODEW* supplied;  // the CreateDC form this module handed out, until its POST event
    // What resolving the job's settings against the rules changed, until the user is told;
    // and what was told last in this document, so a page's reset does not repeat it.
    char16_t settings_note[kSettingsNoteUnits];
    char16_t settings_told[kSettingsNoteUnits];
    PagePaperCopy page_paper;
    PrinterDataCopy printer_data_copy;
    DocumentEventJob* next;
};

// ---- records (module lock 2 guards the list) --------------------------------------------------

DocumentEventJob* CreateDocumentEventJob(HANDLE printer);
// The newest record of the handle; opens its model on the first lookup.
DocumentEventJob* FindDocumentEventJob(HANDLE printer);
void ResetJobData(DocumentEventJob* job);
// The printer's current record (settings::LoadPrinterData with the job's model): the
// job's last load when the store has not changed since, else loaded afresh and kept.
BOOL LoadJobPrinterData(HANDLE printer, DocumentEventJob* job, PrinterData* record);
void ReleaseJobData(DocumentEventJob* job);
// DELETEDC: the newest record of the handle goes; FALSE when there was none.
BOOL DestroyDocumentEventJob(HANDLE printer);
int CountDocumentEventJobs(HANDLE printer);

int DocumentEvent(HANDLE printer, HDC dc, int event, ULONG in_size, PVOID in, ULONG out_size, PVOID out);

// The job's settings resolved against the model's rules (nobody can be asked at print
// time); what changed is added to the record's note. `job` may be null: nothing is noted.
void ResolveJobSettingsFor(DocumentEventJob* job, HANDLE printer, ModelContext* model, DriverDevmode* settings,
                           PrinterData* printer_data);
// Shows the note (a warning box) unless the same text was the last told; clears it.
void TellJobSettings(DocumentEventJob* job);

// ---- the CreateDC DEVMODE ---------------------------------------------------------------------

// TRUE when dmSize + dmDriverExtra is 5920 and the word at byte 5896 is 24.
BOOL IsCreateDcForm(const DEVMODEW* devmode);
// 1 with a new block stored through `out` (nothing stored for an accepted form), -1.
int BuildCreateDcDevmode(HANDLE printer, const DEVMODEW* app, DEVMODEW** out);
int MergeApplicationDevmode(HANDLE printer, ModelContext* model, PrinterData* printer_data, const DEVMODEW* app,
                            BYTE* output);
int ApplyMonitorEligibility(ModelContext* model, DriverDevmode* devmode, PrinterData* printer_data);
int FillCreateDcPaper(HANDLE printer, DriverDevmode* devmode, PrinterData* printer_data, BYTE* tail);
// 0 with the four margins (m3, m4, m1, m2 of the stored order), -1; 46 each first.
int ResolveJobPaperMargins(HANDLE printer, WORD paper_id, BOOL per_user, WORD margins[4]);

// ---- start of a document and the push ---------------------------------------------------------

// The escape of kelvui: TRUE when ExtEscape answered above 0.
BOOL SendEscape(HDC dc, int escape, const void* in, size_t in_size, void* out = nullptr, size_t out_size = 0);

int StartJobDocument(HANDLE printer, HDC dc, const DOCINFOW* const* info);
int CheckSharedPrinter(HANDLE printer, HDC dc);
int ImportFaxAddressFile(HANDLE printer);
int PushJobData(HANDLE printer, HDC dc);
int AfterStartDocument(HANDLE printer, HDC dc);

// The fax send sheet; 1 when the user confirmed. Tests answer it through this seam
// until the sheet itself is built.
using FaxSendSheetFn = int (*)(HWND owner, HANDLE printer, const char16_t* title, DriverDevmode* out,
                               DriverDevmode* in, DWORD mode);
void SetFaxSendSheet(FaxSendSheetFn sheet);
int ShowFaxSendSheet(HWND owner, HANDLE printer, const char16_t* title, DriverDevmode* out, DriverDevmode* in,
                     DWORD mode);

// The one-time fax address file: the largest send list it may hold, and its check.
inline constexpr uint32_t kFaxListHeadBytes = 1442;
inline constexpr uint32_t kFaxRecipientBytes = 742;
inline constexpr uint32_t kFaxMaxRecipients = 600;  // the most destinations a job may reach
// TRUE for a block whose tag is "TSND001" and whose size is 1442 + 742 x n, n its own
// recipient count and at most the largest send list.
BOOL IsValidFaxAddressBlock(const uint8_t* block, uint64_t size);

// ---- job headers and monitor registration -----------------------------------------------------

int RegisterMonitorJobs(HANDLE printer);
int BuildJobHeaderBlock(HANDLE printer, HDC dc);
// Bytes of a block of n headers of slot size s: n x (s + 8) + 16; 0 above the cap.
uint64_t JobHeaderBlockBytes(uint32_t count, uint32_t slot);
inline constexpr uint64_t kJobHeaderBlockCap = 64u << 20;

// ---- pages ------------------------------------------------------------------------------------

int SetPagePaper(HANDLE printer, HDC dc);
int DrawPageOverlays(HANDLE printer, HDC dc, uint32_t end_flag);
BOOL BeginOverlayPage(HDC dc);
void EndOverlayPage(HDC dc);
int DrawWatermark(HDC dc, DriverDevmode* settings, const PageOverlayInfo* info);
int DrawOverlayText(HDC dc, const PageOverlayInfo* info, int resolution, int position, const LOGFONTW* font,
                    const char16_t* text, COLORREF color, int frame, int page_switch);

// Overlay geometry, apart from the drawing so that it can be checked directly.
LONG ScaleFontUnits(LONG points, int resolution);  // -MulDiv(points, resolution, 72)
int FramePenWidth(LONG height_points, int resolution, LONG weight);
float MeasuredTextWidth(float width, float height, BOOL italic);
// Box size of the frame around a w x h text with pen p; FALSE for a kind not 0-2.
BOOL FrameBoxSize(int kind, float w, float h, int pen, float* box_w, float* box_h);
// Kind 1: four corners; kind 2: the ellipse's box in points[0], points[1]; FALSE else.
BOOL ComputeFrameOutline(const settings::StampPlacement* placement, int kind, float box_w, float box_h, int pen,
                         int tile, POINT points[4]);

// ---- annotation -------------------------------------------------------------------------------

int FillStartAnnotation(uint8_t* annotation, HANDLE printer, HDC dc, DriverDevmode* settings,
                        PrinterData* printer_data, const char16_t* document_name, ModelContext* model);
int DrawPageAnnotation(HANDLE printer, HDC dc, DriverDevmode* settings, const PageOverlayInfo* info,
                       uint32_t end_flag);
// The text in the ANSI code page within n bytes and back; empty when it does not fit;
// the output untouched for n of 1024 or more.
void FitTextToAnsiBytes(const char16_t* text, char16_t* out, size_t n);
// The date and time texts of a moment, in the user's locale order.
void FormatAnnotationDateTime(const SYSTEMTIME& time, char16_t date[11], char16_t time_text[6]);
// The lines of an annotation: part texts joined " : " by position code; tests read them.
struct AnnotationLine {
    uint16_t position;
    char16_t text[640];
};
int ComposeAnnotationLines(const uint8_t* annotation, const char16_t* page_format, AnnotationLine lines[6]);

// ---- prompt -----------------------------------------------------------------------------------

int PromptAtPrintTime(HANDLE printer, DriverDevmode* settings, PrinterData* printer_data, ModelContext* model,
                      BOOL from_document_start);

}  // namespace kelv::ui::printtime
