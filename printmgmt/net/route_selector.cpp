// Local interfaces and routes. What is hard: the route choice (exact host route,
// then the longest mask, then the default route), tables that come from outside
// (their row counts, value types and lengths are checked before use), and a MIB
// walk that must end even when the agent misbehaves.
#include "printmgmt/net/route_selector.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "printmgmt/base/pm_memory.h"
#include "printmgmt/base/pm_proc.h"
#include "printmgmt/base/pm_result.h"
#include "printmgmt/log/log.h"
#include "printmgmt/net/ip_helper.h"
#include "printmgmt/net/network_environment.h"
#include "printmgmt/net/socket_api.h"
#include "win/kernel.h"

namespace kelv::pm {

// Finds the local address from which a destination is reached. For IPv4 a shared route selector
// reads the route and address tables through a provider, either IP Helper or, when that cannot be
// loaded, the SNMP agent library, and matches the destination in three passes. Both providers
// deliver addresses and masks in host byte order, so the matching does not care which one is in
// use. An IPv6 destination skips the tables and asks IP Helper for the best interface. The
// selector keeps its tables in members during a call, so calls to it are serialized by a global
// lock.
template <class Entry>
int CPmcEntryList<Entry>::add_entry(Entry* entry) {
    // A null entry is ignored and counts as success, so callers that must notice a failed
    // allocation test the pointer before calling.
    if (!entry) return 0;
    try {
        entries_.push_back(entry);
    } catch (const std::bad_alloc&) {
        // The entry did not get into the list and still belongs to the caller, which is why fetch
        // and walk delete it after an error.
        return kPmNoMemory;
    }
    return 0;
}
// add_entry is defined here and not in the header, so a list of another entry type needs its own
// line here to link.
template class CPmcEntryList<RouteEntry>;
template class CPmcEntryList<InterfaceEntry>;
template class CPmcEntryList<AddressEntry>;

// ---- MIB object table -----------------------------------------------------------

const MibOidEntry& MibOidTable(int index) {
    // The kMib constants are positions in this table, so rows must stay in step with them. The
    // empty rows at both ends keep the first index and kMibEndOfColumns valid.
    static const MibOidEntry kTable[] = {
        {"", {}},
        {"ifNumber", {1, 3, 6, 1, 2, 1, 2, 1}},
        {"ifIndex", {1, 3, 6, 1, 2, 1, 2, 2, 1, 1}},
        {"ifDescr", {1, 3, 6, 1, 2, 1, 2, 2, 1, 2}},
        {"ifType", {1, 3, 6, 1, 2, 1, 2, 2, 1, 3}},
        {"ipAdEntAddr", {1, 3, 6, 1, 2, 1, 4, 20, 1, 1}},
        {"ipAdEntIfIndex", {1, 3, 6, 1, 2, 1, 4, 20, 1, 2}},
        {"ipAdEntNetMask", {1, 3, 6, 1, 2, 1, 4, 20, 1, 3}},
        {"ipAdEntBcastAddr", {1, 3, 6, 1, 2, 1, 4, 20, 1, 4}},
        {"ipRouteDest", {1, 3, 6, 1, 2, 1, 4, 21, 1, 1}},
        {"ipRouteIfIndex", {1, 3, 6, 1, 2, 1, 4, 21, 1, 2}},
        {"ipRouteNextHop", {1, 3, 6, 1, 2, 1, 4, 21, 1, 7}},
        {"ipRouteType", {1, 3, 6, 1, 2, 1, 4, 21, 1, 8}},
        {"ipRouteMask", {1, 3, 6, 1, 2, 1, 4, 21, 1, 11}},
        {"", {}},
    };
    // An index outside the table gets row 0, whose empty id names no object.
    return kTable[index >= 0 && index <= kMibEndOfColumns ? index : 0];
}

// Builds the request for a set of columns. The indices must end with kMibEndOfColumns, since that
// is the only thing that stops the count. The error pointer may be null; otherwise it is set to 0
// or -3. The caller frees the result with FreeVarBindList.
SnmpVarBindList* BuildVarBindList(const int* indices, int* error) {
    int ignored;
    int& err = error ? *error : ignored;
    UINT count = 0;
    while (indices[count] != kMibEndOfColumns) ++count;
    // The agent rewrites names and values in this list during a walk, and FreeVarBindList releases
    // what it finds there with GlobalFree, so the blocks have to come from GlobalAlloc. GPTR also
    // zeroes them, which leaves unfilled pointers null.
    auto* list = static_cast<SnmpVarBindList*>(GlobalAlloc(GPTR, sizeof(SnmpVarBindList)));
    if (!list) return err = -3, nullptr;
    // With no columns, one element is still requested, so that a null result can only mean a lack
    // of memory.
    list->list = static_cast<SnmpVarBind*>(GlobalAlloc(GPTR, sizeof(SnmpVarBind) * (count ? count : 1)));
    if (!list->list) {
        GlobalFree(list);
        return err = -3, nullptr;
    }
    for (UINT i = 0; i < count; ++i) {
        const std::vector<UINT>& id = MibOidTable(indices[i]).id;
        auto* ids = static_cast<UINT*>(GlobalAlloc(GPTR, sizeof(UINT) * id.size()));
        if (!ids) {
            // Only the first i bindings have a name so far, and the length tells FreeVarBindList
            // to visit just those.
            list->len = i;
            FreeVarBindList(list);
            return err = -3, nullptr;
        }
        std::memcpy(ids, id.data(), sizeof(UINT) * id.size());
        list->list[i].name.ids = ids;
        list->list[i].name.idLength = static_cast<UINT>(id.size());
        // A GetNext request carries no value, and the null type also tells FreeVarBindList that
        // there is nothing to free in it.
        list->list[i].value.asnType = ASN_NULL;
    }
    list->len = count;
    err = 0;
    return list;
}

// Accepts null and a partly built list as well as one the agent has filled. Names and values are
// released before the array that holds them.
void FreeVarBindList(SnmpVarBindList* list) {
    if (!list) return;
    for (UINT i = 0; list->list && i < list->len; ++i) {
        SnmpVarBind& bind = list->list[i];
        if (bind.name.ids) GlobalFree(bind.name.ids);
        bind.name.ids = nullptr;
        // The value is a union, so the type decides which pointer, if any, is real. Integers and
        // counters own nothing and fall to the default.
        switch (bind.value.asnType) {
            case ASN_OCTETSTRING:
            case ASN_SEQUENCE:
            case ASN_IPADDRESS:
            case ASN_OPAQUE:
                // The dynamic flag marks a stream that was allocated; one without it is not ours
                // to release.
                if (bind.value.asnValue.string.dynamic && bind.value.asnValue.string.stream)
                    GlobalFree(bind.value.asnValue.string.stream);
                break;
            case ASN_OBJECTIDENTIFIER:
                if (bind.value.asnValue.object.ids) GlobalFree(bind.value.asnValue.object.ids);
                break;
            default:
                break;
        }
        bind.value.asnType = ASN_NULL;
    }
    if (list->list) GlobalFree(list->list);
    GlobalFree(list);
}

// Compares only as many parts as both ids and the given length have, and 0 means the name lies
// under the table id. The ifIndex column ends in 2,2,1,1; a name ending in 2,2,1,2,1 belongs to
// ifDescr and gives 1 - 2 = -1. A null or shorter name that agrees so far also gives 0.
int CompareOidPrefix(const std::vector<UINT>& table_id, const AsnObjectIdentifier& name, size_t length) {
    size_t n = std::min({table_id.size(), length, static_cast<size_t>(name.idLength)});
    if (!name.ids) n = 0;
    for (size_t i = 0; i < n; ++i)
        if (table_id[i] != name.ids[i]) return static_cast<int>(table_id[i]) - static_cast<int>(name.ids[i]);
    return 0;
}

uint32_t ParseDottedQuad(const char* text) {
    int n[4] = {0, 0, 0, 0};
    if (text) std::sscanf(text, "%d.%d.%d.%d", &n[0], &n[1], &n[2], &n[3]);
    return (static_cast<uint32_t>(n[0] & 0xff) << 24) | (static_cast<uint32_t>(n[1] & 0xff) << 16) |
           (static_cast<uint32_t>(n[2] & 0xff) << 8) | static_cast<uint32_t>(n[3] & 0xff);
}

void FormatDottedQuad(uint32_t value, char buffer[16]) {
    std::snprintf(buffer, 16, "%d.%d.%d.%d", static_cast<int>(value >> 24),
                  static_cast<int>((value >> 16) & 0xff), static_cast<int>((value >> 8) & 0xff),
                  static_cast<int>(value & 0xff));
}

namespace {

uint32_t Swap(DWORD network_order) {
    return __builtin_bswap32(network_order);
}

// ---- providers ----------------------------------------------------------------

class CPmcLibraryLoader : public IPmcNetInfoProvider {
  public:
    // Must succeed before a table is asked for, because the query methods call the bound pointers
    // without testing them. Repeated calls are harmless, and after a failed bind the module is
    // kept, so another call goes straight to binding again.
    int load() {
        if (loaded_) return 0;
        if (!module_) {
            module_ = LoadLibraryExA(library_name(), nullptr, 0);
            if (!module_) return kPmNoLibrary;
        }
        int r = bind();
        if (r == 0) loaded_ = true;
        return r;
    }
    // The object deletes itself, so providers have to be created on the heap and not touched after
    // this call.
    void destroy() override { delete this; }

