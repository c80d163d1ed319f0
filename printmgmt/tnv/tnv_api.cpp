// The TNV exports: each checks its arguments, finds the object that serves the call
// and forwards to it. Parameter records are required (a null record is a bad
// argument).
#include "printmgmt/tnv/tnv_api.h"

#include <cstring>
#include <new>

#include "printmgmt/base/pm_result.h"
#include "printmgmt/net/network_environment.h"
#include "printmgmt/snmpv3/snmp_v3_adapter.h"
#include "printmgmt/tnv/tnv_handle.h"

using namespace kelv::pm;

namespace kelv::pm {

// The option and status objects were handed usm by Bind, so usm is released after them. The guards
// matter because a handle that was never bound, or that TNVInit could only half build, arrives
// here with null members.
CTNVHandle::~CTNVHandle() {
    if (option) option->destroy();
    delete find;
    delete status;
    if (usm) usm->release();
}

// Writes *protocol only when it returns true; codes such as 0, 4 and 6 leave it alone. True means
// the code is known, not that the transport works: 3 passes here, after which a bind returns -2
// and a discovery -5.
bool TransportOfCode(int32_t code, IPmcNetworkAddress::EProtocol* protocol) {
    switch (code) {
        case 1:
            *protocol = IPmcNetworkAddress::kUdpIPv4;
            return true;
        case 2:
            *protocol = IPmcNetworkAddress::kIpx;
            return true;
        case 3:
            *protocol = static_cast<IPmcNetworkAddress::EProtocol>(3);  // accepted, served by no layer
            return true;
        case 5:
            *protocol = IPmcNetworkAddress::kUdpIPv6;
            return true;
        default:
            return false;
    }
}

}  // namespace kelv::pm

namespace {

// An unchecked cast: null stays null, and any other value must be a live handle from TNVInit.
CTNVHandle* H(TNVHANDLE handle) {
    return static_cast<CTNVHandle*>(handle);
}

// The all-zero record behind the plain exports. Its address is not null, so they pass the same
// check as the Ex forms and share their code.
const TNVUsmParams kNoParams{};

// A null address is let through to discover(), unlike in Bind.
int Find(TNVHANDLE handle, const char* address, int32_t transport, int32_t version, const void* params,
         uint32_t timeout, uint32_t retries, int32_t* count) {
    CTNVHandle* h = H(handle);
    if (!h || !count || !params) return kPmBadArgument;
    IPmcNetworkAddress::EProtocol protocol{};
    if (!TransportOfCode(transport, &protocol)) return kPmBadArgument;
    // The caller's record is untyped and may have any alignment, so it is copied rather than cast.
    // The copy reads sizeof record bytes, so the caller must supply a full TNVUsmParams.
    TNVUsmParams record;
    std::memcpy(&record, params, sizeof record);
    // find_community is read at each call, so a new one serves the next discovery without a bind.
    return h->find->discover(address, protocol, version, &record, h->usm, h->find_community, timeout, retries,
                             count);
}

// Replaces any earlier binding. Argument errors return before the old objects are touched; a later
// failure has already dropped them.
int Bind(TNVHANDLE handle, const char* address, int32_t transport, int32_t version, const void* params,
         uint32_t timeout, uint32_t retries) {
    CTNVHandle* h = H(handle);
    if (!h || !address || !params) return kPmBadArgument;
    IPmcNetworkAddress::EProtocol protocol{};
    if (!TransportOfCode(transport, &protocol)) return kPmBadArgument;
    // Each pointer is nulled as its object goes, because an early return below would otherwise
    // leave the handle with a dangling pointer that the destructor or the next bind would destroy
    // again.
    if (h->option) h->option->destroy();
    h->option = nullptr;
    delete h->status;
    h->status = nullptr;
    h->option = new (std::nothrow) CTNVPelokartOption();
    if (!h->option) return kPmNoMemory;
    TNVUsmParams record;
    std::memcpy(&record, params, sizeof record);
    (void)h->usm->set_params(version, &record);
    // Must precede Init, which already sends requests with this community. An empty string skips
    // the setter, so the object keeps its own initial setting.
    if (h->option_community[0]) h->option->SetCommunityStr(h->option_community);
    // On failure the option object stays attached while status is null, so option calls still
    // reach it and status calls return -8. For example, a device identifier ending in 34.41.12 is
    // refused with -2, yet TNVIsSupportedOID still matches it.
    int r = h->option->Init(protocol, address, h->usm, timeout, retries, 0);
    if (r != 0) return r;
    // Reached only after the option object has accepted the device, so a refused model never gets
    // a status object.
    h->status = new (std::nothrow) CTNVDeviceStatus();
    if (!h->status) return kPmNoMemory;
    // The option community doubles as the read community for the status tables.
    if (h->option_community[0]) h->status->set_get_community(h->option_community);
    if (h->write_community[0]) h->status->set_write_community(h->write_community);
    return h->status->Init(protocol, address, h->usm, timeout, retries, 0);
}

// The device-status object of a handle, or the code of why there is none.
int Status(TNVHANDLE handle, const void* out, CTNVDeviceStatus** status) {
    CTNVHandle* h = H(handle);
    // out is only tested for null. This check comes before the binding check, so a null count on
    // an unbound handle yields -2, not -8.
    if (!h || !out) return kPmBadArgument;
    if (!h->status) return kPmNotBound;
    *status = h->status;
    return 0;
}

// The option counterpart of Status, which also requires a name; *option is written only on
// success.
int Option(TNVHANDLE handle, const char* name, const void* out, CTNVPelokartOption** option) {
    CTNVHandle* h = H(handle);
    if (!h || !name || !out) return kPmBadArgument;
    if (!h->option) return kPmNotBound;
    *option = h->option;
    return 0;
}

}  // namespace

