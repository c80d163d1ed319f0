// Paper and form resolution: which paper an input DEVMODE means (by form index, form
// name or size among the printer's spooler forms, or the custom paper size), written
// back so that dmPaperSize, dmPaperLength, dmPaperWidth and dmFormName agree; and the
// 20 user paper slots with their own paper ids, stored in PrinterData.
#pragma once

#include "settings/items/driver_devmode.h"
#include "settings/items/item_types.h"

namespace kelv::settings {

struct ModelContext;

inline constexpr int kUserPaperSlots = 20;
inline constexpr size_t kUserPaperDisplayChars = 64;  // room of a slot's display name
inline constexpr WORD kCustomPaper = 256;
inline constexpr WORD kNoUserPaperSlot = 0xFFFF;

// Characters of a request's or answer's name (dmFormName holds 31 and its NUL).
inline constexpr size_t kRequestNameChars = 32;

// A paper request or answer (`PaperRequest`).
struct PaperRequest {
    WORD paper_id = 0;  // form index + 1, a user paper id, or 256
    WORD width = 0;     // 0.1 mm
    WORD length = 0;    // 0.1 mm
    WCHAR name[kRequestNameChars + 1] = {};
};

// Search methods.
inline constexpr int kSearchByName = 1;
inline constexpr int kSearchBySize = 2;
inline constexpr int kSearchByIndex = 4;

BOOL IsUserPaperId(WORD paper_id);
BOOL IsUserOrCustomPaperId(WORD paper_id);
WORD GetUserPaperSlotIndex(WORD paper_id);
WORD GetUserPaperIdOfSlot(WORD slot);
BOOL IsUserPaperSlotSizeItem(DDMID id);

// TRUE when the value is the paper id of a slot: its three items and its formatted
// name (`display` holds kUserPaperDisplayChars).
[[nodiscard]] BOOL FindUserPaperSlot(const void* value_slot, ItemValueType type, DDMID* width_item,
                                     DDMID* length_item, DDMID* name_item, WCHAR* display);
[[nodiscard]] BOOL GetUserPaperSlotSize(DriverDevmode* devmode, PrinterData* printer_data,
                                        const void* value_slot, ItemValueType type, PaperRequest* out);
// Mode 1 stored names, 2 display names: TRUE when a slot's (non-empty) name begins the text.
inline constexpr int kStoredUserPaperNames = 1;
inline constexpr int kDisplayUserPaperNames = 2;
[[nodiscard]] BOOL IsUserPaperName(DriverDevmode* devmode, PrinterData* printer_data, const WCHAR* text,
                                   int mode);

[[nodiscard]] BOOL GetCustomPaperSize(DriverDevmode* devmode, PrinterData* printer_data, WORD* width,
                                      WORD* length);
// Direction 0: dmPaperWidth/dmPaperLength take the stored custom size; 1: the reverse.
[[nodiscard]] BOOL CopyCustomPaperSize(int direction, DriverDevmode* devmode, PrinterData* printer_data);
DWORD IsDevmodeCustomSizeEnabled(DriverDevmode* devmode, PrinterData* printer_data);
[[nodiscard]] BOOL GetCustomPaperLimits(ModelContext* context, WORD paper_id, LONG* min_width,
                                        LONG* min_length, LONG* max_width, LONG* max_length);

[[nodiscard]] BOOL FindFormBySize(ModelContext* context, DriverDevmode* devmode, PrinterData* printer_data,
                                  HANDLE printer, int methods, const PaperRequest* request,
                                  PaperRequest* answer);
[[nodiscard]] BOOL FindFormByNameOrIndex(ModelContext* context, DriverDevmode* devmode,
                                         PrinterData* printer_data, HANDLE printer, int method,
                                         const PaperRequest* request, PaperRequest* answer);
[[nodiscard]] BOOL ResolveForm(ModelContext* context, DriverDevmode* input, PrinterData* printer_data,
                               HANDLE printer, const PaperRequest* request, PaperRequest* answer,
                               DWORD fields, BOOL index_first);
[[nodiscard]] BOOL MergePaperAndForm(ModelContext* context, DriverDevmode* target, DriverDevmode* input,
                                     PrinterData* printer_data, HANDLE printer, DWORD fields);
[[nodiscard]] BOOL LoadPaperFromPrinterDefault(ModelContext* context, DriverDevmode* devmode,
                                               PrinterData* printer_data, HANDLE printer);
[[nodiscard]] BOOL SyncFormName(ModelContext* context, HANDLE printer, DriverDevmode* devmode,
                                PrinterData* printer_data);

}  // namespace kelv::settings
