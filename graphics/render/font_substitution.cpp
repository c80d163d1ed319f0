// TrueType-to-device font substitution. Scores are plain ints and a pass never takes
// anything away, so a large weight difference cannot wrap round into a top score; a
// face's weight nibble is held to 15.
#include "graphics/font_substitution.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "device/jobs/pdev.h"
#include "graphics/device_fonts.h"
#include "settings/items/item_access.h"
#include "settings/services/module_services.h"
#include "settings/storage/font_substitution.h"
#include "win/nls.h"

namespace kelv::graphics {
namespace {

using AliasGroup = std::vector<const char16_t*>;

// The light faces' weight letter L is written as \x4C so no literal reads as a wide-string prefix.
const std::vector<AliasGroup>& FifteenGroups() {
    // Order matters here: ScoreByFamily stops at the first group with a matching name, and
    // SevenGroups picks its groups by position, so inserting or moving a row changes both.
    static const std::vector<AliasGroup> groups = {
        {u"QZ リョービ 本明朝-\x4C", u"平成明朝", u"ＭＳ 明朝"},
        {u"QZ リョービ P本明朝-\x4C", u"ＭＳ Ｐ明朝"},
        {u"@QZ リョービ 本明朝-\x4C", u"@平成明朝", u"@ＭＳ 明朝"},
        {u"@QZ リョービ P本明朝-\x4C", u"@ＭＳ Ｐ明朝"},
        {u"QZ リョービ ゴシック-B", u"平成角ゴシック", u"ＭＳ ゴシック"},
        {u"QZ リョービ Pゴシック-B", u"ＭＳ Ｐゴシック"},
        {u"@QZ リョービ ゴシック-B", u"@平成角ゴシック", u"@ＭＳ ゴシック"},
        {u"@QZ リョービ Pゴシック-B", u"@ＭＳ Ｐゴシック"},
        {u"Arial", u"CS Triumvirate", u"Helv", u"Helvetica", u"Swiss"},
        {u"Courier New", u"CS Courier", u"Courier"},
        {u"Times New Roman", u"CS Times Roman", u"Tms Rmn", u"Times Roman", u"TimesRoman", u"Times", u"TmsRmn",
         u"Varitimes", u"Dutch", u"TimesNewRomanPS"},
        {u"Bookman Old Style", u"ITC Bookman", u"Bookman"},
        {u"Century", u"Classic"},
        {u"Century Schoolbook", u"NewCenturySchlbk", u"NewCenturySchoolBook", u"New Century SchoolBook",
         u"CenturySchoolBook"},
        {u"Book Antiqua", u"Modern", u"Bookman Antiqua", u"Zapf Calligraphic", u"ZapfCalligraphic", u"Paratino"},
    };
    return groups;
}

// Groups 1, 3, 5, 7, 9, 10 and 11 of the larger table.
const std::vector<AliasGroup>& SevenGroups() {
    static const std::vector<AliasGroup> groups = [] {
        std::vector<AliasGroup> g;
        // The numbers are one-based, hence n - 1. Position 6 of the result is therefore the Times
        // New Roman group, number 11 of the larger table.
        for (int n : {1, 3, 5, 7, 9, 10, 11}) g.push_back(FifteenGroups()[static_cast<size_t>(n - 1)]);
        return g;
    }();
    return groups;
}

// 0 selects the seven groups and any other value the fifteen; SelectFontAliasTable lets only 0 and
// 1 in.
std::atomic<int> g_alias_mode{1};

const std::vector<AliasGroup>& AliasTable() {
    // The lock covers just the reading of the mode. The returned reference stays good after it is
    // released, because both tables are function statics that a later change of mode doesn't
    // touch.
    settings::ModuleLockGuard guard(kLockFontAlias);
    return g_alias_mode.load() == 0 ? SevenGroups() : FifteenGroups();
}

constexpr const char16_t* kRomanLookAlikes[] = {u"Century", u"Century Gothic", u"Colonna MT", u"Footlight MT Light",
                                                 u"Garamond"};
constexpr const char16_t* kModernLookAlikes[] = {u"Arial", u"Arial Black", u"Arial Narrow",
                                                  u"Arial Rounded MT Bold", u"Kino MT"};

// Folds ASCII a to z and nothing else, so full-width and Japanese characters must match exactly.
char16_t Fold(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }

bool EqualNoCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Fold(a[i]) != Fold(b[i])) return false;
    return true;
}

