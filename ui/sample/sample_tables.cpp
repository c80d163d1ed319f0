// The sample sheet's window tables: constant data as the driver's pages have it, bound to
// settings every model offers (copies, orientation, paper size and source, the finishing
// choices, the paper family, the colour mode, the resolution, the default font and the prompt's texts).
// Copies have no display name in the model: their rows carry labels of their own.
#include <algorithm>
#include <iterator>
#include <string>

#include "dialogs/sample_ids.h"
#include "framework/binding.h"
#include "framework/control_kinds.h"
#include "framework/dispatch.h"
#include "framework/edit_fields.h"
#include "framework/illustrations.h"
#include "framework/list_controls.h"
#include "framework/picture_control.h"
#include "framework/push_buttons.h"
#include "framework/window_life_cycle.h"
#include "sample/sample_sheet.h"
#include "sample_procedures.h"
#include "settings/items/item_ids.h"
#include "ui/settings_preview.h"
#include "ui/summary_tips.h"
#include "ui/watermark_preview.h"

namespace kelv::ui::sample {
namespace {

constexpr uint32_t kEvaluate = kEvaluateAtActivation | kEvaluateAfterChange;

// Settings shown.
constexpr uint32_t kCopies[] = {12 | kEvaluate};       // the edit field and its up-down
constexpr uint32_t kCopiesTrack[] = {12 | kEvaluate};  // the trackbar
constexpr uint32_t kCopiesScroll[] = {12 | kEvaluate};
constexpr uint32_t kOrientation[] = {7 | kEvaluate};
constexpr uint32_t kBooklet[] = {321 | kEvaluate};
// Check boxes show two-option settings whose first option is off: the second ticks the box
// and names it (their handler writes the text, so no label is bound).
constexpr uint32_t kPaperFamily[] = {327 | kEvaluate};
constexpr uint32_t kResolutionBox[] = {14 | kEvaluate};
constexpr uint32_t kAccountText[] = {5176 | kEvaluate};
constexpr uint32_t kPaperSize[] = {8 | kEvaluate};
constexpr uint32_t kColourMode[] = {270 | kEvaluate};
constexpr uint32_t kPaperSource[] = {13 | kEvaluate};
constexpr uint32_t kSummary[] = {8 | kEvaluate, 7 | kEvaluate, 16 | kEvaluate, 13 | kEvaluate, 270 | kEvaluate};
constexpr uint32_t kPunch[] = {341 | kEvaluate};
constexpr uint32_t kResolution[] = {14 | kEvaluate};
constexpr uint32_t kDefaultFont[] = {384 | kEvaluate};
constexpr uint32_t kPassword[] = {5175 | kEvaluate};

// Kind data.
NumberFormat g_copies_format{0, 0};
EditFieldSpec g_copies_field{kEditNumeric | kEditUnsigned, 3, nullptr, &g_copies_format,
                             kEditCheckOnKillActive | kEditCheckOnKillFocus, nullptr};
EditFieldSpec* g_copies_holder = &g_copies_field;
EditFieldSpec g_account_field{kEditText | kEditEmptyValidOrCut, 32, nullptr, nullptr, kEditCheckOnKillActive, nullptr};
EditFieldSpec* g_account_holder = &g_account_field;
EditFieldSpec g_password_field{kEditText | kEditPasscode | kEditEmptyValidOrCut, 12, nullptr, nullptr, kEditCheckOnKillActive, nullptr};
EditFieldSpec* g_password_holder = &g_password_field;
constexpr UpDownSpec kCopiesSteps{0};
constexpr TrackbarSpec kCopiesTrackSpec{10, 0, 0};
constexpr ScrollSpec kCopiesScrollSpec{1, 10};
constexpr int32_t kOrientationIds[] = {IDC_SAMPLE_PORTRAIT, IDC_SAMPLE_LANDSCAPE};
constexpr RadioSpec kOrientationGroup{2, kOrientationIds};
constexpr IconSpec kOrientationIcon{1, 1, 0};
constexpr StaticSpec kOptionText{kStaticOptionText, 0};
constexpr StaticSpec kAboutText{kStaticResourceString, IDS_SAMPLE_ABOUT_TEXT};
constexpr FileNameTextSpec kFormFile{IDC_SAMPLE_PAPER};
constexpr ListSpec kChoices{kListChoices, 0, 0, 0, nullptr, nullptr, nullptr, nullptr};
constexpr ListSpec kChoicesWithStates{kListChoices, 0, 0, kListStateIcons, nullptr, nullptr, nullptr, nullptr};
// The summary lines are owner-drawn: the default drawing's TextOutW would show their tab as a
// box, so the value after the tab is drawn at the list's tab stop (dialog units of the page).
constexpr uint16_t kSummaryTabStop = 72;
BOOL DrawTabbedLine(MessageRecord* /*record*/, const ControlDescriptor* /*descriptor*/, DRAWITEMSTRUCT* item,
                    int column, int x, int y) {
    std::u16string text;
    if (!GetListEntryText(item->hwndItem, column, static_cast<int32_t>(item->itemID), &text)) return FALSE;
    const size_t tab = text.find(u'\t');
    const std::u16string title = text.substr(0, tab);
    TextOutW(item->hDC, x, y, title.c_str(), static_cast<int>(title.size()));
    if (tab == std::u16string::npos) return TRUE;
    RECT stop{0, 0, kSummaryTabStop, 0};
    MapDialogRect(GetParent(item->hwndItem), &stop);
    SIZE extent{}, gap{};
    GetTextExtentPoint32W(item->hDC, title.c_str(), static_cast<int>(title.size()), &extent);
    // A title longer than the stop keeps two blanks before its value, never running into it.
    GetTextExtentPoint32W(item->hDC, u"  ", 2, &gap);
    const int value_x = std::max(item->rcItem.left + stop.right, x + extent.cx + gap.cx);
    const std::u16string value = text.substr(tab + 1);
    TextOutW(item->hDC, value_x, y, value.c_str(), static_cast<int>(value.size()));
    return TRUE;
}
int32_t DrawSummaryLine(MessageRecord* record, DRAWITEMSTRUCT* item, const ControlDescriptor* descriptor,
                        const ListSpec* spec, int column) {
    return DrawListEntry(record, item, descriptor, spec, column, DrawTabbedLine);
}
constexpr ListSpec kSummaryLines{kListSettings, kLineTitle | kLineTabbedValue, kSummaryTabStop,
                                 kListStateIcons | kListOwnerDrawn, nullptr, nullptr, DrawSummaryLine, nullptr};

// The paper page's push buttons: a dialog, a nested sheet of two pages, an ICC profile.
constexpr SubDialogDescriptor kDetailsDialog{IDD_SAMPLE_DETAILS, 0, DialogProcedure<kDetailsWindow>,
                                             kDetailsWindow, kNoId, 0};
constexpr SubDialogLaunch kDetailsLaunch{&kDetailsDialog, 0, 0};
constexpr ButtonActionData kOpenDetails{kActionSubDialog, &kDetailsLaunch};
constexpr SubDialogDescriptor kMorePages[] = {
    {IDD_SAMPLE_MORE_FONTS, 0, NestedPageProcedure<kFontsWindow>, kFontsWindow, IDS_SAMPLE_FONTS, 0},
    {IDD_SAMPLE_MORE_PROMPT, 0, NestedPageProcedure<kPromptWindow>, kPromptWindow, IDS_SAMPLE_PROMPT, 0},
};
constexpr SubSheetLaunch kMoreLaunch{kMorePages, 2, kNoId, 0, 0, IDS_SAMPLE_MORE, 0};
constexpr ButtonActionData kOpenMore{kActionSubSheet, &kMoreLaunch};
// The chosen file's name goes into the first ICC profile setting (258 bytes: 128 units and
// the end).
constexpr FileDialogSpec kProfileFile{kNoId, kNoId, 0, 128, 128, 128, kFileLengthMessage, 0, 0, kNoId, 0, kNoId,
                                      static_cast<DWORD>(-1), kNoId, nullptr, 0, settings::kItemTextProfilePath,
                                      0, kFileCheckNameLength, nullptr, nullptr};
constexpr ButtonActionData kOpenProfile{kActionOpenFile, &kProfileFile};
constexpr uint32_t kProfilePath[] = {settings::kItemTextProfilePath};

// The general page.
constexpr ControlDescriptor kGeneralControls[] = {
    {IDC_SAMPLE_COPIES, 1, kCopies, kKindEditField, nullptr, &g_copies_holder, kNoId, kNoId, nullptr},
    {IDC_SAMPLE_COPIES_SPIN, 1, kCopies, kKindUpDown, nullptr, &kCopiesSteps, kNoId, kNoId, nullptr},
    {IDC_SAMPLE_DARKNESS, 1, kCopiesTrack, kKindTrackbar, nullptr, &kCopiesTrackSpec, kNoId, kNoId, nullptr},
    {IDC_SAMPLE_SCROLL, 1, kCopiesScroll, kKindScrollBar, nullptr, &kCopiesScrollSpec, kNoId, kNoId, nullptr},
    {IDC_SAMPLE_ORIENTATION, 1, kOrientation, kKindGroupBox, nullptr, nullptr, kNoId, kNoId, nullptr},
    {IDC_SAMPLE_PORTRAIT, 1, kOrientation, kKindRadioButton, nullptr, &kOrientationGroup, kNoId, kNoId, nullptr},
    {IDC_SAMPLE_LANDSCAPE, 1, kOrientation, kKindRadioButton, nullptr, &kOrientationGroup, kNoId, kNoId, nullptr},
    {IDC_SAMPLE_ORIENTATION_ICON, 1, kOrientation, kKindIcon, nullptr, &kOrientationIcon, kNoId, kNoId, nullptr},
    {IDC_SAMPLE_BOOKLET, 1, kBooklet, kKindCheckBox, SecondOptionCheckHandler, nullptr, kNoId, kNoId, nullptr},
    {IDC_SAMPLE_PAPER_FAMILY, 1, kPaperFamily, kKindCheckBox, SecondOptionCheckHandler, nullptr, kNoId, kNoId, nullptr},
    {IDC_SAMPLE_RESOLUTION_BOX, 1, kResolutionBox, kKindCheckBox, SecondOptionCheckHandler, nullptr, kNoId, kNoId, nullptr},
    {IDC_SAMPLE_NOTES, 1, kAccountText, kKindEditField, nullptr, &g_account_holder, IDC_SAMPLE_NOTES_LABEL, kNoId, nullptr},
};

// The paper page.
constexpr ControlDescriptor kPaperControls[] = {
    {IDC_SAMPLE_PAPER, 1, kPaperSize, kKindComboBox, nullptr, &kChoices, IDC_SAMPLE_PAPER_LABEL, kNoId, nullptr},
    {IDC_SAMPLE_COLOUR, 1, kColourMode, kKindStaticText, nullptr, &kOptionText, IDC_SAMPLE_COLOUR_LABEL, kNoId,
     nullptr},
    {IDC_SAMPLE_FORM, 1, kPaperSize, kKindFileNameText, nullptr, &kFormFile, kNoId, kNoId, nullptr},
    {IDC_SAMPLE_SOURCE, 1, kPaperSource, kKindListBox, nullptr, &kChoicesWithStates, IDC_SAMPLE_SOURCE_LABEL, kNoId,
     nullptr},
    {IDC_SAMPLE_DETAILS_BUTTON, 0, nullptr, kKindPushButton, nullptr, &kOpenDetails, kNoId, kNoId, nullptr},
    {IDC_SAMPLE_MORE_BUTTON, 0, nullptr, kKindPushButton, nullptr, &kOpenMore, kNoId, kNoId, nullptr},
    {IDC_SAMPLE_FILE_BUTTON, 0, nullptr, kKindPushButton, nullptr, &kOpenProfile, kNoId, kNoId, nullptr},
    {IDC_SAMPLE_FILE, 1, kProfilePath, 0, ProfilePathHandler, nullptr, kNoId, kNoId, nullptr},
    {IDC_SAMPLE_SUMMARY, 5, kSummary, kKindListBox, nullptr, &kSummaryLines, kNoId, kNoId, nullptr},
};

// The about page: the information icon and the text.
constexpr ControlDescriptor kAboutControls[] = {
    {IDC_SAMPLE_ABOUT_ICON, 0, nullptr, 0, AboutIconHandler, nullptr, kNoId, kNoId, nullptr},
    {IDC_SAMPLE_ABOUT_TEXT, 0, nullptr, kKindStaticText, nullptr, &kAboutText, kNoId, kNoId, nullptr},
};

// The pictures page: the settings preview over its placeholder, the summary text, the
// watermark preview, the device picture with its trays' tips and the booklet's
// illustration, which shows only while a booklet is chosen.
constexpr PictureData kPreview{PaintSettingsPreview, 0, nullptr, 0, 1, kPictureBackgroundPattern, 0};
constexpr StaticSpec kOwnText{0, 0};  // the handler writes the text and the state
constexpr int32_t kBookletIllustration = 5135;
constexpr ControlDescriptor kPicturesControls[] = {
    {IDC_SAMPLE_WATERMARK, 0, nullptr, 0, WatermarkPreviewHandler, nullptr, kNoId, kNoId, nullptr},
    {IDC_SAMPLE_PREVIEW, 0, nullptr, kKindPicture, PlaceholderPreviewHandler, &kPreview, kNoId, kNoId, nullptr},
    {IDC_SAMPLE_SUMMARY_TEXT, 0, nullptr, kKindStaticText, SummaryTextHandler, &kOwnText, kNoId, kNoId, nullptr},
    {IDC_SAMPLE_DEVICE, 0, nullptr, 0, DevicePictureHandler, nullptr, kNoId, kNoId, nullptr},
    {IDC_SAMPLE_ILLUSTRATION, 0, nullptr, 0, BookletIllustrationHandler, &kBookletIllustration, kNoId, kNoId,
     nullptr},
};

// The details dialog and the nested sheet's pages.
constexpr ControlDescriptor kDetailsControls[] = {
    {IDC_SAMPLE_PUNCH, 1, kPunch, kKindComboBox, nullptr, &kChoices, IDC_SAMPLE_PUNCH_LABEL, kNoId, nullptr},
    {IDC_SAMPLE_RESOLUTION, 1, kResolution, kKindComboBox, nullptr, &kChoices, IDC_SAMPLE_RESOLUTION_LABEL, kNoId,
     nullptr},
};
constexpr ControlDescriptor kFontsControls[] = {
    {IDC_SAMPLE_FONT, 1, kDefaultFont, kKindComboBox, nullptr, &kChoices, IDC_SAMPLE_FONT_LABEL, kNoId, nullptr},
};
constexpr ControlDescriptor kPromptControls[] = {
    {IDC_SAMPLE_USER, 1, kPassword, kKindEditField, nullptr, &g_password_holder, IDC_SAMPLE_USER_LABEL, kNoId,
     nullptr},
};

template <size_t N>
constexpr ControlTable Table(const ControlDescriptor (&controls)[N], uint32_t help_base,
                             const int32_t* labels = nullptr) {
    return {controls, static_cast<uint16_t>(N), help_base, nullptr, nullptr, 0, labels};
}
// The template's fixed labels, greyed with their controls.
constexpr int32_t kGeneralLabels[] = {IDC_SAMPLE_COPIES_LABEL, IDC_SAMPLE_COPIES, IDC_SAMPLE_DARKNESS_LABEL,
                                      IDC_SAMPLE_DARKNESS, IDC_SAMPLE_SCROLL_LABEL, IDC_SAMPLE_SCROLL, 0};
constexpr int32_t kPaperLabels[] = {IDC_SAMPLE_FORM_LABEL, IDC_SAMPLE_FORM, 0};
constexpr ControlTable kGeneralTable = Table(kGeneralControls, 9999, kGeneralLabels);
constexpr ControlTable kPaperTable = Table(kPaperControls, 9999, kPaperLabels);
constexpr ControlTable kAboutTable = Table(kAboutControls, 9999);
constexpr ControlTable kPicturesTable = Table(kPicturesControls, 9999);
constexpr ControlTable kDetailsTable = Table(kDetailsControls, 9999);
constexpr ControlTable kFontsTable = Table(kFontsControls, 8888);
constexpr ControlTable kPromptTable = Table(kPromptControls, 8888);

constexpr WndInfo kDetails{kDetailsWindow, 0, &kDetailsTable, nullptr};
constexpr WndInfo kFonts{kFontsWindow, 0, &kFontsTable, nullptr};
constexpr WndInfo kPrompt{kPromptWindow, 0, &kPromptTable, nullptr};
constexpr const WndInfo* kPaperSubWindows[] = {&kDetails, &kFonts, &kPrompt};

constexpr PageInfo kGeneralPage{IDD_SAMPLE_GENERAL, PageProcedure<kGeneralWindow>, kGeneralWindow,
                                IDS_SAMPLE_GENERAL, 0, nullptr, 0};
constexpr PageInfo kPaperPage{IDD_SAMPLE_PAPER, PageProcedure<kPaperWindow>, kPaperWindow, IDS_SAMPLE_PAPER, 0,
                              kPaperSubWindows, 3};
constexpr PageInfo kAboutPage{IDD_SAMPLE_ABOUT, PageProcedure<kAboutWindow>, kAboutWindow, IDS_SAMPLE_ABOUT, 0,
                              nullptr, 0};
constexpr PageInfo kPicturesPage{IDD_SAMPLE_PICTURES, PageProcedure<kPicturesWindow>, kPicturesWindow,
                                 IDS_SAMPLE_PICTURES, 0, nullptr, 0};
constexpr WndInfo kGeneral{kGeneralWindow, 0, &kGeneralTable, &kGeneralPage};
constexpr WndInfo kPaper{kPaperWindow, 0, &kPaperTable, &kPaperPage};
constexpr WndInfo kAbout{kAboutWindow, 0, &kAboutTable, &kAboutPage};
constexpr WndInfo kPictures{kPicturesWindow, 0, &kPicturesTable, &kPicturesPage};

constexpr const WndInfo* kWindows[] = {&kGeneral, &kPaper, &kDetails, &kFonts, &kPrompt, &kPictures, &kAbout};
constexpr SampleTemplate kTemplates[] = {
    {&kGeneral, IDD_SAMPLE_GENERAL},          {&kPaper, IDD_SAMPLE_PAPER},
    {&kAbout, IDD_SAMPLE_ABOUT},              {&kPictures, IDD_SAMPLE_PICTURES},
    {&kDetails, IDD_SAMPLE_DETAILS},
    {&kFonts, IDD_SAMPLE_MORE_FONTS}, {&kPrompt, IDD_SAMPLE_MORE_PROMPT},
};

}  // namespace

const WndInfo* const* SampleWindows(uint32_t* count) {
    if (count != nullptr) *count = static_cast<uint32_t>(std::size(kWindows));
    return kWindows;
}

const SampleTemplate* SampleTemplates(uint32_t* count) {
    if (count != nullptr) *count = static_cast<uint32_t>(std::size(kTemplates));
    return kTemplates;
}

}  // namespace kelv::ui::sample
