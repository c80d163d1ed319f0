// The device-status object. Each table read walks its first column with the other
// columns beside it and fills one zeroed record per answer row; job rows look
// their texts up in the device's string table in its character set. Indexes taken
// from the agent's OIDs are checked before they are used.
#include "printmgmt/tnv/tnv_device_status.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kelv::pm {
namespace {

// Table prefixes for the job walk. count_jobs appends a column number to each of the three, so an
// entry such as {kJ6, 4} becomes this text followed by ".4".
constexpr char kJ6[] = "1.3.6.1.4.1.91734.8.59.6.1.1";
constexpr char kJ10[] = "1.3.6.1.4.1.91734.8.59.10.1.1";
constexpr char kJ16[] = "1.3.6.1.4.1.91734.8.59.16.1.1";
// lookup_text appends three sub-identifiers to this column: the row's first index, the text's
// number and the character set.
constexpr char kStringTable[] = "1.3.6.1.4.1.91734.8.51.5.1.1.4";
constexpr char kJobCancel[] = "1.3.6.1.4.1.91734.8.76.3.2.1.1";
constexpr int32_t kJobCancelValue = 1414;
// Compared with a job's kind_value: count_jobs drops rows with this value for kind 1 and keeps
// only them for kind 2.
constexpr int32_t kJobKindSeparator = 17;

// Gives null for a missing row, a missing list or an index past the end, so a short answer row
// never causes an out-of-range read.
IPmsVarBind* Binding(IPmsPdu* row, uint64_t i) {
    IPmsVarBindList* list = row ? row->get_varbind_list() : nullptr;
    return list && i < list->get_count() ? list->get_at(i) : nullptr;
}

IPmsValue* Column(IPmsPdu* row, uint64_t i) {
    IPmsVarBind* b = Binding(row, i);
    return b ? b->get_value() : nullptr;
}

// A missing column or a value that does not convert reads as 0, so callers cannot tell it from a
// real 0. Code that must know the difference calls ValueAsInt32 itself, as lookup_text and
// read_char_set do.
int32_t Int(IPmsPdu* row, uint64_t i) {
    int32_t v = 0;
    return ValueAsInt32(Column(row, i), &v) == 0 ? v : 0;
}

uint32_t Uint(IPmsPdu* row, uint64_t i) {
    uint32_t v = 0;
    return ValueAsUint32(Column(row, i), &v) == 0 ? v : 0;
}

void Text(IPmsPdu* row, uint64_t i, char* field, uint64_t size) {
    CopyValueText(Column(row, i), field, size);
}

// n when an OID value reads prefix.n with n in [low, high] of one of the ranges.
struct CodeRange {
    // Written without a trailing dot, because OidCode checks for the dot itself.
    const char* prefix;
    int32_t low, high;
};
// Turns an OID into its last number. With kStorageTypes, 1.3.6.1.2.1.25.2.1.4 gives 4, while
// 1.3.6.1.2.1.25.2.1.9 lies outside 1 to 8 and gives 0. Since 0 means "no known code", no range
// may start at 0.
int32_t OidCode(IPmsValue* value, const CodeRange* ranges, size_t count) {
    if (!value || value->get_type() != kTypeOid) return 0;
    char text[256] = "";
    CopyValueText(value, text, sizeof text);
    for (size_t i = 0; i < count; ++i) {
        size_t n = std::strlen(ranges[i].prefix);
        // The dot test keeps a longer number from passing as the prefix: 1.3.6.1.2.1.25.2.10.4
        // starts with the text 1.3.6.1.2.1.25.2.1 but has '0' where the dot must be.
        if (std::strncmp(text, ranges[i].prefix, n) != 0 || text[n] != '.') continue;
        const char* digits = text + n + 1;
        // Only one to four digits may follow, which rejects deeper OIDs such as prefix.3.1 and
        // keeps the atoi below within int range.
        if (!*digits || std::strlen(digits) > 4 || std::strspn(digits, "0123456789") != std::strlen(digits)) continue;
        int32_t code = std::atoi(digits);
        if (digits[0] == '0') continue;  // compared as whole texts: "07" is no code
        // A miss moves on to the next entry instead of ending the search, since one prefix may
        // have several ranges: device type 12 fails 1 to 6 and then matches 10 to 21.
        if (code >= ranges[i].low && code <= ranges[i].high) return code;
    }
    return 0;
}

const CodeRange kStorageTypes[] = {{"1.3.6.1.2.1.25.2.1", 1, 8}};
// The gaps between ranges are deliberate in effect: a code such as 7 or 110 falls in none of them
// and is reported as 0.
const CodeRange kDeviceTypes[] = {
    {"1.3.6.1.2.1.25.3.1", 1, 6},           {"1.3.6.1.2.1.25.3.1", 10, 21},
    {"1.3.6.1.4.1.91734.8.52.2", 101, 109}, {"1.3.6.1.4.1.91734.8.52.2", 151, 154},
    {"1.3.6.1.4.1.91734.8.52.2", 201, 207},
};
const CodeRange kJobClasses[] = {{"1.3.6.1.4.1.91734.8.58.2", 1, 12}};

// The first sub-identifier of a binding's instance below `column`; -401 when the
// name does not continue the column with a number.
int InstanceFirst(IPmsVarBind* binding, const char* column, uint32_t* first, const char** rest) {
    if (!binding || !binding->get_oid()) return kPmsBadIndex;
    const char* name = binding->get_oid()->text();
    size_t n = std::strlen(column);
    if (std::strncmp(name, column, n) != 0 || name[n] != '.') return kPmsBadIndex;
    const char* p = name + n + 1;
    uint64_t v = 0;
    if (*p < '0' || *p > '9') return kPmsBadIndex;
    while (*p >= '0' && *p <= '9') {
        v = v * 10 + static_cast<uint64_t>(*p++ - '0');
        // Checked after every digit, so v stays far below the 64-bit limit however long the digit
        // run is.
        if (v > 0xFFFFFFFFu) return kPmsBadIndex;
    }
    if (*p && *p != '.') return kPmsBadIndex;
    *first = static_cast<uint32_t>(v);
    // rest points into the binding's own OID text, not a copy, so it must not be used after the
    // row list is destroyed. With nothing left it points at the terminating zero, which reads as
    // an empty string.
    if (rest) *rest = *p ? p + 1 : p;
    return 0;
}

// Destroys the list returned by walk on every way out of a read, including the early returns. A
// null list, as walk gives on failure, is skipped.
struct OwnedRows {
    IPmsPduList* list;
    ~OwnedRows() {
        if (list) list->destroy();
    }
};

}  // namespace

