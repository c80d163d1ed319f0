// The job flow of the physical device: document and page state, the job frame (PJL
// header, text lines, job commands, trailer), the page sequencer, the job and page
// controller, N-up and booklet geometry, page transforms and page commands, the
// document-end replay and the job-information feed. Internal operations answer 0 for
// success and -1 (or another non-zero value) for failure; a sequence the OR of its steps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "device/jobs/pdev.h"
#include "device/output/output_stream.h"

namespace kelv::graphics {

// ---- records ----------------------------------------------------------------------------------

// The page-store word of the document and page state.
inline constexpr LONG kStoreMode = 0x8000;
inline constexpr LONG kStoreStoring = 0x1;
inline constexpr LONG kStoreHeld = 0x2;
inline constexpr LONG kStorePageStarts = 0x4;
inline constexpr LONG kStoreFB = 0x8;
inline constexpr LONG kStoreED = 0x10;
inline constexpr LONG kStoreTransforms = 0x20;
inline constexpr LONG kKindColorDetect = 4;
inline constexpr LONG kKindHeld = 6;
inline constexpr LONG kKindPoster = 38;
inline constexpr LONG kKindBooklet = 62;

// One stored page's record in the page store (little-endian, 116 bytes).
inline constexpr uint16_t kStoredPageRecordBytes = 116;
// Payload sizes of the page-store records (types in device/spool_file.h).
inline constexpr uint16_t kPageStartRecordBytes = 60;
inline constexpr uint16_t kTransformRecordBytes = 72;

// Replay mask bits.
inline constexpr int kReplayPageStart = 1;
inline constexpr int kReplayFB = 2;
inline constexpr int kReplayED = 4;
inline constexpr int kReplayTransform = 8;
inline constexpr int kReplayClip = 0x10;

// Page colour classes and job-information mode sources.
inline constexpr int kModeSourceBlank = 0;
inline constexpr int kModeSourceJob = 1;
inline constexpr int kModeSourcePage = 2;

// The six floats {m11, m12, m21, m22, dx, dy}: x' = m11 x + m21 y + dx.
struct AffineMatrix {
    float m[6];
};

// ---- document and page state ------------------------------------------------------------------

// Inside DrvStartPage ... DrvSendPage.
inline constexpr DWORD kPdevInPage = 0x8000;

// Engine-facing workers of the document calls.
BOOL DocStartDoc(Pdev* pdev, const WCHAR* document_name, DWORD job_id);
BOOL DocStartPage(Pdev* pdev);
BOOL DocSendPage(Pdev* pdev);
BOOL DocEndDoc(Pdev* pdev, FLONG flags);
// The document clean-up when a device is disabled inside a document: an abort.
void DocDisable(Pdev* pdev);

[[nodiscard]] int ResetJobState(Pdev* pdev, HANDLE printer);
[[nodiscard]] int BeginDocument(Pdev* pdev, const WCHAR* document_name, const WCHAR* output_name);
[[nodiscard]] int EndDocument(Pdev* pdev);
[[nodiscard]] int AbortDocument(Pdev* pdev);
void CleanupDocument(Pdev* pdev);
[[nodiscard]] int BeginPage(Pdev* pdev);
[[nodiscard]] int EnsurePageStarted(Pdev* pdev);
[[nodiscard]] int EndPage(Pdev* pdev);
// The drawing gate: 0 draw, -1 do not draw.
[[nodiscard]] int EnsurePageForDrawing(Pdev* pdev);
BOOL IsPageOpen(Pdev* pdev);
int IsOverlayPass(Pdev* pdev);
// 1 while an overlay pass keeps the clip its escape set; drawing leaves the clip alone.
int OverlayKeepsClip(Pdev* pdev);
// The see-through watermark setting during a watermark pass, else 0.
int IsWatermarkScreened(Pdev* pdev);

// ---- job frame --------------------------------------------------------------------------------

inline constexpr DWORD kPdlFloor = 0x01010501;
inline constexpr DWORD kPdlCeiling = 0x01020013;
inline constexpr DWORD kGateBlankBackFaceFC = 0x01010903;
inline constexpr DWORD kGateEmptyPages = 0x01020000;
inline constexpr DWORD kGateOrientation = 0x01020006;
// While the page hook runs, page content is written for this version at most.
inline constexpr DWORD kPageHookPdlCap = 0x01010901;

[[nodiscard]] int WriteJobStart(Pdev* pdev, WORD copy_index);
[[nodiscard]] int FinishJobOutput(Pdev* pdev);
[[nodiscard]] int WriteJobTicket(Pdev* pdev, int header, WORD copy_index);
[[nodiscard]] int WriteStreamBanner(Pdev* pdev);
// Flags: 1 store the job start tick, 2 add the elapsed time, 4 add date and names.
[[nodiscard]] int WriteStreamComment(Pdev* pdev, const WCHAR* text, DWORD flags);
[[nodiscard]] int StartJobClock(Pdev* pdev);
[[nodiscard]] int WriteStepLabel(Pdev* pdev, int label);
[[nodiscard]] int WriteJobLabels(Pdev* pdev);
int PdlVersionAtLeast(Pdev* pdev, DWORD gate);
[[nodiscard]] int SendJobBegin(Pdev* pdev);
[[nodiscard]] int SendJobResolution(Pdev* pdev);
WORD GetJobResolution(Pdev* pdev);
[[nodiscard]] int SendPrintModeFlags(Pdev* pdev);
[[nodiscard]] int SendSkipBackFace(Pdev* pdev);
[[nodiscard]] int SendDuplexMode(Pdev* pdev, int mode);
[[nodiscard]] int ReleaseJobResources(Pdev* pdev);
int HasCommandLayer(Pdev* pdev);

// Model strings naming files in the driver folder.
inline constexpr int kModelStringColorData = 1;
inline constexpr int kModelStringColorLibrary = 4;
inline constexpr int kModelStringCompressor = 5;
inline constexpr DWORD kGateCompressorA = 0x01010801;
inline constexpr DWORD kGateCompressorB = 0x01010901;
// The printer's model data file and driver folder (with its trailing backslash) as the
// job read them at its first ask; null when the printer names none.
const WCHAR* JobDriverDataFile(Pdev* pdev);
const WCHAR* JobDriverFolder(Pdev* pdev);
// Binds the bitmap-compression library for the job into the Pdev's two slots (slot A
// from 1.8.1, slot B from 1.9.1; none while the page hook runs); a failure is silent.
void BindJobCompressor(Pdev* pdev);
// The job's colour matching with the outside library's files from the driver folder;
// -1 when it cannot be set up (also when the user cancels the profile-failure box).
[[nodiscard]] int CreateJobColorMatching(Pdev* pdev);

// ---- page sequencer ---------------------------------------------------------------------------

[[nodiscard]] int BeginPhysicalPage(Pdev* pdev);
[[nodiscard]] int BeginLogicalPage(Pdev* pdev);
[[nodiscard]] int EndLogicalPage(Pdev* pdev);
[[nodiscard]] int EndPhysicalPage(Pdev* pdev);
int NeedsBlankBackFace(Pdev* pdev, int type);
[[nodiscard]] int FinishDuplexSheet(Pdev* pdev, int flag);
[[nodiscard]] int SkipOrBlankBackFace(Pdev* pdev, WORD tray, int kind);
[[nodiscard]] int EmitBlankPage(Pdev* pdev, WORD tray);
[[nodiscard]] int ResetPageGraphicsState(Pdev* pdev, int flag);
// Trays and option kinds of the usability checks.
inline constexpr WORD kTrayManual = 4;
inline constexpr WORD kTrayAutomatic = 7;
inline constexpr WORD kOptionKindTray = 32770;
inline constexpr WORD kOptionKindMedia = 32771;
inline constexpr WORD kOptionKindTrayPaper = 32779;
// 1 unless the model marks the option of that kind and value as not usable.
int IsOptionUsable(Pdev* pdev, WORD value, WORD kind);
// 1 when this paper, tray and output may be printed on the back.
int IsDuplexAllowed(Pdev* pdev, const PaperBlock* paper, WORD tray);
// Changes at a physical page start: tray, paper (which the sheet then takes) and the
// per-page duplex mode.
struct PageChanges {
    int changed;
    int paper_changed;
    int duplex_changed;
};
[[nodiscard]] int DetectPageChanges(Pdev* pdev, PageChanges* out);
// Insert sheets due before the next sheet; `pending` says a page is about to begin
// (cleared when it was stored first).
[[nodiscard]] int ApplyInsertSheets(Pdev* pdev, int* pending);
// After a reset inside a document: the printable area (and for non-standard paper
// following the page, the sheet's paper) read again; -1 while a logical page is open.
[[nodiscard]] int RefreshPageAfterReset(Pdev* pdev);
// From the drawing gate: a page held only until its colour was known is replayed as
// soon as the colour is decided; the rest of the page then goes straight out.
[[nodiscard]] int ReplayDecidedColorPage(Pdev* pdev);

// ---- job and page controller ------------------------------------------------------------------

[[nodiscard]] int ReadPageGeometry(Pdev* pdev);
[[nodiscard]] int ReadLayoutOptions(Pdev* pdev, PageLayout* layout);
int GetOrientationCode(Pdev* pdev, int flag);
// The page's paper block and orientation from the document paper (-1 for an unknown
// dmOrientation), and the sheet's paper block from the output paper.
[[nodiscard]] int ReadPrintableArea(Pdev* pdev, PaperBlock* out, LONG* orientation);
void ReadPaperBlock(Pdev* pdev, PaperBlock* out);
// The tray of the next physical page, with the cover sheet's tray for cover mode 1.
WORD ResolvePageTray(Pdev* pdev);
// 1 when images of the page must be turned for the paper's feed direction.
int DecideImageRotation(Pdev* pdev);
BYTE GetTrayMediaCode(WORD tray);
[[nodiscard]] int BeginPageStore(Pdev* pdev, WORD first_index, WORD capacity_step);
[[nodiscard]] int BeginStoredPage(Pdev* pdev, WORD index, LONG color_class, LONG kind);
[[nodiscard]] int EndStoredPage(Pdev* pdev, WORD index);
[[nodiscard]] int CloseStoredPage(Pdev* pdev, WORD index);
[[nodiscard]] int EndPageStore(Pdev* pdev);
// Paper blocks in stored records, little-endian.
void WritePaperBlock(uint8_t* out, const PaperBlock& block);
void ReadPaperBlockBytes(const uint8_t* in, PaperBlock* block);
[[nodiscard]] int OpenJobOutput(Pdev* pdev);
[[nodiscard]] int CloseJobOutput(Pdev* pdev, int success);
[[nodiscard]] int CreateOutputStreamForPdev(Pdev* pdev);
void DestroyOutputStreamForPdev(Pdev* pdev);
// A temporary copy of the job output for the outside service, written beside the job.
[[nodiscard]] int OpenStoredOutputFile(Pdev* pdev);
[[nodiscard]] int CloseStoredOutputFile(Pdev* pdev);
int DeleteStoredOutputFile(Pdev* pdev);
// Creates each level of a folder path (never a drive root, server or share): 0, or -1
// when a level failed and the user chose OK on the warning box, -2 for Cancel.
[[nodiscard]] int CreateFolderPath(HINSTANCE resources, const WCHAR* path);
device::OutputStream* PdevStream(Pdev* pdev);

// Tests gather jobs in memory: while set, every job output opens on this sink
// (null restores the spooler).
void SetJobOutputSinkForTesting(device::MemorySink* sink);

// ---- N-up and booklet geometry ----------------------------------------------------------------

struct NupLayout {
    float page_width, page_height;
    float x0, y1, x1, y0;
    float sheet_width, sheet_length;
    float sheet_left, sheet_upper, sheet_right, sheet_lower;
    int rotation_180;
    int scaling;
    float scale_percent;
    int page_orientation;
    int sheet_orientation;
    int landscape;
    int duplex_layout;
    int nup_order;
    int nup;
    int cell_rotated;
    int columns, rows;
    int effective_landscape;
    int binding_position;
    float binding_front, binding_back;
    int fit_to_page;
    int cell_alignment;
    float margin_left, margin_right, margin_upper, margin_lower;
    int shift_mode;
    float shift_x, shift_y;
};

void SetIdentityMatrix(AffineMatrix* m);
// a becomes a then b.
void MultiplyMatrix(AffineMatrix* a, const AffineMatrix& b);
[[nodiscard]] int BuildNupLayout(const PageGeometry& geometry, NupLayout* out);
[[nodiscard]] int BuildNupCellMatrix(const NupLayout& layout, int cell, int side, AffineMatrix* out);
float ComputePageScale(const NupLayout& layout);
int CellOrderState(int nup, int effective_landscape, int order);
void CellPosition(int state, int t, int columns, int rows, int* column, int* row);
int RotatesPage(int code, int landscape);
uint16_t BookletSideCount(int first, int last, int cover);
int SplitBookletSubsets(int pages, int reverse, int sheets, int (*pairs)[2], int slots);
int BookletPagePosition(int first, int last, int side, int binding, int half, int order, int cover);
int IsBookletDivisionComplete(int first, int last, int sheets, int cover);
// The rotation code (a corner of the cell, 4 centred) that puts a booklet page on its
// half of the sheet: odd pages take the mirrored corner.
int BookletRotationCode(int page, int rotated, int alignment);
// The scale that fits a sheet-shaped page into half of the sheet: min(w / h, h / 2 / w).
float BookletFitScale(float width, float height);
// The cell of a booklet half sheet in device units: rect {left, upper, right, lower}
// and size {across, along}; -1 for a zero resolution or printable size.
[[nodiscard]] int BookletCellRect(float resolution, const PaperBlock& sheet, int x_offset, int y_offset, int shift,
                                  float rect[4], float size[2]);
// One page of a booklet side, in device units: the page as placed, the sheet, and what
// puts the page on its half.
struct BookletCell {
    float page_width, page_height;
    float x0, y1, x1, y0;
    float margin_left, margin_right, margin_upper, margin_lower;
    float sheet_width, sheet_length;
    float sheet_left, sheet_upper, sheet_right, sheet_lower;
    float resolution_x, resolution_y;
    float binding_offset;
    int order;
    int binding2;
    int rotation_180;
    int landscape;
    int shift_mode;
    float shift_x, shift_y;
    int rotation_code;
    int nup;
    int item_1292;  // the booklet cell's item 1292: its binding offset also comes off the near edges
};
// The booklet cell that the N-up cells of an N-up-in-booklet layout fill, from the
// sheet paper block and the layout's booklet cell items.
[[nodiscard]] int LayoutBookletCellRect(const PageGeometry& geometry, float rect[4], float size[2]);
// `page` counts from the first page of the booklet, so its parity names the half. For
// an N-up-in-booklet layout the page placed is the booklet cell.
[[nodiscard]] int BuildBookletCell(BookletCell* out, const JobOptions& options, const PageGeometry& geometry,
                                   int order, int binding2, int page);
// The page transform in points that prints a page content on its half of the sheet;
// for N-up cells (N-up above 1) the device-unit matrix from the booklet cell's frame,
// y upward, to the sheet, y downward.
[[nodiscard]] int BookletCellMatrix(AffineMatrix* out, const BookletCell& cell);

// ---- quarter turns, booklet fit and poster tiles (overlays and posters) ----
// The page turned a quarter to the left (quarter-turn code 1) or right (code 2): a
// landscape content that fills the sheet's printable area from its upper left corner
// then fills the portrait printable area.
void RotateQuarterLeft(AffineMatrix* m, const NupLayout& layout);
void RotateQuarterRight(AffineMatrix* m, const NupLayout& layout);

// The tile grid of a poster page in the point space (72 units per inch): c1 tiles along
// the sheet's x axis and c2 along y, the tile positions along each axis (start, step,
// last, in unscaled page points), the page-to-poster matrix and the scale per axis.
struct PosterGeometry {
    int c1, c2;
    int order;  // 1: tiles run along x first
    float start[2], step[2], last[2];
    AffineMatrix base;
    float scale[2];
};
// The transform of tile n of the grid; -1 for n not below c1 x c2, a negative
// position, or a position the walk over the grid does not reach.
[[nodiscard]] int PosterTileOffset(AffineMatrix* out, const PosterGeometry& poster, int n);

// ---- poster pages ----
// Begins storing a poster page (its own store, or the held pages' store); -1 unless a
// one-up poster page with nothing being stored.
[[nodiscard]] int StorePosterPage(Pdev* pdev);
// Closes the stored poster page, prints its tiles and leaves page-store mode.
[[nodiscard]] int EndPosterPage(Pdev* pdev);
// Every tile of a stored poster page, the last first in reverse order.
[[nodiscard]] int ReplayPosterPage(Pdev* pdev, WORD index);
// One tile: the stored page behind its page start, its transforms moved to the tile.
[[nodiscard]] int ReplayPosterTile(Pdev* pdev, const PosterGeometry& grid, WORD index, int tile);
// With poster marks: crop marks at the corners and centres of the part of the page a
// tile shows, drawn into the stored page so that every sheet carries them.
[[nodiscard]] int DrawPosterMarks(Pdev* pdev);
// The tile grid of a stored poster page from its paper and orientation.
[[nodiscard]] int PosterGridOfStoredPage(Pdev* pdev, WORD index, PosterGeometry* out);

// ---- page transforms and page commands --------------------------------------------------------

[[nodiscard]] int CellTransform(Pdev* pdev, AffineMatrix* out, const PageGeometry& geometry, int cell, int side);
[[nodiscard]] int CurrentCellTransform(Pdev* pdev, AffineMatrix* out);
void DeviceMatrixToPoints(const PageGeometry& geometry, const NupLayout& layout, const AffineMatrix& device,
                          AffineMatrix* out);
[[nodiscard]] int SetPageTransform(Pdev* pdev, const AffineMatrix* matrix);
[[nodiscard]] int SendPageStart(Pdev* pdev, BYTE color, BYTE media, BYTE paper, float width, float length,
                                int orientation);
[[nodiscard]] int PageStartOrRecord(Pdev* pdev, BYTE color, BYTE media, BYTE paper, float width, float length,
                                    int orientation);
[[nodiscard]] int SendPageFB(Pdev* pdev);
[[nodiscard]] int SendPageEnd(Pdev* pdev);
[[nodiscard]] int SendJobEnd(Pdev* pdev);
// The paper code of 'Ec' for a paper block: the paper record's printer code, else 'Q'
// with the custom size in millimetres.
BYTE PaperCodeFor(Pdev* pdev, const PaperBlock& paper, float* width_mm, float* length_mm);

// ---- overlay transforms ----
// Page-store bits that mark a page placed in a booklet cell (copied into the page
// transform records).
inline constexpr LONG kStoreBookletCellFlags = 0x40 | 0x80 | 0x100;
// `in` then a translation by (x, y) in 0.1 mm (as points), or in device units for an
// N-up-in-booklet layout of a page placed in a booklet cell.
void OffsetCellTransform(const PageGeometry& geometry, const DocPageState& state, AffineMatrix* out,
                         const AffineMatrix& in, float x, float y);
// 1 when an overlay must be drawn landscape.
int OverlayIsLandscape(Pdev* pdev);
// The quarter-turn code an overlay needs on the current page: 0, 1 (drawn landscape
// over a portrait frame) or 2 (drawn portrait over a landscape frame).
int OverlayQuarterTurn(Pdev* pdev);
// The transform of an overlay drawn by the escapes with its origin at (x, y) device
// units of the page, turned by the quarter-turn code `flag`; 0 or -1.
[[nodiscard]] int OverlayTransform(Pdev* pdev, AffineMatrix* out, LONG x, LONG y, int flag);
// The transform of the poster marks of a tile: the sheet's device units (y down from
// its corner; a landscape frame for turned sheets) to points, with the origin moved to
// (x, y) device units.
[[nodiscard]] int PosterMarksTransform(Pdev* pdev, AffineMatrix* out, LONG x, LONG y, int turned);
// The clip of the current cell in the page's device units: its printable page.
[[nodiscard]] int CurrentCellClip(Pdev* pdev, RECTL* out);
// 1 when the current page is placed in a cell scaled for a booklet.
int IsBookletScaledCell(Pdev* pdev);

// ---- application image drawing and page marks -------------------------------------------------

// A filled rectangle in device units: 'AM' with the brush colour, 'AK' fill, then 'BA'
// 'CG' 'BD'; a colour that is not grey marks the page as colour.
[[nodiscard]] int FillRectangleMark(Pdev* pdev, const RECTL& rect, ULONG rgb);

// The point-space transform of a device-unit page: scale (72 / resolution) and the
// y-flip about the page height given in device units.
// The source matrix, then scale (72 / resolution), the y-flip about the page height
// (in points) and the offset; 0, or -1 (result untouched) for a zero resolution or a
// value that is not finite.
[[nodiscard]] int MakeDeviceToPointTransform(const AffineMatrix* source, AffineMatrix* result, float resolution_x,
                                             float resolution_y, float page_height, float x_offset, float y_offset);

// ---- poster tiles ----
// The page of a poster: its paper block and orientation (as stored) and its grid.
struct PosterPageRecord {
    PaperBlock paper;
    LONG orientation;  // 0 portrait, 1 landscape
    WORD columns, rows;
    DWORD marks;  // poster marks: the tiles overlap
};
// The tiles of a poster page on the sheets, in the point space (72 units per inch).
struct PosterTileRecord {
    int counts[2];       // tiles along the sheet's x and y
    int turned;          // 1: the sheets are printed landscape
    float tile[2];       // the part of the poster one sheet shows
    float overlap;       // shown again on each side of a tile
    float paper[2];      // tile + 2 x overlap: the printable paper a tile needs
    float poster[2];     // the whole poster
    float scale;         // page to poster
    AffineMatrix matrix; // the page's device units to the poster on the sheet
    int long_axis;       // 0: the page's x runs along the sheet's x, 1: along y
    int direction[2];    // +1 or -1: where the page's reading order goes on each axis
    int first[2], last[2];  // tile index of the first and the last tile on each axis
};
// The tile record of a poster page: counts from the page record (a 2 x 1 poster of a
// portrait page stacks two landscape sheets), tile and paper sizes, the scale that
// fits the page's printable area onto the poster and its matrix; then
// `SetTileOrientation`. -1 for a zero resolution or grid, or an unusable tile.
[[nodiscard]] int PosterTileGeometry(const PageGeometry& geometry, const PosterPageRecord& page,
                                     PosterTileRecord* tile);
// The long axis and the direction of each axis from the signs of the matrix, and the
// first and last tile index of each axis; -1 for signs that fit no turn of the page or
// a tile of no extent.
[[nodiscard]] int SetTileOrientation(PosterTileRecord* tile);
// The grid that `PosterTileOffset` walks, from a tile record.
[[nodiscard]] int PosterGridFromTiles(const PosterTileRecord& tile, PosterGeometry* out);
// The overlap of poster tiles in points: the marks' 10 mm with poster marks, else 0.
float PosterOverlap(int marks);


// ---- driver escapes ---------------------------------------------------------------------------

inline constexpr ULONG kEscSetPagePaper = 0x5010;
inline constexpr ULONG kPagePaperInfoBytes = 10;
// The paper of the next page: 1, or -1 for an input that is not 10 bytes.
LONG SetPagePaperEscape(Pdev* pdev, const void* in, ULONG size);

inline constexpr ULONG kEscSetJobHeaders = 0x5025;
inline constexpr uint32_t kJobHeaderBlockHead = 16;
// A kept copy of the ready job headers: count, slot size and the whole block.
struct ReadyJobHeaders {
    uint32_t count;
    uint32_t slot_size;
    std::vector<uint8_t> bytes;
};
// Keeps a `JobHeaderBlock`: 1, or -1 for a block that does not hold what it declares.
LONG StoreJobHeaders(Pdev* pdev, const void* in, ULONG size);
void FreeJobHeaders(Pdev* pdev);
// Header n of the ready headers: its bytes, length and placeholder offset; -1 when n
// is not below the count or the length does not fit its slot.
[[nodiscard]] int ReadyJobHeader(Pdev* pdev, uint32_t n, const uint8_t** bytes, uint32_t* length,
                                 uint32_t* placeholder);

// ---- document end and replay ------------------------------------------------------------------

[[nodiscard]] int EmitCopies(Pdev* pdev);
[[nodiscard]] int ReplayStoredRange(Pdev* pdev);
[[nodiscard]] int ReplayStoredPage(Pdev* pdev, WORD index, int mask, const AffineMatrix* cell, int media);
// The booklet cell matrices an N-up-in-booklet page is replayed with, and the one a
// stored page transform takes by its stored flags (page-store bits 0x40, 0x80, 0x100).
enum BookletCellVariant { kWholeCell = 0, kCellWithout1292 = 1, kCellWithoutOffset = 2, kBookletCellVariants = 3 };
int BookletCellVariantFor(uint32_t flags);
[[nodiscard]] int EmitBooklet(Pdev* pdev);
[[nodiscard]] int EmitBookletRange(Pdev* pdev, int first, int last);
// Hands the stored output file to the outside service, which this system does not
// offer: always -1.
[[nodiscard]] int SendStoredOutputToService(Pdev* pdev);
// Hands the job registered with the document monitor (a held handle) to it, which
// starts following it; the handle is let go. 0 also when none is held, else -1.
[[nodiscard]] int LaunchMonitorJob(Pdev* pdev);

// ---- job-information feed ---------------------------------------------------------------------

inline constexpr size_t kJobInfoChunkBytes = 513;
[[nodiscard]] int CreateJobInfoForPdev(Pdev* pdev);
void DestroyJobInfoForPdev(Pdev* pdev);
// Bytes written, -1 without a job-information record.
int WriteJobInfoChunk(Pdev* pdev, char* buffer, uint32_t* more);
void FillJobInfo(Pdev* pdev);
[[nodiscard]] int FillPageRecord(Pdev* pdev, int custom_size);
uint32_t MapTrayToJobInfo(WORD tray);

}  // namespace kelv::graphics
