// The SNMP version and SNMPv3 values of a TNV handle: the caller's fixed record
// TNVUsmParams and the parameter object that turns it into effective values,
// filling empty or out-of-range fields with the library's defaults.
#pragma once

#include <cstdint>

namespace kelv::pm {

#pragma pack(push, 4)
struct TNVUsmParams {
    char user[64];
    int32_t security_level;
    int32_t auth_protocol;
    int32_t priv_protocol;
    char auth_passphrase[64];
    char priv_passphrase[64];
    char context_name[512];
};
#pragma pack(pop)
static_assert(sizeof(TNVUsmParams) == 716, "TNVUsmParams is a 716-byte record");

class ITNVPluginUSM {
  public:
    virtual int set_params(int version, const TNVUsmParams* params) = 0;
    virtual void release() = 0;
    virtual int get_version() = 0;
    virtual const char* get_user() = 0;
    virtual int get_security_level() = 0;
    virtual int get_auth_protocol() = 0;
    virtual int get_priv_protocol() = 0;
    virtual const char* get_auth_passphrase() = 0;
    virtual const char* get_priv_passphrase() = 0;
    virtual const char* get_context_name() = 0;

  protected:
    virtual ~ITNVPluginUSM() = default;
};

// A parameter object holding the defaults; null when memory runs out.
ITNVPluginUSM* CreateTNVPluginUSM();

}  // namespace kelv::pm
