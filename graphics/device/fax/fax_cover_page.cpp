// The fax cover page's data: the job's send list and fax options, the sender and
// line-prefix settings, the cover paper of the model, and the KORVA records of the cover
// form and cover texts. Records are built into a scratch buffer through a bounded
// cursor and copied out only when whole, so a failed build never leaves half a block
// in the caller's buffer.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "device/fax/fax_job.h"
#include "device/jobs/drawing_services.h"
#include "device/jobs/job_flow.h"
#include "device/jobs/settings_glue.h"
#include "device/korva/byte_cursor.h"
#include "settings/jobticket/fax_send_list.h"
#include "settings/model/model_capabilities.h"
#include "settings/model/model_reader.h"
#include "settings/model/model_records.h"
#include "settings/services/trace_log.h"

namespace kelv::graphics {
namespace {

// Kind and id together name the cover paper's model record; the id also goes out as the paper_code
// of the PaperBlock.
constexpr uint16_t kCoverPaperKind = 10;
constexpr uint16_t kCoverPaperId = 9;
constexpr uint16_t kDeviceFontKind = 11;
constexpr int kSectionCoverFonts = 27;
constexpr int kSectionCoverForm = 28;
// The code map starts this many bytes into a device font's data, so data of 6 bytes or fewer holds
// no map.
constexpr uint32_t kMetricsBase = 6;
// Two bytes for each of an entry's 129 text units. It also bounds the advances array, because a
// character takes at least one byte.
constexpr size_t kRunTextBytes = 258;
constexpr size_t kFormNameBytes = 255;
constexpr uint32_t kReadPiece = 512;

// A text item's units, at most `units` of them: the field need not end inside.
void ReadItemText(Pdev* pdev, DDMID id, char16_t* out, size_t units) {
    // Zeros first, so a missing or short text leaves the rest of the field cleared. A text of
    // `units` or more characters leaves no terminator, and readers must stop at the field's size.
    std::fill(out, out + units, u'\0');
    const WCHAR* text = GetPdevSettingString(pdev, id);
    for (size_t i = 0; text != nullptr && i < units && text[i] != 0; ++i) out[i] = text[i];
}

// Converts up to the first zero or `units` characters, whichever comes first. `limit` counts bytes
// of the result, not characters.
std::string ToAnsi(const char16_t* text, size_t units, size_t limit) {
    std::u16string wide;
    for (size_t i = 0; i < units && text[i] != 0; ++i) wide.push_back(text[i]);
    if (wide.empty()) return {};
    // Room for two bytes per unit. If the conversion fails, the result is an empty string.
    std::string out(wide.size() * 2 + 1, '\0');
    const int n = WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), out.data(),
                                      static_cast<int>(out.size()), nullptr, nullptr);
    out.resize(n > 0 ? static_cast<size_t>(n) : 0);
    // Cut on a character boundary.
    if (out.size() > limit) {
        size_t keep = 0;
        // Steps over whole characters until the next one would pass the limit. With limit 4 and
        // characters of 1, 2 and 2 bytes, keep goes 1, 3 and stops there, as 3 + 2 exceeds 4.
        for (size_t i = 0; i < limit;) {
            const size_t step = IsDBCSLeadByte(static_cast<BYTE>(out[i])) ? 2 : 1;
            if (i + step > limit) break;
            i += step;
            keep = i;
        }
        out.resize(keep);
    }
    return out;
}

// The model's cover paper record; null when it cannot be read.
settings::ModelRecordPtr CoverPaperRecord(Pdev* pdev) {
    settings::ModelRecord* record = nullptr;
    if (pdev == nullptr ||
        settings::GetModelRecord(true, pdev->main_reader, pdev->linked_reader, kCoverPaperKind, kCoverPaperId, 0,
                                 &record) != settings::kModelOk)
        return nullptr;
    // The caller owns the record, and the pointer releases it.
    return settings::ModelRecordPtr(record);
}