  protected:
    ~CPmcLibraryLoader() override {
        // The function pointers obtained from the module stop being valid here, which is why the
        // module lives as long as the provider.
        if (module_) FreeLibrary(module_);
    }
    virtual const char* library_name() = 0;
    virtual int bind() = 0;

    HMODULE module_ = nullptr;
    bool loaded_ = false;
};

class CPmcIpHlpProvider final : public CPmcLibraryLoader {
  public:
    RouteList* route_table(int* error) override {
        return fetch<MIB_IPFORWARDTABLE, MIB_IPFORWARDROW, RouteList>(
            get_forward_table_, error, [](const MIB_IPFORWARDROW& row) {
                // Destination, mask and next hop are addresses and are swapped; the type and the
                // interface index are plain numbers and are not.
                return PmNew<RouteEntry>(RouteEntry{Swap(row.dwForwardDest), Swap(row.dwForwardMask),
                                                    Swap(row.dwForwardNextHop), row.dwForwardType,
                                                    row.dwForwardIfIndex});
            });
    }
    uint32_t interface_count(int* error) override {
        DWORD count = 0;
        // A failure also returns 0, so only *error tells it from a host that has no interfaces.
        if (get_number_of_interfaces_(&count) != NO_ERROR) return *error = -10, 0;
        *error = 0;
        return count;
    }
    InterfaceList* interface_table(int* error) override {
        return fetch<MIB_IFTABLE, MIB_IFROW, InterfaceList>(
            get_if_table_, error, [](const MIB_IFROW& row) -> InterfaceEntry* {
                InterfaceEntry* entry = PmNew<InterfaceEntry>();
                if (!entry) return nullptr;
                // The reported length is cut to the size of the array in the row, so the copy
                // cannot run past it. The extra byte allocated below holds the terminator, which
                // the row need not supply.
                size_t length = std::min<size_t>(row.dwDescrLen, sizeof row.bDescr);
                entry->description = new (std::nothrow) char[length + 1];
                if (!entry->description) {
                    delete entry;
                    return nullptr;
                }
                std::memcpy(entry->description, row.bDescr, length);
                entry->description[length] = 0;
                entry->index = row.dwIndex;
                entry->type = row.dwType;
                return entry;
            });
    }
    AddressList* address_table(int* error) override {
        return fetch<MIB_IPADDRTABLE, MIB_IPADDRROW, AddressList>(
            get_ip_addr_table_, error, [](const MIB_IPADDRROW& row) {
                // The broadcast field is a number in this table, not an address, so it is taken
                // over without a swap; the agent provider reads it with IntegerValue for the same
                // reason.
                return PmNew<AddressEntry>(
                    AddressEntry{row.dwIndex, Swap(row.dwMask), row.dwBCastAddr, Swap(row.dwAddr)});
            });
    }

