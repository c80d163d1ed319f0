// Discovery: one GET of sysObjectID sent to a broadcast (or unicast) address; every
// answer kept whose sysObjectID belongs to a supported model and passes the
// caller's filters; the results handed out one by one with a cursor.
#pragma once

#include <cstdint>

#include "printmgmt/snmp/get_data.h"
#include "printmgmt/snmpv3/snmp_v3_params.h"

namespace kelv::pm {

constexpr int kFilterSlots = 50;

// The find-device client: the get-data client's members, sending a broadcast.
class IPmcFindDevice {
  public:
    virtual void release() = 0;
    virtual void set_community(const char* community) = 0;
    [[nodiscard]] virtual int init(const char* address, int transport, uint16_t port, int version,
                                   const PmcUsmValues* usm, uint32_t timeout, uint32_t retries,
                                   uint32_t max_size) = 0;
    [[nodiscard]] virtual int add_oid_string(const char* oid) = 0;
    [[nodiscard]] virtual int send_broad_cast(IPmsSnmpPacketList** answers) = 0;
    [[nodiscard]] virtual int transport_of(const char* address, IPmcNetworkAddress::EProtocol* family) = 0;

  protected:
    virtual ~IPmcFindDevice() = default;
};

IPmcFindDevice* pmc_create_find_device_snmp(int* result);

struct TNVFoundDevice {
    char sys_object_id[64];
    char model_name[64];
    char address[64];
    TNVFoundDevice* next;
};

struct FoundDeviceList {
    int32_t count;
    int32_t cursor;
    TNVFoundDevice* first;
};

class CTNVFindDevice {
  public:
    CTNVFindDevice();
    ~CTNVFindDevice();
    CTNVFindDevice(const CTNVFindDevice&) = delete;
    CTNVFindDevice& operator=(const CTNVFindDevice&) = delete;

    int add_filter(const char* prefix);
    void clear_filters();
    void reset_position();
    bool next_device(char* address, char* model, uint8_t* flag, char* sys_object_id);
    // `address` null: the broadcast address of the transport.
    [[nodiscard]] int discover(const char* address, IPmcNetworkAddress::EProtocol transport, int version,
                               const TNVUsmParams* params, ITNVPluginUSM* usm, const char* community,
                               uint32_t timeout, uint32_t retries, int32_t* count);

  private:
    void free_results();

    IPmcFindDevice* client_ = nullptr;
    FoundDeviceList* results_ = nullptr;
    char filters_[kFilterSlots][64];
    char community_[256] = "";
};

// The model name of a supported sysObjectID, or null.
const char* SupportedModelName(const char* sys_object_id);

}  // namespace kelv::pm