// Owns the entries that the field table builder allocates, so every return path of a caller frees
// them. Pass it by pointer: a copy would free the same block twice.
struct FieldTable {
    settings::CoverSheetEntry* entries = nullptr;
    int count = 0;
    ~FieldTable() {
        if (entries != nullptr) GlobalFree(entries);
    }
};

// Shared by the size estimate and the record builder, so both work from the same field layout. It
// also hands back the capabilities and variant, which the builder needs again for the x offset.
bool BuildTable(const BYTE* recipient, const settings::CoverSheetSettings* s,
                const settings::FaxLinePrefixInfo* prefix, Pdev* pdev, FieldTable* table,
                settings::ModelCapabilities* caps, uint32_t* variant) {
    if (pdev == nullptr || recipient == nullptr || s == nullptr || prefix == nullptr) return false;
    *caps = settings::ModelCapabilities{};
    // A failed read may have filled some words, so they are cleared again and the layout runs on
    // defaults instead of failing.
    if (!settings::GetCapabilityWords(pdev->main_reader, caps)) *caps = settings::ModelCapabilities{};
    *variant = GetPdevSettingValue(pdev, 377);
    return settings::BuildCoverSheetFieldTable(recipient, s, prefix, &table->entries, &table->count, *variant,
                                               caps) != FALSE;
}

// One cover field prepared for output.
struct CoverTextRun {
    uint16_t font_id = 0;
    float x = 0;
    float y = 0;
    // Characters, not bytes: a double-byte character counts once here but adds two bytes to text.
    int16_t count = 0;
    std::string text;
    // One advance per character, in device pixels; entries from count on are unused.
    float advances[kRunTextBytes] = {};
};

// Measures one field and places it in device pixels. It fails if the field's font is absent or has
// no width for one of its characters, and the caller then gives up the whole block.
int PrepareCoverTextRun(const settings::CoverSheetEntry& entry, const CoverFonts& fonts,
                        const CoverRecordScale& scale, CoverTextRun* run) {
    // Font 2 takes the second slot; every other value falls back to the first.
    const int slot = entry.font == 2 ? 1 : 0;
    if (!fonts.present[slot]) return -1;
    const FontCodeMap& map = fonts.maps[slot];
    run->font_id = fonts.ids[slot];
    run->text = ToAnsi(entry.text, 129, kRunTextBytes);
    int n = 0;
    // i walks bytes and n counts characters, so i moves only in the body. One single-byte and one
    // double-byte character end with i = 3 and n = 2.
    for (size_t i = 0; i < run->text.size(); ++n) {
        const auto lead = static_cast<BYTE>(run->text[i]);
        uint16_t code = lead;
        // A lead byte at the very end has no partner and is looked up as a single-byte code, which
        // keeps the read inside the text.
        if (IsDBCSLeadByte(lead) && i + 1 < run->text.size()) {
            // Lead byte high: 0x81 followed by 0x40 becomes code 0x8140.
            code = static_cast<uint16_t>(lead << 8 | static_cast<BYTE>(run->text[i + 1]));
            i += 2;
        } else {
            i += 1;
        }
        const int w = MapCharCodeToGlyph(&map, code);
        if (w < 0) {
            settings::TracePrint(u"fax cover: font %d has no width for code 0x%04x\n", run->font_id, code);
            return -1;
        }
        // Widths are thousandths of the font size, and sizes are tenths of a point. Width 500 at
        // size 100 (10 points) and 600 dpi gives 50 * 600 / 72 / 10 = 41.67 pixels.
        run->advances[n] = static_cast<float>(w) * entry.size / 1000.0f * scale.rx / 72.0f / 10.0f;
    }
    // Fits the 16-bit field, since the text has at most 258 bytes.
    run->count = static_cast<int16_t>(n);
    // Positions are in tenths of a millimetre, 254 to the inch. With x = 296, an offset of 42 and
    // 600 dpi the field starts at 254 * 600 / 254 = 600 pixels. Only x has an offset.
    run->x = (static_cast<float>(entry.x) - scale.x_offset) * scale.rx / 254.0f;
    run->y = static_cast<float>(entry.y) * scale.ry / 254.0f;
    return 0;
}

