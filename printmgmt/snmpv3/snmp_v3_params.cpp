// SNMPv3 parameters. The caller's record may hold texts without their terminator;
// each is copied within its field and terminated. Pass phrases are wiped before
// every load and when the object ends.
#include "printmgmt/snmpv3/snmp_v3_params.h"

#include <cstring>

#include "printmgmt/base/pm_memory.h"
#include "printmgmt/snmp/get_data.h"
#include "printmgmt/snmpv3/snmp_usm_crypto.h"
#include "win/registry.h"

namespace kelv::pm {

// Turns a caller's parameter record into effective values held in fixed buffers inside the object.
// Construction and every load go through reset(), which puts back the defaults and wipes the pass
// phrases; set_params() then overlays the fields that pass its checks. The getters hand out
// pointers into those buffers, so a later load changes the text behind a pointer already given
// out.
const char kUsmSettingsKey[] = "SOFTWARE\\Kelv\\PrinterManagement\\SNMPv3";
const char kUsmDefaultUserValue[] = "DefaultUser";

PmcUsmValues UsmValuesOf(ITNVPluginUSM* usm) {
    return {usm->get_user(),          usm->get_security_level(),  usm->get_auth_protocol(),
            usm->get_priv_protocol(), usm->get_auth_passphrase(), usm->get_priv_passphrase(),
            usm->get_context_name()};
}

namespace {

constexpr int32_t kDefaultLevel = 2;
constexpr int32_t kDefaultAuth = 1;
constexpr int32_t kDefaultPriv = 1;

// One range serves the version code, level and both protocols: 0 counts as a given value, not as
// "unset".
bool InRange(int32_t value) {
    return value >= 0 && value <= 2;
}

// A text of at most `size` bytes into `out` (room `size`), always terminated.
void CopyField(char* out, const char* in, size_t size) {
    // Looks at no more than `size` bytes, so a missing terminator is harmless: 64 filled bytes
    // give length 64, cut to 63.
    size_t length = strnlen(in, size);
    if (length >= size) length = size - 1;
    std::memcpy(out, in, length);
    // Clears the whole rest of the field, which both terminates the text and leaves nothing of a
    // longer earlier one.
    std::memset(out + length, 0, size - length);
}

// The default user from the library's settings; empty when none is set.
void ReadDefaultUser(char* out) {
    std::memset(out, 0, kUsmNameSize);
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kUsmSettingsKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return;
    // One byte more than the query may fill: a stored string without a terminator still ends
    // inside `value`. A value over 64 bytes fails the query and leaves the user empty.
    char value[kUsmNameSize + 1] = {};
    DWORD type = 0, size = kUsmNameSize;
    if (RegQueryValueExA(key, kUsmDefaultUserValue, nullptr, &type, reinterpret_cast<BYTE*>(value), &size) ==
            ERROR_SUCCESS &&
        type == REG_SZ)
        CopyField(out, value, kUsmNameSize);
    RegCloseKey(key);
}

}  // namespace

CTNVPluginUSM::CTNVPluginUSM() {
    reset();
}

CTNVPluginUSM::~CTNVPluginUSM() {
    usm::Wipe(auth_passphrase_, sizeof auth_passphrase_);
    usm::Wipe(priv_passphrase_, sizeof priv_passphrase_);
}

void CTNVPluginUSM::reset() {
    version_ = -1;
    ReadDefaultUser(user_);
    security_level_ = kDefaultLevel;
    auth_protocol_ = kDefaultAuth;
    priv_protocol_ = kDefaultPriv;
    usm::Wipe(auth_passphrase_, sizeof auth_passphrase_);
    usm::Wipe(priv_passphrase_, sizeof priv_passphrase_);
    std::memset(context_name_, 0, sizeof context_name_);
}

void CTNVPluginUSM::set_params(int32_t version, const TNVUsmParams* params) {
    // Must come first: each field skipped below then holds its default instead of the previous
    // load's value.
    reset();
    if (InRange(version)) version_ = version;
    if (!params) return;
    if (params->user[0]) CopyField(user_, params->user, sizeof user_);
    if (InRange(params->security_level)) security_level_ = params->security_level;
    if (InRange(params->auth_protocol)) auth_protocol_ = params->auth_protocol;
    if (InRange(params->priv_protocol)) priv_protocol_ = params->priv_protocol;
    if (params->auth_passphrase[0])
        CopyField(auth_passphrase_, params->auth_passphrase, sizeof auth_passphrase_);
    if (params->priv_passphrase[0])
        CopyField(priv_passphrase_, params->priv_passphrase, sizeof priv_passphrase_);
    if (params->context_name[0]) CopyField(context_name_, params->context_name, sizeof context_name_);
}

ITNVPluginUSM* CreatePluginUSM() {
    return PmNew<CTNVPluginUSM>();
}

}  // namespace kelv::pm
