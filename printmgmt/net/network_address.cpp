// CPmcNetworkAddress and the family mapping. The text is stored with upper-case
// hexadecimal letters folded, so IPX and IPv6 texts compare byte for byte after
// canonicalisation.
#include "printmgmt/net/network_address.h"

#include <cstring>
#include <string>

#include "printmgmt/base/pm_memory.h"
#include "printmgmt/base/pm_result.h"
#include "printmgmt/net/network_environment.h"
#include "win/winsock.h"

namespace kelv::pm {
namespace {

// Keeps an address text, family and port together and turns to the network environment for
// everything that needs the text understood: its family, its canonical form, and whether two texts
// mean the same address. Text enters through replace_text, which folds it into an owned buffer
// created on first use. set_address detects the family and refuses a change of it, while set
// stores the text unchecked, so validity has to be asked for separately. The factories build
// records, and two mapping functions translate between transports and socket families.
std::string FoldHex(const char* text) {
    std::string folded(text);
    for (char& c : folded)
        if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    return folded;
}

}  // namespace

CPmcNetworkAddress::~CPmcNetworkAddress() {
    if (text_) text_->destroy();
}

void CPmcNetworkAddress::release() {
    delete this;
}

int CPmcNetworkAddress::replace_text(const char* text) {
    // The folded copy is complete before the buffer changes, so the text passed in may point into
    // this record's own buffer.
    std::string folded = FoldHex(text);
    if (!text_) {
        text_ = CPmsOctetBuffer::create();
        if (!text_) return kPmNoMemory;
    }
    return text_->set(folded.data(), folded.size());
}

int CPmcNetworkAddress::set_address(const char* text) {
    if (!text) return kPmBadArgument;
    std::string folded = FoldHex(text);
    EProtocol detected = kUnknown;
    if (int r = AddressFamilyOf(folded.c_str(), &detected); r != 0) return r;
    if (family_ != kUnknown && family_ != detected) return kPmBadArgument;
    if (int r = replace_text(folded.c_str()); r != 0) return r;
    if (family_ == kUnknown) family_ = detected;
    return 0;
}

int CPmcNetworkAddress::set(const char* text, EProtocol family, uint16_t port) {
    if (!text) return kPmBadArgument;
    if (int r = replace_text(text); r != 0) return r;
    // kUnknown and port 0 mean "keep the present value": after a set with port 161, a set with
    // port 0 still leaves 161. Clearing either takes set_family or set_port.
    if (family != kUnknown) family_ = family;
    if (port != 0) port_ = port;
    return 0;
}

int CPmcNetworkAddress::get(CPmsOctetBuffer** text, EProtocol* family, uint16_t* port) {
    if (!text || !text_) return kPmBadArgument;
    // The caller receives a clone and must destroy it; family and port are optional outputs.
    if (int r = text_->clone(text); r != 0) return r;
    if (!*text) return kPmNoMemory;
    if (family) *family = family_;
    if (port) *port = port_;
    return 0;
}

int CPmcNetworkAddress::set_family(EProtocol family) {
    // Stores kUnknown too, unlike set, after which set_address accepts a text of any family again.
    family_ = family;
    return 0;
}

int CPmcNetworkAddress::set_port(uint16_t port) {
    port_ = port;
    return 0;
}

bool CPmcNetworkAddress::equals(IPmcNetworkAddress* other) {
    if (!other) return false;
    const char* mine = get_text();
    const char* theirs = other->get_text();
    if (!mine || !theirs) return false;
    bool same = false;
    // A text that cannot be parsed makes the addresses unequal rather than raising an error, so a
    // record holding an invalid text does not even equal itself.
    if (SameAddress(mine, theirs, &same) != 0 || !same) return false;
    return family_ == other->get_family() && (other->get_port() == 0 || other->get_port() == port_);
}

int CPmcNetworkAddress::clone(IPmcNetworkAddress** out) {
    if (!out) return kPmBadArgument;
    *out = nullptr;
    CPmcNetworkAddress* copy = PmNew<CPmcNetworkAddress>();
    if (!copy) return kPmBadArgument;
    if (const char* text = get_text()) {
        if (int r = copy->set(text, family_, port_); r != 0) {
            copy->release();
            return r;
        }
    }
    // Needed for a record without text, where set is not called: its family and port would
    // otherwise be lost in the copy.
    copy->family_ = family_;
    copy->port_ = port_;
    *out = copy;
    return 0;
}

bool CPmcNetworkAddress::is_valid() {
    const char* text = get_text();
    bool is_address = false;
    return text && IsAddressText(text, &is_address) == 0 && is_address;
}

int CPmcNetworkAddress::normalize() {
    const char* text = get_text();
    if (!text) return kPmBadArgument;
    CPmsOctetBuffer* canonical = nullptr;
    if (int r = ParseAddress(text, &canonical); r != 0) return r;
    // The canonical text is copied into the record before its buffer is destroyed. A failed parse
    // returned earlier, leaving the old text in place.
    int r = replace_text(canonical->get_data() ? canonical->get_data() : "");
    canonical->destroy();
    return r;
}

const char* CPmcNetworkAddress::get_text() {
    // An empty buffer counts as no text, so callers need to test only for null. The pointer
    // belongs to the record.
    return text_ && text_->get_length() > 0 ? text_->get_data() : nullptr;
}

IPmcNetworkAddress* CreateNetworkAddress(int* error) {
    CPmcNetworkAddress* address = PmNew<CPmcNetworkAddress>();
    if (error) *error = address ? 0 : kPmNoMemory;
    return address;
}

IPmcNetworkAddress* CreateNetworkAddressFromText(const char* text, uint16_t port, int* error) {
    int ignored;
    // Binding to a local when the caller passes no error pointer lets each path below write its
    // result without a test.
    int& err = error ? *error : ignored;
    if (!text) {
        err = kPmBadArgument;
        return nullptr;
    }
    IPmcNetworkAddress::EProtocol family = IPmcNetworkAddress::kUnknown;
    if (int r = AddressFamilyOf(text, &family); r != 0) {
        err = r;
        return nullptr;
    }
    CPmcNetworkAddress* address = PmNew<CPmcNetworkAddress>();
    if (!address) {
        err = kPmNoMemory;
        return nullptr;
    }
    err = address->set(text, family, port);
    return address;
}

int AddressFamilyFromProtocol(int protocol) {
    switch (protocol) {
        case IPmcNetworkAddress::kUdpIPv4:
            return AF_INET;
        case IPmcNetworkAddress::kIpx:
            return AF_IPX;
        case IPmcNetworkAddress::kUdpIPv6:
            return AF_INET6;
        // Values that combine transports, such as 3 (kUdpIPv4 plus kIpx), name no single family
        // and end here with kUnknown.
        default:
            return AF_UNSPEC;
    }
}

IPmcNetworkAddress::EProtocol ProtocolFromAddressFamily(int family) {
    switch (family) {
        case AF_INET:
            return IPmcNetworkAddress::kUdpIPv4;
        case AF_IPX:
            return IPmcNetworkAddress::kIpx;
        case AF_INET6:
            return IPmcNetworkAddress::kUdpIPv6;
        default:
            return IPmcNetworkAddress::kUnknown;
    }
}

}  // namespace kelv::pm