// The file name of a path without folder and extension.
std::u16string BareFileName(const std::u16string& path) {
    const size_t slash = path.find_last_of(u"\\/:");
    std::u16string name = slash == std::u16string::npos ? path : path.substr(slash + 1);
    // Searched after the folder is gone, so a dot in a folder name does not count. Only the last
    // extension goes: "cover.v2.frm" becomes "cover.v2", and ".frm" becomes empty.
    const size_t dot = name.rfind(u'.');
    if (dot != std::u16string::npos) name.resize(dot);
    return name;
}

std::string CoverFormName(Pdev* pdev) {
    const WCHAR* path = GetPdevSettingString(pdev, 1830);
    if (path == nullptr) return {};
    std::u16string text;
    // Stops after 260 characters even if the setting has no terminator by then.
    for (size_t i = 0; i < 260 && path[i] != 0; ++i) text.push_back(path[i]);
    const std::u16string name = BareFileName(text);
    return ToAnsi(name.c_str(), name.size(), kFormNameBytes);
}

// A plain file name: no folder, drive, parent step or control character.
bool IsPlainFileName(const std::u16string& name) {
    if (name.empty() || name == u"." || name == u"..") return false;
    // Refuses two dots in a row anywhere, so a name such as "a..b" fails as well.
    if (name.find(u"..") != std::u16string::npos) return false;
    for (char16_t c : name)
        if (c < 0x20 || c == u'\\' || c == u'/' || c == u':') return false;
    return true;
}

}  // namespace

// ---- fax data of the job --------------------------------------------------------------------------

FaxJobState* GetFaxJobState(Pdev* pdev) {
    // Null without a device or without fax data; the functions below test for it before touching
    // the state.
    return pdev != nullptr ? static_cast<FaxJobState*>(pdev->fax_data) : nullptr;
}

WORD FaxRecipientsServed(Pdev* pdev) {
    const FaxJobState* s = GetFaxJobState(pdev);
    if (s == nullptr || s->block == nullptr) return 0;
    // The smaller of the two counts, so an index below it is valid for both the job and the block.
    // Three recipients with a block of two records give 2.
    return std::min(s->recipient_count, s->block_count);
}

int FetchJobFaxBlock(Pdev* pdev, DWORD length, const void* block) {
    FaxJobState* s = GetFaxJobState(pdev);
    if (s == nullptr) return -1;
    // The old block goes first, so a failed fetch leaves the job with no block, not with the
    // previous one.
    FreeFaxBlock(pdev);
    uint16_t count = 0;
    s->block = settings::FetchFaxSendListBlock(pdev->printer, 1, length, static_cast<const BYTE*>(block), &count);
    if (s->block == nullptr) return -1;
    s->block_count = count;
    // Header plus whole records. GetFaxRecipient passes this length along as the bound for copying
    // a record.
    s->block_length = settings::kFaxBlockHeaderBytes + settings::kFaxRecipientBytes * count;
    return 0;
}

void FreeFaxBlock(Pdev* pdev) { (void)ReleaseFaxBlock(pdev); }

// Can be called repeatedly: without a block it does nothing and returns 0.
int ReleaseFaxBlock(Pdev* pdev) {
    FaxJobState* s = GetFaxJobState(pdev);
    if (s == nullptr || s->block == nullptr) return 0;
    const BOOL freed = settings::FreeFaxSendListBlock(s->block);
    // Cleared even when the free reports failure, so a later call cannot free the same block
    // again.
    s->block = nullptr;
    s->block_length = 0;
    s->block_count = 0;
    return freed ? 0 : -1;
}

int GetFaxRecipient(Pdev* pdev, WORD index, BYTE* record) {
    const FaxJobState* s = GetFaxJobState(pdev);
    // The index is checked against the recipients served, not just the block's own count.
    if (s == nullptr || s->block == nullptr || record == nullptr || index >= FaxRecipientsServed(pdev)) return -1;
    return CopyFaxRecipientEntry(s->block, s->block_length, index, record) ? 0 : -1;
}