// Either is a case-insensitive prefix of the other.
bool PrefixEither(std::u16string_view a, std::u16string_view b) {
    // Both names are cut to the shorter length: "Arial Narrow" against "Arial" compares five
    // characters and matches. An empty name would match everything, so ScoreByFamily keeps empty
    // families and empty device names away from here.
    const size_t n = std::min(a.size(), b.size());
    return EqualNoCase(a.substr(0, n), b.substr(0, n));
}

// Only kNotFound lets the search go on to its next step. FindDeviceFontFor turns a result that is
// neither kNotFound nor kFound into a return of 0.
enum LookupResult { kNotFound = 1, kFound = 2, kNoMemory = 3, kNoMetrics = 4, kBadArguments = 5 };

// Reads a UTF-16 string at a byte offset from the start of the metrics. An offset that is not
// positive or lies outside cjThis gives an empty name, and a name without a terminator ends at
// cjThis.
std::u16string NameAt(const IFIMETRICS* ifi, PTRDIFF offset) {
    std::u16string name;
    if (offset <= 0 || static_cast<ULONG>(offset) + 2 > ifi->cjThis) return name;
    const auto* base = reinterpret_cast<const uint8_t*>(ifi);
    for (ULONG at = static_cast<ULONG>(offset); at + 2 <= ifi->cjThis; at += 2) {
        char16_t c;
        // Copied bytewise because the offset need not be aligned for a 16-bit read.
        std::memcpy(&c, base + at, 2);
        if (c == 0) break;
        name += c;
    }
    return name;
}

// Holds one score per device font, under the same index as table.names, and the highest score so
// far. Each pass adds points only to the fonts tied at the top, so an earlier pass outranks the
// later ones. The table and metrics are held by reference and must outlive the scorer.
struct Scorer {
    const DeviceFontTable& table;
    const IFIMETRICS& ifi;
    FLONG font_type;
    std::vector<int> score;
    int maximum = 0;

    size_t count() const { return table.names.size(); }
    std::u16string_view name(size_t i) const { return table.names[i].face; }
    // A negative gain counts as zero, so neither a score nor the maximum can fall during a pass.
    void raise(size_t i, int gain) {
        score[i] += std::max(0, gain);
        maximum = std::max(maximum, score[i]);
    }
    // Gains only for the fonts at the maximum as it stood before the pass.
    template <typename Gain>
    void pass_at_maximum(Gain gain) {
        // The level is fixed before the loop because raise() moves the maximum. With two fonts at
        // 16 and the first raised to 21, the second would otherwise no longer count as tied and
        // would miss its gain.
        const int level = maximum;
        for (size_t i = 0; i < count(); ++i)
            if (score[i] == level) raise(i, gain(i));
    }
    // Charsets 0 to 2 stand in for each other, while higher ones must be equal. If no leading font
    // fits, the maximum stays put, which TableLookup takes as a failure.
    void charset_pass() {
        const BYTE t = ifi.jWinCharSet;
        pass_at_maximum([&](size_t i) {
            const BYTE d = table.names[i].charset;
            return (d <= 2 && t <= 2) || (d > 2 && t > 2 && d == t) ? 16 : 0;
        });
    }
    // A 400 upright face scores 10 + 57 + 30 - 0 = 97 with a 400 upright device font and 10 + 57 -
    // 3 = 64 with a 700 one. An italic face still gets 45 from an upright font, but an upright
    // face gets 0 from an italic one.
    void style_pass() {
        const bool tt_italic = (ifi.fsSelection & 0x1) != 0 || (font_type & FO_SIM_ITALIC) != 0;
        pass_at_maximum([&](size_t i) {
            const DeviceFontName& d = table.names[i];
            const bool dev_italic = d.italic != 0;
            int c = tt_italic == dev_italic ? 57 : tt_italic ? 45 : 0;
            if (ifi.usWinWeight >= d.weight) c += 30;
            return 10 + c - std::abs(static_cast<int>(ifi.usWinWeight) - static_cast<int>(d.weight)) / 100;
        });
    }
    // Ties go to the lowest index, so the order of the device font table decides between equal
    // fonts.
    size_t first_at_maximum() const {
        for (size_t i = 0; i < count(); ++i)
            if (score[i] == maximum) return i;
        return 0;
    }
};