// Reads the leading octets of a date value: two for the year, high octet first, then one each for
// month, day, hour, minute and second. Octets 07 E8 03 0F give year 2024, month 3, day 15, and the
// octets not present read as 0. Null input gives all zeros.
TNVDateTime DecodeDateTime(const uint8_t* octets, uint64_t length) {
    auto at = [&](uint64_t i) -> uint8_t { return octets && i < length ? octets[i] : 0; };
    // Single octets are sign-extended before they become unsigned, so 0x0C stays 12 but 0xFF
    // becomes 65535, not 255.
    auto widened = [&](uint64_t i) { return static_cast<uint16_t>(static_cast<int16_t>(static_cast<int8_t>(at(i)))); };
    TNVDateTime t;
    t.year = static_cast<uint16_t>(at(0) << 8 | at(1));
    t.month = widened(2);
    t.day = widened(3);
    t.hour = widened(4);
    t.minute = widened(5);
    t.second = widened(6);
    return t;
}

int JobIdIndex(const char* job_id, char* out, uint64_t size) {
    if (!job_id || !out || size == 0) return kPmsBadArgument;
    size_t length = std::strlen(job_id);
    int n = std::snprintf(out, size, "101.%zu", length);
    // snprintf returns the length it wanted to write, so a result equal to size already means the
    // text was cut to make room for the terminator.
    if (n < 0 || static_cast<uint64_t>(n) >= size) return kPmsBadArgument;
    uint64_t used = static_cast<uint64_t>(n);
    for (size_t i = 0; i < length; ++i) {
        // The cast through uint8_t keeps octets above 127 from turning negative where char is
        // signed.
        n = std::snprintf(out + used, size - used, ".%u", static_cast<unsigned>(static_cast<uint8_t>(job_id[i])));
        if (n < 0 || static_cast<uint64_t>(n) >= size - used) return kPmsBadArgument;
        used += static_cast<uint64_t>(n);
    }
    return 0;
}

