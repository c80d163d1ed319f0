// The option readers: eleven short SNMP conversations run in a fixed order by
// refresh_options, and the conversions of tray values into the driver's terms.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "printmgmt/base/pm_result.h"
#include "printmgmt/tnv/tnv_option.h"

namespace kelv::pm {
namespace {

// Medium sizes: short side, long side (micrometres), code; first match wins.
struct MediumSize {
    // The short side must not exceed the long side, because the lookup sorts the measured sides
    // the same way before comparing.
    int32_t short_side, long_side, code;
};
// Ranges of neighbouring entries can overlap, so order decides. A sheet of 195000 by 268500 lies
// within the tolerance of both 10006 and 10016 and gets 10006, the earlier one; at 195000 by
// 270000 only 10016 fits.
constexpr MediumSize kMediumSizes[] = {
    {215900, 279400, 1},     {215900, 355600, 2},     {254000, 330200, 3},     {228600, 304800, 4},
    {104800, 241300, 10017}, {104775, 241300, 5},     {177800, 228600, 6},     {228600, 279400, 7},
    {254000, 355600, 8},     {152400, 228600, 10},    {254000, 381000, 11},    {98400, 190500, 12},
    {431800, 558800, 15},    {558800, 863600, 16},    {863600, 1117600, 17},   {841000, 1189000, 21},
    {594000, 841000, 22},    {420000, 594000, 23},    {297000, 420000, 24},    {210000, 297000, 25},
    {148000, 210000, 26},    {105000, 148000, 27},    {74000, 105000, 28},     {52000, 74000, 29},
    {37000, 52000, 30},      {26000, 37000, 31},      {1000000, 1414000, 41},  {707000, 1000000, 42},
    {500000, 707000, 43},    {353000, 500000, 44},    {250000, 353000, 45},    {176000, 250000, 46},
    {125000, 176000, 47},    {88000, 125000, 48},     {62000, 88000, 49},      {44000, 62000, 50},
    {31000, 44000, 51},      {917000, 1297000, 61},   {648000, 917000, 62},    {458000, 648000, 63},
    {324000, 458000, 64},    {229000, 324000, 65},    {162000, 229000, 66},    {114000, 162000, 67},
    {81000, 114000, 68},     {57000, 81000, 69},      {110000, 220000, 70},    {1030000, 1456000, 81},
    {728000, 1030000, 82},   {515000, 728000, 83},    {364000, 515000, 84},    {257000, 364000, 85},
    {182000, 257000, 86},    {128000, 182000, 87},    {91000, 128000, 88},     {64000, 91000, 89},
    {45000, 64000, 90},      {32000, 45000, 91},      {279400, 431800, 10001}, {215900, 330200, 10002},
    {100000, 148000, 10003}, {267000, 388000, 10005}, {194000, 267000, 10006}, {140000, 215900, 10007},
    {203200, 254000, 10008}, {304800, 457200, 10009}, {304800, 482600, 10010}, {320000, 457200, 10011},
    {320000, 450000, 10012}, {120000, 235000, 10013}, {184200, 266700, 10014}, {270000, 390000, 10015},
    {195000, 270000, 10016}, {223000, 297000, 10018}, {226000, 310000, 10019}, {328000, 453000, 10020},
    {148000, 200000, 10021}, {320000, 487700, 10022}, {330200, 457200, 10023}, {330200, 482600, 10024},
    {215000, 351000, 10025},
};
// Stops the build if an entry is lost or added without the count being updated on purpose.
static_assert(sizeof kMediumSizes / sizeof kMediumSizes[0] == 81, "81 medium sizes");
// In micrometres, so 2 mm either way on each side, limits included.
constexpr int32_t kSizeTolerance = 2000;

// The entry of the Printer MIB's input tray table; the reader appends the column numbers.
constexpr char kInputColumns[] = "1.3.6.1.2.1.43.8.2.1";
constexpr char kDetailSetting[] = "1.3.6.1.4.1.91734.8.53.13.2.1.6";

// The value of column `i` of a row, or null.
IPmsValue* Column(IPmsPdu* row, uint64_t i) {
    IPmsVarBindList* list = row ? row->get_varbind_list() : nullptr;
    if (!list || i >= list->get_count()) return nullptr;
    return list->get_at(i)->get_value();
}

int32_t IntColumn(IPmsPdu* row, uint64_t i, int32_t fallback = 0) {
    int32_t v = fallback;
    // The fallback is assigned again on failure, so the result does not depend on what a failed
    // conversion may have left in v.
    if (ValueAsInt32(Column(row, i), &v) != 0) v = fallback;
    return v;
}

}  // namespace

void CTNVDevCommOption::MediaDimensionToMediumSize(int32_t unit, int32_t feed, int32_t cross, int32_t* size,
                                                   int32_t* direction) {
    // Unit 4 is micrometres in the Printer MIB, the unit of the table. For other units, or
    // negative sides, the outputs stay as they were, which is why the caller presets them.
    if (unit != 4 || feed < 0 || cross < 0 || !size || !direction) return;
    int64_t short_side = feed < cross ? feed : cross;
    int64_t long_side = feed < cross ? cross : feed;
    // Example: feed 297000 and cross 210000 sort to 210000 by 297000 and give code 25 with
    // direction 3. With the sides swapped the code is the same and the direction is 2. If nothing
    // matches, the caller's presets remain.
    for (const MediumSize& m : kMediumSizes) {
        if (short_side >= m.short_side - kSizeTolerance && short_side <= m.short_side + kSizeTolerance &&
            long_side >= m.long_side - kSizeTolerance && long_side <= m.long_side + kSizeTolerance) {
            *size = m.code;
            *direction = feed >= cross ? 3 : 2;
            return;
        }
    }
}

void CTNVDevCommOption::ConvertMediumLevel(int32_t unit, int32_t max_capacity, int32_t level, int32_t* capacity,
                                           int32_t* percent) {
    // Unit 8 is sheets in the Printer MIB. Other units leave both outputs untouched.
    if (unit != 8 || !capacity || !percent) return;
    *capacity = max_capacity;
    // The Printer MIB uses negative levels for states such as unknown, which cannot be turned into
    // a percentage. The test on the capacity also keeps the division below from dividing by zero.
    // The capacity has already been passed on as reported.
    if (level < 0 || max_capacity < 1) {
        *percent = -1;
        return;
    }
    // In 64 bits: a level near the top of its range cannot overflow the product.
    int64_t p = (static_cast<int64_t>(level) * 100 + 50) / max_capacity;
    *percent = p > INT32_MAX ? INT32_MAX : static_cast<int32_t>(p);
}

int CTNVDevCommOption::parse_version_value() {
    int major = 0, minor = 0, revision = 0;
    // The members are written only after all three numbers were read: "Printer Controller v2.10.3
    // - Processor" gives 2, 10 and 3. With any other form they keep the zeros from initialize_data
    // and the error ends the refresh.
    if (std::sscanf(rom_version_, "Printer Controller v%d.%d.%d - Processor", &major, &minor, &revision) == 3) {
        rom_major_ = major;
        rom_minor_ = minor;
        rom_revision_ = revision;
        return 0;
    }
    TnvLog()->log(kLogError, "invalid PrinterROMVersion format %d", -1);
    return kPmFailed;
}

// Starts from cleared data and runs the readers until one fails. After an error the later options
// hold their initial values, so a caller should not take a zero or false for a real reading.
int CTNVDevCommOption::refresh_options() {
    initialize_data();
    // The order is a dependency: the fax, detail setting, mailbox and booklet readers ask
    // has_device_index, which finds nothing until refresh_hrdevice_table has filled the rows.
    int (CTNVDevCommOption::*const readers[])() = {
        &CTNVDevCommOption::refresh_system_attributes,
        &CTNVDevCommOption::refresh_hrdevice_table,
        &CTNVDevCommOption::refresh_input_tray_table,
        &CTNVDevCommOption::refresh_output_tray_table,
        &CTNVDevCommOption::refresh_memory_size,
        &CTNVDevCommOption::refresh_prt_media_table,
        &CTNVDevCommOption::refresh_netware_attributes,
        &CTNVDevCommOption::refresh_fax_attributes,
        &CTNVDevCommOption::refresh_vqm_hrdev_detail_setting,
        &CTNVDevCommOption::refresh_monopolyt_mailboxBin,
        &CTNVDevCommOption::refresh_finisher_booklet_info,
    };
    for (auto reader : readers) {
        int r = (this->*reader)();
        if (r != 0) return r;
    }
    return 0;
}

namespace {

// One reader's conversation: a client of its own with the OIDs added.
struct Request {
    // Must be set from open_client before add or walk is called, as both use it without a null
    // check.
    IPmcGetData* client = nullptr;
    // Once this is not 0, add and walk do nothing more, so the first error is the one the reader
    // returns.
    int result = 0;
    // Releases the client on every way out of a reader, including the early returns.
    ~Request() {
        if (client) client->release();
    }
    bool add(const char* oid, bool instance_zero) {
        if (result != 0) return false;
        if ((result = client->add_oid_string(oid, instance_zero)) != 0) {
            TnvLog()->log(kLogError, "pGetData->add_oid_string()");
            return false;
        }
        return true;
    }
    // Walks from the first column; the rows, each value of its column's kind
    // (CheckColumnKinds), or null with the result set.
    IPmsPduList* walk(const char* root, const char* kinds) {
        // Rows come back only from a complete, checked walk, and the caller then owns them. On
        // failure the list is destroyed here, so a null result leaves nothing to free.
        if (result != 0) return nullptr;
        IPmsPduList* rows = CreatePduList(&result);
        if (!rows) return nullptr;
        if ((result = client->get_data(rows, root)) != 0 || (result = CheckColumnKinds(rows, kinds)) != 0) {
            TnvLog()->log(kLogError, "pGetData->get_data()");
            rows->destroy();
            return nullptr;
        }
        return rows;
    }
};

// Declared after the Request in each reader, so the rows are destroyed before the client they came
// from is released. It must not be copied, or the list would be destroyed twice.
struct OwnedRows {
    IPmsPduList* list;
    ~OwnedRows() {
        if (list) list->destroy();
    }
};

}  // namespace

int CTNVDevCommOption::refresh_system_attributes() {
    Request q;
    if (!(q.client = open_client(&q.result))) return q.result;
    // This is sysName, a scalar. The flag is true for the scalars and false for table columns and
    // for OIDs that already carry their instance.
    if (!q.add("1.3.6.1.2.1.1.5", true)) return q.result;
    return q.client->get_text(sys_name_, sizeof sys_name_);
}

int CTNVDevCommOption::refresh_hrdevice_table() {
    Request q;
    if (!(q.client = open_client(&q.result))) return q.result;
    // Index, description and status of the Host Resources device table. The order of the add calls
    // fixes the column positions 0, 1 and 2 used below, and the letters in "nsn" follow the same
    // order.
    if (!q.add("1.3.6.1.2.1.25.3.2.1.1", false) || !q.add("1.3.6.1.2.1.25.3.2.1.3", false) ||
        !q.add("1.3.6.1.2.1.25.3.2.1.5", false))
        return q.result;
    OwnedRows rows{q.walk("1.3.6.1.2.1.25.3.2.1.1", "nsn")};
    if (!rows.list) return q.result;
    int result = 0;
    ForEachPdu(rows.list, [&](IPmsPdu* row) {
        int32_t index = IntColumn(row, 0), status = IntColumn(row, 2);
        char description[64] = "";
        CopyValueText(Column(row, 1), description, sizeof description);
        // Status 2 means running in the Host Resources MIB.
        if (index == 105 && status == 2) mailbox_running_ = true;
        // The description of row 10 carries the controller version. If it cannot be parsed the
        // remaining rows are still handled, but the reader returns the error and refresh_options
        // stops. A device without such a row is no error and leaves the version at 0.
        if (index == 10) {
            CopyField(rom_version_, sizeof rom_version_, description);
            result = parse_version_value();
        }
        // A row past the limit is dropped from the array only; the two tests above have already
        // seen it.
        if (device_count_ < kMaxDeviceRows) {
            OptionDeviceRow& d = devices_[device_count_++];
            d.index = index;
            d.status = status;
            CopyField(d.description, sizeof d.description, description);
        }
        return true;
    });
    return result;
}

int CTNVDevCommOption::refresh_input_tray_table() {
    Request q;
    if (!(q.client = open_client(&q.result))) return q.result;
    // Positions in this list are the column numbers used below: "2" is read as column 0, "6" as
    // column 2 and "21" as column 9. The kinds string has one letter per entry, seven numbers and
    // then three texts, so all three places must change together.
    static const char* const kColumns[] = {"2", "3", "6", "7", "8", "9", "10", "13", "18", "21"};
    for (const char* c : kColumns) {
        char oid[64];
        std::snprintf(oid, sizeof oid, "%s.%s", kInputColumns, c);
        if (!q.add(oid, false)) return q.result;
    }
    OwnedRows rows{q.walk("1.3.6.1.2.1.43.8.2.1.2", "nnnnnnnsss")};
    if (!rows.list) return q.result;
    int32_t ordinal = 0;
    ForEachPdu(rows.list, [&](IPmsPdu* row) {
        // Counted for every row, stored or not, so ordinals follow the device's own order.
        ++ordinal;
        OptionInputTray t{};
        t.ordinal = ordinal;
        t.type = IntColumn(row, 0);
        int32_t unit = IntColumn(row, 1);
        t.feed_dimension = IntColumn(row, 2);
        t.cross_dimension = IntColumn(row, 3);
        // Presets for the call below, which writes nothing if the unit or size is not recognised.
        t.medium_size = kUnknownMediumSize;
        t.direction = 1;
        MediaDimensionToMediumSize(unit, t.feed_dimension, t.cross_dimension, &t.medium_size, &t.direction);
        int32_t capacity_unit = IntColumn(row, 4);
        // Both stay -1 unless the tray counts in sheets. The sheet case then always sets the
        // capacity and may still leave the percentage at -1.
        t.capacity = t.percent = -1;
        if (capacity_unit == 8)
            ConvertMediumLevel(capacity_unit, IntColumn(row, 5), IntColumn(row, 6), &t.capacity, &t.percent);
        // Type 5 is the manual sheet feeder in the Printer MIB. It is noted even for a tray that
        // no longer fits in the array, and get_option reports it as InTrayMSI.
        if (t.type == 5) manual_feeder_ = true;
        CopyValueText(Column(row, 7), t.name, sizeof t.name);
        CopyValueText(Column(row, 8), t.description, sizeof t.description);
        CopyValueText(Column(row, 9), t.media_type, sizeof t.media_type);
        if (input_count_ < kMaxTrayRows) inputs_[input_count_++] = t;
        return true;
    });
    return 0;
}

int CTNVDevCommOption::refresh_output_tray_table() {
    Request q;
    if (!(q.client = open_client(&q.result))) return q.result;
    // The second column is requested but not used, which is why the stacking value is at position
    // 2 and not 1.
    if (!q.add("1.3.6.1.2.1.43.9.2.1.2", false) || !q.add("1.3.6.1.2.1.43.9.2.1.7", false) ||
        !q.add("1.3.6.1.2.1.43.9.2.1.24", false))
        return q.result;
    OwnedRows rows{q.walk("1.3.6.1.2.1.43.9.2.1.2", "n*n")};
    if (!rows.list) return q.result;
    int32_t ordinal = 0;
    ForEachPdu(rows.list, [&](IPmsPdu* row) {
        ++ordinal;
        int32_t stacking = IntColumn(row, 2);
        // One output tray with stacking value 3 is enough to set the flag; it is never cleared
        // again by a later row.
        if (stacking == 3) offset_catch_ = true;
        if (output_count_ < kMaxTrayRows) outputs_[output_count_++] = {ordinal, IntColumn(row, 0), stacking};
        return true;
    });
    return 0;
}

int CTNVDevCommOption::refresh_memory_size() {
    Request q;
    if (!(q.client = open_client(&q.result))) return q.result;
    // This is hrMemorySize, which the Host Resources MIB gives in units of 1024 bytes, so it can
    // be stored as KB without conversion.
    if (!q.add("1.3.6.1.2.1.25.2.2", true)) return q.result;
    int r = q.client->get_integer(&memory_kb_);
    if (r != 0) TnvLog()->log(kLogError, "pGetData->get_data()");
    return r;
}

int CTNVDevCommOption::refresh_prt_media_table() {
    Request q;
    if (!(q.client = open_client(&q.result))) return q.result;
    if (!q.add("1.3.6.1.2.1.43.13.4.1.9", false)) return q.result;
    OwnedRows rows{q.walk("1.3.6.1.2.1.43.13.4.1.9", "n")};
    if (!rows.list) return q.result;
    ForEachPdu(rows.list, [&](IPmsPdu* row) {
        int32_t type = IntColumn(row, 0);
        // Types 3 and 4 are the long-edge and short-edge duplex paths of the Printer MIB. A single
        // such path marks the device as duplex capable.
        if (type == 3 || type == 4) duplex_module_ = true;
        return true;
    });
    return 0;
}

int CTNVDevCommOption::refresh_netware_attributes() {
    Request q;
    if (!(q.client = open_client(&q.result))) return q.result;
    // The OID already names a single instance, so the flag is false and the value is read
    // directly, without a walk.
    if (!q.add("1.3.6.1.4.1.91734.8.64.4.2.1.7.10.19159104", false)) return q.result;
    int r = q.client->get_text(netware_name_, sizeof netware_name_);
    if (r != 0) TnvLog()->log(kLogError, "pGetData->get_data()");
    return r;
}

int CTNVDevCommOption::refresh_fax_attributes() {
    // Without a fax unit there is nothing to ask. Returning 0 lets the readers after this one run.
    if (!has_device_index(104, nullptr)) return 0;
    Request q;
    if (!(q.client = open_client(&q.result))) return q.result;
    if (!q.add("1.3.6.1.4.1.91734.8.64.4.2.1.5.10.13124141", false) ||
        !q.add("1.3.6.1.4.1.91734.8.64.4.2.1.5.10.13124142", false) ||
        !q.add("1.3.6.1.4.1.91734.8.64.4.2.1.5.10.13124143", false))
        return q.result;
    int32_t values[3] = {};
    // The values are taken in the order the OIDs were added: the two kit flags, then the number of
    // speed dials.
    int r = q.client->get_integer_list(values, 3);
    if (r != 0) {
        TnvLog()->log(kLogError, "pGetData->get_data()");
        return r;
    }
    if (values[0] == 1) isdn_g4_kit_ = true;
    if (values[1] == 1) line_switch_kit_ = true;
    fax_max_speed_dial_ = values[2];
    return 0;
}

int CTNVDevCommOption::refresh_vqm_hrdev_detail_setting() {
    Request q;
    if (!(q.client = open_client(&q.result))) return q.result;
    // The order must match members below, where for example the third instance, 1.1.3, goes to
    // speed_mode_.
    static const char* const kInstances[] = {"1.1.1", "1.1.2", "1.1.3", "1.1.4", "1.1.5", "1.1.6", "1.1.12"};
    char oid[96];
    for (const char* instance : kInstances) {
        std::snprintf(oid, sizeof oid, "%s.%s", kDetailSetting, instance);
        if (!q.add(oid, false)) return q.result;
    }
    // The fax setting is requested only if row 104 exists, and it has to stay last: without a fax
    // unit the count drops from 8 to 7 and cuts off just that final entry.
    bool fax = has_device_index(104, nullptr);
    if (fax) {
        std::snprintf(oid, sizeof oid, "%s.104.1.1", kDetailSetting);
        if (!q.add(oid, false)) return q.result;
    }
    // Preset to -1 because 0 is a valid setting. The loop at the end skips negative values, and
    // those members keep the 0 from initialize_data.
    int32_t values[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    int count = fax ? 8 : 7;
    int r = q.client->get_integer_list(values, count);
    if (r != 0) {
        TnvLog()->log(kLogError, "pGetData->get_data()");
        return r;
    }
    int32_t* members[] = {&paper_size_group_, &paper_size_8k_, &speed_mode_,           &limited_color_,
                          &min_password_length_, &user_prompt_, &envelope_as_paper_type_, &fax_type_};
    for (int i = 0; i < count; ++i)
        if (values[i] >= 0) *members[i] = values[i];
    return 0;
}

int CTNVDevCommOption::refresh_monopolyt_mailboxBin() {
    // The presence of row 105 is enough here, whatever its status, whereas the OutTrayMailBox
    // option also requires status 2.
    if (!has_device_index(105, nullptr)) return 0;
    Request q;
    if (!(q.client = open_client(&q.result))) return q.result;
    if (!q.add("1.3.6.1.4.1.91734.8.53.13.2.1.6.105.1.1", false)) return q.result;
    int r = q.client->get_integer(&monopoly_mailbox_bin_);
    if (r != 0) TnvLog()->log(kLogError, "pGetData->get_data()");
    return r;
}

int CTNVDevCommOption::refresh_finisher_booklet_info() {
    // Only a device that lists row 124, the one behind the FinisherBooklet option, is asked for
    // its limit.
    if (!has_device_index(124, nullptr)) return 0;
    Request q;
    if (!(q.client = open_client(&q.result))) return q.result;
    if (!q.add("1.3.6.1.4.1.91734.8.53.13.2.1.8.124.6.1", false)) return q.result;
    char text[256] = "";
    int r = q.client->get_text(text, sizeof text);
    if (r != 0) {
        TnvLog()->log(kLogError, "pGetData->get_data()");
        return r;
    }
    int impression = 0;
    // The limit comes as text: "Max Impression = 15" gives 15. Text of another form is not an
    // error; the value stays 0 and the refresh still succeeds.
    if (std::sscanf(text, "Max Impression = %d", &impression) == 1) booklet_max_impression_ = impression;
    return 0;
}

}  // namespace kelv::pm
