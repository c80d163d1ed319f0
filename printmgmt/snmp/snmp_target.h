// SNMP targets: where and how a request goes. The community target (SNMPv1 and
// SNMPv2c) and the user-based target (SNMPv3) share one interface; each object has
// exactly one owner and ends through destroy. Also the object model's shared rules:
// factories take an optional result pointer (0, -2, -3), operations answer 0, -2,
// -3 or -5.
#pragma once

#include <cstdint>

#include "printmgmt/base/octet_buffer.h"
#include "printmgmt/base/pms_string.h"
#include "printmgmt/net/network_address.h"

namespace kelv::pm {

class IPmsCommunityTarget;
class IPmsUsmTarget;

// Double dispatch on the target's class (the codec writes a community target, the
// SNMPv3 session opens a user-based one).
class IPmsTargetVisitor {
  public:
    virtual int visit_community(IPmsCommunityTarget* target) = 0;
    virtual int visit_usm(IPmsUsmTarget* target) = 0;

  protected:
    virtual ~IPmsTargetVisitor() = default;
};

// Target kinds (get_kind) and interface kinds (query_interface).
enum TargetKind : int { kCommunityTargetKind = 0, kUsmTargetKind = 1 };
enum TargetInterface : int {
    kTargetInterface = 0,
    kTargetCommonPart = 1,
    kCommunityInterface = 3,  // 2 answers the same
    kUsmInterface = 5,        // 4 answers the same
};

// SNMP versions as a target stores them.
enum SnmpVersion : int32_t { kSnmpVersionUnset = -1, kSnmpV1 = 0, kSnmpV2c = 1, kSnmpV3 = 2 };

class IPmsSnmpTarget {
  public:
    virtual int accept(IPmsTargetVisitor* visitor) = 0;
    virtual void destroy() = 0;
    virtual void clear_credentials() = 0;
    virtual IPmsSnmpTarget* clone(int* result) = 0;
    [[nodiscard]] virtual int copy_from(IPmsSnmpTarget* other) = 0;
    virtual bool equals(IPmsSnmpTarget* other) = 0;
    virtual int get_kind() = 0;
    virtual void query_interface(int kind, void** out) = 0;
    virtual int set_version(int32_t version) = 0;
    virtual int set_timeout(int32_t milliseconds) = 0;
    virtual int set_retries(int32_t retries) = 0;
    virtual int set_max_message_size(uint64_t bytes) = 0;
    virtual int set_port(uint16_t port) = 0;
    virtual int32_t get_version() = 0;
    virtual int32_t get_timeout() = 0;
    virtual int32_t get_retries() = 0;
    virtual uint64_t get_max_message_size() = 0;
    virtual uint16_t get_port() = 0;
    // Stores a clone of the address (null removes it); the caller keeps its own.
    [[nodiscard]] virtual int set_address(IPmcNetworkAddress* address) = 0;
    virtual IPmcNetworkAddress* get_address() = 0;

  protected:
    virtual ~IPmsSnmpTarget() = default;
};

class IPmsCommunityTarget : public virtual IPmsSnmpTarget {
  public:
    // A copy of the text; null leaves none. -3 leaves the target without one.
    [[nodiscard]] virtual int set_community(const char* community) = 0;
    virtual const char* get_community() = 0;
};

class IPmsUsmTarget : public virtual IPmsSnmpTarget {
  public:
    static constexpr uint64_t kMaxUserLength = 32;

    virtual const char* get_user() = 0;
    virtual int32_t get_security_level() = 0;
    virtual int32_t get_auth_protocol() = 0;
    virtual int32_t get_priv_protocol() = 0;
    virtual const char* get_auth_passphrase() = 0;
    virtual const char* get_priv_passphrase() = 0;
    virtual const char* get_context_name() = 0;
    virtual CPmsOctetBuffer* get_context_engine_id() = 0;
    // -2 for more than 32 characters (user unchanged); null sets the empty user.
    [[nodiscard]] virtual int set_user(const char* user) = 0;
    virtual int set_security_level(int32_t level) = 0;
    virtual int set_auth_protocol(int32_t protocol) = 0;
    virtual int set_priv_protocol(int32_t protocol) = 0;
    virtual int set_auth_passphrase(const char* text) = 0;
    virtual int set_priv_passphrase(const char* text) = 0;
    virtual int set_context_name(const char* text) = 0;
    virtual int set_context_engine_id(const void* data, uint64_t length) = 0;
};

// The fields every target has.
class CPmsSnmpTarget : public virtual IPmsSnmpTarget {
  public:
    void destroy() override { delete this; }
    void clear_credentials() override {}
    int copy_from(IPmsSnmpTarget* other) override;
    bool equals(IPmsSnmpTarget* other) override;
    void query_interface(int kind, void** out) override;
    int set_version(int32_t version) override { return version_ = version, 0; }
    int set_timeout(int32_t milliseconds) override { return timeout_ = milliseconds, 0; }
    int set_retries(int32_t retries) override { return retries_ = retries, 0; }
    int set_max_message_size(uint64_t bytes) override { return max_message_size_ = bytes, 0; }
    int set_port(uint16_t port) override { return port_ = port, 0; }
    int32_t get_version() override { return version_; }
    int32_t get_timeout() override { return timeout_; }
    int32_t get_retries() override { return retries_; }
    uint64_t get_max_message_size() override { return max_message_size_; }
    uint16_t get_port() override { return port_; }
    int set_address(IPmcNetworkAddress* address) override;
    IPmcNetworkAddress* get_address() override { return address_; }