CTNVDeviceStatus::CTNVDeviceStatus() = default;

// Must succeed before any read, since open_client builds each connection from the fields set here.
// An unknown transport is noticed only after the address and transport have been stored, so a
// failed Init does not leave the object as it was.
int CTNVDeviceStatus::Init(IPmcNetworkAddress::EProtocol transport, const char* address, ITNVPluginUSM* usm,
                           uint32_t timeout, uint32_t retries, uint32_t max_size) {
    if (!address || !usm) return kPmsBadArgument;
    CopyField(address_, sizeof address_, address);
    transport_ = transport;
    if (!SnmpPortOfTransport(transport, &port_)) return kPmsBadArgument;
    timeout_ = timeout;
    retries_ = retries;
    max_size_ = max_size;
    version_ = usm->get_version();
    usm_ = UsmValuesOf(usm);
    return 0;
}

void CTNVDeviceStatus::set_get_community(const char* community) {
    CopyField(get_community_, sizeof get_community_, community);
    // Set even when the text is empty: from now on open_client passes the stored community instead
    // of null for reads.
    get_community_set_ = true;
}

void CTNVDeviceStatus::set_write_community(const char* community) {
    CopyField(write_community_, sizeof write_community_, community);
    // Unlike the read community, a null or empty text counts as not set, which makes cancel_job
    // refuse below SNMPv3.
    write_community_set_ = community && *community;
}

// Opens a new client per request; the caller must release it. The write community is passed on
// without looking at its flag, so the check belongs to the caller, as in cancel_job.
IPmcGetData* CTNVDeviceStatus::open_client(bool write, int* result) const {
    const char* community = write ? write_community_ : get_community_set_ ? get_community_ : nullptr;
    return OpenDeviceClient({address_, transport_, port_, version_, usm_, timeout_, retries_, max_size_},
                            community, result);
}

// Reads the given columns into a new row list that the caller must destroy. Returns null with the
// error in *result on failure. kinds has one letter per column, in the same order: o for OIDs, n
// for numbers, s for texts.
IPmsPduList* CTNVDeviceStatus::walk(const char* const* columns, int count, const char* kinds,
                                    int* result) const {
    IPmsPduList* rows = CreatePduList(result);
    if (!rows) return nullptr;
    IPmcGetData* client = open_client(false, result);
    if (!client) {
        rows->destroy();
        return nullptr;
    }
    int r = 0;
    // The loop stops at the first error, and the later steps test r as well, so the release below
    // is reached on success and failure alike.
    for (int i = 0; i < count && r == 0; ++i)
        if ((r = client->add_oid_string(columns[i], false)) != 0)
            TnvLog()->log(kLogError, "pGetData->add_oid_string()");
    // columns[0] is the column that leads the walk, so a caller's first entry decides which rows
    // are found.
    if (r == 0 && (r = client->get_data(rows, columns[0])) != 0) TnvLog()->log(kLogError, "pGetData->get_data()");
    if (r == 0) r = CheckColumnKinds(rows, kinds);
    client->release();
    *result = r;
    // Rows that failed half-way or have the wrong kinds are dropped whole; a caller never sees
    // part of an answer.
    if (r != 0) {
        rows->destroy();
        return nullptr;
    }
    return rows;
}