  private:
    const char* library_name() override { return "iphlpapi.dll"; }
    // All four functions are required. If one is missing the load fails and ChooseNetInfoProvider
    // turns to the agent library.
    int bind() override {
        get_forward_table_ = ProcAs<GetIpForwardTable_fn>(GetProcAddress(module_, "GetIpForwardTable"));
        get_number_of_interfaces_ =
            ProcAs<GetNumberOfInterfaces_fn>(GetProcAddress(module_, "GetNumberOfInterfaces"));
        get_if_table_ = ProcAs<GetIfTable_fn>(GetProcAddress(module_, "GetIfTable"));
        get_ip_addr_table_ = ProcAs<GetIpAddrTable_fn>(GetProcAddress(module_, "GetIpAddrTable"));
        return get_forward_table_ && get_number_of_interfaces_ && get_if_table_ && get_ip_addr_table_ ? 0
                                                                                                      : kPmNoLibrary;
    }

    // Sizing call, a buffer of the reported size, the real call, then one entry per
    // row; the row count is checked against the size the table came in.
    template <class Table, class Row, class List, class Query, class Make>
    List* fetch(Query* query, int* error, Make make) {
        ULONG size = 0;
        // The sizing call has no buffer, so the expected answer is "too small"; anything else
        // means no size was reported. The size must also cover the row count at the head of the
        // table.
        if (query(nullptr, &size, TRUE) != ERROR_INSUFFICIENT_BUFFER || size < sizeof(DWORD))
            return *error = -10, nullptr;
        auto* table = static_cast<Table*>(PmAlloc(size));
        if (!table) return *error = -3, nullptr;
        // The call may change its size argument. The copy keeps size equal to what was allocated,
        // which the row check below depends on.
        ULONG room = size;
        // The count is compared with the rows that fit. A route row takes 56 bytes after a 4-byte
        // head, so a table of 172 bytes holds (172 - 4) / 56 = 3 rows and a count of 4 is refused.
        // A table that outgrew the buffer since the sizing call fails here too and is not retried.
        if (query(table, &room, TRUE) != NO_ERROR ||
            table->dwNumEntries > (size - offsetof(Table, table)) / sizeof(Row)) {
            PmFree(table);
            return *error = -10, nullptr;
        }
        List* list = PmNew<List>();
        if (!list) {
            PmFree(table);
            return *error = -3, nullptr;
        }
        for (DWORD i = 0; i < table->dwNumEntries; ++i) {
            auto* entry = make(table->table[i]);
            // One failed row gives up the whole table, since a partial list could lead to a wrong
            // route. The entry that did not get in is deleted here, and those already added are
            // left to the list.
            if (!entry || list->add_entry(entry) != 0) {
                delete entry;
                list->destroy();
                PmFree(table);
                return *error = -3, nullptr;
            }
        }
        PmFree(table);
        *error = 0;
        return list;
    }

