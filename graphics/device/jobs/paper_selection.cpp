// Paper selection of the physical device: which paper the document is laid out on and
// which paper is printed on, from the DEVMODE, the model's paper records and the
// printer's forms. Lengths of a selection are in page units (1/18432 inch); papers and
// forms come in 0.1 mm.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "device/jobs/pdev.h"
#include "device/jobs/settings_glue.h"
#include "settings/items/item_access.h"
#include "settings/model/form_resolution.h"
#include "settings/model/model_records.h"
#include "settings/model/paper_list.h"
#include "settings/services/trace_log.h"

namespace kelv::graphics {
namespace {

using settings::ModelPoint;
using settings::ModelRecord;
using settings::ModelResult;

// Chooses the paper a document is laid out on and the paper it is printed on. SetupPdevPaper
// selects the document paper first, because the output paper may be a copy of it, and turns only
// the document paper for landscape afterwards. Each choice tries its sources in turn and ends at
// the model's default paper, filling size and printable area from spooler forms or model records.
// A selection owns the record it holds: Keep puts one in and ReleasePaperSelection gives it back,
// while records that are not kept must be released on every path.
constexpr WORD kFreeSizePaper = 262;
constexpr WORD kFollowDocumentPaper = 267;
constexpr WORD kCustomPaperSize = 256;
constexpr uint16_t kPaperLookup = 0x8001;
constexpr uint16_t kPaperKind = 10;
constexpr int kGranuleSection = 10;
constexpr LONG kSizeTolerance = 10;  // 1 mm
constexpr WORD kSameAsPaperSize = 267;  // item 262: the output paper is the page's

// A tenth of a millimetre is 100 microns, so 2100 is passed on as 210000.
LONG Tenths(LONG tenth_mm) {
    return MicronsToPageUnits(static_cast<double>(tenth_mm) * 100.0);
}

void SetName(PaperSelection* s, const char16_t* name) {
    CopyWideText(s->form_name, name, 32);
}

// Hands the record over to the selection, so the caller must not release it afterwards. The old
// record is released first, unless it is the same one, which is still needed; null just empties
// the selection.
void Keep(PaperSelection* s, ModelRecord* record) {
    if (s->paper != nullptr && s->paper != record) settings::ReleaseModelRecord(&s->paper, -1);
    s->paper = record;
}

// On success the caller owns the record. One of another kind is released and reported as not
// found, so callers can rely on getting a paper.
ModelResult FindPaperByValue(Pdev* pdev, WORD value, ModelRecord** out) {
    *out = nullptr;
    settings::ItemValueView view{&value, sizeof value};
    uint16_t kind = 0;
    ModelRecord* record = nullptr;
    const ModelResult r = settings::FindOptionByValue(true, pdev->main_reader, pdev->linked_reader, kPaperLookup,
                                                      &view, &kind, &record);
    if (r != settings::kModelOk) return r;
    if (record == nullptr || record->kind != kPaperKind) {
        if (record != nullptr) settings::ReleaseModelRecord(&record, -1);
        return settings::kModelNotFound;
    }
    *out = record;
    return settings::kModelOk;
}

bool PaperSize(const ModelRecord* record, ModelPoint* first, ModelPoint* second) {
    return settings::GetPaperSize(record, first) == settings::kModelOk &&
           settings::GetPaperSizePoint2(record, second) == settings::kModelOk;
}

}  // namespace

// The result is cut off, not rounded: 210000 microns are 152390.55 units and give 152390.
LONG MicronsToPageUnits(double microns) {
    return static_cast<LONG>(static_cast<float>(microns) * 18432.0f / 25400.0f);
}

// This also cuts off, so a round trip can lose a micron: 210000 becomes 152390 units and comes
// back as 209999.
LONG PageUnitsToMicrons(double units) {
    return static_cast<LONG>(static_cast<float>(units) * 25400.0f / 18432.0f);
}

// Page units count 18432 to the inch, so 18432 units at 600 dpi are 600 pixels.
LONG ToDevicePixels(double units, LONG dpi) {
    return static_cast<LONG>(static_cast<float>(units) * static_cast<float>(dpi) / 18432.0f);
}

// Gives 0 for a null record or one that is not a paper. The value 0xFFFF is special to callers:
// PrinterPaperId then returns 0, and SelectOutputPaper turns to the default paper.
WORD GetPaperRecordPrinterCode(const ModelRecord* record) {
    const auto* paper = dynamic_cast<const settings::ModelPaper*>(record);
    return paper != nullptr && record->kind == kPaperKind ? paper->word1 : 0;
}

BOOL IsBorderless(Pdev* pdev) {
    return settings::GetEffectiveItemValue(&pdev->devmode, pdev->printer_data, 383) == 1;
}

void ReleasePaperSelection(PaperSelection* selection) {
    if (selection != nullptr && selection->paper != nullptr) settings::ReleaseModelRecord(&selection->paper, -1);
}

BOOL CopyPaperSelection(Pdev* pdev, PaperSelection* target, const PaperSelection* source) {
    ModelRecord* own = nullptr;
    // A record of the target's own is fetched before the target is touched, so a failure leaves
    // the target as it was. A source without a record is copied without one.
    if (source->paper != nullptr &&
        settings::GetModelRecord(true, pdev->main_reader, pdev->linked_reader, kPaperKind, source->paper->id, 0,
                                 &own) != settings::kModelOk)
        return FALSE;
    ReleasePaperSelection(target);
    *target = *source;
    target->paper = own;  // never the source's record: each selection releases its own
    return TRUE;
}

// Looks a form up by name or, when the name is null, by an index that starts at 1. The six results
// are width, length, left, top, right and bottom in 0.1 mm.
int GetSpoolerFormSize(HANDLE printer, const WCHAR* form_name, DWORD form_index, WORD out[6]) {
    if (out == nullptr || (form_name == nullptr && form_index == 0)) return settings::kFormsFailure;
    std::vector<BYTE> buffer;
    const FORM_INFO_1W* form = nullptr;
    FORM_INFO_1W* forms = nullptr;
    if (form_name != nullptr) {
        DWORD needed = 0;
        // The first call has no buffer and is expected to fail with ERROR_INSUFFICIENT_BUFFER
        // while reporting the size. Any other error is returned as kFormsPastEnd, which the paper
        // selection takes as a cue to try its next source.
        if (!GetFormW(printer, const_cast<LPWSTR>(form_name), 1, nullptr, 0, &needed)) {
            if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return settings::kFormsPastEnd;
        }
        if (needed == 0) return settings::kFormsUnavailable;
        buffer.resize(needed);
        if (!GetFormW(printer, const_cast<LPWSTR>(form_name), 1, buffer.data(), needed, &needed))
            return settings::kFormsUnavailable;
        form = reinterpret_cast<const FORM_INFO_1W*>(buffer.data());
    } else {
        DWORD needed = 0, count = 0;
        const int r = settings::EnumPrinterForms(printer, &forms, &needed, &count);
        if (r != settings::kFormsOk) return r;
        // The index cannot be 0 here, since the entry check rejects that without a name, so
        // subtracting 1 stays inside the array.
        if (form_index > count) {
            GlobalFree(forms);
            return settings::kFormsPastEnd;
        }
        form = &forms[form_index - 1];
    }
    // Forms are measured in thousandths of a millimetre: a width of 210000 becomes 2100.
    out[0] = static_cast<WORD>(form->Size.cx / 100);
    out[1] = static_cast<WORD>(form->Size.cy / 100);
    out[2] = static_cast<WORD>(form->ImageableArea.left / 100);
    out[3] = static_cast<WORD>(form->ImageableArea.top / 100);
    out[4] = static_cast<WORD>(form->ImageableArea.right / 100);
    out[5] = static_cast<WORD>(form->ImageableArea.bottom / 100);
    // The list may be freed only now, because form points into it. With a lookup by name forms is
    // still null and the vector holds the data.
    if (forms != nullptr) GlobalFree(forms);
    return settings::kFormsOk;
}

// Margin points of a paper record: (x1, y1) first, (x2, y2) second; zero when borderless.
static BOOL GetPaperMarginPoints(Pdev* pdev, const ModelRecord* record, ModelPoint* first, ModelPoint* second) {
    if (settings::GetPaperMargins(record, first, second) != settings::kModelOk) return FALSE;
    if (IsBorderless(pdev)) *first = *second = ModelPoint{};
    return TRUE;
}

// Right and bottom are stored as positions, not as margin widths: a width of 2100 with a right
// margin of 50 puts the right edge at 2050 before conversion.
BOOL SetAreaFromMargins(Pdev* pdev, PaperSelection* s, const ModelRecord* record, LONG width, LONG length) {
    ModelPoint a, b;
    if (!GetPaperMarginPoints(pdev, record, &a, &b)) return FALSE;
    s->left = Tenths(a.x);
    s->top = Tenths(a.y);
    s->right = Tenths(width - b.x);
    s->bottom = Tenths(length - b.y);
    return TRUE;
}

// Takes the record over only when it returns TRUE; after FALSE the caller still has to release it.
// Size and margins are both read before anything is written, so a failure leaves the selection
// unchanged.
BOOL FillPaperFromRecord(Pdev* pdev, ModelRecord* record, PaperSelection* s) {
    ModelPoint size, size2, a, b;
    if (settings::GetPaperSize(record, &size) != settings::kModelOk || !GetPaperMarginPoints(pdev, record, &a, &b))
        return FALSE;
    (void)size2;
    const std::u16string* name = settings::GetModelRecordName(record);
    SetName(s, name != nullptr ? name->c_str() : u"");
    s->width = Tenths(size.x);
    s->length = Tenths(size.y);
    s->left = Tenths(a.x);
    s->top = Tenths(a.y);
    s->right = Tenths(size.x - b.x);
    s->bottom = Tenths(size.y - b.y);
    s->landscape = 0;
    Keep(s, record);
    return TRUE;
}

// Sets only the printable area, not the size. The index takes precedence, then the name, then the
// size, and a key that finds nothing does not fall through to the next one.
BOOL SetAreaFromSpoolerForm(Pdev* pdev, LONG width, LONG length, const WCHAR* form_name, DWORD form_index,
                            PaperSelection* s) {
    FORM_INFO_1W* forms = nullptr;
    DWORD needed = 0, count = 0;
    if (settings::EnumPrinterForms(pdev->printer, &forms, &needed, &count) != settings::kFormsOk) return FALSE;
    const FORM_INFO_1W* form = nullptr;
    if (form_index > 0) {
        if (form_index <= count) form = &forms[form_index - 1];
    } else if (form_name != nullptr) {
        // The name is compared without regard to case, unlike in FindPaperRecordByName, which
        // needs an exact match.
        for (DWORD i = 0; i < count && form == nullptr; ++i)
            if (forms[i].pName != nullptr && lstrcmpiW(forms[i].pName, form_name) == 0) form = &forms[i];
    } else if (width != 0 && length != 0) {
        // Forms are in microns, so 2100 matches only a form exactly 210000 wide; there is no
        // tolerance here.
        for (DWORD i = 0; i < count && form == nullptr; ++i)
            if (forms[i].Size.cx == width * 100 && forms[i].Size.cy == length * 100) form = &forms[i];
    }
    if (form == nullptr) {
        GlobalFree(forms);
        return FALSE;
    }
    s->left = MicronsToPageUnits(form->ImageableArea.left);
    s->right = MicronsToPageUnits(form->ImageableArea.right);
    // Taking the smaller and the larger value keeps top above bottom whichever way round the form
    // stores them.
    s->top = MicronsToPageUnits(std::min(form->ImageableArea.top, form->ImageableArea.bottom));
    s->bottom = MicronsToPageUnits(std::max(form->ImageableArea.top, form->ImageableArea.bottom));
    GlobalFree(forms);
    return TRUE;
}

// Works out the area of a custom size from the free-size paper's margins, the largest image size
// and the granule. The selection is written only after all three have been read.
BOOL CenterCustomArea(Pdev* pdev, LONG w, LONG l, PaperSelection* s) {
    ModelRecord* record = nullptr;
    if (FindPaperByValue(pdev, kFreeSizePaper, &record) != settings::kModelOk) return FALSE;
    ModelPoint m1, m2, max;
    WORD granule = 0;
    const bool ok = GetPaperMarginPoints(pdev, record, &m1, &m2) &&
                    settings::GetCustomSizeMax(record, &max) == settings::kModelOk &&
                    settings::ReadModelSectionElement(pdev->main_reader, kGranuleSection, sizeof granule, 0,
                                                      &granule) == settings::kModelOk;
    // The values needed are already in locals, so the record can go before the result is checked,
    // on success and failure alike.
    settings::ReleaseModelRecord(&record, -1);
    if (!ok) return FALSE;
    LONG a = m1.x, b = m2.x, c = m1.y, d = m2.y;
    // An image bound of zero is no bound.
    if (max.x > 0 && max.x + m1.x + m2.x < w) {
        // The margins share what the image cannot cover, and an odd tenth goes to the left. With w
        // 3200, max.x 3001 and margins of 42, a is 100 and b is 99, leaving exactly 3001.
        a = (w - max.x + 1) / 2;
        b = w - max.x - a;
    }
    if (max.y > 0 && max.y + m1.y + m2.y < l) {
        c = (l - max.y + 1) / 2;
        d = l - max.y - c;
    }
    // The excess is added to the right and bottom margins, so the area's origin does not move.
    // With w 2100, margins of 42 and a granule of 10, the width 2016 leaves 6 over; b becomes 48
    // and the width 2010. An area with no extent is left alone.
    if (granule > 1) {
        // The printable width and length, not the paper, become multiples of the granule.
        if (w - a - b > 0) b += (w - a - b) % granule;
        if (l - c - d > 0) d += (l - c - d) % granule;
    }
    s->left = Tenths(a);
    s->right = Tenths(w - b);
    s->top = Tenths(c);
    s->bottom = Tenths(l - d);
    return TRUE;
}

int SetCustomPaperArea(Pdev* pdev, LONG width, LONG length, const WCHAR* form_name, DWORD form_index,
                       PaperSelection* s) {
    // The spooler form is asked only when form_area_flag is set, and if it yields nothing the
    // centred area is used instead.
    if (pdev->form_area_flag != 0 && SetAreaFromSpoolerForm(pdev, width, length, form_name, form_index, s)) return 1;
    return CenterCustomArea(pdev, width, length, s) ? 1 : 0;
}

static ModelResult FindPaperRecordByName(Pdev* pdev, const WCHAR* name, ModelRecord** out) {
    *out = nullptr;
    if (name == nullptr) return settings::kModelBad;
    // Records are numbered from 1 and the first failed fetch ends the search. The index has 16
    // bits, so the test for 0 stops the loop when it wraps after 65535.
    for (uint16_t i = 1; i != 0; ++i) {
        ModelRecord* record = nullptr;
        if (settings::GetModelRecordAt(true, pdev->main_reader, pdev->linked_reader, kPaperKind, i, &record) !=
            settings::kModelOk)
            break;
        const std::u16string* n = settings::GetModelRecordName(record);
        // The matching record passes to the caller unreleased; every record passed over is
        // released below.
        if (n != nullptr && *n == name) {
            *out = record;
            return settings::kModelOk;
        }
        settings::ReleaseModelRecord(&record, -1);
    }
    return settings::kModelNotFound;
}

static ModelResult FindPaperRecordBySize(Pdev* pdev, LONG w, LONG l, ModelRecord** out) {
    *out = nullptr;
    for (uint16_t i = 1; i != 0; ++i) {
        ModelRecord* record = nullptr;
        if (settings::GetModelRecordAt(true, pdev->main_reader, pdev->linked_reader, kPaperKind, i, &record) !=
            settings::kModelOk)
            break;
        ModelPoint size;
        // The tolerance includes its ends, so a width of 2100 accepts records from 2090 to 2110.
        // The first match wins, even if a later record is closer; user and custom papers are left
        // out.
        if (!settings::IsUserOrCustomPaperId(record->id) &&
            settings::GetPaperSize(record, &size) == settings::kModelOk && std::abs(size.x - w) <= kSizeTolerance &&
            std::abs(size.y - l) <= kSizeTolerance) {
            *out = record;
            return settings::kModelOk;
        }
        settings::ReleaseModelRecord(&record, -1);
    }
    return settings::kModelNotFound;
}

// Gives the model's paper id for a sheet, or 0 when there is none to name: a user or custom paper,
// a failed lookup, or a record whose printer code is 0xFFFF.
WORD PrinterPaperId(Pdev* pdev, const PaperBlock& paper) {
    ModelRecord* record = nullptr;
    const WORD code = paper.paper_code;
    if (code != 0 && code != kSameAsPaperSize) {
        // A code of its own is looked up directly, with no search by size if that fails. The size
        // search in the other branch tries both orientations, so a sheet of 2970 by 2100 also
        // finds the paper of 2100 by 2970.
        if (settings::IsUserOrCustomPaperId(code) ||
            settings::GetModelRecord(true, pdev->main_reader, pdev->linked_reader, kPaperKind, code, 0, &record) !=
                settings::kModelOk)
            record = nullptr;
    } else if (FindPaperRecordBySize(pdev, paper.width, paper.length, &record) != settings::kModelOk &&
               FindPaperRecordBySize(pdev, paper.length, paper.width, &record) != settings::kModelOk) {
        // No output paper of its own: the sheet is the model paper of its size, if any.
        record = nullptr;
    }
    if (record == nullptr) return 0;
    // The id has to be read before the record is released.
    const WORD id = GetPaperRecordPrinterCode(record) != 0xFFFF ? record->id : 0;
    settings::ReleaseModelRecord(&record, -1);
    return id;
}

ModelResult FindDefaultPaperRecord(Pdev* pdev, ModelRecord** out) {
    *out = nullptr;
    std::vector<uint8_t> value;
    uint16_t type = 0;
    const ModelResult r = settings::ReadItemDefaultFromModel(pdev->main_reader, pdev->linked_reader, 8, &value, &type);
    if (r != settings::kModelOk) return r;
    WORD id = 0;
    // At most two bytes are copied; a shorter value leaves the rest of the id zero.
    std::memcpy(&id, value.data(), std::min(value.size(), sizeof id));
    return settings::GetModelRecord(true, pdev->main_reader, pdev->linked_reader, kPaperKind, id, 0, out);
}

// A paper is variable when its two size points differ in x. If the sizes cannot be read it counts
// as fixed.
static bool IsVariablePaperRecord(const ModelRecord* record) {
    ModelPoint a, b;
    return PaperSize(record, &a, &b) && a.x != b.x;
}

// Takes only size and area from the default record and releases it again. The selection's name and
// held record stay as they were, unlike with FillPaperFromRecord.
BOOL SelectDefaultPaper(Pdev* pdev, PaperSelection* s) {
    ModelRecord* record = nullptr;
    if (FindDefaultPaperRecord(pdev, &record) != settings::kModelOk) return FALSE;
    ModelPoint size, a, b;
    const bool ok = settings::GetPaperSize(record, &size) == settings::kModelOk &&
                    GetPaperMarginPoints(pdev, record, &a, &b);
    if (ok) {
        s->width = Tenths(size.x);
        s->length = Tenths(size.y);
        s->left = Tenths(a.x);
        s->top = Tenths(a.y);
        s->right = Tenths(size.x - b.x);
        s->bottom = Tenths(size.y - b.y);
    }
    settings::ReleaseModelRecord(&record, -1);
    return ok ? TRUE : FALSE;
}

// Follows the fields the DEVMODE marks as set, in the order form name, width and length, paper
// number, and falls back to the model's default paper.
BOOL SelectDocumentPaper(Pdev* pdev, PaperSelection* s) {
    DriverDevmode* dm = &pdev->devmode;
    const DWORD fields = dm->dm.dmFields;
    if (fields & DM_FORMNAME) {
        WORD form[6] = {};
        const int r = GetSpoolerFormSize(pdev->printer, dm->dm.dmFormName, 0, form);
        if (r == settings::kFormsOk) {
            SetName(s, dm->dm.dmFormName);
            s->width = Tenths(form[0]);
            s->length = Tenths(form[1]);
            ModelRecord* record = nullptr;
            // The size comes from the spooler form; a fixed model paper of the same name
            // contributes its margins. Without such a record, or with a variable one, the area is
            // worked out as for a custom size.
            if (FindPaperRecordByName(pdev, dm->dm.dmFormName, &record) != settings::kModelOk)
                return SetCustomPaperArea(pdev, form[0], form[1], s->form_name, 0, s) == 1;
            const bool ok = IsVariablePaperRecord(record)
                                ? SetCustomPaperArea(pdev, form[0], form[1], s->form_name, 0, s) == 1
                                : SetAreaFromMargins(pdev, s, record, form[0], form[1]) != FALSE;
            if (!ok) {
                settings::ReleaseModelRecord(&record, -1);
                return FALSE;
            }
            s->default_paper = 0;
            Keep(s, record);
            return TRUE;
        }
        // These two results mean that the form is not to be had, so the next field gets its turn.
        // Any other failure ends the selection.
        if (r != settings::kFormsPastEnd && r != settings::kFormsUnavailable) return FALSE;
    }
    if (fields & (DM_PAPERLENGTH | DM_PAPERWIDTH)) {
        const LONG w = dm->dm.dmPaperWidth, l = dm->dm.dmPaperLength;
        s->width = Tenths(w);
        s->length = Tenths(l);
        ModelRecord* record = nullptr;
        if (FindPaperRecordBySize(pdev, w, l, &record) != settings::kModelOk) {
            SetName(s, u"");
            return SetCustomPaperArea(pdev, w, l, nullptr, 0, s) == 1;
        }
        // A fixed paper within the tolerance replaces the requested size by its own: a width of
        // 2095 that matches a 2100 record is laid out as 2100.
        if (!IsVariablePaperRecord(record)) {
            if (FillPaperFromRecord(pdev, record, s)) return TRUE;
            settings::ReleaseModelRecord(&record, -1);
            return FALSE;
        }
        if (SetCustomPaperArea(pdev, w, l, nullptr, 0, s) == 1) {
            Keep(s, record);
            return TRUE;
        }
        settings::ReleaseModelRecord(&record, -1);
        // The selection must not hold on to an earlier record that does not belong to the size
        // just written.
        Keep(s, nullptr);
        return FALSE;
    }
    if (fields & DM_PAPERSIZE) {
        const WORD size = static_cast<WORD>(dm->dm.dmPaperSize);
        ModelRecord* record = nullptr;
        const ModelResult found = FindPaperByValue(pdev, size, &record);
        if (found == settings::kModelOk && !IsVariablePaperRecord(record)) {
            if (FillPaperFromRecord(pdev, record, s)) return TRUE;
            settings::ReleaseModelRecord(&record, -1);
            return FALSE;
        }
        WORD form[6] = {};
        // If the number is no fixed model paper, it is tried as the index of a spooler form.
        const int r = GetSpoolerFormSize(pdev->printer, nullptr, size, form);
        if (r == settings::kFormsOk) {
            SetName(s, u"");
            s->width = Tenths(form[0]);
            s->length = Tenths(form[1]);
            const int set = SetCustomPaperArea(pdev, form[0], form[1], nullptr, size, s);
            // The record may be null when the lookup found nothing, which empties the selection.
            // It is handed over even if setting the area failed, so no release is needed on that
            // path.
            Keep(s, record);
            return set == 1;
        }
        if (record != nullptr) settings::ReleaseModelRecord(&record, -1);
        if (r != settings::kFormsPastEnd && r != settings::kFormsUnavailable) return FALSE;
    }
    return SelectDefaultPaper(pdev, s);
}

// Tries the paper of item 262 unless that says to follow the document, then the model paper
// bearing the document's form name, then the free-size paper, and last the default paper. The
// document selection must be complete and not yet turned to landscape, since its size is compared
// and copied.
BOOL SelectOutputPaper(Pdev* pdev, PaperSelection* d, PaperSelection* o) {
    const WORD output = static_cast<WORD>(settings::GetEffectiveItemValue(&pdev->devmode, pdev->printer_data, 262));
    if (output != kFollowDocumentPaper) {
        ModelRecord* r = nullptr;
        const ModelResult found = FindPaperByValue(pdev, output, &r);
        if (found == settings::kModelOk) {
            const std::u16string* name = settings::GetModelRecordName(r);
            WORD form[6] = {};
            const int f = name != nullptr ? GetSpoolerFormSize(pdev->printer, name->c_str(), 0, form)
                                          : settings::kFormsPastEnd;
            // A spooler form bearing the record's name sets the size, and the record supplies the
            // margins.
            if (f == settings::kFormsOk) {
                o->width = Tenths(form[0]);
                o->length = Tenths(form[1]);
                if (!SetAreaFromMargins(pdev, o, r, form[0], form[1])) {
                    settings::ReleaseModelRecord(&r, -1);
                    return FALSE;
                }
                SetName(o, name->c_str());
                o->default_paper = 0;
                Keep(o, r);
                return TRUE;
            }
            if (f != settings::kFormsPastEnd && f != settings::kFormsUnavailable) {
                settings::ReleaseModelRecord(&r, -1);
                return FALSE;
            }
            if (!IsVariablePaperRecord(r)) {
                if (FillPaperFromRecord(pdev, r, o)) return TRUE;
                settings::ReleaseModelRecord(&r, -1);
                return FALSE;
            }
            // A variable paper without a form has no definite size, so the choice goes on as if
            // the document were followed.
            settings::ReleaseModelRecord(&r, -1);
        } else if (found != settings::kModelNotFound) {
            return FALSE;
        }
    }
    ModelRecord* r = nullptr;
    const ModelResult named = FindPaperRecordByName(pdev, d->form_name, &r);
    if (named == settings::kModelOk) {
        const WORD code = GetPaperRecordPrinterCode(r);
        // A document paper with this code is not used for output; the default paper takes its
        // place.
        if (code == 0xFFFF) {
            settings::ReleaseModelRecord(&r, -1);
            ModelRecord* p = nullptr;
            if (FindDefaultPaperRecord(pdev, &p) != settings::kModelOk) return FALSE;
            ModelPoint size;
            // One side shorter than the document's is enough to count as smaller. That case
            // returns without setting default_paper, while a default paper large enough sets it to
            // 1.
            const bool smaller = settings::GetPaperSize(p, &size) == settings::kModelOk &&
                                 (Tenths(size.x) < d->width || Tenths(size.y) < d->length);
            if (smaller) {
                if (FillPaperFromRecord(pdev, p, o)) return TRUE;
                settings::ReleaseModelRecord(&p, -1);
                return FALSE;
            }
            // The default paper with the document's area: never left without a size.
            if (!FillPaperFromRecord(pdev, p, o)) {
                settings::ReleaseModelRecord(&p, -1);
                return FALSE;
            }
            o->default_paper = 1;
            return TRUE;
        }
        ModelPoint lo, hi;
        // Both sides of each comparison go through the same conversion and are cut off alike, so a
        // document exactly at a limit still counts as within.
        const bool within = PaperSize(r, &lo, &hi) && d->width >= Tenths(lo.x) && d->width <= Tenths(hi.x) &&
                            d->length >= Tenths(lo.y) && d->length <= Tenths(hi.y);
        if (!IsVariablePaperRecord(r) || within) {
            if (!CopyPaperSelection(pdev, o, d)) {
                settings::ReleaseModelRecord(&r, -1);
                return FALSE;
            }
            // The copy brought a record of its own along; Keep puts the named one in its place and
            // releases the other.
            Keep(o, r);
            o->default_paper = 0;
            return TRUE;
        }
        settings::ReleaseModelRecord(&r, -1);
    } else if (named != settings::kModelNotFound) {
        return FALSE;
    }
    ModelRecord* free_size = nullptr;
    const bool has_free = FindPaperByValue(pdev, kFreeSizePaper, &free_size) == settings::kModelOk;
    const WORD paper_size = static_cast<WORD>(pdev->devmode.dm.dmPaperSize);
    // The free-size paper needs the custom paper size 256 or form_area_flag, and the model must
    // have such a record. Otherwise the default paper is taken.
    if ((paper_size != kCustomPaperSize && pdev->form_area_flag == 0) || !has_free) {
        if (free_size != nullptr) settings::ReleaseModelRecord(&free_size, -1);
        ModelRecord* p = nullptr;
        if (FindDefaultPaperRecord(pdev, &p) != settings::kModelOk) return FALSE;
        if (!FillPaperFromRecord(pdev, p, o)) {
            settings::ReleaseModelRecord(&p, -1);
            return FALSE;
        }
        o->default_paper = 1;
        return TRUE;
    }
    if (!CopyPaperSelection(pdev, o, d)) {
        settings::ReleaseModelRecord(&free_size, -1);
        return FALSE;
    }
    // Size and area stay those of the document; only the record becomes the free-size paper.
    Keep(o, free_size);
    o->default_paper = 0;
    return TRUE;
}

BOOL SetupPdevPaper(Pdev* pdev) {
    PaperSelection* d = &pdev->document_paper;
    if (!SelectDocumentPaper(pdev, d) || !SelectOutputPaper(pdev, d, &pdev->output_paper)) return FALSE;
    // Turning comes after the output paper is chosen, so that one keeps its upright measures. Only
    // the document paper is turned.
    if ((pdev->devmode.dm.dmFields & DM_ORIENTATION) && pdev->devmode.dm.dmOrientation == 2) {
        // A copy is needed because the assignments below overwrite members that later ones still
        // read.
        const PaperSelection old = *d;
        d->width = old.length;
        d->length = old.width;
        d->left = old.top;
        d->right = old.bottom;
        // The old right edge becomes the top and the old left edge the bottom. For a paper of 2100
        // by 2970 with left 50, top 40, right 2060 and bottom 2900, the turned area has left 40,
        // right 2900, top 2100 - 2060 = 40 and bottom 2100 - 50 = 2050.
        d->top = old.width - old.right;
        d->bottom = old.width - old.left;
        d->landscape = 1;
    }
    return TRUE;
}

}  // namespace kelv::graphics
