// The settings-access API (`DMA_` calls) of kelvda and kelvdq: an application reads
// and writes the driver's settings inside a DEVMODE, a printer-wide record and a fax
// send-list block that it owns, by public setting identifiers (`DMAID`). The library
// keeps no state; every call works on the caller's `DMAHandle`. Pointer-sized fields
// follow the build's width (the 32-bit kelvda has the 32-bit layout).
#pragma once

#include <cstddef>
#include <cstdint>

#include "settings/items/driver_devmode.h"
#include "win/wintypes.h"

// The callee removes its arguments on 32-bit x86, as applications expect of the DLL.
#if defined(__i386__)
#define DMA_CALL __attribute__((stdcall))
#else
#define DMA_CALL
#endif
#define DMA_EXPORT extern "C" KELV_API

namespace kelv::settingsaccess {

using DMAID = uint16_t;
using DMAResult = LONG;

// `DMAResult` codes.
inline constexpr DMAResult kDmaOk = 1;
inline constexpr DMAResult kDmaUnmapped = -1;
inline constexpr DMAResult kDmaNotAllowed = -2;
inline constexpr DMAResult kDmaWrongKind = -3;
inline constexpr DMAResult kDmaBufferTooSmall = -5;
inline constexpr DMAResult kDmaTooLong = -6;
inline constexpr DMAResult kDmaIsLogFont = -7;
inline constexpr DMAResult kDmaBadArgument = -10;
inline constexpr DMAResult kDmaFileOpen = -13;
inline constexpr DMAResult kDmaFileWrite = -14;
inline constexpr DMAResult kDmaFileRead = -15;
inline constexpr DMAResult kDmaFileMalformed = -16;
inline constexpr DMAResult kDmaOneTimeCreate = -17;
inline constexpr DMAResult kDmaOneTimeWrite = -18;
inline constexpr DMAResult kDmaTypeUnsupported = -19;
inline constexpr DMAResult kDmaNoRecipient = -20;
inline constexpr DMAResult kDmaNoMarginSet = -21;
inline constexpr DMAResult kDmaNoElement = -22;
inline constexpr DMAResult kDmaBadMode = -23;

// `DMATargetType`: the element types (1 enumerates every identifier).
inline constexpr DWORD kTargetAll = 1;
inline constexpr DWORD kTargetStamp = 2;
inline constexpr DWORD kTargetSender = 3;
inline constexpr DWORD kTargetMarginSet = 4;
inline constexpr DWORD kTargetRecipient = 5;
inline constexpr DWORD kTargetFaxHeader = 6;
inline constexpr DWORD kTargetLongSender = 7;

// Element flag bytes.
inline constexpr BYTE kElementInUse = 1;
inline constexpr BYTE kElementDeleted = 2;

// The two texts of the fax block, addressed by the string calls only.
inline constexpr DWORD kFaxCoverLineId = 0xA001;
inline constexpr DWORD kFaxCoverNotesId = 0xA002;

// An array of named records the caller keeps: `count` flag bytes and `count` elements
// of `stride` bytes each.
struct DMAElementArray {
    DWORD count;
    DWORD stride;
    BYTE* flags;
    BYTE* elements;
};

// The caller's handle, passed first to the calls.
struct DMAHandle {
    char model_name[524];  // ANSI, zero-terminated
    kelv::settings::DriverDevmode* devmode;
    kelv::settings::PrinterData* printer_data;
    BYTE unused[8];
    BYTE* fax_block;  // `FaxSendListBlock`
    DMAElementArray recipients;    // type 5
    DMAElementArray margin_sets;   // type 4
    DMAElementArray stamps;        // type 2
    DMAElementArray senders;       // type 3
    DMAElementArray long_senders;  // type 7
};
#if defined(__i386__)
static_assert(sizeof(DMAElementArray) == 16);
static_assert(offsetof(DMAHandle, devmode) == 524 && offsetof(DMAHandle, printer_data) == 528 &&
              offsetof(DMAHandle, fax_block) == 540 && offsetof(DMAHandle, recipients) == 544 &&
              offsetof(DMAHandle, margin_sets) == 560 && offsetof(DMAHandle, stamps) == 576 &&
              offsetof(DMAHandle, senders) == 592 && offsetof(DMAHandle, long_senders) == 608);
#endif

// One entry of the enumeration: the identifier and its access word (bit 0: a string,
// bit 1: a LOGFONT).
struct DMAIDInfo {
    DWORD id;
    DWORD access;
};
static_assert(sizeof(DMAIDInfo) == 8);

// LOGFONTA, the API's font form (the stored form is LOGFONTW).
struct DMALogFontA {
    LONG lfHeight;
    LONG lfWidth;
    LONG lfEscapement;
    LONG lfOrientation;
    LONG lfWeight;
    BYTE lfItalic;
    BYTE lfUnderline;
    BYTE lfStrikeOut;
    BYTE lfCharSet;
    BYTE lfOutPrecision;
    BYTE lfClipPrecision;
    BYTE lfQuality;
    BYTE lfPitchAndFamily;
    char lfFaceName[32];
};
static_assert(sizeof(DMALogFontA) == 60);

// The sections of a settings-package file: pointer and size of each, in this order.
struct DMADocPropBuffers {
    BYTE* extension;
    DWORD extension_size;
    BYTE* tmbinfo;
    DWORD tmbinfo_size;
    BYTE* fax;
    DWORD fax_size;
    BYTE* spinfo;
    DWORD spinfo_size;
};

// Element sizes (`DMA_QueryStructSize`).
inline constexpr DWORD kStampBytes = 308;
inline constexpr DWORD kSenderBytes = 706;
inline constexpr DWORD kMarginSetBytes = 20;
inline constexpr DWORD kRecipientBytes = 742;
inline constexpr DWORD kFaxHeaderBytes = 1442;
inline constexpr DWORD kLongSenderBytes = 968;
inline constexpr DWORD kUserSettingRecordBytes = 984;

}  // namespace kelv::settingsaccess