    GetIpForwardTable_fn* get_forward_table_ = nullptr;
    GetNumberOfInterfaces_fn* get_number_of_interfaces_ = nullptr;
    GetIfTable_fn* get_if_table_ = nullptr;
    GetIpAddrTable_fn* get_ip_addr_table_ = nullptr;
};

// A walk never reads more rows than this from the agent.
constexpr int kMaxWalkRows = 65536;

// The agent sends the address as bytes, first byte first, so they are shifted into host order
// directly. A value of another type or with fewer than four bytes gives 0.
uint32_t IpValue(const AsnAny& value) {
    const AsnOctetString& s = value.asnValue.address;
    if (value.asnType != ASN_IPADDRESS || !s.stream || s.length < 4) return 0;
    return (uint32_t{s.stream[0]} << 24) | (uint32_t{s.stream[1]} << 16) | (uint32_t{s.stream[2]} << 8) |
           s.stream[3];
}

// Agents may use a counter, gauge or tick type where an integer is expected, so these are read
// alike. Types that hold no number give 0.
uint32_t IntegerValue(const AsnAny& value) {
    switch (value.asnType) {
        case ASN_INTEGER:
            return static_cast<uint32_t>(value.asnValue.number);
        case ASN_COUNTER32:
        case ASN_GAUGE32:
        case ASN_TIMETICKS:
            return value.asnValue.unsigned32;
        default:
            return 0;
    }
}

class CPmcInetMibProvider final : public CPmcLibraryLoader {
  public:
    RouteList* route_table(int* error) override {
        // The position in this array is the index used in v[] below. The mask is the fifth column,
        // so it is v[4], although it is the second field of RouteEntry; reordering the columns
        // means renumbering the lambda.
        static const int kColumns[] = {kMibIpRouteDest, kMibIpRouteIfIndex, kMibIpRouteNextHop,
                                       kMibIpRouteType, kMibIpRouteMask,    kMibEndOfColumns};
        return walk<RouteList>(kColumns, error, [](const SnmpVarBind* v) {
            return PmNew<RouteEntry>(RouteEntry{IpValue(v[0].value), IpValue(v[4].value), IpValue(v[2].value),
                                                IntegerValue(v[3].value), IntegerValue(v[1].value)});
        });
    }
    uint32_t interface_count(int* error) override {
        static const int kColumns[] = {kMibIfNumber, kMibEndOfColumns};
        SnmpVarBindList* list = BuildVarBindList(kColumns, error);
        if (!list) return 0;
        AsnInteger32 status = 0, index = 0;
        uint32_t answer;
        // The table holds the object id without an instance, so GetNext is used: from ifNumber it
        // arrives at ifNumber.0, where the value is.
        if (!query_(SNMP_PDU_GETNEXT, list, &status, &index)) {
            *error = kPmNoLibrary;
            // On failure the return value carries the agent's status and not a count, so callers
            // must check *error first.
            answer = static_cast<uint32_t>(status);
        } else {
            *error = 0;
            answer = IntegerValue(list->list[0].value);
        }
        FreeVarBindList(list);
        return answer;
    }
    InterfaceList* interface_table(int* error) override {
        static const int kColumns[] = {kMibIfIndex, kMibIfDescr, kMibIfType, kMibEndOfColumns};
        return walk<InterfaceList>(kColumns, error, [](const SnmpVarBind* v) -> InterfaceEntry* {
            InterfaceEntry* entry = PmNew<InterfaceEntry>();
            if (!entry) return nullptr;
            const AsnOctetString& d = v[1].value.asnValue.string;
            // The length is used only for an octet string with data. Anything else gives a length
            // of 0 and an empty description, and the entry is still kept.
            size_t length = v[1].value.asnType == ASN_OCTETSTRING && d.stream ? d.length : 0;
            entry->description = new (std::nothrow) char[length + 1];
            if (!entry->description) {
                delete entry;
                return nullptr;
            }
            if (length) std::memcpy(entry->description, d.stream, length);
            entry->description[length] = 0;
            entry->index = IntegerValue(v[0].value);
            entry->type = IntegerValue(v[2].value);
            return entry;
        });
    }
    AddressList* address_table(int* error) override {
        static const int kColumns[] = {kMibIpAdEntAddr, kMibIpAdEntIfIndex, kMibIpAdEntNetMask,
                                       kMibIpAdEntBcastAddr, kMibEndOfColumns};
        return walk<AddressList>(kColumns, error, [](const SnmpVarBind* v) {
            return PmNew<AddressEntry>(AddressEntry{IntegerValue(v[1].value), IpValue(v[2].value),
                                                    IntegerValue(v[3].value), IpValue(v[0].value)});
        });
    }

