// The escapes of the graphics module: one table of codes with their input and output
// size rules, support answers and handlers behind `DrvEscape`; the records they carry
// as field tables that both the readers and the writers use; the kept blocks, the
// data-push lock, the application escapes and the application image pieces.
#pragma once

#include <cstddef>
#include <cstdint>

#include "device/jobs/job_flow.h"
#include "device/jobs/pdev.h"

namespace kelv::graphics {

// ---- codes ------------------------------------------------------------------------------------

inline constexpr uint16_t kEscQuerySupport = 8;
inline constexpr uint16_t kEscSetCopyCount = 17;
inline constexpr uint16_t kEscPassThrough = 19;
inline constexpr uint16_t kEscGetTechnology = 20;
inline constexpr uint16_t kEscAppControl = 0x1071;
inline constexpr uint16_t kEscAppDrawImage = 0x1072;
inline constexpr uint16_t kEscAppMode = 0x1073;
inline constexpr uint16_t kEscAppJobSetting = 0x1074;
inline constexpr uint16_t kEscAppStoreData = 0x1078;
inline constexpr uint16_t kEscGetOverlayInfo = 0x5001;
inline constexpr uint16_t kEscGetDevmode = 0x5002;
inline constexpr uint16_t kEscWatermarkPass = 0x5003;
inline constexpr uint16_t kEscSetOverlayPlacement = 0x5004;
inline constexpr uint16_t kEscSetDevmode = 0x5005;
inline constexpr uint16_t kEscGetAnnotation = 0x5006;
inline constexpr uint16_t kEscSetAnnotation = 0x5007;
inline constexpr uint16_t kEscAnnotationPass = 0x5008;
inline constexpr uint16_t kEscGetFaxFlag = 0x5009;
inline constexpr uint16_t kEscGetPageCount = 0x500A;
inline constexpr uint16_t kEscSetPrinterData = 0x500B;
inline constexpr uint16_t kEscGetPrinterData = 0x500C;
inline constexpr uint16_t kEscGetPageNumber = 0x500D;
inline constexpr uint16_t kEscSetResetKeep = 0x5020;
inline constexpr uint16_t kEscDataPush = 0x5021;
inline constexpr uint16_t kEscSetDocumentName = 0x5023;
inline constexpr uint16_t kEscSetFaxList = 0x5024;
inline constexpr uint16_t kEscGetAppState = 0x5028;
inline constexpr uint16_t kEscSetAppState = 0x5029;
inline constexpr uint16_t kEscQueryDocState = 0x502A;
inline constexpr uint16_t kEscSetWarningShown = 0x502B;
inline constexpr uint16_t kEscSetJobNames = 0x502C;
inline constexpr uint16_t kEscSetTmbInfo = 0x502D;
inline constexpr uint16_t kEscGetAppData = 0x502E;
inline constexpr uint16_t kEscSetIdTable = 0x502F;
inline constexpr uint16_t kEscSetIdMask = 0x5030;
inline constexpr uint16_t kEscSetAppData = 0x5031;
inline constexpr uint16_t kEscSetSpInfo = 0x5032;
inline constexpr uint16_t kEscPageFlag = 0x5040;
inline constexpr uint16_t kEscSetExtraData = 0x5041;
inline constexpr uint16_t kEscGetExtraData = 0x5042;
inline constexpr uint16_t kEscGetJobId = 0x5043;
inline constexpr uint16_t kEscOverlayPage = 0x5044;
inline constexpr uint16_t kEscSetPaperFamily = 0x5100;

// Escape results.
inline constexpr LONG kEscOk = 1;
inline constexpr LONG kEscRefused = 0;
inline constexpr LONG kEscBadData = -1;
// The application escapes' own failures.
inline constexpr LONG kAppUnknownSubCommand = -2;
inline constexpr LONG kAppRefused = -3;
inline constexpr LONG kAppWrongSize = -4;
inline constexpr LONG kAppOutOfRange = -5;
inline constexpr LONG kAppNotNow = -6;
// An image piece the image checks refuse.
inline constexpr LONG kAppImageRefused = 0xFB;

// ---- record field tables -----------------------------------------------------------------------

// One field of a fixed record: byte offset and width. The readers and writers of an
// escape record take its offsets from here only.
struct EscField {
    uint16_t offset;
    uint16_t size;
};

// True when the fields lie one after another from 0 and fill `bytes` exactly.
template <size_t N>
constexpr bool FieldsTile(const EscField (&fields)[N], size_t bytes) {
    size_t at = 0;
    for (const EscField& f : fields) {
        if (f.offset != at) return false;
        at += f.size;
    }
    return at == bytes;
}

uint32_t GetField32(const uint8_t* record, EscField field);
uint16_t GetField16(const uint8_t* record, EscField field);
void PutField32(uint8_t* record, EscField field, uint32_t value);
void PutField16(uint8_t* record, EscField field, uint16_t value);

namespace overlay_info {
inline constexpr EscField kDrawFront{0, 4}, kDrawBack{4, 4}, kFlag{8, 4}, kDocumentRect{12, 16}, kPaperRect{28, 16};
inline constexpr EscField kAll[] = {kDrawFront, kDrawBack, kFlag, kDocumentRect, kPaperRect};
inline constexpr size_t kBytes = 44;
static_assert(FieldsTile(kAll, kBytes));
}  // namespace overlay_info

namespace page_paper_info {
inline constexpr EscField kPaperId{0, 2}, kLeft{2, 2}, kRight{4, 2}, kTop{6, 2}, kBottom{8, 2};
inline constexpr EscField kAll[] = {kPaperId, kLeft, kRight, kTop, kBottom};
inline constexpr size_t kBytes = 10;
static_assert(FieldsTile(kAll, kBytes) && kBytes == kPagePaperInfoBytes);
}  // namespace page_paper_info

namespace app_state {
inline constexpr EscField kEnabled{0, 4}, kMode{4, 4}, kVariant{8, 2}, kReserved{10, 2};
inline constexpr EscField kAll[] = {kEnabled, kMode, kVariant, kReserved};
inline constexpr size_t kBytes = 12;
static_assert(FieldsTile(kAll, kBytes));
}  // namespace app_state

namespace annotation_info {
inline constexpr EscField kFlag{0, 4}, kPlacements{4, 12}, kFirstText{16, 128}, kOwnerText{144, 64},
    kDocumentName{208, 522}, kPageNumber{730, 2}, kDate{732, 22}, kTime{754, 12}, kReserved{766, 2};
inline constexpr EscField kAll[] = {kFlag,         kPlacements, kFirstText, kOwnerText, kDocumentName,
                                    kPageNumber,   kDate,       kTime,      kReserved};
inline constexpr size_t kBytes = 768;
static_assert(FieldsTile(kAll, kBytes));
// The kept text parts in placement order: first text, owner, document name, date, time.
inline constexpr EscField kParts[] = {kFirstText, kOwnerText, kDocumentName, kDate, kTime};
}  // namespace annotation_info

namespace app_control {
inline constexpr EscField kSize{0, 4}, kSubCommand{4, 2}, kArgument{6, 2};
inline constexpr EscField kAll[] = {kSize, kSubCommand, kArgument};
inline constexpr size_t kBytes = 8;
static_assert(FieldsTile(kAll, kBytes));
// The capability reply.
inline constexpr EscField kReplySize{0, 4}, kReplyEscape{4, 2}, kReplyA{6, 4}, kReplyB{10, 4}, kReplyC{14, 4};
inline constexpr EscField kReply[] = {kReplySize, kReplyEscape, kReplyA, kReplyB, kReplyC};
inline constexpr size_t kReplyBytes = 18;
static_assert(FieldsTile(kReply, kReplyBytes));
}  // namespace app_control

namespace app_job_setting {
inline constexpr EscField kSize{0, 4}, kOperation{4, 2}, kValue{6, 2};
inline constexpr EscField kAll[] = {kSize, kOperation, kValue};
inline constexpr size_t kBytes = 8;
static_assert(FieldsTile(kAll, kBytes));
}  // namespace app_job_setting

namespace app_image {
inline constexpr EscField kBlockSize{0, 4}, kReserved{4, 4}, kDescription{8, 4}, kTotal{12, 4}, kPieceOffset{16, 4},
    kPieceLength{20, 4}, kBlockId{24, 2}, kRotation{26, 2}, kUnused{28, 8}, kClip{36, 4};
inline constexpr EscField kAll[] = {kBlockSize,   kReserved, kDescription, kTotal,  kPieceOffset,
                                    kPieceLength, kBlockId,  kRotation,    kUnused, kClip};
inline constexpr size_t kBytes = 40;
static_assert(FieldsTile(kAll, kBytes));
// The image description at its offset.
inline constexpr EscField kDescHead{0, 4}, kX{4, 2}, kY{6, 2}, kSourceWidth{8, 2}, kSourceHeight{10, 2},
    kMustBeZero1{12, 2}, kMustBeZero2{14, 2}, kWidth{16, 2}, kHeight{18, 2}, kDataOffset{20, 4},
    kHeaderOffset{24, 4}, kRasterOp{28, 4};
inline constexpr EscField kDescription_[] = {kDescHead,    kX,           kY,      kSourceWidth, kSourceHeight,
                                             kMustBeZero1, kMustBeZero2, kWidth,  kHeight,      kDataOffset,
                                             kHeaderOffset, kRasterOp};
inline constexpr size_t kDescriptionBytes = 32;
static_assert(FieldsTile(kDescription_, kDescriptionBytes));
// The bitmap header (its colour table follows it, 4 bytes an entry).
inline constexpr EscField kBiSize{0, 4}, kBiWidth{4, 4}, kBiHeight{8, 4}, kBiPlanes{12, 2}, kBiBitCount{14, 2},
    kBiCompression{16, 4}, kBiSizeImage{20, 4}, kBiXPels{24, 4}, kBiYPels{28, 4}, kBiClrUsed{32, 4},
    kBiClrImportant{36, 4};
inline constexpr EscField kBitmapHeader[] = {kBiSize,      kBiWidth,   kBiHeight, kBiPlanes,
                                             kBiBitCount,  kBiCompression, kBiSizeImage, kBiXPels,
                                             kBiYPels,     kBiClrUsed, kBiClrImportant};
inline constexpr size_t kBitmapHeaderBytes = 40;
static_assert(FieldsTile(kBitmapHeader, kBitmapHeaderBytes));
// The clip rectangle: x0, y0, x1, y1.
inline constexpr size_t kClipBytes = 8;
inline constexpr uint32_t kMaxPiece = 0xFF00;
inline constexpr uint32_t kMaxColours = 256;
inline constexpr uint32_t kCompressionJpeg = 4;
inline constexpr uint32_t kCompressionPng = 5;
inline constexpr uint32_t kSrcCopy = 0x00CC0020;
inline constexpr uint16_t kIdLimit = 0x3FFF;
}  // namespace app_image

// ---- the escape state of a device context ------------------------------------------------------

// A block kept as pushed, with its size.
struct KeptBlock {
    uint32_t size;
    uint8_t* bytes;  // null when size is 0
};

// The kept annotation parts (each null when not pushed), in the order of
// `annotation_info::kParts`.
struct AnnotationParts {
    uint8_t* parts[5];
};

// The application image in progress.
struct AppImageTracker {
    uint16_t counter;      // last block id given
    uint16_t block_id;     // 0: none
    uint32_t total;        // announced image bytes
    uint32_t received;     // bytes received so far
    uint32_t announced;    // bytes the image header in the stream announced (0: none)
    uint32_t written;      // bytes written after that header
};

// Bits of the data-push word.
inline constexpr DWORD kDataPushed = 0x1;
inline constexpr DWORD kDataPushLock = 0x2;

struct EscapeState {
    DWORD data_push;
    LONG warning_shown;
    DWORD id_mask;
    LONG id_count;
    KeptBlock tmb_info;
    KeptBlock id_table;
    KeptBlock sp_info;
    KeptBlock job_names;
    AppImageTracker image;
    AffineMatrix saved_transform;  // the transform in force when the watermark pass began
    DWORD saved_transform_valid;
};

// The escape state of a device context, made on first use; null when memory runs out.
EscapeState* GetEscapeState(Pdev* pdev);
// Frees the escape state and the kept blocks (application data, extra data,
// annotation parts) of a device context.
void FreeEscapeState(Pdev* pdev);
// TRUE while a data push holds the settings still.
BOOL IsDataPushLocked(Pdev* pdev);

// Replaces a kept block by a copy of `size` bytes (0: an empty block); -1 when memory
// runs out, leaving no block.
[[nodiscard]] int KeepBlock(KeptBlock* block, const void* bytes, uint32_t size);
void FreeKeptBlock(KeptBlock* block);
// The application-data and extra-data blocks, null when none was pushed.
KeptBlock* AppDataBlock(Pdev* pdev);
KeptBlock* ExtraDataBlock(Pdev* pdev);

// ---- the dispatcher ---------------------------------------------------------------------------

// How a size of an escape is checked before its handler runs.
enum class SizeRule : uint8_t {
    kAny,      // the handler decides
    kNone,     // not read or written (any size)
    kExact,    // exactly n bytes, buffer present
    kAtLeast,  // at least n bytes, buffer present
    kNoneOrAtLeast,  // absent (size 0), or at least n bytes
    kNoneOrExact,    // absent (size 0), or exactly n bytes
};

struct EscapeCall {
    Pdev* pdev;
    ULONG in_size;
    const uint8_t* in;
    ULONG out_size;
    uint8_t* out;
};

struct EscapeRow {
    uint16_t code;
    const char16_t* name;
    SizeRule in_rule;
    uint32_t in_bytes;
    SizeRule out_rule;
    uint32_t out_bytes;
    LONG wrong_size;  // the result for a size the rules refuse
    LONG (*support)(Pdev* pdev);  // the QUERYESCSUPPORT answer (pdev may be invalid)
    LONG (*handler)(const EscapeCall& call);
};

// The table, in code order.
const EscapeRow* EscapeTable(size_t* count);
const EscapeRow* FindEscape(uint16_t code);
// The whole escape: QUERYESCSUPPORT, the Pdev check, the size rules, the handler.
LONG ServeEscape(Pdev* pdev, ULONG escape, ULONG in_size, const void* in, ULONG out_size, void* out);

// ---- handlers reached from elsewhere ----------------------------------------------------------

// Writes a number into an item in the item's own type; FALSE when the item refuses it.
BOOL SetPdevItemNumber(Pdev* pdev, settings::DDMID id, int64_t value);
// Forwards a fax send list to the physical device after checking its tag and length.
[[nodiscard]] int PushFaxSendList(Pdev* pdev, ULONG size, const void* block);

// ---- overlays --------------------------------------------------------------------------------

// Enters or leaves the watermark mode and sets the annotation pass; -1 unless a page
// header is open, or when no overlay option lets a watermark mode begin.
[[nodiscard]] int SetOverlayPassMode(Pdev* pdev, int watermark, int annotation);
LONG ServeOverlayInfo(const EscapeCall& call);
// The output paper rectangle of the overlay information in device pixels (left, top,
// right, bottom): scaled into the booklet cell during an annotation pass, swapped
// when the overlay is drawn landscape.
void AdjustOverlayPaperRect(Pdev* pdev, float rect[4]);
float TenthsToDevice(double tenths, LONG resolution);
// The booklet cell's binding offset in 0.1 mm (0 without one).
LONG BookletCellOffset(Pdev* pdev);
// Two 32-bit placement values: the overlay's origin in device units of the page.
LONG ServeOverlayPlacement(const EscapeCall& call);
LONG ServeWatermarkPass(const EscapeCall& call);
LONG ServeAnnotationPass(const EscapeCall& call);
LONG ServeGetAnnotation(const EscapeCall& call);
LONG ServeSetAnnotation(const EscapeCall& call);

// ---- application escapes ----------------------------------------------------------------------

struct AppEscapeCapability {
    uint16_t capability;
    uint16_t escape;
    DWORD lowest_pdl;
    DWORD a, b, c;
};
inline constexpr int kAppCapabilityRows = 10;
extern const AppEscapeCapability kAppEscapeCapabilities[kAppCapabilityRows];

// 0 with the row's values in `out`, or -1 (refused or no row).
int CheckAppEscape(Pdev* pdev, uint16_t capability, AppEscapeCapability* out);
LONG ServeAppControl(const EscapeCall& call);
LONG ServeAppMode(const EscapeCall& call);
LONG ServeAppJobSetting(const EscapeCall& call);
LONG StoreAppData(const EscapeCall& call);
// At the end of a document: the requested settings into the DEVMODE when changed.
void WriteBackAppSettings(Pdev* pdev);

// ---- application image drawing ----------------------------------------------------------------

LONG ServeAppDrawImage(const EscapeCall& call);
// The block id of a piece, or 0 (the tracker's rules); `piece` is the image block.
uint16_t TrackAppImageBlock(AppImageTracker* tracker, uint16_t id, uint32_t total, uint32_t offset, uint32_t length);
// The announced image bytes not written yet go out as zeros and the block closes.
[[nodiscard]] int PadAbandonedAppImage(Pdev* pdev);
// The six matrix values {m11, m12, m21, m22, dx, dy} of an image turned by `rotation`.
[[nodiscard]] int SetImageOrientation(float matrix[6], int rotation, float x_scale, float y_scale, float width,
                                      float height);

// ---- page marks -------------------------------------------------------------------------------

// The mark pen: line width (x + y + 1) / 2, dashes of 40 and 10 pixels at 600 dpi.
[[nodiscard]] int SetupMarkPen(Pdev* pdev, int x_width, int y_width);
[[nodiscard]] int DrawMarkLine(Pdev* pdev, LONG x0, LONG y0, LONG x1, LONG y1);
[[nodiscard]] int DrawPageMarks(Pdev* pdev);

}  // namespace kelv::graphics
