// Local interfaces and routes: which local address the host uses to reach a
// destination. IPv6 goes through IP Helper's best interface; IPv4 through the route
// selector, which reads the route and address tables from IP Helper or, failing
// that, from the MIB-II extension agent walked with GetNext requests.
#pragma once

#include <cstdint>
#include <vector>

#include "printmgmt/base/pm_sync.h"
#include "printmgmt/net/network_address.h"
#include "win/snmp.h"

namespace kelv::pm {

// IPv4 values here have the first octet in the top eight bits.
struct RouteEntry {
    uint32_t destination;
    uint32_t mask;
    uint32_t next_hop;
    uint32_t type;
    uint32_t if_index;
};

struct InterfaceEntry {
    InterfaceEntry() = default;
    ~InterfaceEntry() { delete[] description; }
    InterfaceEntry(const InterfaceEntry&) = delete;
    InterfaceEntry& operator=(const InterfaceEntry&) = delete;
    char* description = nullptr;  // owned, zero-terminated
    uint32_t index = 0;
    uint32_t type = 0;
};

struct AddressEntry {
    uint32_t if_index;
    uint32_t mask;
    uint32_t broadcast;
    uint32_t address;
};

// An ordered list of owned entries.
template <class Entry>
class CPmcEntryList {
  public:
    CPmcEntryList() = default;
    ~CPmcEntryList() { clear(); }
    CPmcEntryList(const CPmcEntryList&) = delete;
    CPmcEntryList& operator=(const CPmcEntryList&) = delete;

    void destroy() { delete this; }
    bool is_empty() const { return entries_.empty(); }
    size_t count() const { return entries_.size(); }
    Entry* get_entry(size_t index) const { return index < entries_.size() ? entries_[index] : nullptr; }
    Entry* first_entry() const { return entries_.empty() ? nullptr : entries_.front(); }
    void clear() {
        while (!entries_.empty()) remove_last();
    }
    void remove_last() {
        delete entries_.back();
        entries_.pop_back();
    }
    // Appends (a null entry is ignored); -3 when the list cannot grow.
    [[nodiscard]] int add_entry(Entry* entry);

  private:
    std::vector<Entry*> entries_;
};

using RouteList = CPmcEntryList<RouteEntry>;
using InterfaceList = CPmcEntryList<InterfaceEntry>;
using AddressList = CPmcEntryList<AddressEntry>;

// Where the route selector reads its tables.
class IPmcNetInfoProvider {
  public:
    virtual void destroy() = 0;
    virtual RouteList* route_table(int* error) = 0;
    virtual uint32_t interface_count(int* error) = 0;
    virtual InterfaceList* interface_table(int* error) = 0;
    virtual AddressList* address_table(int* error) = 0;

  protected:
    virtual ~IPmcNetInfoProvider() = default;
};

// Creates and loads a provider: the IP Helper one, else the MIB agent one (null
// when neither loads; -3 when memory runs out).
IPmcNetInfoProvider* ChooseNetInfoProvider(int* error);

class CPmcRouteSelector {
  public:
    CPmcRouteSelector() = default;
    ~CPmcRouteSelector();
    CPmcRouteSelector(const CPmcRouteSelector&) = delete;
    CPmcRouteSelector& operator=(const CPmcRouteSelector&) = delete;

    [[nodiscard]] int local_address_for(IPmcNetworkAddress* destination, IPmcNetworkAddress** local);
    // The provider's tables (null and -8 without a provider).
    RouteList* route_table(int* error);
    uint32_t interface_count(int* error);
    InterfaceList* interface_table(int* error);
    AddressList* address_table(int* error);

  private:
    int choose_provider();
    void drop_tables();
    int address_of_interface(uint32_t if_index, uint32_t* address);

    CriticalSection lock_;
    IPmcNetInfoProvider* provider_ = nullptr;
    AddressList* addresses_ = nullptr;
    RouteList* routes_ = nullptr;
};

// Runs the process's route selector (made on first use) under its lock.
[[nodiscard]] int LocalAddressForIPv4(IPmcNetworkAddress* destination, IPmcNetworkAddress** local);

// The MIB-II objects the agent provider asks for, by index (0 and 14 have none).
enum MibOid : int {
    kMibIfNumber = 1,
    kMibIfIndex = 2,
    kMibIfDescr = 3,
    kMibIfType = 4,
    kMibIpAdEntAddr = 5,
    kMibIpAdEntIfIndex = 6,
    kMibIpAdEntNetMask = 7,
    kMibIpAdEntBcastAddr = 8,
    kMibIpRouteDest = 9,
    kMibIpRouteIfIndex = 10,
    kMibIpRouteNextHop = 11,
    kMibIpRouteType = 12,
    kMibIpRouteMask = 13,
    kMibEndOfColumns = 14,
};
struct MibOidEntry {
    const char* object;
    std::vector<UINT> id;
};
const MibOidEntry& MibOidTable(int index);

// A variable-binding list of NULL values, one per index (ended by 14), in global
// memory; null and -3 when memory runs out.
SnmpVarBindList* BuildVarBindList(const int* indices, int* error);
void FreeVarBindList(SnmpVarBindList* list);
// Difference of the first unequal sub-identifiers over the shortest of the three
// lengths, or 0.
int CompareOidPrefix(const std::vector<UINT>& table_id, const AsnObjectIdentifier& name, size_t length);

uint32_t ParseDottedQuad(const char* text);
void FormatDottedQuad(uint32_t value, char buffer[16]);

}  // namespace kelv::pm