  private:
    const char* library_name() override { return "inetmib1.dll"; }
    int bind() override {
        init_ = ProcAs<SnmpExtensionInit_fn>(GetProcAddress(module_, "SnmpExtensionInit"));
        init_ex_ = ProcAs<SnmpExtensionInitEx_fn>(GetProcAddress(module_, "SnmpExtensionInitEx"));
        query_ = ProcAs<SnmpExtensionQuery_fn>(GetProcAddress(module_, "SnmpExtensionQuery"));
        trap_ = ProcAs<SnmpExtensionTrap_fn>(GetProcAddress(module_, "SnmpExtensionTrap"));
        if (!init_ || !init_ex_ || !query_ || !trap_) return kPmNoLibrary;
        HANDLE trap_event = nullptr;
        AsnObjectIdentifier view{0, nullptr};
        // The agent has to be initialized before its first query, so this belongs to binding; the
        // event and the view it hands back are not used.
        return init_(GetTickCount(), &trap_event, &view) ? 0 : kPmNoLibrary;
    }

    // GetNext over the columns until the first leaves its column.
    template <class List, class Make>
    List* walk(const int* columns, int* error, Make make) {
        SnmpVarBindList* bindings = BuildVarBindList(columns, error);
        if (!bindings) return nullptr;
        List* list = PmNew<List>();
        if (!list) {
            FreeVarBindList(bindings);
            return *error = -3, nullptr;
        }
        const std::vector<UINT>& first_column = MibOidTable(columns[0]).id;
        int result = 0;
        for (int rows = 0;; ++rows) {
            AsnInteger32 status = 0, index = 0;
            // Reaching the row limit is treated like a failed query: the rows read so far are
            // dropped and an error is returned, so a caller does not mistake a cut-off table for a
            // whole one.
            if (rows >= kMaxWalkRows || !query_(SNMP_PDU_GETNEXT, bindings, &status, &index)) {
                result = kPmNoLibrary;
                break;
            }
            // Checked before an entry is made, because after the last row GetNext moves on to the
            // next column and its values would otherwise be read as one more row. Leaving on the
            // first query gives an empty list and no error.
            if (CompareOidPrefix(first_column, bindings->list[0].name, first_column.size()) != 0) break;
            auto* entry = make(bindings->list);
            if (!entry || list->add_entry(entry) != 0) {
                delete entry;
                result = kPmNoMemory;
                break;
            }
        }
        FreeVarBindList(bindings);
        if (result != 0) {
            list->destroy();
            return *error = result, nullptr;
        }
        *error = 0;
        return list;
    }