int FillFaxLinePrefixInfo(Pdev* pdev, settings::FaxLinePrefixInfo* out) {
    if (pdev == nullptr || out == nullptr) return -1;
    *out = settings::FaxLinePrefixInfo{};
    out->item4111 = GetPdevSettingValue(pdev, 4111);
    // The unit counts passed here and in ReadCoverSheetSettings are what ReadItemText clears and
    // fills, so each field must have at least that many units.
    ReadItemText(pdev, 5141, out->prefixA, 6);
    out->flagA = GetPdevSettingWord(pdev, 5142);
    ReadItemText(pdev, 5143, out->prefixB, 6);
    out->flagB = GetPdevSettingWord(pdev, 5144);
    out->flagNoPrefix = GetPdevSettingWord(pdev, 5145);
    return 0;
}

int ReadCoverSheetSettings(Pdev* pdev, settings::CoverSheetSettings* out) {
    if (pdev == nullptr || out == nullptr) return -1;
    *out = settings::CoverSheetSettings{};
    out->layout = GetPdevSettingWord(pdev, 1804);
    ReadItemText(pdev, 1805, out->date, 5);
    // Setting 379 counts only when two or more recipients are served, so the send list has to be
    // fetched before these settings are read. With one recipient or no block the field is 0.
    out->fixedRecipient = FaxRecipientsServed(pdev) >= 2 ? GetPdevSettingWord(pdev, 379) : 0;
    ReadItemText(pdev, 1806, out->fixedRecipientText, 29);
    out->recipientHonorific = GetPdevSettingWord(pdev, 1807);
    out->companyHonorific = GetPdevSettingWord(pdev, 1808);
    out->prefixFlag = GetPdevSettingWord(pdev, 1809);
    ReadItemText(pdev, 1820, out->senderName, 41);
    ReadItemText(pdev, 1821, out->senderCompany, 209);
    ReadItemText(pdev, 1822, out->senderTelephone, 31);
    ReadItemText(pdev, 1823, out->senderFax, 31);
    ReadItemText(pdev, 1876, out->senderMail, 129);
    return 0;
}

// Fills `out` only on success; paper_code and offsets are optional and may be null.
int GetFaxCoverPaperBlock(Pdev* pdev, PaperBlock* out, WORD* paper_code, WORD* offsets) {
    if (out == nullptr) return -1;
    settings::ModelRecordPtr record = CoverPaperRecord(pdev);
    settings::ModelPoint size, left_bottom, right_top;
    if (record == nullptr || settings::GetPaperSize(record.get(), &size) != settings::kModelOk ||
        settings::GetPaperMargins(record.get(), &left_bottom, &right_top) != settings::kModelOk)
        return -1;
    // Negative margins, or margins that use up the sheet, are refused. The printable sizes below
    // therefore come out at least 1 before they are narrowed to WORD.
    if (size.x <= 0 || size.y <= 0 || left_bottom.x < 0 || left_bottom.y < 0 || right_top.x < 0 ||
        right_top.y < 0 || left_bottom.x + right_top.x >= size.x || left_bottom.y + right_top.y >= size.y)
        return -1;
    PaperBlock b{};
    b.paper_code = kCoverPaperId;
    b.width = static_cast<WORD>(size.x);
    b.length = static_cast<WORD>(size.y);
    b.printable_width = static_cast<WORD>(size.x - left_bottom.x - right_top.x);
    b.printable_length = static_cast<WORD>(size.y - left_bottom.y - right_top.y);
    // Half of both margins together, rounded up, not the left margin itself. A width of 2100 with
    // margins 42 and 43 leaves 2015, and the offset is (85 + 1) / 2 = 43.
    b.h_offset = static_cast<WORD>((b.width - b.printable_width + 1) / 2);
    b.v_offset = static_cast<WORD>((b.length - b.printable_length + 1) / 2);
    b.left = static_cast<WORD>(left_bottom.x);
    b.bottom = static_cast<WORD>(left_bottom.y);
    b.right = static_cast<WORD>(right_top.x);
    b.top = static_cast<WORD>(right_top.y);
    b.duplex_capable = 1;
    *out = b;
    if (paper_code != nullptr) *paper_code = GetPaperRecordPrinterCode(record.get());
    if (offsets != nullptr) offsets[0] = offsets[1] = 0;
    return 0;
}

