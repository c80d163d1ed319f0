// Job options: the graphics module's digest of the settings that steer job control,
// read once per document from the physical device's DEVMODE and printer record.
#include <cstring>

#include "device/jobs/pdev.h"
#include "settings/items/devmode_fields.h"
#include "settings/items/item_access.h"
#include "settings/services/trace_log.h"

namespace kelv::graphics {
namespace {

using settings::CapabilityBit;
using settings::ModelCapabilities;

// Digests numbered items of a DEVMODE and printer record into one JobOptions structure, replacing
// values out of range by defaults. ReadJobOptions drives this with a version given by its caller;
// it reads through Reader, which turns a failed read into a fixed value, and leaves posters,
// booklets, covers and annotations to helpers. The order of steps matters, because later members
// depend on earlier ones such as destination, N-up, booklet and version. GetPdlVersion and
// GetDefaultedPdlVersion work out version numbers and fall back to the floor.
constexpr DWORD kPdlFloor = 0x01010501;
// Versions are packed with the major field highest, so plain integer comparison orders them:
// 0x01010903 is below 0x01020000.
constexpr DWORD kPdlCeiling = 0x01020013;

// The pointers are borrowed for one call. A failed Word is 0xFFFF and a failed Byte 0xFF, which
// the equality tests below do not match, so those members take their default; members stored
// straight from Word keep 0xFFFF.
struct Reader {
    DriverDevmode* devmode;
    PrinterData* printer_data;
    const ModelCapabilities* caps;