    SnmpExtensionInit_fn* init_ = nullptr;
    SnmpExtensionInitEx_fn* init_ex_ = nullptr;
    SnmpExtensionQuery_fn* query_ = nullptr;
    SnmpExtensionTrap_fn* trap_ = nullptr;
};

}  // namespace

// Tries IP Helper first and the SNMP agent second, and returns a provider that is already loaded.
// The caller ends it with destroy().
IPmcNetInfoProvider* ChooseNetInfoProvider(int* error) {
    *error = 0;
    auto* ip_helper = PmNew<CPmcIpHlpProvider>();
    if (!ip_helper) return *error = -3, nullptr;
    if (ip_helper->load() == 0) return ip_helper;
    ip_helper->destroy();
    auto* agent = PmNew<CPmcInetMibProvider>();
    if (!agent) return *error = -3, nullptr;
    if (agent->load() == 0) return agent;
    agent->destroy();
    // When neither library can be used, *error is still 0; choose_provider turns that case into
    // -8.
    return nullptr;
}

// ---- route selector -----------------------------------------------------------

CPmcRouteSelector::~CPmcRouteSelector() {
    drop_tables();
    if (provider_) provider_->destroy();
}

// The pointers are cleared so that a second call does nothing and address_of_interface knows it
// has to load the address table again.
void CPmcRouteSelector::drop_tables() {
    if (addresses_) addresses_->destroy();
    if (routes_) routes_->destroy();
    addresses_ = nullptr;
    routes_ = nullptr;
}

// The provider is kept for the life of the selector once found. After a failure nothing is
// remembered, so the next request tries again.
int CPmcRouteSelector::choose_provider() {
    ScopedLock hold(lock_);
    if (provider_) return 0;
    int error = 0;
    provider_ = ChooseNetInfoProvider(&error);
    return provider_ ? 0 : (error ? error : -8);
}

// Without a provider this and the three methods after it answer -8. local_address_for relies on
// that: it ignores the result of choose_provider and gets its error from here.
RouteList* CPmcRouteSelector::route_table(int* error) {
    if (!provider_) return *error = -8, nullptr;
    return provider_->route_table(error);
}
uint32_t CPmcRouteSelector::interface_count(int* error) {
    if (!provider_) return *error = -8, 0;
    return provider_->interface_count(error);
}
InterfaceList* CPmcRouteSelector::interface_table(int* error) {
    if (!provider_) return *error = -8, nullptr;
    return provider_->interface_table(error);
}
AddressList* CPmcRouteSelector::address_table(int* error) {
    if (!provider_) return *error = -8, nullptr;
    return provider_->address_table(error);
}

int CPmcRouteSelector::address_of_interface(uint32_t if_index, uint32_t* address) {
    // The address table is loaded when a route first needs it and reused for further routes in the
    // same call, since the mask search may ask several times.
    if (!addresses_) {
        int error = 0;
        addresses_ = address_table(&error);
        if (!addresses_) return error;
    }
    if (addresses_->is_empty()) return kPmBadArgument;
    for (size_t i = 0; i < addresses_->count(); ++i) {
        const AddressEntry* entry = addresses_->get_entry(i);
        // An interface with several addresses is answered with the first one in the table.
        if (entry->if_index == if_index) return *address = entry->address, 0;
    }
    return kPmBadArgument;
}

// Gives the address of the interface whose route fits the destination, with the destination's
// port. *local is null after an error, and the tables are gone again on return.
int CPmcRouteSelector::local_address_for(IPmcNetworkAddress* destination, IPmcNetworkAddress** local) {
    if (local) *local = nullptr;
    if (!destination || !local || !destination->is_valid()) return kPmBadArgument;
    if (destination->get_family() != IPmcNetworkAddress::kUdpIPv4) return kPmUnsupported;
    // Routes change while the process runs, so each call begins without tables and reads new ones.
    drop_tables();
    (void)choose_provider();
    int error = 0;
    routes_ = route_table(&error);
    if (!routes_) return error;
    IPmcNetworkAddress* made = CreateNetworkAddress(&error);
    if (!made) {
        drop_tables();
        return error;
    }
    uint32_t a = ParseDottedQuad(destination->get_text());
    uint32_t address = 0;
    int result = 0;
    bool found = false;
    for (size_t i = 0; i < routes_->count() && !found; ++i) {  // an exact host route first
        const RouteEntry* route = routes_->get_entry(i);
        if (route->destination != a) continue;
        // An error here ends the search, as the later passes run only while result is 0. A success
        // with address 0 lets them run.
        result = address_of_interface(route->if_index, &address);
        found = true;
    }
    if (result == 0 && address == 0) {  // then the longest mask
        uint32_t best = 0;
        for (size_t i = 0; i < routes_->count() && result == 0; ++i) {
            const RouteEntry* route = routes_->get_entry(i);
            if (route->mask <= best || (route->destination & route->mask) != (a & route->mask)) continue;
            uint32_t candidate = 0;
            result = address_of_interface(route->if_index, &candidate);
            if (result == 0) {
                address = candidate;
                best = route->mask;
            }
        }
    }
    // Address 0 serves as "nothing found yet" throughout, so this pass runs only if the two before
    // it gave no address.
    if (result == 0 && address == 0) {  // then the default route
        for (size_t i = 0; i < routes_->count(); ++i) {
            const RouteEntry* route = routes_->get_entry(i);
            if (route->destination != 0) continue;
            result = address_of_interface(route->if_index, &address);
            // Only the first default route in the table is considered, whether or not its
            // interface has an address.
            break;
        }
    }
    if (result == 0 && address == 0) result = kPmFailed;
    if (result == 0) {
        char text[16];
        FormatDottedQuad(address, text);
        result = made->set(text, destination->get_family(), destination->get_port());
    }
    drop_tables();
    if (result != 0) {
        made->release();
        return result;
    }
    *local = made;
    return 0;
}

namespace {
// Covers both the creation of the selector and each lookup, because a lookup keeps its tables in
// the selector's members.
CriticalSection g_route_selector_lock;
CPmcRouteSelector* g_route_selector = nullptr;
void DestroyRouteSelectorAtExit() {
    delete g_route_selector;
    g_route_selector = nullptr;
}

// The local address for an IPv6 destination, from the best interface.
int LocalAddressForIPv6(IPmcNetworkAddress* destination, IPmcNetworkAddress** local) {
    if (int r = StartupSocketApi22(); r != 0) return r;
    // Declared after the start-up succeeded, so a failed one is not cleaned up. The later scope
    // objects are destroyed before this one, and the resolver result is therefore freed while
    // Winsock is still running.
    struct Cleanup {
        ~Cleanup() { CleanupSocketApi(); }
    } cleanup;
    // These functions are looked up at run time and may be null; on a system without them the
    // request is answered as unsupported.
    if (LoadIpHelpApi() != 0 || !NPmcIpHelpAPI::GetBestInterfaceEx || !NPmcIpHelpAPI::GetAdaptersAddresses ||
        !NPmcSocketAPI::getaddrinfo)
        return kPmUnsupported;
    const char* text = destination->get_text();
    if (!text) return kPmBadArgument;
    ADDRINFOA hints;
    std::memset(&hints, 0, sizeof hints);
    // The destination must be a numeric address, so no name lookup can take place here. The family
    // is left open and taken from the result.
    hints.ai_flags = AI_PASSIVE | AI_NUMERICHOST;
    hints.ai_socktype = SOCK_DGRAM;
    PADDRINFOA found = nullptr;
    if (NPmcSocketAPI::getaddrinfo(text, nullptr, &hints, &found) != 0 || !found) return kPmFailed;
    struct FreeFound {
        PADDRINFOA list;
        ~FreeFound() { NPmcSocketAPI::freeaddrinfo(list); }
    } free_found{found};
    DWORD best = 0;
    if (NPmcIpHelpAPI::GetBestInterfaceEx(found->ai_addr, &best) != NO_ERROR) return kPmUnsupported;
    ULONG size = 0;
    // As with the IPv4 tables, the sizing call is expected to report an overflow; any other answer
    // leaves no size to allocate.
    if (NPmcIpHelpAPI::GetAdaptersAddresses(found->ai_family, kAdapterFlags, nullptr, nullptr, &size) !=
            ERROR_BUFFER_OVERFLOW ||
        size == 0)
        return kPmFailed;
    void* buffer = PmAlloc(size);
    if (!buffer) return kPmNoMemory;
    std::memset(buffer, 0, size);
    struct FreeBuffer {
        void* p;
        ~FreeBuffer() { PmFree(p); }
    } free_buffer{buffer};
    ULONG room = size;
    // The Next pointers are followed only after AdapterChainInside has accepted the chain against
    // the allocated size; room may have been changed by the call and is not used for that.
    if (NPmcIpHelpAPI::GetAdaptersAddresses(found->ai_family, kAdapterFlags, nullptr,
                                            static_cast<IP_ADAPTER_ADDRESSES*>(buffer), &room) != NO_ERROR ||
        !AdapterChainInside(buffer, size))
        return kPmFailed;
    const IP_ADAPTER_UNICAST_ADDRESS* chosen = nullptr;
    for (auto* a = static_cast<const IP_ADAPTER_ADDRESSES*>(buffer); a && !chosen; a = a->Next) {
        const IP_ADAPTER_UNICAST_ADDRESS* u = a->FirstUnicastAddress;
        // An adapter is judged by its first unicast address alone, and without one of the
        // destination's family it cannot be chosen.
        if (!u || !u->Address.lpSockaddr || u->Address.lpSockaddr->sa_family != found->ai_family) continue;
        // Windows keeps separate interface indices for IPv6 and IPv4, so the one that matches the
        // family of the lookup has to be compared with best.
        DWORD index = found->ai_family == AF_INET6 ? a->Ipv6IfIndex : a->IfIndex;
        if (index == best) chosen = u;
    }
    if (!chosen) return kPmFailed;
    char host[1025];
    if (NPmcSocketAPI::getnameinfo(chosen->Address.lpSockaddr, chosen->Address.iSockaddrLength, host,
                                   sizeof host, nullptr, 0, NI_NUMERICHOST) != 0)
        return kPmFailed;
    int error = 0;
    IPmcNetworkAddress* made = CreateNetworkAddress(&error);
    if (!made) return kPmNoMemory;
    // The local address takes over the destination's family and port, as in the IPv4 case.
    if ((error = made->set(host, destination->get_family(), destination->get_port())) != 0) {
        made->release();
        return error;
    }
    *local = made;
    return 0;
}

}  // namespace

// Creates the shared selector on first use. The lock is held for the whole lookup, so concurrent
// callers wait for each other.
int LocalAddressForIPv4(IPmcNetworkAddress* destination, IPmcNetworkAddress** local) {
    ScopedLock hold(g_route_selector_lock);
    if (!g_route_selector) {
        g_route_selector = PmNew<CPmcRouteSelector>();
        if (!g_route_selector) return kPmNoMemory;
        std::atexit(DestroyRouteSelectorAtExit);
    }
    return g_route_selector->local_address_for(destination, local);
}

int LocalAddressFor(IPmcNetworkAddress* destination, IPmcNetworkAddress** local) {
    if (!destination || !local) return kPmBadArgument;
    switch (destination->get_family()) {
        // IPX is sent down the IPv4 path too, where the selector answers a valid IPX destination
        // with kPmUnsupported.
        case IPmcNetworkAddress::kUdpIPv4:
        case IPmcNetworkAddress::kIpx:
            return LocalAddressForIPv4(destination, local);
        case IPmcNetworkAddress::kUdpIPv6:
            return LocalAddressForIPv6(destination, local);
        default:
            return kPmBadArgument;
    }
}

}  // namespace kelv::pm