// ---- cover page records -------------------------------------------------------------------------

int EstimateCoverRecordsSize(const BYTE* recipient, const settings::CoverSheetSettings* settings,
                             const settings::FaxLinePrefixInfo* prefix, Pdev* pdev) {
    FieldTable table;
    settings::ModelCapabilities caps;
    uint32_t variant = 0;
    if (!BuildTable(recipient, settings, prefix, pdev, &table, &caps, &variant)) return -1;
    // Summed in 64 bits so that the comparison with INT32_MAX at the end sees the true total.
    int64_t total = kCoverRecordHeaderBytes;
    int font = -1;
    int size = 0;
    for (int i = 0; i < table.count; ++i) {
        const settings::CoverSheetEntry& e = table.entries[i];
        // A font change costs 4 bytes and a size change 26: two letters and six floats. These must
        // follow the layout in WriteCoverRecordBlock.
        if (e.font != font) total += 4;
        if (e.size != size) total += 26;
        font = e.font;
        size = e.size;
        // Fixed part: 2 letters, 8 for the position, 1 byte, and 2 each for both counts, 15 in
        // all. Five per text byte covers the byte and a 4-byte advance. Double-byte characters
        // need less and empty texts are skipped by the writer, so the estimate can be high but not
        // low.
        total += 15 + 5 * static_cast<int64_t>(ToAnsi(e.text, 129, kRunTextBytes).size());
    }
    return total > INT32_MAX ? -1 : static_cast<int>(total);
}

int WriteCoverRecordBlock(const settings::CoverSheetEntry* table, int count, const CoverFonts& fonts,
                          const CoverRecordScale& scale, BYTE* buffer, size_t capacity) {
    // A null table is accepted with a count of 0 and gives a block of just the header.
    if (buffer == nullptr || (table == nullptr && count != 0)) return -1;
    // The extra byte keeps the allocation non-empty for a capacity of 0; the writer is still held
    // to `capacity`.
    std::unique_ptr<BYTE[]> scratch(new (std::nothrow) BYTE[capacity + 1]());
    if (scratch == nullptr) return -1;
    device::ByteWriter w(scratch.get(), capacity);
    static constexpr uint8_t kHeader[kCoverRecordHeaderBytes] = {'A', 'R', 'A', 'K', 2,   'A', 'L',
                                                                  1,   0,   0,   0,   0x0D, 'A', 'M',
                                                                  2,   4,   0,   0,   0};
    bool ok = w.put_bytes(kHeader, sizeof kHeader);
    // Font and size of the last field written. The start values make the first field write its
    // font, and its size unless that is 0.
    int font = -1;
    int size = 0;
    auto run = std::make_unique<CoverTextRun>();
    for (int i = 0; ok && i < count; ++i) {
        const settings::CoverSheetEntry& e = table[i];
        // Skipped before font and size are updated, so these keep matching what the block really
        // contains.
        if (e.text[0] == 0) continue;  // an empty text adds nothing
        *run = CoverTextRun{};
        if (PrepareCoverTextRun(e, fonts, scale, run.get()) != 0) return -1;
        // Written only on a change; the fields after it rely on the font staying selected. The
        // record carries the printer's id from the run, not the entry's font number.
        if (e.font != font) ok = ok && w.put_u8('D') && w.put_u8('A') && w.put_be16(run->font_id);
        if (e.size != size) {
            // Pixels per font size, from tenths of a point: size 120 at 600 dpi gives 600 * 120 /
            // 720 = 100. The vertical scale is negated.
            const float m[6] = {scale.rx * e.size / 720.0f, 0, 0, -(scale.ry * e.size / 720.0f), 0, 0};
            ok = ok && w.put_u8('D') && w.put_u8('b');
            for (float v : m) ok = ok && w.put_f32be(v);
        }
        font = e.font;
        size = e.size;
        // Position first, then the character count with its advances, then the byte count with the
        // text. The two counts differ as soon as the text holds a double-byte character.
        ok = ok && w.put_u8('D') && w.put_u8('d') && w.put_f32be(run->x) && w.put_f32be(run->y) && w.put_u8(2) &&
             w.put_be16(static_cast<uint16_t>(run->count));
        for (int k = 0; ok && k < run->count; ++k) ok = w.put_f32be(run->advances[k]);
        ok = ok && w.put_be16(static_cast<uint16_t>(run->text.size())) &&
             w.put_bytes(reinterpret_cast<const uint8_t*>(run->text.data()), run->text.size());
    }
    // One test after the loop is enough, because ok stays false once a write has failed.
    if (!ok || w.written() > INT32_MAX) {
        settings::TracePrint(u"fax cover: the records do not fit their buffer of %u bytes\n",
                             static_cast<unsigned>(capacity));
        return -1;
    }
    std::memcpy(buffer, scratch.get(), w.written());
    return static_cast<int>(w.written());
}

