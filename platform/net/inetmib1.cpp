// The virtual module "inetmib1.dll": a MIB-II extension agent over the host's
// interfaces, IPv4 addresses and IPv4 routes (ifNumber, ifTable, ipAddrTable,
// ipRouteTable, ipRoutingDiscards). Each query builds the view afresh, sorted by
// object identifier, and answers GET or GETNEXT by replacing every name and value
// in place; names and byte values are global memory the caller frees.
#include <algorithm>
#include <cstring>
#include <vector>

#include "loader/built_in_modules.h"
#include "net/host_net.h"
#include "platform/virtual_modules.h"
#include "win/kernel.h"
#include "win/snmp.h"

namespace kelv::platform::net {
namespace {

using Oid = std::vector<UINT>;

// The type decides which field counts: Answer copies bytes for octet strings and IP addresses, and
// number for everything else.
struct MibValue {
    BYTE type;
    uint32_t number = 0;
    std::vector<BYTE> bytes;
};

struct MibObject {
    Oid id;
    MibValue value;
};

// The longest name the agent accepts in a request.
constexpr UINT kMaxOidLength = 128;

// The scalar names end in their instance 0 and are used whole. The Entry names are only prefixes,
// which Column completes with a column number and a row index.
const Oid kIfNumber = {1, 3, 6, 1, 2, 1, 2, 1, 0};
const Oid kIfEntry = {1, 3, 6, 1, 2, 1, 2, 2, 1};
const Oid kIpAddrEntry = {1, 3, 6, 1, 2, 1, 4, 20, 1};
const Oid kIpRouteEntry = {1, 3, 6, 1, 2, 1, 4, 21, 1};
const Oid kIpRoutingDiscards = {1, 3, 6, 1, 2, 1, 4, 23, 0};
// A plain static array rather than an Oid, because Init hands its address out and the storage has
// to outlive that call.
const UINT kView[] = {1, 3, 6, 1, 2, 1};

// Builds the name of one table cell. Entry 1.3.6.1.2.1.2.2.1 with column 2 and index {3} gives
// 1.3.6.1.2.1.2.2.1.2.3.
Oid Column(const Oid& entry, UINT column, std::initializer_list<UINT> index) {
    Oid id = entry;
    id.push_back(column);
    id.insert(id.end(), index);
    return id;
}

MibValue Integer(uint32_t n, BYTE type = ASN_INTEGER) {
    return {type, n, {}};
}
// The copy keeps memory order, so the four bytes come out in dotted order whatever the host's
// endianness.
MibValue Ip(uint32_t network_order) {
    MibValue v{ASN_IPADDRESS, 0, std::vector<BYTE>(4)};
    std::memcpy(v.bytes.data(), &network_order, 4);
    return v;
}
void Quad(uint32_t network_order, UINT out[4]) {
    const auto* b = reinterpret_cast<const BYTE*>(&network_order);
    for (int i = 0; i < 4; ++i) out[i] = b[i];
}

// Rows are added one interface or route at a time, but a table is walked column by column, so the
// list is not in name order until the final sort.
std::vector<MibObject> BuildView() {
    std::vector<MibObject> view;
    std::vector<HostInterface> interfaces = HostInterfaces();
    view.push_back({kIfNumber, Integer(static_cast<uint32_t>(interfaces.size()))});
    for (const HostInterface& i : interfaces) {
        view.push_back({Column(kIfEntry, 1, {i.index}), Integer(i.index)});
        view.push_back(
            {Column(kIfEntry, 2, {i.index}), {ASN_OCTETSTRING, 0, {i.name.begin(), i.name.end()}}});
        view.push_back({Column(kIfEntry, 3, {i.index}), Integer(i.win_type)});
        view.push_back({Column(kIfEntry, 4, {i.index}), Integer(i.mtu)});
        // The length is capped at 8, the size of the hardware array, so the range cannot run past
        // it. A length of 0 gives an empty string.
        view.push_back(
            {Column(kIfEntry, 6, {i.index}),
             {ASN_OCTETSTRING, 0, {i.hardware, i.hardware + std::min<uint32_t>(i.hardware_length, 8)}}});
        for (const HostIPv4& v4 : i.ipv4) {
            UINT q[4];
            Quad(v4.address, q);
            view.push_back({Column(kIpAddrEntry, 1, {q[0], q[1], q[2], q[3]}), Ip(v4.address)});
            view.push_back({Column(kIpAddrEntry, 2, {q[0], q[1], q[2], q[3]}), Integer(i.index)});
            view.push_back({Column(kIpAddrEntry, 3, {q[0], q[1], q[2], q[3]}), Ip(v4.mask)});
            view.push_back({Column(kIpAddrEntry, 4, {q[0], q[1], q[2], q[3]}), Integer(1)});
        }
    }
    std::vector<uint32_t> seen;
    for (const HostRoute& r : HostRoutesV4()) {
        if (std::find(seen.begin(), seen.end(), r.destination) != seen.end())
            continue;  // one row per destination
        seen.push_back(r.destination);
        UINT q[4];
        Quad(r.destination, q);
        view.push_back({Column(kIpRouteEntry, 1, {q[0], q[1], q[2], q[3]}), Ip(r.destination)});
        view.push_back({Column(kIpRouteEntry, 2, {q[0], q[1], q[2], q[3]}), Integer(r.if_index)});
        view.push_back({Column(kIpRouteEntry, 3, {q[0], q[1], q[2], q[3]}), Integer(r.metric)});
        view.push_back({Column(kIpRouteEntry, 7, {q[0], q[1], q[2], q[3]}), Ip(r.next_hop)});
        // Route type 3 is direct and 4 is indirect; a zero next hop means the destination is on
        // the attached network.
        view.push_back({Column(kIpRouteEntry, 8, {q[0], q[1], q[2], q[3]}), Integer(r.next_hop ? 4 : 3)});
        view.push_back({Column(kIpRouteEntry, 11, {q[0], q[1], q[2], q[3]}), Ip(r.mask)});
    }
    view.push_back({kIpRoutingDiscards, Integer(0, ASN_COUNTER32)});
    // Query's GETNEXT does a binary search and depends on this order. Vectors compare element by
    // element as numbers, and a prefix sorts before its extensions.
    std::sort(view.begin(), view.end(), [](const MibObject& a, const MibObject& b) { return a.id < b.id; });
    return view;
}

// Releases what the value owns and leaves it as ASN_NULL, so no stale pointer remains. String-like
// types are freed only when marked dynamic; an object identifier has no such mark, so its ids must
// come from GlobalAlloc.
void FreeValue(AsnAny& value) {
    switch (value.asnType) {
        case ASN_OCTETSTRING:
        case ASN_SEQUENCE:
        case ASN_IPADDRESS:
        case ASN_OPAQUE:
            if (value.asnValue.string.dynamic && value.asnValue.string.stream)
                GlobalFree(value.asnValue.string.stream);
            break;
        case ASN_OBJECTIDENTIFIER:
            if (value.asnValue.object.ids) GlobalFree(value.asnValue.object.ids);
            break;
        default:
            break;
    }
    std::memset(&value, 0, sizeof value);
    value.asnType = ASN_NULL;
}

// Replaces a binding's name and value; false when memory runs out.
bool Answer(SnmpVarBind& bind, const MibObject& object) {
    // Both blocks are allocated before the binding is touched, so a failure leaves the caller's
    // name and value as they were.
    auto* ids = static_cast<UINT*>(GlobalAlloc(GPTR, sizeof(UINT) * object.id.size()));
    BYTE* stream = nullptr;
    if (!object.value.bytes.empty())
        stream = static_cast<BYTE*>(GlobalAlloc(GPTR, object.value.bytes.size()));
    if (!ids || (!object.value.bytes.empty() && !stream)) {
        if (ids) GlobalFree(ids);
        if (stream) GlobalFree(stream);
        return false;
    }
    std::memcpy(ids, object.id.data(), sizeof(UINT) * object.id.size());
    if (bind.name.ids) GlobalFree(bind.name.ids);
    bind.name.ids = ids;
    bind.name.idLength = static_cast<UINT>(object.id.size());
    FreeValue(bind.value);
    bind.value.asnType = object.value.type;
    if (object.value.type == ASN_OCTETSTRING || object.value.type == ASN_IPADDRESS) {
        if (stream) std::memcpy(stream, object.value.bytes.data(), object.value.bytes.size());
        bind.value.asnValue.string.stream = stream;
        bind.value.asnValue.string.length = static_cast<UINT>(object.value.bytes.size());
        // An empty string gets a null stream, length 0 and dynamic false, so FreeValue has nothing
        // to release later.
        bind.value.asnValue.string.dynamic = stream != nullptr;
    } else {
        bind.value.asnValue.unsigned32 = object.value.number;
    }
    return true;
}

// The view's ids point at static storage, not global memory: the caller must neither free nor
// write to them, despite the cast that drops const.
BOOL WINAPI Init(DWORD, HANDLE* trap_event, AsnObjectIdentifier* view) {
    if (trap_event) *trap_event = nullptr;
    if (view) {
        view->idLength = static_cast<UINT>(std::size(kView));
        view->ids = const_cast<UINT*>(kView);
    }
    return TRUE;
}

BOOL WINAPI InitEx(AsnObjectIdentifier*) {
    return FALSE;
}  // one view only

// Bindings are answered in order and the first failure stops the loop, so earlier ones already
// hold their answers by then. An empty list succeeds.
BOOL WINAPI Query(BYTE request, SnmpVarBindList* bindings, AsnInteger32* status, AsnInteger32* index) {
    if (!bindings || !status || !index || (bindings->len > 0 && !bindings->list)) return FALSE;
    *status = SNMP_ERRORSTATUS_NOERROR;
    *index = 0;
    if (request != SNMP_PDU_GET && request != SNMP_PDU_GETNEXT) {
        *status = SNMP_ERRORSTATUS_GENERR;
        return FALSE;
    }
    std::vector<MibObject> view = BuildView();
    for (UINT i = 0; i < bindings->len; ++i) {
        const AsnObjectIdentifier& name = bindings->list[i].name;
        // The reported index counts from 1, so a failure in the first binding gives 1, and 0 stays
        // free for no error.
        auto fail = [&](AsnInteger32 code) {
            *status = code;
            *index = static_cast<AsnInteger32>(i + 1);
            return FALSE;
        };
        if (name.idLength > kMaxOidLength || (name.idLength > 0 && !name.ids))
            return fail(SNMP_ERRORSTATUS_GENERR);
        // A copy, since Answer frees the binding's own ids. An empty name is allowed, and GETNEXT
        // then yields the first object in the view.
        Oid asked(name.ids, name.ids + name.idLength);
        // GET needs an exact match. GETNEXT takes the first name strictly greater, so the asked
        // name need not exist: 1.3.6.1.2.1.2.1 leads to 1.3.6.1.2.1.2.1.0, and a walk goes on even
        // if its last row has vanished since.
        auto it =
            request == SNMP_PDU_GET
                ? std::find_if(view.begin(), view.end(), [&](const MibObject& o) { return o.id == asked; })
                : std::upper_bound(view.begin(), view.end(), asked,
                                   [](const Oid& a, const MibObject& o) { return a < o.id; });
        // For GETNEXT this is also how a walk ends: nothing follows kIpRoutingDiscards, the
        // greatest name in the view.
        if (it == view.end()) return fail(SNMP_ERRORSTATUS_NOSUCHNAME);
        if (!Answer(bindings->list[i], *it)) return fail(SNMP_ERRORSTATUS_GENERR);
    }
    return TRUE;
}

BOOL WINAPI Trap(AsnObjectIdentifier*, AsnInteger32*, AsnInteger32*, AsnUnsigned32*, SnmpVarBindList*) {
    return FALSE;  // no traps
}

// Deducing F lets functions of different signatures share one table. The signature is lost in the
// cast, so a caller has to convert back to the exact type.
template <class F>
VirtualExport Export(const char* name, F* function) {
    return {name, reinterpret_cast<void*>(function)};
}

void RegisterMibLibrary() {
    RegisterVirtualModule("inetmib1.dll", {
                                              Export("SnmpExtensionInit", &Init),
                                              Export("SnmpExtensionInitEx", &InitEx),
                                              Export("SnmpExtensionQuery", &Query),
                                              Export("SnmpExtensionTrap", &Trap),
                                          });
}

// Nothing here calls RegisterMibLibrary directly; constructing this object during static
// initialisation is what passes it on.
const BuiltInModules g_registered(&RegisterMibLibrary, "inetmib1.dll");

}  // namespace
}  // namespace kelv::platform::net