int CTNVDeviceStatus::count_storage(int32_t* count) {
    if (!count) return kPmsBadArgument;
    // Cleared before the walk, so after a failed read the table is empty and the old rows are
    // gone, while *count keeps the caller's value. The other count methods follow the same
    // pattern.
    storage_.clear();
    static const char* const kColumns[] = {"1.3.6.1.2.1.25.2.3.1.2", "1.3.6.1.2.1.25.2.3.1.4",
                                           "1.3.6.1.2.1.25.2.3.1.5", "1.3.6.1.2.1.25.2.3.1.3"};
    int r = 0;
    OwnedRows rows{walk(kColumns, 4, "onns", &r)};
    if (!rows.list) return r;
    ForEachPdu(rows.list, [&](IPmsPdu* row) {
        TNVStorageInfo s{};
        // The numbers passed to Column, Int and Text are positions in kColumns, not OID column
        // numbers: the description is column .3 of the table but position 3 only because it is
        // listed last. Reordering kColumns means changing these and the kinds string.
        s.type = OidCode(Column(row, 0), kStorageTypes, 1);
        s.allocation_units = Int(row, 1);
        // Size is counted in allocation units. 1,000,000 units of 4096 bytes are 4,096,000,000
        // bytes, more than int32_t holds, so multiply in 64 bits.
        s.size = Int(row, 2);
        Text(row, 3, s.description, sizeof s.description);
        storage_.push_back(s);
        return true;
    });
    *count = static_cast<int32_t>(storage_.size());
    return 0;
}

int CTNVDeviceStatus::count_devices(int32_t* count) {
    if (!count) return kPmsBadArgument;
    devices_.clear();
    static const char* const kColumns[] = {"1.3.6.1.2.1.25.3.2.1.2", "1.3.6.1.2.1.25.3.2.1.5",
                                           "1.3.6.1.2.1.25.3.2.1.3"};
    int r = 0;
    OwnedRows rows{walk(kColumns, 3, "ons", &r)};
    if (!rows.list) return r;
    ForEachPdu(rows.list, [&](IPmsPdu* row) {
        TNVDeviceInfo d{};
        // The entry count is computed from the array, so new ranges in kDeviceTypes are picked up
        // without a change here.
        d.type = OidCode(Column(row, 0), kDeviceTypes, sizeof kDeviceTypes / sizeof kDeviceTypes[0]);
        d.status = Int(row, 1);
        Text(row, 2, d.description, sizeof d.description);
        devices_.push_back(d);
        return true;
    });
    *count = static_cast<int32_t>(devices_.size());
    return 0;
}

int CTNVDeviceStatus::count_input_trays(int32_t* count) {
    if (!count) return kPmsBadArgument;
    inputs_.clear();
    // The ten number columns come first and the five texts after them, matching the kinds string
    // below; the loop over numbers depends on that split.
    static const char* const kColumns[] = {
        "1.3.6.1.2.1.43.8.2.1.2",  "1.3.6.1.2.1.43.8.2.1.3",  "1.3.6.1.2.1.43.8.2.1.4",  "1.3.6.1.2.1.43.8.2.1.5",
        "1.3.6.1.2.1.43.8.2.1.6",  "1.3.6.1.2.1.43.8.2.1.7",  "1.3.6.1.2.1.43.8.2.1.8",  "1.3.6.1.2.1.43.8.2.1.9",
        "1.3.6.1.2.1.43.8.2.1.10", "1.3.6.1.2.1.43.8.2.1.11", "1.3.6.1.2.1.43.8.2.1.12", "1.3.6.1.2.1.43.8.2.1.13",
        "1.3.6.1.2.1.43.8.2.1.18", "1.3.6.1.2.1.43.8.2.1.21", "1.3.6.1.2.1.43.8.2.1.22"};
    int r = 0;
    OwnedRows rows{walk(kColumns, 15, "nnnnnnnnnnsssss", &r)};
    if (!rows.list) return r;
    ForEachPdu(rows.list, [&](IPmsPdu* row) {
        TNVInputTrayInfo t{};
        // Entry i receives column i, so the order here must follow kColumns exactly. A swap would
        // still compile and would put values in the wrong fields.
        int32_t* numbers[] = {&t.type,          &t.dimension_unit,        &t.declared_feed_dimension,
                              &t.declared_cross_dimension, &t.chosen_feed_dimension, &t.chosen_cross_dimension,
                              &t.capacity_unit, &t.max_capacity,          &t.current_level,
                              &t.status};
        for (uint64_t i = 0; i < 10; ++i) *numbers[i] = Int(row, i);
        Text(row, 10, t.media_name, sizeof t.media_name);
        Text(row, 11, t.name, sizeof t.name);
        Text(row, 12, t.description, sizeof t.description);
        Text(row, 13, t.media_type, sizeof t.media_type);
        Text(row, 14, t.media_colour, sizeof t.media_colour);
        inputs_.push_back(t);
        return true;
    });
    *count = static_cast<int32_t>(inputs_.size());
    return 0;
}