  protected:
    CPmsSnmpTarget() = default;
    ~CPmsSnmpTarget() override;

  private:
    int32_t version_ = kSnmpVersionUnset;
    int32_t timeout_ = -1;  // milliseconds per attempt; -1 not set
    int32_t retries_ = 0;
    uint64_t max_message_size_ = 0;          // bytes; 0 not set
    IPmcNetworkAddress* address_ = nullptr;  // owned
    uint16_t port_ = 0;
};

class CPmsCommunityTarget final : public IPmsCommunityTarget, public CPmsSnmpTarget {
  public:
    int accept(IPmsTargetVisitor* visitor) override;
    void destroy() override { delete this; }
    void clear_credentials() override;
    IPmsSnmpTarget* clone(int* result) override;
    int copy_from(IPmsSnmpTarget* other) override;
    bool equals(IPmsSnmpTarget* other) override;
    int get_kind() override { return kCommunityTargetKind; }
    void query_interface(int kind, void** out) override;
    int set_community(const char* community) override;
    const char* get_community() override { return community_; }

    CPmsCommunityTarget() = default;
    ~CPmsCommunityTarget() override;

  private:
    char* community_ = nullptr;  // owned, NUL-terminated
};

class CPmsUsmTarget final : public IPmsUsmTarget, public CPmsSnmpTarget {
  public:
    int accept(IPmsTargetVisitor* visitor) override;
    void destroy() override { delete this; }
    IPmsSnmpTarget* clone(int* result) override;
    int copy_from(IPmsSnmpTarget* other) override;
    bool equals(IPmsSnmpTarget* other) override;
    int get_kind() override { return kUsmTargetKind; }
    void query_interface(int kind, void** out) override;

    const char* get_user() override { return user_.c_str(); }
    int32_t get_security_level() override { return security_level_; }
    int32_t get_auth_protocol() override { return auth_protocol_; }
    int32_t get_priv_protocol() override { return priv_protocol_; }
    const char* get_auth_passphrase() override { return auth_passphrase_.c_str(); }
    const char* get_priv_passphrase() override { return priv_passphrase_.c_str(); }
    const char* get_context_name() override { return context_name_.c_str(); }
    CPmsOctetBuffer* get_context_engine_id() override { return &context_engine_id_; }
    int set_user(const char* user) override;
    int set_security_level(int32_t level) override { return security_level_ = level, 0; }
    int set_auth_protocol(int32_t protocol) override { return auth_protocol_ = protocol, 0; }
    int set_priv_protocol(int32_t protocol) override { return priv_protocol_ = protocol, 0; }
    int set_auth_passphrase(const char* text) override;
    int set_priv_passphrase(const char* text) override;
    int set_context_name(const char* text) override;
    int set_context_engine_id(const void* data, uint64_t length) override;

    CPmsUsmTarget() = default;
    ~CPmsUsmTarget() override;

  private:
    CPmsString user_;
    int32_t security_level_ = 0;
    int32_t auth_protocol_ = 0;
    int32_t priv_protocol_ = 0;
    CPmsString auth_passphrase_;
    CPmsString priv_passphrase_;
    CPmsString context_name_;
    CPmsOctetBuffer context_engine_id_;
};

IPmsCommunityTarget* CreateCommunityTarget(int* result);
// Kind 0 only (a community target); any other kind: -2.
IPmsSnmpTarget* CreateTargetOfKind(int kind, int* result);
IPmsUsmTarget* CreateUsmTarget(int* result);

}  // namespace kelv::pm
