// The address record of kelvpm: an address text (upper-case hexadecimal letters
// folded), its transport family and a UDP port. Targets, sockets, sessions and
// device objects all hold their peers in it.
#pragma once

#include <cstdint>

#include "printmgmt/base/octet_buffer.h"
#include "printmgmt/base/pms_list.h"

namespace kelv::pm {

class IPmcNetworkAddress {
  public:
    // The transport family.
    enum EProtocol : int32_t {
        kUnknown = 0,
        kUdpIPv4 = 1,
        kIpx = 2,
        kUdpIPv6 = 4,
    };

    virtual void release() = 0;
    [[nodiscard]] virtual int set_address(const char* text) = 0;
    [[nodiscard]] virtual int set(const char* text, EProtocol family, uint16_t port) = 0;
    virtual CPmsOctetBuffer* get_text_buffer() = 0;
    [[nodiscard]] virtual int get(CPmsOctetBuffer** text, EProtocol* family, uint16_t* port) = 0;
    virtual int set_family(EProtocol family) = 0;
    virtual int set_port(uint16_t port) = 0;
    virtual EProtocol get_family() = 0;
    virtual uint16_t get_port() = 0;
    // Not symmetric: the other's port 0 matches any port of this address.
    virtual bool equals(IPmcNetworkAddress* other) = 0;
    [[nodiscard]] virtual int clone(IPmcNetworkAddress** out) = 0;
    virtual bool is_valid() = 0;
    [[nodiscard]] virtual int normalize() = 0;
    // The text, or null when there is none.
    virtual const char* get_text() = 0;

  protected:
    virtual ~IPmcNetworkAddress() = default;
};

class CPmcNetworkAddress final : public IPmcNetworkAddress {
  public:
    CPmcNetworkAddress() = default;
    ~CPmcNetworkAddress() override;

    void release() override;
    int set_address(const char* text) override;
    int set(const char* text, EProtocol family, uint16_t port) override;
    CPmsOctetBuffer* get_text_buffer() override { return text_; }
    int get(CPmsOctetBuffer** text, EProtocol* family, uint16_t* port) override;
    int set_family(EProtocol family) override;
    int set_port(uint16_t port) override;
    EProtocol get_family() override { return family_; }
    uint16_t get_port() override { return port_; }
    bool equals(IPmcNetworkAddress* other) override;
    int clone(IPmcNetworkAddress** out) override;
    bool is_valid() override;
    int normalize() override;
    const char* get_text() override;

  private:
    int replace_text(const char* text);

    CPmsOctetBuffer* text_ = nullptr;
    EProtocol family_ = kUnknown;
    uint16_t port_ = 0;  // host order; 0: none
};

// A new empty address (-3 and null when memory runs out).
IPmcNetworkAddress* CreateNetworkAddress(int* error);
// A new address of a text, its family detected (-2 for a null text).
IPmcNetworkAddress* CreateNetworkAddressFromText(const char* text, uint16_t port, int* error);

// A list that owns its addresses.
struct AddressListTraits {
    IPmcNetworkAddress* acquire(IPmcNetworkAddress* address) { return address; }
    void release(IPmcNetworkAddress* address) { address->release(); }
};
using IPmsAddressList = CPmsList<IPmcNetworkAddress, AddressListTraits>;

// Socket address family of a transport and back (Windows numbering).
int AddressFamilyFromProtocol(int protocol);
IPmcNetworkAddress::EProtocol ProtocolFromAddressFamily(int family);

}  // namespace kelv::pm