int CTNVDeviceStatus::count_output_trays(int32_t* count) {
    if (!count) return kPmsBadArgument;
    outputs_.clear();
    static const char* const kColumns[] = {"1.3.6.1.2.1.43.9.2.1.2", "1.3.6.1.2.1.43.9.2.1.6",
                                           "1.3.6.1.2.1.43.9.2.1.7", "1.3.6.1.2.1.43.9.2.1.12"};
    int r = 0;
    OwnedRows rows{walk(kColumns, 4, "nnss", &r)};
    if (!rows.list) return r;
    ForEachPdu(rows.list, [&](IPmsPdu* row) {
        TNVOutputTrayInfo t{};
        t.type = Int(row, 0);
        t.status = Int(row, 1);
        Text(row, 2, t.name, sizeof t.name);
        Text(row, 3, t.description, sizeof t.description);
        outputs_.push_back(t);
        return true;
    });
    *count = static_cast<int32_t>(outputs_.size());
    return 0;
}

int CTNVDeviceStatus::count_toners(int32_t* count) {
    if (!count) return kPmsBadArgument;
    toners_.clear();
    static const char* const kColumns[] = {"1.3.6.1.2.1.43.11.1.1.5", "1.3.6.1.2.1.43.11.1.1.7",
                                           "1.3.6.1.2.1.43.11.1.1.8", "1.3.6.1.2.1.43.11.1.1.9",
                                           "1.3.6.1.2.1.43.11.1.1.6"};
    int r = 0;
    OwnedRows rows{walk(kColumns, 5, "nnnns", &r)};
    if (!rows.list) return r;
    ForEachPdu(rows.list, [&](IPmsPdu* row) {
        // The type is used only as a filter and is not stored. Rows without a readable type read
        // as 0 and are skipped as well. With types 3, 4, 3 the count is 2, and toner(1) returns
        // the third row of the walk.
        if (Int(row, 0) != 3) return true;  // toner rows only
        TNVTonerInfo t{};
        t.supply_unit = Int(row, 1);
        t.max_capacity = Int(row, 2);
        t.level = Int(row, 3);
        Text(row, 4, t.description, sizeof t.description);
        toners_.push_back(t);
        return true;
    });
    *count = static_cast<int32_t>(toners_.size());
    return 0;
}

int CTNVDeviceStatus::count_alerts(int32_t* count) {
    if (!count) return kPmsBadArgument;
    alerts_.clear();
    static const char* const kColumns[] = {"1.3.6.1.2.1.43.18.1.1.2", "1.3.6.1.2.1.43.18.1.1.4",
                                           "1.3.6.1.2.1.43.18.1.1.5", "1.3.6.1.2.1.43.18.1.1.6",
                                           "1.3.6.1.2.1.43.18.1.1.7", "1.3.6.1.2.1.43.18.1.1.8"};
    int r = 0;
    OwnedRows rows{walk(kColumns, 6, "nnnnns", &r)};
    if (!rows.list) return r;
    ForEachPdu(rows.list, [&](IPmsPdu* row) {
        // The braces zero the record, so a text or number that cannot be read leaves no stray data
        // in the copy handed to callers.
        TNVAlertInfo a{};
        a.severity = Int(row, 0);
        a.group = Int(row, 1);
        a.group_index = Int(row, 2);
        a.location = Int(row, 3);
        a.code = Int(row, 4);
        Text(row, 5, a.description, sizeof a.description);
        alerts_.push_back(a);
        return true;
    });
    *count = static_cast<int32_t>(alerts_.size());
    return 0;
}