namespace dma = kelv::settingsaccess;

// Identifiers.
DMA_EXPORT dma::DMAResult DMA_CALL DMA_EnumDMAID_ByTargetInfo(dma::DMAHandle* handle, DWORD type, WORD* count,
                                                              dma::DMAIDInfo* out);
// Numbers.
DMA_EXPORT dma::DMAResult DMA_CALL DMA_GetValue(dma::DMAHandle* handle, DWORD id, LONG* value);
DMA_EXPORT dma::DMAResult DMA_CALL DMA_SetValue(dma::DMAHandle* handle, DWORD id, LONG value);
// Strings (ANSI).
DMA_EXPORT dma::DMAResult DMA_CALL DMA_GetStringData(dma::DMAHandle* handle, DWORD id, char* buffer, DWORD* size);
DMA_EXPORT dma::DMAResult DMA_CALL DMA_SetStringData(dma::DMAHandle* handle, DWORD id, const char* text,
                                                     DWORD size);
DMA_EXPORT dma::DMAResult DMA_CALL DMA_GetStringData_StrLength(dma::DMAHandle* handle, DWORD id, char* buffer,
                                                               DWORD* size);
DMA_EXPORT dma::DMAResult DMA_CALL DMA_SetStringData_StrLength(dma::DMAHandle* handle, DWORD id,
                                                               const char* text, DWORD length);
// Fonts.
DMA_EXPORT dma::DMAResult DMA_CALL DMA_GetLogFontData(dma::DMAHandle* handle, DWORD id, dma::DMALogFontA* font,
                                                      DWORD* size);
DMA_EXPORT dma::DMAResult DMA_CALL DMA_SetLogFontData(dma::DMAHandle* handle, DWORD id,
                                                      const dma::DMALogFontA* font, DWORD size);
// User settings, fax count, record sizes.
DMA_EXPORT DWORD DMA_CALL DMA_QueryStructSize(DWORD type);
DMA_EXPORT dma::DMAResult DMA_CALL DMA_GetUserSettingInfo(dma::DMAHandle* handle, BYTE* buffer, DWORD* size);
DMA_EXPORT dma::DMAResult DMA_CALL DMA_SetUserSettingInfo(dma::DMAHandle* handle, const BYTE* record,
                                                          DWORD unused);
DMA_EXPORT dma::DMAResult DMA_CALL DMA_GetFaxAddressNum(const BYTE* fax_block, WORD* count);
DMA_EXPORT dma::DMAResult DMA_CALL DMA_SetFaxAddressNum(dma::DMAHandle* handle, LONG count, BOOL relative);
// Element arrays. Stamps and senders are named by `name`; margin sets by the paper
// id as decimal text; recipients by a 1-based index passed in the pointer's place.
DMA_EXPORT dma::DMAResult DMA_CALL DMA_AccessibleData(dma::DMAHandle* handle, DWORD type, const char* name);
DMA_EXPORT dma::DMAResult DMA_CALL DMA_ApplyData(dma::DMAHandle* handle, DWORD type, DWORD mode,
                                                 const char* name);
DMA_EXPORT dma::DMAResult DMA_CALL DMA_DeleteData(dma::DMAHandle* handle, DWORD type, const char* name);
DMA_EXPORT dma::DMAResult DMA_CALL DMA_GetNameFromInfo(const BYTE* element, DWORD type, DWORD* size,
                                                       char* buffer);
// Document-property files.
DMA_EXPORT dma::DMAResult DMA_CALL DMA_ExtractDocPropEx(dma::DMAHandle* handle, const dma::DMADocPropBuffers* buffers);
DMA_EXPORT dma::DMAResult DMA_CALL DMA_ExtractDocProp(dma::DMAHandle* handle, BYTE* extension, DWORD extension_size,
                                                      BYTE* tmbinfo, DWORD tmbinfo_size, BYTE* fax, DWORD fax_size,
                                                      BYTE* spinfo, DWORD spinfo_size);
DMA_EXPORT dma::DMAResult DMA_CALL DMA_ExtractOneTimeEx(dma::DMAHandle* handle, const dma::DMADocPropBuffers* buffers);
DMA_EXPORT dma::DMAResult DMA_CALL DMA_ExtractOneTime(dma::DMAHandle* handle, BYTE* extension, DWORD extension_size,
                                                      BYTE* tmbinfo, DWORD tmbinfo_size, BYTE* fax, DWORD fax_size,
                                                      BYTE* spinfo, DWORD spinfo_size);
DMA_EXPORT dma::DMAResult DMA_CALL DMA_ReplaceDocProp(dma::DMAHandle* handle, dma::DMADocPropBuffers* buffers);
// Does nothing; the library needs no set-up.
DMA_EXPORT BOOL DMA_CALL DllMain(void* instance, DWORD reason, void* reserved);
