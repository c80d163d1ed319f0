// Conversions between the stored and the shown form of setting values (tenths,
// power-of-two levels, millimetres and inches) and the sheet's size display options.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "framework/dispatch.h"
#include "framework/sheet_state.h"
#include "settings/items/item_types.h"
#include "settings/model/model_capabilities.h"
#include "settings/services/display_values.h"
#include "win/windows.h"

namespace kelv::ui {

// The value conversions are the settings core's: its conflict texts show values too.
using settings::ConvertDisplayValue;
using settings::kShownToStored;
using settings::kStoredToShown;
using settings::MetricToInchUnits;

// [0] sizes in inches (capability bit 34 and a U.S. measurement system), [1] inch user
// sizes in tenths (capability bit 35). FALSE for a null pointer.
[[nodiscard]] BOOL GetSizeDisplayOptions(const SheetState* state, int32_t options[2]);

// {control id, help id} pairs ended by a zero control id: the help id of the pair whose
// control (GetDlgItem of the window's parent) is `window`; 0 when none.
DWORD FindHelpIdForWindow(const DWORD* pairs, HWND window);

// Messages and texts from the resource module.
// One argument of a resource text: a text or a number, each kept with its kind so that a
// placeholder never reads an argument as what it is not.
struct ResourceArgument {
    bool is_text = false;
    const WCHAR* text = nullptr;
    int64_t number = 0;
    constexpr ResourceArgument() = default;
    constexpr ResourceArgument(const WCHAR* t) : is_text(true), text(t) {}  // NOLINT: implicit by design
    constexpr ResourceArgument(std::nullptr_t) : is_text(true) {}            // NOLINT
    template <typename N, typename = std::enable_if_t<std::is_integral_v<N> || std::is_enum_v<N>>>
    constexpr ResourceArgument(N n) : number(static_cast<int64_t>(n)) {}  // NOLINT
};
// Placeholders as the resource texts write them: %N (the Nth argument as it is), %Ns or
// %NS (a text), %Nd or %Nu (a number), %s and %d (the next argument), %% (a percent sign).
// FALSE when a placeholder names an argument that is missing or of the other kind.
[[nodiscard]] BOOL ResourceTextFits(const WCHAR* format, const ResourceArgument* args, size_t count);
// A GlobalAlloc'ed text of `capacity` characters (<= 0: 256) from resource string `id`
// expanded with the arguments; FALSE and no text when the string is missing, its
// placeholders do not fit the arguments (traced), or the expansion has capacity - 1
// characters or more.
[[nodiscard]] BOOL FormatResourceStringArgs(HWND owner, WCHAR** out, int capacity, UINT id,
                                            const ResourceArgument* args, size_t count);
template <typename... Args>
[[nodiscard]] BOOL FormatResourceString(HWND owner, WCHAR** out, int capacity, UINT id, const Args&... args) {
    const ResourceArgument list[] = {ResourceArgument(args)..., ResourceArgument()};
    return FormatResourceStringArgs(owner, out, capacity, id, list, sizeof...(Args));
}
// Writes one setting of the record's snapshot (a number by value, a text by pointer); a
// write the settings refuse is traced with the setting and the engine's result.
bool WriteSettingOrTrace(const MessageRecord* record, uint16_t setting, WORD type, LONG size, uint64_t value);
bool WriteSettingOrTrace(const MessageRecord* record, uint16_t setting, WORD type, LONG size, const WCHAR* text);
// MessageBoxW with a caption and a text from the resource module (id -3: the text given);
// -1 without a box when the caption id has no string or there is no text.
int ShowMessageBox(HWND owner, int caption_id, const WCHAR* caption, UINT type, int text_id,
                   const WCHAR* text);
// Appends what fits of `text` to `buffer` of `capacity` characters; a full buffer gets nothing.
void AppendTextBounded(WCHAR* buffer, const WCHAR* text, size_t capacity);
// The text between the first opening and the last closing character after it, into
// `out` of `capacity` characters; FALSE when there is none or it does not fit.
[[nodiscard]] BOOL ExtractParenthesized(WCHAR* out, size_t capacity, size_t* length, const WCHAR* text,
                                        WCHAR opening, WCHAR closing);
// The part behind the last backslash, or the path itself.
const WCHAR* GetFileNamePart(const WCHAR* path);
// A help file path: copied only whole (fewer than 260 units), else refused.
inline constexpr size_t kHelpPathChars = 260;
[[nodiscard]] BOOL CopyHelpPath(WCHAR (&target)[kHelpPathChars], const WCHAR* path);

// 0.01 inch as 0.1 mm.
LONG InchToMetricUnits(LONG value);
// Decimals a length setting shows in a unit (1 inch): FALSE for settings without them.
[[nodiscard]] BOOL GetMeasureDecimals(settings::DDMID item, int unit, int* decimals);

// Four margins addressed by edge 0-3, or all at once with index 4.
struct EdgeValues {
    LONG edge[4];
};
BOOL SetEdgeValues(EdgeValues* record, int index, LONG e0, LONG e1, LONG e2, LONG e3);
BOOL GetEdgeValues(const EdgeValues* record, int index, LONG* e0, LONG* e1, LONG* e2, LONG* e3);

// ANSI copies (the system's ANSI code page) from the global heap, freed by the caller.
// `WideToAnsi` takes the page's substitute for characters it lacks; `WideToAnsiExact`
// fails, returning nothing, when any character has no exact form. Lengths: bytes
// without the terminator, or characters with it for `AnsiToWide`.
[[nodiscard]] BOOL WideToAnsi(const WCHAR* text, char** out, DWORD* length);
[[nodiscard]] BOOL WideToAnsiExact(const WCHAR* text, char** out, DWORD* length);
[[nodiscard]] BOOL AnsiToWide(const char* text, WCHAR** out, DWORD* length);

// n scaled from 96 dots per inch to the DC's (LOGPIXELSX for that axis, else
// LOGPIXELSY), truncated; n itself before Windows Vista or without a DC.
int ScaleForDpi(HDC dc, int n, int axis);

// Sheet and settings.
// The model capability kept in the sheet; FALSE without a sheet.
[[nodiscard]] BOOL TestSheetCapability(const SheetState* state, settings::CapabilityId id);
// 1 colour model, 2 monochrome model, -1 unknown.
int16_t GetModelColorClass(settings::ModelContext* context);
// Mind the other meaning: 1 monochrome output (a monochrome model or setting 270 = 1),
// 2 colour output, -1 when the model's class is unknown or 270 cannot be read.
int16_t GetOutputColorClass(settings::DriverDevmode* devmode, settings::ModelContext* context);
// The setting's value from the settings of the message's window.
[[nodiscard]] BOOL ReadSettingForMessage(const MessageRecord* record, uint16_t setting, uint64_t* slot);
// Width and length of the user paper slot that `paper_id` (of value type `type`) names.
[[nodiscard]] BOOL GetUserPaperSize(settings::DriverDevmode* devmode, settings::PrinterData* printer_data,
                                    const void* paper_id, uint64_t* width, uint64_t* length,
                                    settings::ItemValueType type);
// TRUE when a value can be written under HKEY_LOCAL_MACHINE (the probe value is removed).
[[nodiscard]] BOOL CanWriteMachineRegistry();

// The fonts of the font pages: the TrueType families of the screen and the model's
// device fonts (consecutive repeats of a name skipped).
inline constexpr int kDeviceFontNameChars = 32;
struct TrueTypeFontNode {
    TrueTypeFontNode* next;
    WCHAR* face_name;   // owned
    LOGFONTW* logfont;  // owned copy, lfWidth 0
};
struct FontList {
    uint16_t truetype_count;
    TrueTypeFontNode* truetype;
    uint16_t device_count;
    WCHAR (*device_names)[kDeviceFontNameChars];  // owned
};
FontList* BuildFontList(settings::ModelContext* context);
void FreeFontList(FontList* list);
// The name a device font is shown by: its own display name, else resource string 733 or
// 734 for the device names of strings 731 and 732, else 735.
[[nodiscard]] BOOL MapDeviceFontName(HINSTANCE module, WCHAR (&out)[kDeviceFontNameChars],
                                     const WCHAR* device_name, const WCHAR* display_name);

// The sheet's installed TrueType font of that face name; `code` 0 found, 2 bad arguments,
// 10 the sheet keeps no fonts, 11 not found.
inline constexpr int32_t kFontFound = 0;
inline constexpr int32_t kFontBadArguments = 2;
inline constexpr int32_t kFontNoTable = 10;
inline constexpr int32_t kFontNotFound = 11;
const LOGFONTW* FindTrueTypeFont(const SheetState* state, const WCHAR* face_name, int32_t* code);
// The font a text setting of the window's settings names, and its kind: 1 a TrueType font
// of the sheet, 3 a model device font (shown by its mapped name; `charset` and
// `pitch_and_family` from its metrics), 2 a name neither knows (the default font, string
// 735), 4 the default font after the device font's shown name was not found, 0 none (null).
inline constexpr int32_t kFontKindNone = 0;
inline constexpr int32_t kFontKindTrueType = 1;
inline constexpr int32_t kFontKindDefault = 2;
inline constexpr int32_t kFontKindDevice = 3;
inline constexpr int32_t kFontKindDeviceDefault = 4;
const LOGFONTW* ResolveFontSetting(HWND window, const SheetState* state, uint16_t setting, int32_t* kind,
                                   BYTE* charset, BYTE* pitch_and_family);

// Icons of static controls that follow a setting: on PSN_SETACTIVE and UM_REFRESH the
// callback names the icon for the shown setting (answering 0), which is loaded from the
// resource module and set on the control. Always 0.
using IconCallback = int (*)(MessageRecord* record, uint16_t setting, int32_t control_id, int32_t* icon_id);
int32_t UpdateIconFromSetting(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                              const ControlDescriptor* descriptor, IconCallback callback);

}  // namespace kelv::ui