// The string-table text of a binding's integer value, in the kind-1 character set.
int CTNVDeviceStatus::lookup_text(IPmsVarBind* binding, const char* column, char* out, uint64_t size) const {
    uint32_t first = 0;
    int r = InstanceFirst(binding, column, &first, nullptr);
    if (r != 0) return r;
    int32_t value = 0;
    if ((r = ValueAsInt32(binding->get_value(), &value)) != 0) return r;
    if (value < 0 || char_set_[1] < 0) return kPmsBadIndex;
    char oid[160];
    // A binding whose instance starts with 1 and whose value is 20, in character set 3, asks for
    // kStringTable.1.20.3.
    std::snprintf(oid, sizeof oid, "%s.%ld.%ld.%ld", kStringTable, static_cast<long>(first),
                  static_cast<long>(value), static_cast<long>(char_set_[1]));
    IPmcGetData* client = open_client(false, &r);
    if (!client) return r;
    if ((r = client->add_oid_string(oid, false)) != 0)
        TnvLog()->log(kLogError, "pGetData->add_oid_string()");
    else if ((r = client->get_text(out, size)) != 0)
        TnvLog()->log(kLogError, "pGetData->get_data()");
    client->release();
    return r;
}

// Fills jobs_ from three tables walked side by side. kind 0 keeps all rows, 1 those whose
// kind_value is not 17, and 2 only those with 17. If a row fails, the error is returned, while
// jobs_ and *count hold the rows kept before it.
int CTNVDeviceStatus::count_jobs(int32_t kind, int32_t* count) {
    if (!count || kind < 0 || kind > 2) return kPmsBadArgument;
    // 0 stands for "not read yet", so a character set once found is reused by later calls and the
    // device is not asked again.
    if (char_set_[1] == 0) {
        int r = read_char_set(1);
        if (r != 0) return r;
    }
    jobs_.clear();
    // names only points into this buffer, so both must stay alive until walk returns.
    char columns[12][64];
    const char* names[12];
    // The position in this list is the index used in the row callback: 0 is the class, 1 to 4
    // numbers, 5 to 7 string-table lookups, 8 the name and 9 to 11 the times.
    const struct {
        const char* table;
        int column;
    } kColumns[12] = {{kJ6, 4},  {kJ6, 9},  {kJ6, 10}, {kJ16, 5},  {kJ16, 6},  {kJ6, 5},
                      {kJ6, 6},  {kJ10, 7}, {kJ6, 3},  {kJ10, 10}, {kJ16, 4}, {kJ16, 7}};
    for (int i = 0; i < 12; ++i) {
        std::snprintf(columns[i], sizeof columns[i], "%s.%d", kColumns[i].table, kColumns[i].column);
        names[i] = columns[i];
    }
    int r = 0;
    OwnedRows rows{walk(names, 12, "onnnnnnnssss", &r)};
    if (!rows.list) return r;
    ForEachPdu(rows.list, [&](IPmsPdu* row) {
        TNVJobInfo j{};
        j.job_class = OidCode(Column(row, 0), kJobClasses, 1);
        j.kind_value = Int(row, 1);
        j.value = Int(row, 2);
        j.count1 = Uint(row, 3);
        j.count2 = Uint(row, 4);
        // r is captured by reference, so the error set here is what count_jobs returns in the end.
        // The column passed must be the one the binding came from, or InstanceFirst refuses its
        // name.
        if ((r = lookup_text(Binding(row, 5), columns[5], j.text1, sizeof j.text1)) != 0) return false;
        if ((r = lookup_text(Binding(row, 6), columns[6], j.text2, sizeof j.text2)) != 0) return false;
        if ((r = lookup_text(Binding(row, 7), columns[7], j.text3, sizeof j.text3)) != 0) return false;
        // The job identifier: the J10.7 instance less its first two sub-identifiers,
        // at most eight octets, each sub-identifier at most 255.
        uint32_t first = 0;
        const char* rest = nullptr;
        if ((r = InstanceFirst(Binding(row, 7), columns[7], &first, &rest)) != 0) return false;
        const char* p = rest;
        if (*p) p = std::strchr(p, '.') ? std::strchr(p, '.') + 1 : p + std::strlen(p);  // second sub-identifier
        // Identifiers shorter than eight octets end in zeros, because j was zeroed at the start;
        // sub-identifiers beyond the eighth are ignored.
        for (int octets = 0; *p && octets < 8; ++octets) {
            uint64_t v = 0;
            while (*p >= '0' && *p <= '9' && v <= 255) v = v * 10 + static_cast<uint64_t>(*p++ - '0');
            // The digit loop stops as soon as v passes 255: for 300 it reaches 300 and the row is
            // refused instead of being cut down to one octet.
            if (v > 255) {
                r = kPmsBadIndex;
                return false;
            }
            j.job_id[octets] = static_cast<char>(v);
            if (*p == '.') ++p;
        }
        Text(row, 8, j.name, sizeof j.name);
        TNVDateTime* times[] = {&j.time1, &j.time2, &j.time3};
        for (int i = 0; i < 3; ++i) {
            // The three times are the last columns, 9 to 11. A value that is missing or not an
            // octet string becomes an all-zero time and does not fail the row.
            IPmsValue* v = Column(row, static_cast<uint64_t>(9 + i));
            uint64_t length = 0;
            const uint8_t* bytes =
                v && v->get_type() == kTypeOctetString ? v->get_bytes(&length, nullptr) : nullptr;
            *times[i] = DecodeDateTime(bytes, bytes ? length : 0);
        }
        // Filtering comes last, so a row that kind leaves out must still pass its lookups and
        // identifier checks.
        bool keep = kind == 0 || (kind == 1 && j.kind_value != kJobKindSeparator) ||
                    (kind == 2 && j.kind_value == kJobKindSeparator);
        if (keep) jobs_.push_back(j);
        return true;
    });
    *count = static_cast<int32_t>(jobs_.size());
    return r;
}