// A font that cannot be loaded is no error here: its slot stays absent, and PrepareCoverTextRun
// fails only if a field asks for it.
int LoadCoverFonts(Pdev* pdev, CoverFonts* fonts) {
    if (pdev == nullptr || fonts == nullptr) return -1;
    for (int slot = 0; slot < 2; ++slot) {
        fonts->present[slot] = false;
        fonts->records[slot].reset();
        uint16_t font = 0;
        if (settings::ReadModelSectionElement(pdev->main_reader, kSectionCoverFonts, 2, static_cast<uint16_t>(slot),
                                              &font) != settings::kModelOk ||
            font == 0)
            continue;
        settings::ModelRecord* raw = nullptr;
        if (settings::GetModelRecord(true, pdev->main_reader, pdev->linked_reader, kDeviceFontKind, font, 0,
                                     &raw) != settings::kModelOk)
            continue;
        // Owned from here on, so the early exits below do not leak the record, and the font data
        // behind the code map stays with `fonts`.
        fonts->records[slot].reset(raw);
        const auto* device_font = dynamic_cast<const settings::ModelDeviceFont*>(raw);
        // Also guards the subtraction below, which would wrap for data shorter than the base.
        if (device_font == nullptr || device_font->font_data.size() <= kMetricsBase) continue;
        const auto length = static_cast<uint32_t>(device_font->font_data.size() - kMetricsBase);
        if (OpenFontCodeMap(device_font->font_data.data() + kMetricsBase, &fonts->maps[slot], length) != 0) continue;
        // Bit 1 is set in the id sent to the printer: font 1 goes out as 3, font 4 as 6.
        fonts->ids[slot] = static_cast<uint16_t>(font | 2);
        // Set last, so a present slot has its record, map and id in place.
        fonts->present[slot] = true;
    }
    return 0;
}

int BuildCoverRecords(const BYTE* recipient, const settings::CoverSheetSettings* settings,
                      const settings::FaxLinePrefixInfo* prefix, Pdev* pdev, const PaperBlock* paper,
                      BYTE* buffer, size_t capacity) {
    if (buffer == nullptr) return -1;
    FieldTable table;
    settings::ModelCapabilities caps;
    uint32_t variant = 0;
    if (!BuildTable(recipient, settings, prefix, pdev, &table, &caps, &variant)) return -1;
    auto fonts = std::make_unique<CoverFonts>();
    if (LoadCoverFonts(pdev, fonts.get()) != 0) return -1;
    CoverRecordScale scale;
    // Settings 20 and 21 serve as the horizontal and vertical dots per inch.
    scale.rx = static_cast<float>(GetPdevSettingWord(pdev, 20));
    scale.ry = static_cast<float>(GetPdevSettingWord(pdev, 21));
    // The wide templates count x from the paper edge; the page starts at the printable area.
    scale.x_offset = settings::IsWideCoverSheet(&caps, variant) && paper != nullptr ? paper->h_offset : 0.0f;
    return WriteCoverRecordBlock(table.entries, table.count, *fonts, scale, buffer, capacity);
}

