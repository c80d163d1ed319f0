// The physical device (`Pdev`): kelvgr's record of one printer device context, with
// the two paper selections, the job options and the page paper data it carries. The
// record lives in a heap of its own; destroying the heap frees everything in it.
#pragma once

#include <cstdint>

#include "device/pages/page_color.h"
#include "settings/items/driver_devmode.h"
#include "settings/items/item_types.h"
#include "settings/model/model_capabilities.h"
#include "settings/model/model_context.h"
#include "settings/model/model_reader.h"
#include "win/winddi.h"
#include "win/windows.h"

namespace kelv::graphics {

using settings::DDMID;
using settings::DriverDevmode;
using settings::PrinterData;

// 'MRQD', first character in the most significant byte.
inline constexpr uint32_t kPdevTag = 0x4D525144u;

// `PdevFlags` bits this module sets or reads.
inline constexpr DWORD kPdevSawStartDoc = 0x4;
inline constexpr DWORD kPdevError = 0x8;
inline constexpr DWORD kPdevResetAdmitted = 0x40;
inline constexpr DWORD kPdevKeptOnReset = 0x4000;
inline constexpr DWORD kPdevContinuesJob = 0x100000;
inline constexpr DWORD kPdevReplaced = 0x80000000u;

// Page units: 1/18432 inch (1/72 inch x 256).
inline constexpr int kPageUnitsPerInch = 18432;

struct PaperSelection {
    WCHAR form_name[32];
    BYTE reserved[32];
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
    LONG width;
    LONG length;
    DWORD landscape;
    DWORD default_paper;
    settings::ModelRecord* paper;  // owned: released with the selection
    BYTE reserved2[8];
};

// The `CreateDcTail`'s paper: dmPaperSize, driver paper id, margins (0.1 mm) left,
// right, top, bottom for portrait.
struct PagePaperData {
    WORD paper_size;
    WORD paper_id;
    WORD margins[4];
};

// A paper in 0.1 mm: the page's (document paper) or the sheet's (output paper).
struct PaperBlock {
    WORD paper_code;  // driver paper id
    WORD width;
    WORD length;
    WORD printable_width;
    WORD printable_length;
    WORD h_offset;  // (width - printable width + 1) / 2
    WORD v_offset;
    WORD reserved1[2];
    WORD left;
    WORD right;
    WORD top;
    WORD bottom;
    WORD reserved2;
    DWORD duplex_capable;
};
static_assert(sizeof(PaperBlock) == 32);
static_assert(offsetof(PaperBlock, left) == 18);
static_assert(offsetof(PaperBlock, duplex_capable) == 28);

// Layout members of the page geometry.
struct PageLayout {
    BYTE rotation_180;        // 0-3
    LONG duplex_layout;       // 0 simplex, 2 long edge, 1 short edge
    LONG binding_position;    // 0-4
    WORD binding_front;       // 0.1 mm
    WORD binding_back;        // 0.1 mm
    LONG scaling;
    WORD scale_percent;       // 25-400
    LONG fit_to_page;
    LONG nup_order;           // 0-6
    WORD nup;                 // 1, 2, 4, 8, 16, 32
    WORD columns;
    WORD rows;
    LONG landscape;
    LONG cell_rotated;
    LONG effective_landscape;
    LONG nup_in_booklet;
    // The booklet cell items: item 1291 turns them on; item 1292 and the cell's binding
    // offset (item 324, 0.1 mm) are read only then.
    LONG booklet_cell;
    LONG booklet_cell_1292;
    WORD booklet_cell_offset;
    LONG booklet_binding;     // 1 or 2
    WORD poster_columns;
    WORD poster_rows;
    LONG cell_alignment;      // 0-4
    LONG shift_mode;          // 0, 1, 2
    SHORT shift_x;            // 0.1 mm
    SHORT shift_y;
};

struct PageGeometry {
    PaperBlock page_paper;
    LONG page_orientation;  // 0 portrait, 1 landscape
    PaperBlock sheet_paper;
    PageLayout layout;
    WORD resolution_x;
    WORD resolution_y;
    WORD own_margins[4];  // 0.1 mm: left, top, right, bottom, set by escape
    WORD escape_paper_code;
    WORD quarter_turn;
};

// The document and page state: what the engine's calls have really opened and sent,
// and the page sequencer's counters.
struct DocPageState {
    DWORD document_open;   // a document is open
    DWORD page_open;       // the job output has begun (kept until the document ends)
    DWORD aborted;         // the document was aborted
    DWORD content_begun;   // a logical page is open
    DWORD header_sent;     // a physical page is open
    DWORD has_marks;       // the page has marks
    DWORD continued;       // continued after a reset
    LONG store_word;       // page-store word
    LONG page_color_class; // 0 undecided, 1 monochrome, 2 colour
    PageColorSet page_colors;
    // The sequencer's counters, in this order.
    WORD sheets_done;
    WORD physical_sides;
    WORD logical_pages;
    WORD cells_used;
    WORD sides_on_sheet;
    WORD printed_side;
    WORD first_stored;
    WORD stored_pages;
    WORD documents_ended;
    WORD current_tray;
    WORD first_page_tray;
    WORD side_tray;
    LONG orientation_code;
    LONG image_rotation;
    LONG sheet_duplex_mode;  // 0 not sent yet, 1 simplex, 2 long edge, 3 short edge
    LONG mode_source;        // job-information mode source of the side
    LONG watermark_mode;
    LONG annotation_pass;
    DWORD job_start_tick;
    WORD page_number;
    DWORD page_flag;
    DWORD overlay_page;
    DWORD non_standard_paper;
    DWORD cover_flag;
    DWORD fax_cover_counted;
    DWORD hook_saved_pdl_version;  // the version the page hook's cap lowered for the open page, 0 none
};

struct JobOptions {
    DWORD pdl_version;
    WORD os_major;
    WORD os_minor;
    LONG color_mode;
    DWORD grey_tolerance;
    DWORD color_usage;
    WORD color_usage_capacity;
    LONG color_usage_mode;
    WORD duplex;
    WORD nup;
    WORD header_at_end;
    DWORD skip_blank_pages;
    DWORD poster;
    WORD poster_columns;
    WORD poster_rows;
    DWORD poster_marks;
    DWORD booklet;
    LONG booklet_division;
    WORD sheets_per_division;
    DWORD reverse_imposition;
    DWORD cover_flag;
    DWORD booklet_type_patch;
    DWORD watermark_pass_a;
    DWORD watermark_pass_b;
    LONG watermark_first_page_only;
    LONG watermark_see_through;
    DWORD paper_follows_page;
    DWORD tray_follows_page;
    DWORD per_page_duplex;
    LONG print_mode_1;
    LONG print_mode_2;
    DWORD form_registration;
    DWORD form_overlay;
    LONG cover_mode;
    DWORD annotations;
    DWORD annotation_with_booklet;
    SHORT annotation_values[6];
    DWORD image_rotation_check;
    WORD item_326;
    WORD item_344;
    DWORD whole_paper_printable;
    DWORD own_margins;
    WORD copies;
    DWORD hold_pages;
    DWORD driver_copies;
    DWORD reverse_order;
    DWORD service_send;
    WORD cover_tray;
    WORD first_page_tray;
    DWORD skip_form_file;
    DWORD pjl_mode;
    DWORD collate;
    DWORD toner_save;
    LONG destination;
    LONG slip_sheets;
    WCHAR document_name[261];
    WCHAR output_file[261];
    const void* start_doc_data;
    const void* start_doc_second;
    DWORD service_flag;
    DWORD service_count;
    DWORD end_sheet;
    DWORD insert_sheets;
    WORD end_sheet_tray;
    WORD insert_tray;
    WORD insert_positions[20];
    LONG page_hook_mode;
    HANDLE printer;
};

// The application escape state that GDIINFO refreshes.
struct AppEscapeState {
    LONG enabled;
    DWORD pdl_version;
    DWORD item_4103;
    DWORD color_model;
    SHORT nup_value;
    SHORT nup_order;
    SHORT nup_switch;
    SHORT further[2];
    SHORT duplex;
    SHORT mode_variant;
    LONG mode;
    DWORD changed;
    DWORD initialised;
};

struct DeviceFontTable;

// The feed codes of one tray's papers, as its model record lists them, kept so that
// the record is read once per job and again only when the tray changes.
inline constexpr int kTrayFeedSlots = 64;
struct TrayFeedCache {
    DWORD valid;
    const void* main_reader;  // the readers the record came from
    const void* linked_reader;
    WORD tray;
    WORD count;     // pairs kept
    DWORD listed;   // 1 when the tray has a record
    DWORD overflow; // 1 when the record lists more pairs than are kept: read it each time
    WORD papers[kTrayFeedSlots];
    WORD codes[kTrayFeedSlots];
};

struct Pdev {
    uint32_t tag;
    DWORD job_id;
    DriverDevmode devmode;
    PrinterData* printer_data;
    HANDLE heap;
    HANDLE printer;
    DWORD logical_dpi;
    LONG copies;
    HDEV hdev;
    HSURF surface;
    HPALETTE palette;
    DWORD flags;
    PaperSelection document_paper;
    PaperSelection output_paper;
    settings::ModelContext* model;
    settings::ModelReader* main_reader;
    settings::ModelReader* linked_reader;
    DWORD device_font_count;
    DeviceFontTable* fonts;
    WCHAR* font_substitution;
    void* output_stream;
    JobOptions job_options;
    DocPageState doc_page;
    PagePaperData page_paper;
    DWORD form_area_flag;
    DWORD color_mode_enforced;
    // Owned by the job controller and rendering; carried by a reset.
    void* job_info;
    void* fax_data;
    void* annotations;
    void* command_layer;
    void* color_match;
    void* color_class_cell;
    void* band_store;
    void* band_state;
    void* rotate_buffer;
    void* clip_cache;  // the printer's clip as last sent (rendering), from the Pdev heap
    void* compression[2];
    DWORD monitor_job_id;
    void* monitor_handle;
    void* job_headers;
    char16_t* stored_output_file;  // the temporary copy of the output for the outside service
    // The sheet paper and duplex mode last sent while stored pages are replayed (code 0:
    // none yet).
    PaperBlock replayed_sheet_paper;
    LONG replayed_duplex_mode;
    DWORD fax_device;
    DWORD keep_job;
    DWORD page_flag;
    AppEscapeState app_escape;
    BYTE tmb_info[64];
    void* app_data;
    void* extra_data;
    void* escapes;  // the escape state (driver_escapes.h)
    DriverDevmode saved_devmode;
    SIZEL surface_pixels;  // the printable area in pixels, as GDIINFO gives it
    DWORD job_begin_value;
    PageGeometry geometry;
    PageGeometry saved_geometry;
    void* text_state;  // text output's per-job glyph key numbers and the settings it read
    // Counts the changes the job's settings (devmode, printer_data) may have seen since the
    // device was made: whatever changes them while a job runs adds one.
    uint32_t settings_changes;
    void* page_hook;  // the page-processing hook while stored pages are replayed
    TrayFeedCache tray_feeds;
    // The printer's driver files as the job read them (one ask of the store for the driver
    // information): the model data file and the driver's folder, on the Pdev heap; null
    // when the printer names none.
    DWORD driver_files_read;
    WCHAR* driver_data_file;
    WCHAR* driver_folder;
    uint32_t tail_tag;
};

inline BOOL IsValidPdev(const Pdev* pdev) {
    return pdev != nullptr && pdev->tag == kPdevTag && pdev->tail_tag == kPdevTag;
}

// ---- physical device --------------------------------------------------------------------------

inline constexpr size_t kCreateDcDevmodeBytes = 5920;
inline constexpr WORD kCreateDcTailMarker = 24;
inline constexpr size_t kGdiInfoBytes = 320;
inline constexpr size_t kDevInfoBytes = 312;

DHPDEV EnablePdev(DEVMODEW* devmode, LPWSTR logical_address, ULONG pattern_count, HSURF* patterns, ULONG gdi_size,
                  ULONG* gdi_info, ULONG dev_size, DEVINFO* dev_info, HDEV hdev, LPWSTR device_name,
                  HANDLE printer);
void CompletePdev(DHPDEV pdev, HDEV hdev);
BOOL ResetPdev(DHPDEV old_pdev, DHPDEV new_pdev);
void DisablePdev(DHPDEV pdev);
HSURF EnablePdevSurface(DHPDEV pdev);
void DisablePdevSurface(DHPDEV pdev);
// TRUE when the DEVMODE is a whole `CreateDcDevmode` of this driver; else FALSE with
// ERROR_INVALID_PARAMETER and a trace line naming the field that failed.
BOOL CheckCreateDcDevmode(const DEVMODEW* devmode);
BOOL FillGdiInfo(Pdev* pdev, const PagePaperData* page_paper, ULONG size, GDIINFO* out);
BOOL FillDevInfo(Pdev* pdev, ULONG size, DEVINFO* out);
void FreePdev(Pdev* pdev);
DWORD GetPdevSettingValue(Pdev* pdev, DDMID id);
WORD GetPdevSettingWord(Pdev* pdev, DDMID id);
const WCHAR* GetPdevSettingString(Pdev* pdev, DDMID id);
settings::ItemResult SetPdevSettingWord(Pdev* pdev, DDMID id, WORD value);
ULONG HalftonePatternSize(LONG dpi);
// Refreshes the application escape state from the settings (at each GDIINFO).
void InitAppEscapeState(Pdev* pdev);
// -1 when either document was aborted or the new one has content; else admits.
int AdmitResetDocument(Pdev* new_pdev, Pdev* old_pdev);

// ---- paper selection --------------------------------------------------------------------------

LONG MicronsToPageUnits(double microns);
LONG PageUnitsToMicrons(double units);
LONG ToDevicePixels(double units, LONG dpi);
BOOL SetupPdevPaper(Pdev* pdev);
BOOL SelectDocumentPaper(Pdev* pdev, PaperSelection* selection);
BOOL SelectOutputPaper(Pdev* pdev, PaperSelection* document, PaperSelection* output);
BOOL SelectDefaultPaper(Pdev* pdev, PaperSelection* selection);
// The model's default paper record (released by the caller).
settings::ModelResult FindDefaultPaperRecord(Pdev* pdev, settings::ModelRecord** out);
int SetCustomPaperArea(Pdev* pdev, LONG width, LONG length, const WCHAR* form_name, DWORD form_index,
                       PaperSelection* selection);
BOOL SetAreaFromSpoolerForm(Pdev* pdev, LONG width, LONG length, const WCHAR* form_name, DWORD form_index,
                            PaperSelection* selection);
BOOL CenterCustomArea(Pdev* pdev, LONG width, LONG length, PaperSelection* selection);
BOOL FillPaperFromRecord(Pdev* pdev, settings::ModelRecord* record, PaperSelection* selection);
BOOL SetAreaFromMargins(Pdev* pdev, PaperSelection* selection, const settings::ModelRecord* record, LONG width,
                        LONG length);
void ReleasePaperSelection(PaperSelection* selection);
// Copies a selection; the copy holds its own record (or none), never the source's.
BOOL CopyPaperSelection(Pdev* pdev, PaperSelection* target, const PaperSelection* source);
// 1 with width, length, imageable left, top, right, bottom in 0.1 mm; 2 or 3 not
// found; 10 bad argument or no memory.
int GetSpoolerFormSize(HANDLE printer, const WCHAR* form_name, DWORD form_index, WORD out[6]);
BOOL IsBorderless(Pdev* pdev);
// The printer paper code of a paper record (0xFFFF: none); 0 for other kinds.
WORD GetPaperRecordPrinterCode(const settings::ModelRecord* record);
// The driver paper id of a paper block when the model's paper record of it has a printer
// paper code, else 0. A block without a paper of its own (code 0, or 267: as the page)
// is the model's fixed paper of its size.
WORD PrinterPaperId(Pdev* pdev, const PaperBlock& paper);

// ---- job options ------------------------------------------------------------------------------

DWORD GetPdlVersion(Pdev* pdev, DriverDevmode* devmode, PrinterData* printer_data);
DWORD GetDefaultedPdlVersion(DWORD version, DriverDevmode* devmode, PrinterData* printer_data);
int ReadJobOptions(Pdev* pdev, JobOptions* options, DWORD pdl_version, DriverDevmode* devmode,
                   PrinterData* printer_data, const settings::ModelCapabilities* capabilities);

}  // namespace kelv::graphics