namespace {
// Shared by all the getters below. Indexes run from 0 to the count of the latest matching count
// call, less one; before any such call the table is empty and every index is out of range. The
// caller gets a copy, which a later count call does not change.
template <class T>
int CopyRow(const std::vector<T>& table, int32_t index, T* info) {
    if (!info) return kPmsBadArgument;
    if (index < 0 || static_cast<size_t>(index) >= table.size()) return kIndexOutOfRange;
    *info = table[static_cast<size_t>(index)];
    return 0;
}
}  // namespace

int CTNVDeviceStatus::storage(int32_t index, TNVStorageInfo* info) const {
    return CopyRow(storage_, index, info);
}
int CTNVDeviceStatus::device(int32_t index, TNVDeviceInfo* info) const {
    return CopyRow(devices_, index, info);
}
int CTNVDeviceStatus::input_tray(int32_t index, TNVInputTrayInfo* info) const {
    return CopyRow(inputs_, index, info);
}
int CTNVDeviceStatus::output_tray(int32_t index, TNVOutputTrayInfo* info) const {
    return CopyRow(outputs_, index, info);
}
int CTNVDeviceStatus::toner(int32_t index, TNVTonerInfo* info) const {
    return CopyRow(toners_, index, info);
}
int CTNVDeviceStatus::alert(int32_t index, TNVAlertInfo* info) const {
    return CopyRow(alerts_, index, info);
}
int CTNVDeviceStatus::job(int32_t index, TNVJobInfo* info) const {
    return CopyRow(jobs_, index, info);
}

// Reads a single record, not a table: printer_ is reset for each row, so with several rows the
// last one wins, and with none the result is all zeros.
int CTNVDeviceStatus::printer_info(TNVPrinterInfo* info) {
    if (!info) return kPmsBadArgument;
    printer_ = TNVPrinterInfo{};
    static const char* const kColumns[] = {"1.3.6.1.2.1.25.3.5.1.1", "1.3.6.1.2.1.25.3.5.1.2"};
    int r = 0;
    OwnedRows rows{walk(kColumns, 2, "ns", &r)};
    if (!rows.list) return r;
    ForEachPdu(rows.list, [&](IPmsPdu* row) {
        printer_ = TNVPrinterInfo{};
        printer_.status = Int(row, 0);
        IPmsValue* v = Column(row, 1);
        uint64_t length = 0;
        const uint8_t* bytes = v && v->get_type() == kTypeOctetString ? v->get_bytes(&length, nullptr) : nullptr;
        // Takes at most four octets. A shorter value leaves the remaining ones 0, and a longer one
        // is cut.
        for (uint64_t i = 0; bytes && i < length && i < 4; ++i) printer_.detected_error_state[i] = bytes[i];
        return true;
    });
    *info = printer_;
    return 0;
}

