// The paper list: the spooler's forms bound to the model's papers. A DEVMODE paper
// number is the 1-based index of a spooler form; the list holds every driver paper with
// its form, plus the forms that fit the model's custom-size range under ids from 512.
#pragma once

#include <cstdint>

#include "settings/items/driver_devmode.h"
#include "win/windows.h"

namespace kelv::settings {

struct ModelContext;

inline constexpr int kPaperNameChars = 64;
// Units 0.001 mm.
struct PaperListEntry {
    uint16_t form_index = 0;           // 1-based spooler form; 0 for the custom paper
    WCHAR name[kPaperNameChars] = {};  // terminated unless it fills all 64
    int32_t width = 0;
    int32_t length = 0;
    uint16_t paper_id = 0;  // record id, 256 custom, 512 + n for added form n
    int32_t left = 0;       // printable area from the top-left corner
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

struct PaperList {
    PaperListEntry* entries = nullptr;
    uint16_t driver_papers = 0;
    uint16_t added_forms = 0;
};

inline constexpr uint16_t kCustomPaperId = 256;
inline constexpr uint16_t kFirstAddedFormId = 512;

// Result codes of the list operations.
inline constexpr int kPaperListOk = 1;
inline constexpr int kPaperListNoContext = -1;
inline constexpr int kPaperListNone = -2;
inline constexpr int kPaperListNotFound = -3;
inline constexpr int kPaperListBad = -100;

// Result codes of the form operations.
inline constexpr int kFormsOk = 1;
inline constexpr int kFormsPastEnd = 2;
inline constexpr int kFormsUnavailable = 3;
inline constexpr int kFormsFailure = 10;

// The spooler's forms (level 1) as a global block the caller frees.
int EnumPrinterForms(HANDLE printer, FORM_INFO_1W** forms, DWORD* needed, DWORD* count);
int GetFormName(HANDLE printer, DWORD index, WCHAR** name);
WCHAR* GetFormNameByIndex(HANDLE printer, DWORD index);
// 1 found, 0 or 2 not found, 10 failure.
int MapFormIndexToPaperId(HANDLE printer, DriverDevmode* devmode, PrinterData* printer_data,
                          WORD paper_number, WORD* paper_id);
// The same with a model context the caller already holds open (a job keeps one).
int MapFormIndexToPaperId(HANDLE printer, ModelContext* context, DriverDevmode* devmode, PrinterData* printer_data,
                          WORD paper_number, WORD* paper_id);

// The other way: the 1-based index of the first spooler form named like the model's
// paper `paper_id`. 1 found, 2 not found, 10 failure.
int MapPaperIdToFormIndex(HANDLE printer, ModelContext* context, WORD paper_id, WORD* form_index);

DWORD IsFormListEnabled(ModelContext* context, PrinterData* printer_data);
int BuildPaperList(HANDLE printer, ModelContext* context, PrinterData* printer_data);
int FreePaperList(ModelContext* context);
BOOL HasPaperList(const ModelContext* context);

inline constexpr int kCountDriverPapers = 1;
inline constexpr int kCountAddedForms = 2;
inline constexpr int kCountAll = 3;
inline constexpr int kCountAllButCustom = 4;
int GetPaperListCount(const ModelContext* context, DWORD* count, int mode);

inline constexpr int kPaperKeyId = 1;
inline constexpr int kPaperKeyFormIndex = 2;
inline constexpr int kPaperKeyName = 3;
inline constexpr int kPaperAnswerId = 1;
inline constexpr int kPaperAnswerFormIndex = 2;
inline constexpr int kPaperAnswerName = 3;  // a pointer to the entry's name
inline constexpr int kPaperAnswerSize = 4;  // width in the low 32 bits, length in the high (0.1 mm)
int FindPaperListEntry(const ModelContext* context, int key_kind, ULONG_PTR key, int answer_kind,
                       ULONG_PTR* answer);
int GetPaperListEntryAt(const ModelContext* context, DWORD index, int answer_kind, ULONG_PTR* answer);
// A global block over all entries in list order (see the answer kinds).
int GetPaperListArrays(const ModelContext* context, int answer_kind, void** array, DWORD* bytes,
                       BOOL include_custom, void** custom_slot);
// 0.1 mm: size, printable size, (left, bottom) and (right, top) margins.
int GetPaperListArea(const ModelContext* context, WORD paper_id, SIZE* size, SIZE* printable,
                     POINT* left_bottom, POINT* right_top);

}  // namespace kelv::settings
