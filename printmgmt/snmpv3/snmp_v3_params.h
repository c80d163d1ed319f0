// SNMPv3 parameters of a TNV handle: the caller's fixed record and the object that
// turns it into effective values, every empty or out-of-range field replaced by a
// default. Only the user name has a default, and it is a setting of the library
// (empty unless set): there is no built-in user and no default pass phrase.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kelv::pm {

constexpr size_t kUsmNameSize = 64;
constexpr size_t kUsmPassphraseSize = 64;
constexpr size_t kUsmContextSize = 512;

// Filled by the caller; texts zero-terminated (8-bit).
struct TNVUsmParams {
    char user[kUsmNameSize];
    int32_t security_level;  // 0 none, 1 authentication, 2 authentication and privacy
    int32_t auth_protocol;   // 1 HMAC-MD5, 2 HMAC-SHA-1
    int32_t priv_protocol;   // 1 DES, 2 AES
    char auth_passphrase[kUsmPassphraseSize];
    char priv_passphrase[kUsmPassphraseSize];
    char context_name[kUsmContextSize];
};
static_assert(sizeof(TNVUsmParams) == 716);
static_assert(offsetof(TNVUsmParams, security_level) == 64);
static_assert(offsetof(TNVUsmParams, auth_protocol) == 68);
static_assert(offsetof(TNVUsmParams, priv_protocol) == 72);
static_assert(offsetof(TNVUsmParams, auth_passphrase) == 76);
static_assert(offsetof(TNVUsmParams, priv_passphrase) == 140);
static_assert(offsetof(TNVUsmParams, context_name) == 204);

// Where the library's SNMPv3 settings live: a REG_SZ value "DefaultUser" under this
// key of HKEY_LOCAL_MACHINE.
extern const char kUsmSettingsKey[];
extern const char kUsmDefaultUserValue[];

class ITNVPluginUSM {
  public:
    virtual void set_params(int32_t version, const TNVUsmParams* params) = 0;
    virtual void release() = 0;
    virtual int32_t get_version() = 0;  // -1 not set, 0 SNMPv1, 1 SNMPv2c, 2 SNMPv3
    virtual const char* get_user() = 0;
    virtual int32_t get_security_level() = 0;
    virtual int32_t get_auth_protocol() = 0;
    virtual int32_t get_priv_protocol() = 0;
    virtual const char* get_auth_passphrase() = 0;
    virtual const char* get_priv_passphrase() = 0;
    virtual const char* get_context_name() = 0;
    virtual ~ITNVPluginUSM() = default;
};

struct PmcUsmValues;
// The parameter object's SNMPv3 values, pointing into it (for a get-data client).
PmcUsmValues UsmValuesOf(ITNVPluginUSM* usm);

class CTNVPluginUSM final : public ITNVPluginUSM {
  public:
    CTNVPluginUSM();
    ~CTNVPluginUSM() override;
    CTNVPluginUSM(const CTNVPluginUSM&) = delete;
    CTNVPluginUSM& operator=(const CTNVPluginUSM&) = delete;

    // Resets to the defaults, then takes every valid field of the record (null: the
    // defaults alone).
    void set_params(int32_t version, const TNVUsmParams* params) override;
    void release() override { delete this; }
    int32_t get_version() override { return version_; }
    const char* get_user() override { return user_; }
    int32_t get_security_level() override { return security_level_; }
    int32_t get_auth_protocol() override { return auth_protocol_; }
    int32_t get_priv_protocol() override { return priv_protocol_; }
    const char* get_auth_passphrase() override { return auth_passphrase_; }
    const char* get_priv_passphrase() override { return priv_passphrase_; }
    const char* get_context_name() override { return context_name_; }

  private:
    void reset();

    int32_t version_ = -1;
    char user_[kUsmNameSize] = {};
    int32_t security_level_ = 2;
    int32_t auth_protocol_ = 1;
    int32_t priv_protocol_ = 1;
    char auth_passphrase_[kUsmPassphraseSize] = {};  // wiped at every load and at the end
    char priv_passphrase_[kUsmPassphraseSize] = {};
    char context_name_[kUsmContextSize] = {};
};

// A parameter object with the defaults; null when memory runs out.
ITNVPluginUSM* CreatePluginUSM();

}  // namespace kelv::pm