// Finds the device name paired with the given name and chooses among the device fonts that bear
// it, by charset and then by style. Once scoring starts it leaves marks in the scorer even when it
// returns kNotFound.
int TableLookup(Pdev* pdev, Scorer& s, const std::u16string& name, size_t* found) {
    if (s.count() == 0 || name.empty()) return kNotFound;
    // The pair table is loaded on first need and kept in the Pdev, so later lookups reuse it.
    if (pdev->font_substitution == nullptr) {
        pdev->font_substitution = settings::GetFontSubstitutionTable(pdev->printer);
        if (pdev->font_substitution == nullptr) return kBadArguments;
    }
    const WCHAR* device = settings::FindFontSubstitute(pdev->font_substitution, name.c_str());
    if (device == nullptr) return kNotFound;
    const std::u16string_view wanted(device);
    std::fill(s.score.begin(), s.score.end(), 0);
    s.maximum = 0;
    bool any = false;
    // The comparison is exact, case included. The 2 points lift the named fonts above the rest, so
    // the passes that follow consider no others.
    for (size_t i = 0; i < s.count(); ++i)
        if (s.name(i) == wanted) s.raise(i, 2), any = true;
    if (!any) return kNotFound;
    const int before = s.maximum;
    s.charset_pass();
    // The maximum is 2 before the charset pass and 18 after a fit. Unchanged means that no font of
    // that name has a usable charset.
    if (s.maximum == before) return kNotFound;
    s.style_pass();
    *found = s.first_at_maximum();
    return kFound;
}

// d is the device font's byte and t the TrueType face's. The low bits give pitch in two different
// encodings: a set bit 0 in d agrees with 2 in t, a clear one with 1. So d = 0x21 and t = 0x22
// score 16 for pitch and 8 for family.
int FamilyScore(BYTE d, BYTE t, const std::u16string& face) {
    int gain = 0;
    if (((d & 1) != 0 && (t & 3) == 2) || ((d & 1) == 0 && (t & 3) == 1)) gain += 16;
    if ((d & 0xF0) == (t & 0xF0)) gain += 8;
    // A face marked 0x20 can still lean to a 0x10 or 0x30 device font if its name is listed. The 4
    // points stay below the 8 for an equal family nibble.
    if ((t & 0xF0) == 0x20) {
        auto listed = [&](const auto& list) {
            return std::any_of(std::begin(list), std::end(list), [&](const char16_t* n) { return EqualNoCase(n, face); });
        };
        if ((d & 0xF0) == 0x10 && listed(kRomanLookAlikes)) gain += 4;
        if ((d & 0xF0) == 0x30 && listed(kModernLookAlikes)) gain += 4;
    }
    return gain;
}

// Tries the pair table with the family name, then scores by charset, name, family and style. Past
// the pair table it returns kFound whatever the scores, so even a weak candidate is used.
int ScoreByFamily(Pdev* pdev, Scorer& s, const std::u16string& family, size_t* found) {
    const int looked = TableLookup(pdev, s, family, found);
    if (looked != kNotFound) return looked;
    // Clears the points a failed TableLookup may have left behind.
    std::fill(s.score.begin(), s.score.end(), 0);
    s.maximum = 0;
    for (size_t i = 0; i < s.count(); ++i)
        if (s.table.names[i].charset == s.ifi.jWinCharSet) s.raise(i, 16);
    const int before_alias = s.maximum;
    if (!family.empty()) {
        const std::vector<AliasGroup>& table = AliasTable();
        const AliasGroup* group = nullptr;
        for (const AliasGroup& g : table) {
            if (std::any_of(g.begin(), g.end(), [&](const char16_t* n) { return PrefixEither(n, family); })) {
                group = &g;
                break;
            }
        }
        // A leading @ marks a vertical face. Device fonts of the other orientation gain nothing in
        // this loop and so fall behind those of the same charset that do.
        const bool face_vertical = family[0] == u'@';
        for (size_t i = 0; i < s.count(); ++i) {
            const std::u16string_view device = s.name(i);
            if (device.empty() || (device[0] == u'@') != face_vertical) continue;
            int gain = EqualNoCase(device, family) ? 4 : 1;
            if (group != nullptr &&
                std::any_of(group->begin(), group->end(), [&](const char16_t* n) { return PrefixEither(n, device); }))
                gain = 2;
            s.raise(i, gain);
        }
    }
    // A gain of at most 1 means no name match reached the top. For Georgia (0x12, charset 0) the
    // three Latin families of the test stand at 17; the family pass then adds 24 to Times (0x11),
    // 16 to Helvetica (0x21) and 0 to Courier (0x30).
    if (family.empty() || s.maximum - before_alias <= 1)
        s.pass_at_maximum(
            [&](size_t i) { return FamilyScore(s.table.names[i].pitch_and_family, s.ifi.jWinPitchAndFamily, family); });
    s.style_pass();
    *found = s.first_at_maximum();
    return kFound;
}

}  // namespace