int EstimateCoverFormRecordSize(Pdev* pdev) {
    if (pdev == nullptr) return -1;
    const std::string name = CoverFormName(pdev);
    // The name plus 29 bytes: 2 letters, a 2-byte length, six 4-byte floats and a closing byte. A
    // 5-byte name takes 34. Zero means there is no form to write.
    return name.empty() ? 0 : static_cast<int>(name.size()) + 29;
}

int BuildCoverFormRecord(Pdev* pdev, BYTE* buffer, size_t capacity) {
    if (pdev == nullptr || buffer == nullptr) return -1;
    const std::string name = CoverFormName(pdev);
    if (name.empty()) return 0;
    // Exactly the record's size, matching EstimateCoverFormRecordSize, so scratch.size() can serve
    // as the length returned. Change both together.
    std::vector<BYTE> scratch(name.size() + 29);
    device::ByteWriter w(scratch.data(), scratch.size());
    bool ok = w.put_u8('E') && w.put_u8('g') && w.put_be16(static_cast<uint16_t>(name.size())) &&
              w.put_bytes(reinterpret_cast<const uint8_t*>(name.data()), name.size());
    // The identity matrix: the form is neither scaled nor moved.
    for (float v : {1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f}) ok = ok && w.put_f32be(v);
    ok = ok && w.put_u8(0);
    if (!ok || scratch.size() > capacity) return -1;
    std::memcpy(buffer, scratch.data(), scratch.size());
    return static_cast<int>(scratch.size());
}

HANDLE OpenCoverFormFile(Pdev* pdev) {
    if (pdev == nullptr) return INVALID_HANDLE_VALUE;
    std::u16string file;
    // The name comes from the model data and is checked before it is joined to the folder, so it
    // cannot lead out of the driver folder.
    if (settings::GetModelSectionString(pdev->main_reader, kSectionCoverForm, 0, &file) != settings::kModelOk ||
        !IsPlainFileName(file)) {
        settings::TracePrint(u"fax cover: the model names no plain cover form file\n");
        return INVALID_HANDLE_VALUE;
    }
    const WCHAR* folder = JobDriverFolder(pdev);
    if (folder == nullptr) return INVALID_HANDLE_VALUE;
    // Joined as they stand, so the folder must already end in a separator.
    const std::u16string path = std::u16string(folder) + file;
    // Share mode 0: while this handle is open, other attempts to open the file fail.
    return CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Returns the bytes read. The handle is closed here after a failed read or when nothing was read,
// and the caller must not use or close it then. After a positive result, or a -1 for bad
// arguments, it is still open.
int ReadCoverFormFile(HANDLE file, uint32_t n, BYTE* buffer) {
    if (file == INVALID_HANDLE_VALUE || file == nullptr || buffer == nullptr) return -1;
    // Only the low 16 bits count: a request for 0x10000 bytes asks for none, returns 0 and closes
    // the file.
    const uint32_t wanted = n & 0xFFFF;
    uint32_t total = 0;
    while (total < wanted) {
        DWORD got = 0;
        // 1200 bytes are read as 512, 512 and 176.
        const DWORD piece = std::min(wanted - total, kReadPiece);
        if (!ReadFile(file, buffer + total, piece, &got, nullptr)) {
            CloseHandle(file);
            return -1;
        }
        total += got;
        // A short piece means the end of the file; what was read so far is still returned.
        if (got < piece) break;
    }
    if (total == 0) CloseHandle(file);
    return static_cast<int>(total);
}

}  // namespace kelv::graphics
