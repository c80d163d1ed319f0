// The library handle behind the TNV API: the discovery object and the parameter
// object live as long as the handle; the option and device-status objects exist
// once a device is bound.
#pragma once

#include "printmgmt/snmpv3/snmp_v3_params.h"
#include "printmgmt/tnv/tnv_device_status.h"
#include "printmgmt/tnv/tnv_find_device.h"
#include "printmgmt/tnv/tnv_option.h"

namespace kelv::pm {

class CTNVHandle {
  public:
    CTNVHandle() = default;
    virtual ~CTNVHandle();
    CTNVHandle(const CTNVHandle&) = delete;
    CTNVHandle& operator=(const CTNVHandle&) = delete;

    CTNVPelokartOption* option = nullptr;
    CTNVFindDevice* find = nullptr;
    char find_community[256] = "";
    char option_community[256] = "";
    char write_community[256] = "";
    CTNVDeviceStatus* status = nullptr;
    ITNVPluginUSM* usm = nullptr;
};

// The network transport of a TNV transport code; false for codes the API refuses.
bool TransportOfCode(int32_t code, IPmcNetworkAddress::EProtocol* protocol);

}  // namespace kelv::pm