// Returns 1 on success; for an unknown mode it returns 0 and leaves the current table selected.
int SelectFontAliasTable(int mode) {
    if (mode != 0 && mode != 1) return 0;
    settings::ModuleLockGuard guard(kLockFontAlias);
    g_alias_mode = mode;
    return 1;
}

int SelectedFontAliasTable() { return g_alias_mode.load(); }

int GetFontAliasGroupCount() { return static_cast<int>(AliasTable().size()); }

bool GetFontAliasName(int group, int position, std::u16string* name) {
    // The table is fetched once, so the bounds checks and the read use the same one even if the
    // mode changes meanwhile.
    const std::vector<AliasGroup>& table = AliasTable();
    if (name == nullptr || group < 0 || position < 0 || static_cast<size_t>(group) >= table.size()) return false;
    const AliasGroup& g = table[static_cast<size_t>(group)];
    if (static_cast<size_t>(position) >= g.size()) return false;
    *name = g[static_cast<size_t>(position)];
    return true;
}

int FindDeviceFontFor(Pdev* pdev, FONTOBJ* font, uint16_t* id, bool plain) {
    // Checked here as well as in the overload, because the item reads below already dereference
    // pdev.
    if (pdev == nullptr) return 0;
    return FindDeviceFontFor(pdev, font, id, plain,
                             settings::GetEffectiveItemValue(&pdev->devmode, pdev->printer_data, 17),
                             settings::GetEffectiveItemValue(&pdev->devmode, pdev->printer_data, 292));
}

// A return of 1 doesn't mean that a font was found: *id is then kNoDeviceFont if none stands in. A
// return of 0 means failure.
int FindDeviceFontFor(Pdev* pdev, FONTOBJ* font, uint16_t* id, bool plain, uint64_t item17,
                      uint64_t item292) {
    if (pdev == nullptr || font == nullptr || id == nullptr) return 0;
    IFIMETRICS* ifi = FONTOBJ_pifi(font);
    if (ifi == nullptr) return 0;
    *id = kNoDeviceFont;
    if (pdev->fonts == nullptr || pdev->fonts->names.empty() || (font->flFontType & FO_TYPE_TRUETYPE) == 0)
        return 1;
    // Item 17 must be 3. With item 292 at 2 just the pair table is asked, by face name; 0 also
    // allows the scoring by family.
    if (item17 != 3 || (item292 != 0 && item292 != 2)) return 1;
    Scorer s{*pdev->fonts, *ifi, font->flFontType, std::vector<int>(pdev->fonts->names.size(), 0)};
    size_t found = 0;
    int result = TableLookup(pdev, s, NameAt(ifi, ifi->dpwszFaceName), &found);
    if (result == kNotFound && item292 == 0) result = ScoreByFamily(pdev, s, NameAt(ifi, ifi->dpwszFamilyName), &found);
    if (result == kNotFound) return 1;
    if (result != kFound || found >= pdev->fonts->record_ids.size()) return 0;
    uint16_t answer = pdev->fonts->record_ids[found];
    // A plain caller gets the record id untouched. Otherwise bit 3 of the id carries italic and
    // bits 4 to 7 the weight in hundreds.
    if (!plain) {
        const bool sim_italic = (font->flFontType & FO_SIM_ITALIC) != 0, sim_bold = (font->flFontType & FO_SIM_BOLD) != 0;
        if ((ifi->fsSelection & 0x1) && !sim_italic) answer |= 0x8;
        if ((ifi->fsSelection & 0x20) && !sim_bold) {
            // A weight of 1600 gives 16, held to 15, so id 0x200 becomes 0x2F0. Without the limit
            // the extra bit would spill into the font's part of the id.
            const int nibble = std::min(15, ifi->usWinWeight / 100);
            answer = static_cast<uint16_t>((answer & ~0xF0) | (nibble << 4));
        }
        if (sim_italic) answer |= 0x8;
        if (sim_bold) {
            // Simulated bold adds 3 to the weight already in the id and doesn't use the face's
            // own: 0x200 becomes 0x230, and a nibble of 13 stops at 15.
            const int nibble = ((answer >> 4) & 0xF) + 3;
            answer = static_cast<uint16_t>((answer & ~0xF0) | (std::min(nibble, 15) << 4));
        }
    }
    *id = answer;
    return 1;
}

}  // namespace kelv::graphics