// Works in two steps: the walked column gives an index and a number, and these two select the
// entry to ask for. For kind 0, instance 1 with value 2 asks for 1.3.6.1.2.1.43.7.1.1.4.1.2. kind
// indexes the arrays directly, so callers must pass 0 or 1.
int CTNVDeviceStatus::read_char_set(int32_t kind) {
    static const char* const kWalked[2] = {"1.3.6.1.2.1.43.5.1.1.2", "1.3.6.1.4.1.91734.8.51.3.1.1.1"};
    static const char* const kAsked[2] = {"1.3.6.1.2.1.43.7.1.1.4", "1.3.6.1.4.1.91734.8.51.4.1.1.7"};
    const char* columns[1] = {kWalked[kind]};
    int r = 0;
    OwnedRows rows{walk(columns, 1, "n", &r)};
    if (!rows.list) return r;
    ForEachPdu(rows.list, [&](IPmsPdu* row) {
        uint32_t first = 0;
        int32_t value = 0;
        // The last part of this condition also assigns: a negative value sets r to kPmsBadIndex,
        // so all three failures share the block below.
        if ((r = InstanceFirst(Binding(row, 0), kWalked[kind], &first, nullptr)) != 0 ||
            (r = ValueAsInt32(Column(row, 0), &value)) != 0 || (value < 0 && (r = kPmsBadIndex) != 0)) {
            char_set_[kind] = 0;
            return false;
        }
        char oid[128];
        std::snprintf(oid, sizeof oid, "%s.%ld.%ld", kAsked[kind], static_cast<long>(first), static_cast<long>(value));
        IPmcGetData* client = open_client(false, &r);
        if (!client) return false;
        int32_t set = 0;
        if ((r = client->add_oid_string(oid, false)) != 0)
            TnvLog()->log(kLogError, "pGetData->add_oid_string()");
        else if ((r = client->get_integer(&set)) != 0)
            TnvLog()->log(kLogError, "pGetData->get_data()");
        client->release();
        // A failure stores 0, which makes the next count_jobs read the character set again.
        char_set_[kind] = r == 0 ? set : 0;
        return r == 0;
    });
    return r;
}

// Always asks the device, even when a value is already held, and so also refreshes the one
// count_jobs uses. *value is written only on success.
int CTNVDeviceStatus::char_set(int32_t kind, int32_t* value) {
    if (!value || kind < 0 || kind > 1) return kPmsBadArgument;
    int r = read_char_set(kind);
    if (r == 0) *value = char_set_[kind];
    return r;
}

// Cancels by writing kJobCancelValue to kJobCancel, at the index built from the identifier. A 0
// return means the set request succeeded; jobs_ is not touched, so call count_jobs again for a
// current list.
int CTNVDeviceStatus::cancel_job(const char* job_id) {
    if (!job_id) return kPmsBadArgument;
    // No built-in write community: the caller names one (an SNMPv3 user needs none).
    if (version_ != kSnmpV3 && !write_community_set_) return kNoValue;
    // Room for 348 octets in the worst case: "101.348" takes 7 characters, each octet up to 4 such
    // as ".255", and 7 + 1392 plus the terminator is 1400. JobIdIndex refuses what does not fit.
    char index[1400];
    int r = JobIdIndex(job_id, index, sizeof index);
    if (r != 0) return r;
    IPmcGetData* client = open_client(true, &r);
    if (!client) return r;
    if ((r = client->add_oid_with_value(kJobCancel, index, kJobCancelValue)) != 0)
        TnvLog()->log(kLogError, "pGetData->add_oid_string()");
    else if ((r = client->set_data()) != 0)
        TnvLog()->log(kLogError, "pGetData->set_data()");
    client->release();
    return r;
}

}  // namespace kelv::pm
