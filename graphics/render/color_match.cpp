// Colour matching of a job: the state built from the colour settings at start of
// document, the image, band and solid-colour pipelines, and the binding of the outside
// colour-conversion library. Profile paths come from the DEVMODE: they are converted
// whole or not at all, and the outside library's files must be plain names in the
// driver folder.
#include "graphics/color_match.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "color_match_internal.h"
#include "device/pages/page_color.h"
#include "settings/items/item_access.h"
#include "settings/items/item_ids.h"
#include "settings/jobticket/fax_send_list.h"
#include "settings/services/settings_utilities.h"
#include "settings/services/text_conversion.h"

namespace kelv::graphics {
namespace {

using settings::DDMID;
using settings::DriverDevmode;
using settings::PrinterData;

// The size checks in this code refuse a width or height above this with -5, ahead of the pixel
// count and any copying.
constexpr LONG kMaxImageSide = 65535;
constexpr size_t kMaxProfilePathBytes = 258;  // ANSI bytes, terminator not counted
constexpr UINT kProfileFailureText = 1;       // kelvrs string, formatted with the path
constexpr char16_t kProfileFailureFallback[] =
    u"ICCプロファイルが使用できません。\n色補正を実施せず印刷処理を続行します。";
constexpr char16_t kProfileFailureCaption[] = u"警告";

// Values the engine accepts, indexed by items 287 and 288.
constexpr LONG kTemperatures[] = {5000, 6500, 9300};
// Ten times the exponent of the curve: 22 gives a gamma of 2.2, and 10 gives a straight line.
constexpr LONG kGammaCodes[] = {10, 14, 18, 22, 26};

constexpr LONG kColorModeGrey = 1;

// Brightness, saturation, contrast of each adjustment group.
struct AdjustGroup {
    // Item ids, not values; ReadGroup reads all three as signed 16-bit numbers.
    DDMID brightness, saturation, contrast;
    WORD group_bit;
    WORD matrix_flag;
};
// The mask covers all three group bits, so the common adjustment counts as in use as soon as any
// one of them is set.
constexpr AdjustGroup kCommonGroup = {274, 278, 282, 0x7, kSetupCommonMatrix};
constexpr AdjustGroup kTextGroup = {275, 279, 283, 0x1, kSetupTextMatrix};
constexpr AdjustGroup kGraphicsGroup = {276, 280, 284, 0x2, kSetupGraphicsMatrix};
constexpr AdjustGroup kImageGroup = {277, 281, 285, 0x4, kSetupImageMatrix};

// Item reads: false when the read failed.
bool ReadNumber(DriverDevmode* devmode, PrinterData* printer_data, DDMID id, uint64_t* value) {
    return settings::ReadEffectiveItemValue(devmode, printer_data, id, value) != FALSE;
}
// Adjustment settings may be negative, but item reads return them unsigned. The low 16 bits are
// reinterpreted, so 0xFFD8 becomes -40.
bool ReadSigned16(DriverDevmode* devmode, PrinterData* printer_data, DDMID id, LONG* value) {
    uint64_t v = 0;
    if (!ReadNumber(devmode, printer_data, id, &v)) return false;
    *value = static_cast<int16_t>(static_cast<uint16_t>(v));
    return true;
}
// A text item as UTF-16 (empty when unset); false when the read failed.
bool ReadText(DriverDevmode* devmode, PrinterData* printer_data, DDMID id, std::u16string* out) {
    WORD type = 0;
    LONG size = 0;
    const WCHAR* text = nullptr;
    if (settings::GetEffectiveItem(id, devmode, printer_data, &type, &size, &text) != 0) return false;
    out->clear();
    if (text && size > 0) {
        // The size counts bytes, so 10 bytes give at most five units. The copy also stops at the
        // first terminator, which means a value without one is still bounded and nothing after one
        // is kept.
        const size_t units = static_cast<size_t>(size) / sizeof(WCHAR);
        for (size_t i = 0; i < units && text[i]; ++i) out->push_back(text[i]);
    }
    return true;
}

struct GroupValues {
    LONG brightness = 0, saturation = 0, contrast = 0;
    // An all-zero group has to be skipped, not applied: the matrix built from zeros still scales
    // green by 0.991, which would turn a green of 100 into 99.
    bool AllZero() const { return brightness == 0 && saturation == 0 && contrast == 0; }
};
bool ReadGroup(DriverDevmode* devmode, PrinterData* printer_data, const AdjustGroup& group, GroupValues* out) {
    return ReadSigned16(devmode, printer_data, group.brightness, &out->brightness) &&
           ReadSigned16(devmode, printer_data, group.saturation, &out->saturation) &&
           ReadSigned16(devmode, printer_data, group.contrast, &out->contrast);
}

// The settings of one job as the set-up reads them.
struct SetupValues {
    // The flags decide which of the other members mean anything: the engine values go with
    // kSetupMonitorModel, the paths with the two profile flags.
    WORD flags = 0;
    GroupValues common, text, graphics, image;
    LONG temperature = 0, gamma_code = 0;
    ColorProfilePaths profiles;
};

// Step 2 of the set-up; false (flags 0) when an item cannot be read.
bool ReadSetupValues(DriverDevmode* devmode, PrinterData* printer_data, SetupValues* v) {
    uint64_t color_mode = 0, adjust_mode = 0, groups = 0, text_grey = 0, graphics_grey = 0, correction = 0,
             outside = 0;
    if (!ReadNumber(devmode, printer_data, settings::kItemColorMode, &color_mode) ||
        !ReadNumber(devmode, printer_data, settings::kItemSeparateAdjustment, &adjust_mode) ||
        !ReadNumber(devmode, printer_data, settings::kItemAdjustGroupsInUse, &groups) ||
        !ReadNumber(devmode, printer_data, settings::kItemTextGreyAdjust, &text_grey) ||
        !ReadNumber(devmode, printer_data, settings::kItemGraphicsGreyAdjust, &graphics_grey) ||
        !ReadNumber(devmode, printer_data, settings::kItemColorCorrection, &correction) ||
        !ReadNumber(devmode, printer_data, settings::kItemOutsideColorLibrary, &outside) ||
        !ReadGroup(devmode, printer_data, kCommonGroup, &v->common) ||
        !ReadGroup(devmode, printer_data, kTextGroup, &v->text) ||
        !ReadGroup(devmode, printer_data, kGraphicsGroup, &v->graphics) ||
        !ReadGroup(devmode, printer_data, kImageGroup, &v->image))
        return false;
    // In grey mode the grey adjustment flags are never set, because ConvertSolidColor turns grey
    // detection off in that mode and would not use them.
    const bool grey_mode = static_cast<LONG>(color_mode) == kColorModeGrey;
    WORD flags = 0;
    // Separate and common adjustment exclude each other here, which lets the common matrix reuse
    // the first matrix slot. With groups 0x5, a text brightness of 10 and an all-zero image group,
    // only the text matrix is flagged.
    if (adjust_mode == 1) {
        if ((groups & kTextGroup.group_bit) && !v->text.AllZero()) {
            flags |= kSetupTextMatrix;
            if (!grey_mode && text_grey == 1) flags |= kSetupTextGrey;
        }
        if ((groups & kGraphicsGroup.group_bit) && !v->graphics.AllZero()) {
            flags |= kSetupGraphicsMatrix;
            if (!grey_mode && graphics_grey == 1) flags |= kSetupGraphicsGrey;
        }
        if ((groups & kImageGroup.group_bit) && !v->image.AllZero()) flags |= kSetupImageMatrix;
    } else if ((groups & kCommonGroup.group_bit) && !v->common.AllZero()) {
        flags |= kSetupCommonMatrix;
        if (!grey_mode && (text_grey == 1 || graphics_grey == 1)) flags |= kSetupCommonGrey;
    }
    // Correction 1 is the monitor model and 2 the profiles. Only one branch can run, and the
    // set-up relies on that because both the model and the text profile are built in
    // transforms[0].
    if (correction == 1) {
        uint64_t t = 0, g = 0;
        if (!ReadNumber(devmode, printer_data, settings::kItemColorTemperature, &t) ||
            !ReadNumber(devmode, printer_data, settings::kItemGamma, &g))
            return false;
        // The items are table indexes: 1 and 3 select 6500 and gamma code 22. An index past either
        // table leaves the model off without failing the set-up.
        if (t < std::size(kTemperatures) && g < std::size(kGammaCodes)) {
            v->temperature = kTemperatures[t];
            v->gamma_code = kGammaCodes[g];
            flags |= kSetupMonitorModel;
        }
    } else if (correction == 2) {
        uint64_t text_switch = 0, image_switch = 0, same = 0;
        std::u16string path_1832, path_1833;
        if (!ReadNumber(devmode, printer_data, settings::kItemTextProfileSwitch, &text_switch) ||
            !ReadNumber(devmode, printer_data, settings::kItemImageProfileSwitch, &image_switch) ||
            !ReadNumber(devmode, printer_data, settings::kItemImageUsesTextProfile, &same) ||
            !ReadText(devmode, printer_data, settings::kItemTextProfilePath, &path_1832) ||
            !ReadText(devmode, printer_data, settings::kItemImageProfilePath, &path_1833))
            return false;
        if (text_switch == 1 && !path_1832.empty()) {
            flags |= kSetupTextProfile;
            v->profiles.text_path = path_1832;
        }
        if (image_switch == 1) {
            // The shared case depends on the text path alone, not on the text switch. With that
            // switch off the flag is still set here, and SetUpColorProfiles then finds no loaded
            // text profile to share.
            if (same == 1 && !path_1832.empty()) {
                flags |= kSetupImageProfile;
                v->profiles.image_uses_text_profile = true;
                v->profiles.image_path = path_1832;
            } else if (same == 0 && !path_1833.empty()) {
                flags |= kSetupImageProfile;
                v->profiles.image_path = path_1833;
            }
        }
    }
    if (outside != 0) flags |= kSetupOutsideLibrary;
    v->flags = flags;
    return true;
}

// The path in the ANSI code page, whole: empty when it is longer than the file functions
// take or holds a character without an exact ANSI form.
std::string AnsiProfilePath(const std::u16string& path) {
    if (path.empty()) return {};
    const int needed = settings::WideToNarrowBuffer(0, path.c_str(), nullptr, 0);
    if (needed <= 1 || static_cast<size_t>(needed - 1) > kMaxProfilePathBytes) return {};
    std::string ansi(static_cast<size_t>(needed), '\0');
    const int written = settings::WideToNarrowBuffer(0, path.c_str(), ansi.data(), needed);
    // The return value leaves out the terminator that the measured size includes, hence the
    // difference of one.
    if (written != needed - 1) return {};
    ansi.resize(static_cast<size_t>(written));
    std::vector<WCHAR> back(path.size() + 2, 0);
    settings::NarrowToWideBuffer(0, back.data(), ansi.c_str(), static_cast<int>(back.size()));
    // The extra units in `back` are zero, so the comparison ends at the converted text, and a
    // longer or shorter result also counts as a mismatch.
    if (std::u16string(back.data()) != path) return {};
    return ansi;
}

// Loads a profile named by a DEVMODE path; false when it cannot be used.
bool LoadProfile(ColorTransform* transform, const std::u16string& path, int* signature) {
    const std::string ansi = AnsiProfilePath(path);
    if (ansi.empty()) return false;
    if (LoadIccProfile(transform, ansi.c_str()) != 0) return false;
    if (signature) *signature = CheckIccProfileHeader(ansi.c_str());
    return signature == nullptr || *signature == kProfileAcsp || *signature == kProfileNicc;
}

// A file name from the model: non-empty, no folder part, not a relative step.
bool IsPlainFileName(const WCHAR* name) {
    if (!name || !name[0]) return false;
    const std::u16string s(name);
    if (s == u"." || s == u"..") return false;
    return s.find_first_of(u"\\/:") == std::u16string::npos;
}

// Step 4: the outside library from the driver folder; all seven entry points or no context.
void BindOutsideLibrary(ColorMatchState* state, const WCHAR* driver_folder, const ColorLibraryFiles* files) {
    if (!driver_folder || !files || !IsPlainFileName(files->library) || !IsPlainFileName(files->data)) return;
    std::u16string folder(driver_folder);
    if (!folder.empty() && folder.back() != u'\\') folder.push_back(u'\\');
    const std::u16string library_path = folder + files->library;
    // The altered search path makes Windows look for the library's own dependencies in the
    // library's folder first. This flag needs a full path, so driver_folder has to be absolute.
    state->library = LoadLibraryExW(library_path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!state->library) return;
    auto entry = [state](const char* name) { return reinterpret_cast<void*>(GetProcAddress(state->library, name)); };
    state->load = reinterpret_cast<ZulLoad>(entry("ZUL_LoadZUL32"));
    state->free = reinterpret_cast<ZulFree>(entry("ZUL_FreeZUL32"));
    state->create_param_begin = reinterpret_cast<ZulCreateParamBegin>(entry("ZUL_CreateParam_Begin32"));
    state->create_param = reinterpret_cast<ZulCreateParam>(entry("ZUL_CreateParam32"));
    state->create_param_end = reinterpret_cast<ZulCreateParamEnd>(entry("ZUL_CreateParam_End32"));
    state->delete_param = reinterpret_cast<ZulDeleteParam>(entry("ZUL_DeleteParam32"));
    state->color_convert = reinterpret_cast<ZulColorConvert>(entry("ZUL_ColorConvert32"));
    // A nonzero context is created only past this point, so code that has tested library_context
    // may call any of the seven pointers without a null check.
    if (!state->load || !state->free || !state->create_param_begin || !state->create_param ||
        !state->create_param_end || !state->delete_param || !state->color_convert)
        return;
    // The load function takes a narrow path, so the data file is held to the same rule as a
    // profile: converted exactly or not used.
    const std::string data_path = AnsiProfilePath(folder + files->data);
    if (data_path.empty()) return;
    state->library_context = state->load(data_path.c_str());
}

// Asks whether to print without the failed correction: true for OK.
bool AskPrintUncorrected(HINSTANCE resource_module, const std::u16string& path) {
    constexpr int kTextUnits = 1024;
    std::vector<WCHAR> format(kTextUnits, 0), text(kTextUnits + 300, 0);
    // The argument is the address of the path's characters, so `path` has to stay alive until the
    // formatting is done.
    const uint64_t args[1] = {reinterpret_cast<uint64_t>(path.c_str())};
    const bool loaded = resource_module && LoadStringW(resource_module, kProfileFailureText, format.data(), kTextUnits) > 0 &&
                        settings::FormatPositionalTextArgs(text.data(), static_cast<int>(text.size()), format.data(), args) > 0;
    const int answer = MessageBoxW(GetActiveWindow(), loaded ? text.data() : kProfileFailureFallback,
                                   kProfileFailureCaption, MB_OKCANCEL | MB_ICONINFORMATION);
    return answer == IDOK;
}

// Converts in place. A null or unusable transform copies the pixels, so here it leaves them as
// they were.
void ApplyRows(const ColorTransform* transform, BYTE* pixels, size_t count) {
    ApplyColorTransform(transform, pixels, pixels, count);
}

// The image pipeline before and after the outside library on 24-bit pixels in place.
void ApplyImageSteps(const ColorMatchState* state, WORD flags, BYTE* pixels, size_t count, bool before, bool after) {
    if (before) {
        if (flags & kImageMonitorModel) ApplyRows(state->monitor_model, pixels, count);
        if (flags & kImageProfileBefore) ApplyRows(state->image_profile, pixels, count);
    }
    if (after) {
        if (flags & kImageProfileAfter) ApplyRows(state->image_profile, pixels, count);
        if (flags & kImageMatrix) ApplyColorAdjustMatrix(state->image_matrix, pixels, pixels, count);
    }
}

// Rows are rounded up to whole bytes and not to four-byte boundaries: 10 pixels of 1 bit take 2
// bytes, 3 pixels of 4 bits also 2.
size_t PackedRowBytes(LONG width, int bits) { return (static_cast<size_t>(width) * bits + 7) / 8; }

}  // namespace

// Gives one inverted byte per pixel, 0 for white and 255 for black. The weights add up to 256, so
// white is 255 x 256 >> 8 = 255 and comes out as 0; pure red gives 76 and comes out as 179. Input
// is in B, G, R order.
void MakeGreyImageRow(const BYTE* pixels, BYTE* out, size_t count) {
    for (size_t i = 0; i < count; ++i, pixels += 3)
        out[i] = static_cast<BYTE>(255 - ((77 * pixels[2] + 151 * pixels[1] + 28 * pixels[0]) >> 8));
}

// Only exact white survives: 255, 255, 254 becomes black. Each pixel is read in full before it is
// written, so `out` may be the same buffer as `pixels`.
void ForceNonWhiteToBlack(const BYTE* pixels, BYTE* out, DWORD pixels_per_row, DWORD rows) {
    const size_t count = size_t{pixels_per_row} * rows;
    for (size_t i = 0; i < count; ++i, pixels += 3, out += 3) {
        const bool white = pixels[0] == 0xFF && pixels[1] == 0xFF && pixels[2] == 0xFF;
        out[0] = out[1] = out[2] = white ? 0xFF : 0x00;
    }
}

// On success the caller owns the state and releases it with FreeColorMatching. The result is -1
// for missing arguments, -2 when out of memory, and -3 or -4 when the text or image profile failed
// and the user cancelled; *out is then null.
int CreateColorMatching(ColorMatchState** out, DriverDevmode* devmode, PrinterData* printer_data,
                        HINSTANCE resource_module, const WCHAR* driver_folder, const ColorLibraryFiles* files) {
    if (!out || !devmode) return -1;
    *out = nullptr;
    auto* state = static_cast<ColorMatchState*>(GlobalAlloc(GPTR, sizeof(ColorMatchState)));
    if (!state) return -2;
    // The allocation is zeroed, which clears the pointers, but the kind is set explicitly so that
    // a slot nobody builds is unusable whatever kind zero stands for.
    for (ColorTransform& t : state->transforms) t.kind = kTransformUnusable;

    SetupValues v;
    // A failed item read does not stop the job: the half-read values are dropped and the set-up
    // goes on with no corrections at all.
    if (!ReadSetupValues(devmode, printer_data, &v)) v = SetupValues{};
    const WORD flags = v.flags;
    // Parks the set-up flags in the image word. image_seen, still zero from the allocation, tells
    // later readers that the bits do not yet have their per-image meaning.
    state->image_flags = flags;

    // The active pointers lead into arrays inside the state itself. The state must therefore not
    // be copied or moved, and a null pointer means that the step is left out.
    auto make_matrix = [](ColorAdjustMatrix* m, const GroupValues& g) {
        return MakeColorAdjustMatrix(m, g.brightness, g.saturation, g.contrast) == 0 ? m : nullptr;
    };
    auto make_grey = [](GreyAdjust* grey, const GroupValues& g) {
        return MakeGreyAdjust(grey, g.brightness, g.contrast) == 0 ? grey : nullptr;
    };
    if (flags & kSetupTextMatrix) state->text_matrix = make_matrix(&state->matrices[0], v.text);
    if (flags & kSetupGraphicsMatrix) state->graphics_matrix = make_matrix(&state->matrices[1], v.graphics);
    if (flags & kSetupImageMatrix) state->image_matrix = make_matrix(&state->matrices[2], v.image);
    if (flags & kSetupTextGrey) state->text_grey = make_grey(&state->greys[0], v.text);
    if (flags & kSetupGraphicsGrey) state->graphics_grey = make_grey(&state->greys[1], v.graphics);
    // All three users share one matrix. This cannot overwrite a separate text matrix, because the
    // reading step never sets both kinds of flag.
    if (flags & kSetupCommonMatrix)
        state->text_matrix = state->graphics_matrix = state->image_matrix = make_matrix(&state->matrices[0], v.common);
    if (flags & kSetupCommonGrey) state->text_grey = state->graphics_grey = make_grey(&state->greys[0], v.common);
    if ((flags & kSetupMonitorModel) && BuildMonitorModel(&state->transforms[0], v.temperature, v.gamma_code) == 0)
        state->monitor_model = &state->transforms[0];

    const int failure = SetUpColorProfiles(state, flags, v.profiles, resource_module, driver_folder, files);
    if (failure != 0) {
        // The state is freed through the local pointer, together with any profile or library
        // already attached; *out was cleared at the start and stays null.
        FreeColorMatching(&state);
        return failure;
    }
    *out = state;
    return 0;
}

// Returns 0 when everything loaded or the user agreed to go on without correction, otherwise -3
// for the text profile or -4 for the image profile. A text failure skips the image profile, so
// there is at most one question per call.
int SetUpColorProfiles(ColorMatchState* state, WORD flags, const ColorProfilePaths& paths, HINSTANCE resource_module,
                       const WCHAR* driver_folder, const ColorLibraryFiles* files) {
    int failure = 0;
    const std::u16string* failed_path = nullptr;
    bool text_failed = false;
    if (flags & kSetupTextProfile) {
        if (LoadProfile(&state->transforms[0], paths.text_path, nullptr)) {
            state->text_profile = &state->transforms[0];
        } else {
            text_failed = true;
            failure = -3;
            failed_path = &paths.text_path;
        }
    }
    if ((flags & kSetupImageProfile) && !text_failed) {
        if (paths.image_uses_text_profile) {
            // Only a profile the text/graphics set-up loaded; none when that switch is off.
            state->image_profile = state->text_profile;
            // The text profile was loaded without asking for its signature, so the header is read
            // here. PrepareImageColor needs it to place the profile before or after the library.
            if (state->image_profile) {
                const std::string ansi = AnsiProfilePath(paths.image_path);
                state->image_profile_signature = CheckIccProfileHeader(ansi.c_str());
            }
        } else if (LoadProfile(&state->transforms[1], paths.image_path, &state->image_profile_signature)) {
            state->image_profile = &state->transforms[1];
        } else {
            // Loading can succeed and the header still be refused, so the slot may already hold a
            // grid.
            FreeColorTransform(&state->transforms[1]);
            failure = -4;
            failed_path = &paths.image_path;
        }
    }

    // Bound even after a profile failure, because the user may still choose to print; the context
    // test keeps a working library from being loaded twice.
    if ((flags & kSetupOutsideLibrary) && state->library_context == 0) BindOutsideLibrary(state, driver_folder, files);

    if (failure != 0 && !AskPrintUncorrected(resource_module, *failed_path)) return failure;
    return 0;
}

// The transforms are freed by slot and not through the profile pointers, since text and image may
// share one. The slot is cleared at the end, so a second call finds null and returns 0.
int FreeColorMatching(ColorMatchState** slot) {
    if (!slot) return -1;
    ColorMatchState* state = *slot;
    if (!state) return 0;
    for (ColorTransform& t : state->transforms) FreeColorTransform(&t);
    // The context has to go before the module is unloaded, because both calls run code inside that
    // library.
    if (state->library_context != 0) {
        state->delete_param(state->library_context, 0, 0);
        state->free(state->library_context);
    }
    if (state->library) FreeLibrary(state->library);
    GlobalFree(state);
    *slot = nullptr;
    return 0;
}

// Returns 4 while the current image belongs to a group for the outside library, 3 in every other
// case and -1 without a state.
int GetColorMatchMode(const ColorMatchState* state) {
    if (!state) return -1;
    // Before the first image the word holds the set-up flags: no group yet.
    return state->image_seen && (state->image_flags & kImageOutsideLibrary) ? 4 : 3;
}

// Works out the steps for the next image and stores them in state->image_flags, where the
// conversion functions pick them up. Fails with -1 when the items cannot be read, when the library
// is active but the band callbacks are missing, or when the flush fails.
int PrepareImageColor(ColorMatchState* state, ColorBandList* bands, DriverDevmode* devmode, PrinterData* printer_data,
                      Pdev* pdev, const void* source_bits, LONG width, LONG height, int bits, int operation,
                      DWORD code, DWORD source_tag) {
    if (!state || !devmode) return -1;
    uint64_t color_mode = 0, library_mode = 0;
    if (!ReadNumber(devmode, printer_data, settings::kItemColorMode, &color_mode) ||
        !ReadNumber(devmode, printer_data, settings::kItemOutsideColorLibrary, &library_mode))
        return -1;
    state->library_mode = static_cast<DWORD>(library_mode);
    // Only a group the library really handles is carried over: before the first image
    // the word holds the set-up flags, whose 0x100 is the text/graphics profile.
    WORD flags = state->image_seen && state->library_context != 0
                     ? static_cast<WORD>(state->image_flags & kImageOutsideLibrary)
                     : 0;
    state->image_seen = TRUE;
    if (state->image_matrix) flags |= kImageMatrix;
    if (state->monitor_model) flags |= kImageMonitorModel;
    // A kProfileNicc profile is applied after the outside library, any other accepted one before
    // it.
    if (state->image_profile)
        flags |= state->image_profile_signature == kProfileNicc ? kImageProfileAfter : kImageProfileBefore;
    int result = 0;
    if (library_mode != 0 && state->library_context != 0) {
        if (!bands || !bands->group_rule || !bands->flush) return -1;
        const int rule = bands->group_rule(bands->context, pdev, source_bits, width, height, bits, operation, code,
                                           source_tag);
        // Both flush rules send out the held bands first; "alone" then keeps this image out of the
        // library and "start" opens a new group with it. The new word stays in the local until
        // later, so a flush still sees the word of the earlier images. Any rule not named here
        // keeps the carried-over bit.
        if (rule == kBandGroupFlushAlone || rule == kBandGroupFlushStart) {
            result = bands->flush(bands->context, 1) == 0 ? 0 : -1;
            if (rule == kBandGroupFlushAlone)
                flags &= ~kImageOutsideLibrary;
            else
                flags |= kImageOutsideLibrary;
        } else if (rule == kBandGroupJoin) {
            flags |= kImageOutsideLibrary;
        }
    }
    if (static_cast<LONG>(color_mode) == kColorModeGrey) flags |= kImageToGrey;
    state->image_flags = flags;
    return result;
}

// The outside library bit is not among the steps, so true only means that ConvertImageColors would
// pass the pixels through. Bands held for the library can still be changed by ConvertHeldBands.
bool KeepsImageRows(const ColorMatchState* state) {
    constexpr WORD kSteps = kImageMonitorModel | kImageProfileBefore | kImageProfileAfter | kImageMatrix | kImageToGrey;
    return state == nullptr || (state->image_flags & kSteps) == 0;
}

// Returns 1 when the target holds three bytes per pixel or entry, 2 when it holds one inverted
// grey byte each, -5 for an oversized image and -1 for other failures. The caller has to read the
// target according to that result.
int ConvertImageColors(ColorMatchState* state, const BYTE* rows, BYTE* out_rows, LONG width, LONG height,
                       const BYTE* palette, BYTE* out_palette, DWORD entries, int color_format, int bits,
                       BOOL black_and_white) {
    if (width > kMaxImageSide || height > kMaxImageSide) return -5;
    if (!state || width < 0 || height < 0) return -1;
    constexpr WORD kSteps = kImageMonitorModel | kImageProfileBefore | kImageProfileAfter | kImageMatrix | kImageToGrey;
    WORD flags = state->image_flags;
    const BYTE* source = nullptr;
    BYTE* target = nullptr;
    size_t count = 0;
    if (color_format == kImageFormatRgb && bits == 24) {
        if (!rows || !out_rows) return -1;
        source = rows, target = out_rows;
        count = static_cast<size_t>(width) * static_cast<size_t>(height);
    } else if (color_format == kImageFormatRgbPalette && (bits == 1 || bits == 4 || bits == 8)) {
        if (!palette || !out_palette) return -1;
        // Only palette images honour this argument; for 24-bit pixels grey depends on the stored
        // flags alone.
        if (black_and_white) flags |= kImageToGrey;
        // The indexes do not change, only the colours they point to, so the rows are copied as
        // they are and the palette entries go through the pipeline.
        if (rows && out_rows && rows != out_rows)
            std::memmove(out_rows, rows, PackedRowBytes(width, bits) * static_cast<size_t>(height));
        source = palette, target = out_palette;
        count = entries;
    } else {
        return -1;
    }
    if (!(flags & kSteps)) {
        if (source != target) std::memmove(target, source, count * 3);
        return 1;
    }
    std::vector<BYTE> work;
    try {
        // The steps work in place, so they run on a copy: a separate source stays untouched, and a
        // failed allocation leaves the colours in the target as they were.
        work.assign(source, source + count * 3);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    if (flags & kImageMonitorModel) ApplyRows(state->monitor_model, work.data(), count);
    // The library is not called here, so a profile meant for either side of it runs at the same
    // point.
    if (flags & (kImageProfileBefore | kImageProfileAfter)) ApplyRows(state->image_profile, work.data(), count);
    if (flags & kImageMatrix) ApplyColorAdjustMatrix(state->image_matrix, work.data(), work.data(), count);
    if (flags & kImageToGrey) {
        // Writes only `count` bytes, a third of what the colour path writes.
        MakeGreyImageRow(work.data(), target, count);
        return 2;
    }
    std::memcpy(target, work.data(), count * 3);
    return 1;
}

// Two passes are needed because the library has to see every band of the group before it can
// convert the first. Bands are changed in place, so after a failure some may already be corrected,
// and running the same bands again would correct them twice. Returns 0, -1 for bad arguments or
// bands, -2 when out of memory, -6 when the library fails.
int ConvertHeldBands(ColorMatchState* state, ColorBandList* bands, int keep) {
    if (!state || !bands || !bands->count || !bands->band) return -1;
    const DWORD count = bands->count(bands->context);
    if (count == 0) return 0;
    if (keep == 0) state->image_flags &= ~kImageOutsideLibrary;
    const bool library = (state->image_flags & kImageOutsideLibrary) && state->library_context != 0;
    const DWORD context = state->library_context;
    const DWORD position = bands->position ? bands->position(bands->context) : 0;
    // `grouped` can drop to false when the library declines the group, while `library` keeps
    // recording that the parameters were begun and still have to be deleted.
    bool grouped = library;
    if (grouped && state->create_param_begin(context, state->library_mode, position) != 0) return -6;

    int result = 0;
    // First pass: corrections before the library, and the library's analysis of the group.
    for (DWORD i = 0; i < count && result == 0; ++i) {
        ColorBand band{};
        if (!bands->band(bands->context, i, &band) || !band.rows) {
            result = -1;
            break;
        }
        const size_t pixels = size_t{band.width} * band.height;
        // The corrections come before create_param, so the library analyses the same pixels that
        // it converts in the second pass.
        ApplyImageSteps(state, state->image_flags, band.rows, pixels, true, false);
        if (grouped && state->create_param(context, band.rows, band.width, band.height) != 0) result = -6;
    }
    if (result == 0 && grouped) {
        // The library gets the index of the last band, not the number of bands: 2 for a group of
        // three. A result of 1 is not an error; the second pass then only applies the later
        // corrections.
        const int end = state->create_param_end(context, count - 1, position);
        if (end == 1) {
            state->image_flags &= ~kImageOutsideLibrary;  // the library leaves this group alone
            grouped = false;
        } else if (end != 0) {
            result = -6;
        }
    }
    // Second pass: the library's conversion, then corrections after it.
    for (DWORD i = 0; i < count && result == 0; ++i) {
        // The band is asked for again, and the callback has to hand out the same rows as before,
        // since the first pass left its corrected pixels in them.
        ColorBand band{};
        if (!bands->band(bands->context, i, &band) || !band.rows) {
            result = -1;
            break;
        }
        const size_t pixels = size_t{band.width} * band.height;
        if (grouped) {
            // The library writes to a separate buffer, and the rows are replaced only after it
            // reports success, so a band it fails on keeps its pixels from the first pass.
            std::vector<BYTE> converted;
            try {
                converted.resize(pixels * 3);
            } catch (const std::bad_alloc&) {
                result = -2;
                break;
            }
            if (state->color_convert(context, band.rows, converted.data(), band.width, band.height) != 0) {
                result = -6;
                break;
            }
            std::memcpy(band.rows, converted.data(), converted.size());
        }
        ApplyImageSteps(state, state->image_flags, band.rows, pixels, false, true);
    }
    // Runs after errors in either pass too, so parameters that were begun are always deleted.
    if (library) state->delete_param(context, count - 1, position);
    return result;
}

// Lets a caller read the items once and pass them to the second ConvertSolidColor for many
// objects. After a false result some members may be unset.
bool ReadSolidColorItems(DriverDevmode* devmode, PrinterData* printer_data, SolidColorItems* items) {
    return ReadNumber(devmode, printer_data, settings::kItemGreyDetection, &items->grey_detection) &&
           ReadNumber(devmode, printer_data, settings::kItemBlackPrinting, &items->black_printing) &&
           ReadNumber(devmode, printer_data, settings::kItemColorMode, &items->color_mode);
}

// Checks its arguments before reading any item, then hands over to the other overload, which
// repeats the checks for callers that come to it directly.
int ConvertSolidColor(ColorMatchState* state, ColorClassCell* cell, BOOL overlay_pass, DriverDevmode* devmode,
                      PrinterData* printer_data, const BYTE* pixels, BYTE* out, LONG width, LONG height,
                      int object_kind, BOOL use_cell) {
    if (!state || !devmode || !pixels || !out) return -1;
    if (object_kind != kObjectText && object_kind != kObjectGraphics) return -1;
    if (width > kMaxImageSide || height > kMaxImageSide) return -5;
    if (width < 0 || height < 0) return -1;
    SolidColorItems items;
    if (!ReadSolidColorItems(devmode, printer_data, &items)) return -1;
    return ConvertSolidColor(state, cell, overlay_pass, items, pixels, out, width, height, object_kind,
                             use_cell);
}

// Returns 1 with three bytes per pixel in `out`, or 2 with one inverted grey byte per pixel. The
// steps taken are also left in the state's word for the object kind.
int ConvertSolidColor(ColorMatchState* state, ColorClassCell* cell, BOOL overlay_pass,
                      const SolidColorItems& items, const BYTE* pixels, BYTE* out, LONG width, LONG height,
                      int object_kind, BOOL use_cell) {
    if (!state || !pixels || !out) return -1;
    if (object_kind != kObjectText && object_kind != kObjectGraphics) return -1;
    if (width > kMaxImageSide || height > kMaxImageSide) return -5;
    if (width < 0 || height < 0) return -1;
    const uint64_t grey_items = items.grey_detection, black_items = items.black_printing,
                   color_mode = items.color_mode;
    const bool text = object_kind == kObjectText;
    // Both items use 1 for text, 2 for graphics and 3 for both, so a grey detection of 2 affects
    // graphics and leaves text alone.
    const uint64_t bit = text ? 1 : 2;
    const bool grey_mode = static_cast<LONG>(color_mode) == kColorModeGrey;
    const bool grey_detection = (grey_items == bit || grey_items == 3) && !grey_mode;
    const bool black_printing = black_items == bit || black_items == 3;
    const ColorAdjustMatrix* matrix = text ? state->text_matrix : state->graphics_matrix;
    const GreyAdjust* grey = text ? state->text_grey : state->graphics_grey;
    WORD& flags_word = text ? state->text_flags : state->graphics_flags;

    WORD flags = 0;
    // On an overlay pass no step is chosen, so the pixels are copied unchanged and the stored word
    // is 0.
    if (!overlay_pass) {
        bool found_grey = false;
        // The class is asked for only when detection applies to this kind of object; otherwise the
        // cell is not passed on at all.
        if (grey_detection &&
            GetImageGreyClass(cell, pixels, static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                              kImageFormatRgb, 24, use_cell != FALSE) == kImageClassGrey) {
            found_grey = true;
            flags |= kColorToGrey;
            if (grey) flags |= kColorGreyAdjust;
        }
        // In grey mode the corrections are left out when black printing is on, so the test for
        // white sees the original pixels. In other modes they are left out only for an object
        // found to be grey, which takes the grey path below.
        if (grey_mode ? !black_printing : !found_grey) {
            if (matrix) flags |= kColorMatrix;
            if (state->monitor_model) flags |= kColorMonitorModel;
            if (state->text_profile) flags |= kColorProfile;
        }
        if (black_printing) flags |= kColorNonWhiteBlack;
    }
    flags_word = flags;

    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    if (flags & kColorToGrey) {
        settings::ConvertRgbToGray(pixels, out, static_cast<DWORD>(width), static_cast<DWORD>(height));
        if (flags & kColorGreyAdjust) ApplyGreyAdjust(grey, out, out, count);
        // Inverted after the adjustment, so that brightness and contrast act on light values: a
        // level of 200 ends as 55, and black printing then makes it 255.
        for (size_t i = 0; i < count; ++i) out[i] = static_cast<BYTE>(255 - out[i]);
        // Black printing on a grey: every mark but white (0 once inverted) is full black.
        if (flags & kColorNonWhiteBlack)
            for (size_t i = 0; i < count; ++i) out[i] = out[i] == 0 ? 0 : 255;
        return 2;
    }
    // From here each step works in place on `out`, so `pixels` is not read again and a separate
    // source stays as it was.
    if (pixels != out) std::memmove(out, pixels, count * 3);
    if (flags & kColorMonitorModel) ApplyColorTransform(state->monitor_model, out, out, count);
    if (flags & kColorProfile) ApplyColorTransform(state->text_profile, out, out, count);
    if (flags & kColorMatrix) ApplyColorAdjustMatrix(matrix, out, out, count);
    // Has to come last: a matrix with brightness 100 adds 50 to each channel and would turn a
    // forced black back into dark grey.
    if (flags & kColorNonWhiteBlack)
        ForceNonWhiteToBlack(out, out, static_cast<DWORD>(width), static_cast<DWORD>(height));
    return 1;
}

}  // namespace kelv::graphics