extern "C" {

// *handle is written only on success, so a failed call leaves the caller's variable as it was.
TNVResult TNVInit(TNVHANDLE* handle) {
    if (!handle) return kPmBadArgument;
    CTNVHandle* h = new (std::nothrow) CTNVHandle();
    if (!h) return kPmNoMemory;
    h->find = new (std::nothrow) CTNVFindDevice();
    h->usm = h->find ? CreatePluginUSM() : nullptr;
    // Deleting the half-built handle is enough, since its destructor copes with whichever member
    // is missing.
    if (!h->find || !h->usm) {
        delete h;
        return kPmNoMemory;
    }
    *handle = h;
    return 0;
}

// Ends the binding and the discovery list along with the handle; the caller's copy of the pointer
// must not be used again.
void TNVUnInit(TNVHANDLE handle) {
    if (!handle) return;
    delete H(handle);
    // Engines and keys learnt for this handle's device leave with it.
    V3ForgetEngines();
}

// Names must match exactly, including case: "CmdSetCommunityFind " with a trailing space returns
// -5. The value is only stored here, and bound objects receive it at the next bind.
TNVResult TNVCommandString(TNVHANDLE handle, const char* command, const char* value) {
    CTNVHandle* h = H(handle);
    if (!h || !command || !value) return kPmBadArgument;
    char* field = std::strcmp(command, "CmdSetCommunityGetOption") == 0 ? h->option_community
                  : std::strcmp(command, "CmdSetCommunityFind") == 0    ? h->find_community
                  : std::strcmp(command, "CmdSetCommunityWrite") == 0   ? h->write_community
                                                                        : nullptr;
    if (!field) return kPmUnsupported;
    // 256 is the size of each community field; a 400-character value is cut to fit.
    CopyField(field, 256, value);
    return 0;
}

// Has no commands to offer: a well-formed call returns -5 and leaves *value alone, whatever the
// name.
TNVResult TNVCommandInteger(TNVHANDLE handle, const char*, int32_t* value) {
    if (!handle || !value) return kPmBadArgument;
    return kPmUnsupported;
}

TNVResult TNVFindDeviceSNMPEx(TNVHANDLE handle, const char* address, int32_t transport, int32_t version,
                              const void* usm_params, uint32_t timeout, uint32_t retries, int32_t* count) {
    return Find(handle, address, transport, version, usm_params, timeout, retries, count);
}

// Version 0 selects SNMPv1.
TNVResult TNVFindDeviceSNMP(TNVHANDLE handle, const char* address, int32_t transport, uint32_t timeout,
                            uint32_t retries, int32_t* count) {
    return Find(handle, address, transport, 0, &kNoParams, timeout, retries, count);
}

TNVResult TNVFindAddFilter(TNVHANDLE handle, const char* prefix) {
    if (!handle || !prefix) return kPmBadArgument;
    return H(handle)->find->add_filter(prefix);
}

void TNVFindClearFilter(TNVHANDLE handle) {
    if (handle) H(handle)->find->clear_filters();
}

void TNVFindResetPosition(TNVHANDLE handle) {
    if (handle) H(handle)->find->reset_position();
}

// Returns 1 for a device and 0 otherwise, so a loop ends on bad arguments as it does at the end of
// the list. No buffer lengths are passed; the caller must provide enough room.
int16_t TNVGetDeviceNext(TNVHANDLE handle, char* address, char* model, uint8_t* flag, char* sys_object_id) {
    if (!handle || !address || !model || !flag || !sys_object_id) return 0;
    return H(handle)->find->next_device(address, model, flag, sys_object_id) ? 1 : 0;
}

TNVResult TNVInitDeviceEx(TNVHANDLE handle, const char* address, int32_t transport, int32_t version,
                          const void* usm_params, uint32_t timeout, uint32_t retries) {
    return Bind(handle, address, transport, version, usm_params, timeout, retries);
}

TNVResult TNVInitDevice(TNVHANDLE handle, const char* address, int32_t transport, uint32_t timeout,
                        uint32_t retries) {
    return Bind(handle, address, transport, 0, &kNoParams, timeout, retries);
}

int16_t TNVIsSupportedOID(TNVHANDLE handle, const char* oid) {
    CTNVHandle* h = H(handle);
    if (!h) return kPmBadArgument;
    if (!h->option) return 0;
    if (!oid || !*oid) return 1;
    return h->option->is_supported_OID(oid) ? 1 : 0;
}

int16_t TNVTransportAvailable(int32_t transport) {
    IPmcNetworkAddress::EProtocol protocol{};
    // Code 3 is excluded by hand because TransportOfCode accepts it although no layer serves it.
    if (transport == 3 || !TransportOfCode(transport, &protocol)) return 0;
    bool available = false;
    if (IsTransportAvailable(protocol, &available) != 0) return 0;
    return available ? 1 : 0;
}

// Options read as cleared until the first refresh. A refresh that fails midway keeps what it had
// stored by then, such as a new system name beside an older or cleared version number.
TNVResult TNVRefreshOptions(TNVHANDLE handle) {
    CTNVHandle* h = H(handle);
    if (!h) return kPmBadArgument;
    if (!h->option) return kPmNotBound;
    return h->option->refresh_options();
}

TNVResult TNVGetOptionValueBoolean(TNVHANDLE handle, const char* name, uint16_t index, int16_t* value) {
    CTNVPelokartOption* option = nullptr;
    int r = Option(handle, name, value, &option);
    if (r != 0) return r;
    bool b = false;
    // The pointer type picks the get_option overload, here bool; *value changes only on success.
    if ((r = option->get_option(name, &b, index)) == 0) *value = b ? 1 : 0;
    return r;
}

TNVResult TNVGetOptionValueInteger(TNVHANDLE handle, const char* name, uint16_t index, int32_t* value) {
    CTNVPelokartOption* option = nullptr;
    int r = Option(handle, name, value, &option);
    return r != 0 ? r : option->get_option(name, value, index);
}

// The usual checks still run first, so an unbound handle gives -8 and a bound one -5.
TNVResult TNVGetOptionValueUInteger(TNVHANDLE handle, const char* name, uint16_t, uint32_t* value) {
    CTNVPelokartOption* option = nullptr;
    int r = Option(handle, name, value, &option);
    return r != 0 ? r : kPmUnsupported;
}

TNVResult TNVGetOptionValueString(TNVHANDLE handle, const char* name, uint16_t index, char* value) {
    CTNVPelokartOption* option = nullptr;
    int r = Option(handle, name, value, &option);
    if (r != 0) return r;
    const char* text = nullptr;
    // The object lends a pointer to its text, so the text is copied out; value must have room for
    // 256 bytes.
    if ((r = option->get_option(name, &text, index)) == 0) CopyField(value, 256, text);
    return r;
}

// Generates one export per table. The count call is also what loads the rows, so it must come
// before the matching row calls.
#define TNV_COUNT(export_name, method)                          \
    TNVResult export_name(TNVHANDLE handle, int32_t* count) {   \
        CTNVDeviceStatus* status = nullptr;                     \
        int r = Status(handle, count, &status);                 \
        return r != 0 ? r : status->method(count);              \
    }
TNV_COUNT(TNVGetNumberOfStorageInfo, count_storage)
TNV_COUNT(TNVGetNumberOfDeviceInfo, count_devices)
TNV_COUNT(TNVGetNumberOfInputTrayInfo, count_input_trays)
TNV_COUNT(TNVGetNumberOfOutputTrayInfo, count_output_trays)
TNV_COUNT(TNVGetNumberOfTonerInfo, count_toners)
TNV_COUNT(TNVGetNumberOfAlertInfo, count_alerts)
#undef TNV_COUNT

TNVResult TNVGetNumberOfJobInfo(TNVHANDLE handle, int32_t kind, int32_t* count) {
    // Checked before the handle, so a bad kind gives -2 even when unbound. TNVGetJobInfo takes no
    // kind: count the wanted kind last before reading rows.
    if (kind < 0 || kind > 2) return kPmBadArgument;
    CTNVDeviceStatus* status = nullptr;
    int r = Status(handle, count, &status);
    if (r != 0) return r;
    return status->count_jobs(kind, count);
}

// Generates the row readers. Indexes start at 0 and are checked by the status object: after a
// count of 3, both -1 and 3 return -11.
#define TNV_ROW(export_name, record, method)                                    \
    TNVResult export_name(TNVHANDLE handle, int32_t index, record* info) {      \
        CTNVDeviceStatus* status = nullptr;                                     \
        int r = Status(handle, info, &status);                                  \
        return r != 0 ? r : status->method(index, info);                        \
    }
TNV_ROW(TNVGetStorageInfo, TNVStorageInfo, storage)
TNV_ROW(TNVGetDeviceInfo, TNVDeviceInfo, device)
TNV_ROW(TNVGetInputTrayInfo, TNVInputTrayInfo, input_tray)
TNV_ROW(TNVGetOutputTrayInfo, TNVOutputTrayInfo, output_tray)
TNV_ROW(TNVGetTonerInfo, TNVTonerInfo, toner)
TNV_ROW(TNVGetAlertInfo, TNVAlertInfo, alert)
TNV_ROW(TNVGetJobInfo, TNVJobInfo, job)
#undef TNV_ROW

TNVResult TNVGetPrinterInfo(TNVHANDLE handle, TNVPrinterInfo* info) {
    CTNVDeviceStatus* status = nullptr;
    int r = Status(handle, info, &status);
    return r != 0 ? r : status->printer_info(info);
}

TNVResult TNVGetCharSet(TNVHANDLE handle, int32_t kind, int32_t* value) {
    if (kind < 0 || kind > 1) return kPmBadArgument;
    CTNVDeviceStatus* status = nullptr;
    int r = Status(handle, value, &status);
    if (r != 0) return r;
    return status->char_set(kind, value);
}

TNVResult TNVCancelJob(TNVHANDLE handle, const char* job_id) {
    CTNVDeviceStatus* status = nullptr;
    // job_id takes the place of the output pointer, which gives it the null check. Cancelling also
    // needs a write community set before the bind; without one the call is refused and nothing is
    // sent.
    int r = Status(handle, job_id, &status);
    return r != 0 ? r : status->cancel_job(job_id);
}

}  // extern "C"