    // A numeric read; an unreadable item is traced and reads as `failed`.
    uint32_t Value(DDMID id, uint32_t failed) const {
        uint64_t value = 0;
        if (!settings::ReadEffectiveItemValue(devmode, printer_data, id, &value)) {
            settings::TracePrint(u"ReadJobOptions: item %u unreadable\n", static_cast<unsigned>(id));
            return failed;
        }
        return static_cast<uint32_t>(value);
    }
    WORD Word(DDMID id) const { return static_cast<WORD>(Value(id, 0xFFFF)); }
    BYTE Byte(DDMID id) const { return static_cast<BYTE>(Value(id, 0xFF)); }
    // Switches that cannot be read count as off.
    DWORD Flag(DDMID id) const { return (Value(id, 0) & 0xFFFF) != 0 ? 1 : 0; }
    bool Bit(int n) const { return caps != nullptr && settings::TestCapabilityBit(caps, CapabilityBit(n)); }
    // Takes a ready capability id, where Bit takes a bit number. Without capabilities both answer
    // false.
    bool Mask(uint32_t m) const {
        return caps != nullptr && settings::TestCapabilityBit(caps, static_cast<settings::CapabilityId>(m));
    }
};

// A grid that is not listed switches the poster off and returns before item 1285 is read; columns
// and rows then keep the zeros ReadJobOptions gave them.
void ReadPosterOptions(const Reader& r, JobOptions* o) {
    switch (r.Word(296)) {
        case 258: o->poster_columns = 2, o->poster_rows = 1; break;
        case 259: o->poster_columns = 1, o->poster_rows = 3; break;
        case 260: o->poster_columns = 1, o->poster_rows = 4; break;
        case 514: o->poster_columns = 2, o->poster_rows = 2; break;
        case 771: o->poster_columns = 3, o->poster_rows = 3; break;
        case 1028: o->poster_columns = 4, o->poster_rows = 4; break;
        default: o->poster = 0; return;
    }
    o->poster_marks = r.Flag(1285);
}

void ReadBookletOptions(const Reader& r, JobOptions* o) {
    const BYTE division = r.Byte(446);
    // A division above 2, including the 0xFF of a failed read, becomes 0. Divisions 1 and 2 each
    // take their sheet count from an item of their own; for 0 it stays 0.
    o->booklet_division = division <= 2 ? division : 0;
    if (o->booklet_division == 1) o->sheets_per_division = r.Word(4364);
    if (o->booklet_division == 2) o->sheets_per_division = r.Word(323);
    if (r.Mask(0x4000000) && o->booklet_division == 1)
        o->booklet_type_patch = r.Bit(45) ? (r.Byte(465) == 2 ? 1 : 0) : r.Flag(1328);
}

// Reads covers, end sheet and inserts. Destination and pdl_version must already be set, because
// both decide what is kept.
void GetCoverOptions(const Reader& r, JobOptions* o) {
    if (r.Bit(38) && r.Word(404) == 1) {
        o->cover_tray = r.Word(407);
        // Tray 264 forces mode 2 even when switch 1340 is on.
        o->cover_mode = r.Flag(1340) && o->cover_tray != 264 ? 1 : 2;
    } else {
        const WORD mode = r.Word(332);
        // Mode 2 needs version 0x01020000 or later; an older one turns it into 0, no cover mode at
        // all.
        o->cover_mode = mode == 1 ? 1 : (mode == 2 && o->pdl_version >= 0x01020000 ? 2 : 0);
        o->cover_tray = r.Word(333);
    }
    if (r.Bit(38)) {
        if (r.Word(405) == 1) {
            o->end_sheet = 1;
            o->end_sheet_tray = r.Word(408);
        }
        if (r.Word(406) == 1) {
            o->insert_sheets = 1;
            o->insert_tray = r.Word(409);
            // The twenty positions are consecutive items, 1834 to 1853.
            for (int i = 0; i < 20; ++i) o->insert_positions[i] = r.Word(static_cast<DDMID>(1834 + i));
        }
    }
    // This comes last so that it overrides everything chosen above. Only the modes are cleared;
    // the tray numbers remain.
    if (r.Bit(42) && o->destination == 3) {
        o->cover_mode = 0;
        o->end_sheet = 0;
        o->insert_sheets = 0;
    }
}

// Six switches, items 1296 to 1301, pair with six values, items 351 to 356: for i = 2, switch 1298
// guards value 353. A value of -1 marks an annotation that is off, and one switch that is on is
// enough to set annotations.
void ReadAnnotationOptions(const Reader& r, JobOptions* o) {
    for (int i = 0; i < 6; ++i) {
        o->annotation_values[i] = -1;
        if (r.Flag(static_cast<DDMID>(1296 + i))) {
            o->annotations = 1;
            o->annotation_values[i] = static_cast<SHORT>(r.Word(static_cast<DDMID>(351 + i)));
        }
    }
    if (o->annotations && r.Word(321) == 2) o->annotation_with_booklet = r.Word(295) == 1 && r.Bit(53) ? 1 : 0;
}

}  // namespace

// Limits item 8205 to the two bounds, so 0x01020014 becomes 0x01020013. The comparison is made on
// 64 bits before narrowing, otherwise a huge value could wrap round to a small one.
DWORD GetPdlVersion(Pdev* pdev, DriverDevmode* devmode, PrinterData* printer_data) {
    if (pdev == nullptr || devmode == nullptr || printer_data == nullptr) return kPdlFloor;
    const uint64_t v = settings::GetEffectiveItemValue(devmode, printer_data, 8205);
    if (v < kPdlFloor) return kPdlFloor;
    if (v > kPdlCeiling) return kPdlCeiling;
    return static_cast<DWORD>(v);
}

// The given version counts only while item 1332 can be read and is on; otherwise the floor is
// used.
DWORD GetDefaultedPdlVersion(DWORD version, DriverDevmode* devmode, PrinterData* printer_data) {
    uint64_t on = 0;
    return settings::ReadEffectiveItemValue(devmode, printer_data, 1332, &on) && (on & 0xFFFF) != 0 ? version
                                                                                                    : kPdlFloor;
}

// The structure should arrive cleared, because members such as end_sheet, annotations and the
// watermark passes are set when on but not reset when off; service_flag is an input. A result of
// -1 means either a null argument, with nothing read, or an unknown duplex value, with all other
// members still filled.
int ReadJobOptions(Pdev* pdev, JobOptions* o, DWORD pdl_version, DriverDevmode* devmode, PrinterData* printer_data,
                   const ModelCapabilities* caps) {
    if (o == nullptr || devmode == nullptr) return -1;
    (void)pdev;
    const Reader r{devmode, printer_data, caps};
    int result = 0;
    // 1. Version, copies, collation, destination, colour, duplex, N-up.
    o->pdl_version = pdl_version;
    OSVERSIONINFOW os{};
    // GetVersionExW fails unless the structure size is set beforehand.
    os.dwOSVersionInfoSize = sizeof os;
    if (GetVersionExW(&os)) {
        o->os_major = static_cast<WORD>(os.dwMajorVersion);
        o->os_minor = static_cast<WORD>(os.dwMinorVersion);
    }
    // The signed cast turns the 0xFFFF of a failed read into -1, which the next line makes one
    // copy. A count of 40000 also turns negative and ends as 1.
    const auto copies = static_cast<SHORT>(r.Word(12));
    o->copies = copies <= 0 ? 1 : static_cast<WORD>(copies);  // never 0 or 65,535
    o->collate = r.Word(18) == 1 ? 1 : 0;
    o->toner_save = r.Flag(1320);
    o->pjl_mode = r.Mask(0x40000) ? 1 : 0;
    const WORD destination = r.Word(334);
    o->destination = destination >= 1 && destination <= 3 ? destination : 0;
    // Has to be read before the switch, where value 3 depends on it: 0 with the tolerance on, 2
    // with it off.
    o->grey_tolerance = r.Flag(1289);
    switch (r.Word(270)) {
        case 1: o->color_mode = 1; break;
        case 2: o->color_mode = 2; break;
        case 3: o->color_mode = o->grey_tolerance ? 0 : 2; break;
        default: o->color_mode = 0; break;
    }
    // Colour usage is possible only with colour mode 0, so that mode has to be settled first.
    o->color_usage = r.Flag(4129) && r.Byte(5153) == 1 && o->color_mode == 0 ? 1 : 0;
    if (o->color_usage) {
        const WORD usage = r.Word(5126);
        // The word packs capacity in the low byte and mode in the next four bits: 0x0130 gives
        // capacity 48 and mode 1. A failed read gives mode 15, which switches colour usage off.
        o->color_usage_capacity = usage & 0xFF;
        o->color_usage_mode = (usage >> 8) & 0xF;
        if (o->color_usage_mode > 2) o->color_usage = 0;
    }
    switch (r.Word(16)) {
        case 1: o->duplex = 1; break;
        case 2:
        case 3: o->duplex = 2; break;
        // The error is only remembered and reading goes on; duplex keeps the value it came in
        // with.
        default: result = -1; break;
    }
    const WORD nup = r.Word(295);
    o->nup = nup == 2 || nup == 4 || nup == 8 || nup == 16 || nup == 32 ? nup : 1;
    // 2. Poster or booklet.
    o->poster = o->booklet = 0;
    o->poster_columns = o->poster_rows = 0;
    o->poster_marks = o->booklet_division = 0;
    o->sheets_per_division = 0;
    o->booklet_type_patch = 0;
    const WORD layout = r.Word(321);
    o->poster = layout == 1 ? 1 : 0;
    // With capability 42, destination 3 rules out a booklet, hence the destination is read
    // earlier.
    o->booklet = layout == 2 && !(r.Bit(42) && o->destination == 3) ? 1 : 0;
    if (o->poster) ReadPosterOptions(r, o);
    if (o->booklet) ReadBookletOptions(r, o);
    // 3. Watermarks, form registration and overlay, slip sheets.
    const WCHAR* text297 = nullptr;
    const WCHAR* text299 = nullptr;
    WORD type = 0;
    LONG size = 0;
    // A read that does not finish resets its pointer, so the test below sees only completed texts.
    // A watermark needs both texts to be non-empty, and item 1288 then picks exactly one of the
    // two passes.
    if (settings::GetItemValue(297, devmode, printer_data, &type, &size, &text297) != settings::kItemDone) text297 = nullptr;
    if (settings::GetItemValue(299, devmode, printer_data, &type, &size, &text299) != settings::kItemDone) text299 = nullptr;
    if (text297 != nullptr && text299 != nullptr && text297[0] != 0 && text299[0] != 0) {
        if (r.Flag(1288)) o->watermark_pass_a = 1;
        else o->watermark_pass_b = 1;
        o->watermark_first_page_only = static_cast<LONG>(r.Flag(1286));
        o->watermark_see_through = static_cast<LONG>(r.Flag(1287));
    }
    o->form_registration = r.Word(336) == 1 ? 1 : 0;
    o->form_overlay = r.Word(339) == 1 ? 1 : 0;
    // A failed read of item 441 gives 0xFF, which is not zero and therefore selects 2.
    o->slip_sheets = r.Flag(1313) ? (r.Byte(441) != 0 ? 2 : 1) : 0;
    // 4. Paper and tray follow the page.
    o->paper_follows_page = r.Word(262) == 267 ? 1 : 0;
    o->tray_follows_page = 1;
    o->skip_blank_pages = r.Flag(1334);
    // 5-6. Per-page duplex, cleared where pages are rearranged.
    o->per_page_duplex = r.Flag(1350) && r.Flag(4103) && pdl_version >= 0x01020008 ? 1 : 0;
    // The switches are set first and cleared here, so N-up, booklet, poster, registration and slip
    // sheets must all be known by now.
    if (o->nup > 1 || o->booklet) o->paper_follows_page = o->tray_follows_page = o->per_page_duplex = 0;
    if (o->destination == 3 || o->poster || o->form_registration || o->slip_sheets) o->per_page_duplex = 0;
    // 7. Print modes.
    const bool modes = pdl_version >= 0x01010701;
    o->print_mode_1 = modes ? static_cast<LONG>(r.Flag(1293)) : -1;
    o->print_mode_2 = modes ? static_cast<LONG>(r.Flag(1294)) : -1;
    // 8-10. Covers and inserts, annotations, margins, rotation.
    GetCoverOptions(r, o);
    ReadAnnotationOptions(r, o);
    o->whole_paper_printable = r.Word(383) == 1 ? 1 : 0;
    o->own_margins = r.Byte(387) == 1 ? 1 : 0;
    o->image_rotation_check = 1;
    o->item_326 = r.Word(326);
    o->item_344 = r.Word(344);
    // 11-12. Driver copies, order, service, page hook; what they imply.
    o->driver_copies = o->copies != 1 && o->collate && caps != nullptr &&
                               settings::GetCollateMode(caps, devmode, printer_data) == 2
                           ? 1
                           : 0;
    o->reverse_order = r.Flag(1312);
    o->service_send = r.Flag(1339) && o->service_flag ? 1 : 0;
    o->page_hook_mode = static_cast<LONG>(r.Value(1343, 0));
    if (o->page_hook_mode) o->image_rotation_check = 0;
    // Both summary flags are derived from members set above, so a new condition has to be read
    // before this point.
    o->hold_pages = o->driver_copies || o->reverse_order || o->service_send || o->page_hook_mode ? 1 : 0;
    o->header_at_end = o->booklet_type_patch || o->service_send || o->form_registration ? 1 : 0;
    return result;
}

}  // namespace kelv::graphics
