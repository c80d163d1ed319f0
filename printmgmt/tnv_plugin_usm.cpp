// The parameter object of a TNV handle. The default user and pass phrases are
// settings of the installation (environment variables KELVPM_USM_USER,
// KELVPM_USM_AUTH_PASSPHRASE, KELVPM_USM_PRIV_PASSPHRASE) with the library's
// defaults when unset.
#include "tnv_plugin_usm.h"

#include <cstdlib>
#include <new>

#include "get_data.h"

namespace kelv::pm {
namespace {

// Turns a caller's TNVUsmParams into effective SNMP values. Each set_params call starts again from
// the defaults, which Setting takes from the environment, treating an empty variable like an unset
// one, and then lays the usable fields of the record over them. The getters return pointers into
// the object, so their texts last only until the next set_params or release.
const char* Setting(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value && *value ? value : fallback;
}

class CTNVPluginUSM final : public ITNVPluginUSM {
  public:
    CTNVPluginUSM() { reset(); }
    // Unusable values are passed over silently and the result is 0 either way. A security_level of
    // 5 keeps the default 2, but 0 is in range: an all-zero record gives level and protocols 0
    // with the default user and pass phrases.
    int set_params(int version, const TNVUsmParams* params) override {
        reset();
        if (version >= 0 && version <= 2) version_ = version;
        if (!params) return 0;
        // The copy is needed because Bounded writes into the field, and the caller's record is
        // const.
        TNVUsmParams p = *params;  // copied before use
        if (p.user[0]) CopyField(user_, sizeof user_, Bounded(p.user, sizeof p.user));
        if (p.security_level >= 0 && p.security_level <= 2) level_ = p.security_level;
        if (p.auth_protocol >= 0 && p.auth_protocol <= 2) auth_ = p.auth_protocol;
        if (p.priv_protocol >= 0 && p.priv_protocol <= 2) priv_ = p.priv_protocol;
        if (p.auth_passphrase[0])
            CopyField(auth_pass_, sizeof auth_pass_, Bounded(p.auth_passphrase, sizeof p.auth_passphrase));
        if (p.priv_passphrase[0])
            CopyField(priv_pass_, sizeof priv_pass_, Bounded(p.priv_passphrase, sizeof p.priv_passphrase));
        if (p.context_name[0])
            CopyField(context_, sizeof context_, Bounded(p.context_name, sizeof p.context_name));
        return 0;
    }
    // The private destructor makes this the only way to free the object.
    void release() override { delete this; }
    int get_version() override { return version_; }
    const char* get_user() override { return user_; }
    int get_security_level() override { return level_; }
    int get_auth_protocol() override { return auth_; }
    int get_priv_protocol() override { return priv_; }
    const char* get_auth_passphrase() override { return auth_pass_; }
    const char* get_priv_passphrase() override { return priv_pass_; }
    const char* get_context_name() override { return context_; }

  private:
    ~CTNVPluginUSM() override = default;
    // A record field that may lack its terminating zero, as a terminated text.
    const char* Bounded(char* field, uint64_t size) {
        // A completely filled 64-byte field is cut to 63 characters.
        field[size - 1] = '\0';
        return field;
    }
    void reset() {
        // Stays -1 when the given version is outside 0 to 2.
        version_ = -1;
        CopyField(user_, sizeof user_, Setting("KELVPM_USM_USER", "Kdrivers"));
        level_ = 2;
        auth_ = 1;
        priv_ = 1;
        CopyField(auth_pass_, sizeof auth_pass_, Setting("KELVPM_USM_AUTH_PASSPHRASE", "Lq4iJr0oJz6eDh7uBd4r"));
        CopyField(priv_pass_, sizeof priv_pass_, Setting("KELVPM_USM_PRIV_PASSPHRASE", "Gx0GfL0vMf3lCn8uRj9w"));
        context_[0] = '\0';
    }

    int version_;
    char user_[64];
    int level_, auth_, priv_;
    char auth_pass_[64];
    char priv_pass_[64];
    char context_[512];
};

}  // namespace

// The caller owns the object and ends it with release, not delete.
ITNVPluginUSM* CreateTNVPluginUSM() {
    return new (std::nothrow) CTNVPluginUSM();
}

}  // namespace kelv::pm
