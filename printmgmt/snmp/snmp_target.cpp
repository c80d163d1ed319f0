// Targets of the SNMP object model: copying and comparing go through the shared
// interface, so a target of one class never copies from or equals one of another.
#include "printmgmt/snmp/snmp_target.h"

#include <cstring>

#include "printmgmt/base/pm_memory.h"
#include "printmgmt/base/pm_result.h"

namespace kelv::pm {

// The address is a clone this object owns, so it goes back through its own release. It is null
// when no address was ever set.
CPmsSnmpTarget::~CPmsSnmpTarget() {
    if (address_) address_->release();
}

int CPmsSnmpTarget::set_address(IPmcNetworkAddress* address) {
    if (address_) address_->release();
    address_ = nullptr;
    if (!address) return 0;
    // Starts as null so that a clone that fails without writing to it leaves the target with no
    // address instead of a stray pointer. The old address is gone by then in either case.
    IPmcNetworkAddress* copy = nullptr;
    int result = address->clone(&copy);
    address_ = copy;
    return result;
}

// Copies the part common to both classes; the derived copy_from methods call it before their own
// fields. The address goes first because it is the one step that can fail, so a failure leaves
// version, time-out, retries, size and port as they were.
int CPmsSnmpTarget::copy_from(IPmsSnmpTarget* other) {
    if (!other) return kPmBadArgument;
    if (int r = set_address(other->get_address()); r != 0) return r;
    version_ = other->get_version();
    timeout_ = other->get_timeout();
    retries_ = other->get_retries();
    max_message_size_ = other->get_max_message_size();
    port_ = other->get_port();
    return 0;
}

// Version, time-out, retries, size, port and address take no part in equality.
bool CPmsSnmpTarget::equals(IPmsSnmpTarget*) {
    // With nothing to compare here, the result of the derived equals methods rests on the class
    // and the credentials.
    return true;
}

void CPmsSnmpTarget::query_interface(int kind, void** out) {
    if (!out) return;
    // The conversion is explicit because a void pointer forgets its type: with virtual bases the
    // interface and the object can have different addresses, so the caller must cast back to
    // exactly the type that the kind stands for. The pointer is borrowed, as no reference is
    // counted.
    if (kind == kTargetInterface)
        *out = static_cast<IPmsSnmpTarget*>(this);
    else if (kind == kTargetCommonPart)
        *out = this;
    else
        *out = nullptr;
}

// Community target.

CPmsCommunityTarget::~CPmsCommunityTarget() {
    // The text came from PmAlloc, so it must go back through PmFree.
    PmFree(community_);
}

// The override chooses the visitor method, so a visitor needs no test of the target's class. Its
// return code passes through unchanged.
int CPmsCommunityTarget::accept(IPmsTargetVisitor* visitor) {
    return visitor ? visitor->visit_community(this) : kPmBadArgument;
}

// Resetting the pointer keeps the destructor or the next set_community from freeing the same block
// twice. Afterwards get_community returns null.
void CPmsCommunityTarget::clear_credentials() {
    PmFree(community_);
    community_ = nullptr;
}

int CPmsCommunityTarget::set_community(const char* community) {
    clear_credentials();
    if (!community) return 0;
    size_t length = std::strlen(community);
    // One byte more for the terminator: "public" takes 7 bytes. An empty string therefore still
    // gets a block of 1 byte and stays distinct from null, a difference that equals observes.
    char* copy = static_cast<char*>(PmAlloc(length + 1));
    if (!copy) return kPmNoMemory;
    std::memcpy(copy, community, length + 1);
    community_ = copy;
    return 0;
}

// Handles the kinds of this class and leaves the rest to the base, which also writes the null for
// unknown kinds.
void CPmsCommunityTarget::query_interface(int kind, void** out) {
    if (!out) return;
    if (kind == 2 || kind == kCommunityInterface)
        *out = static_cast<IPmsCommunityTarget*>(this);
    else
        CPmsSnmpTarget::query_interface(kind, out);
}

int CPmsCommunityTarget::copy_from(IPmsSnmpTarget* other) {
    if (!other) return kPmBadArgument;
    if (int r = CPmsSnmpTarget::copy_from(other); r != 0) return r;
    void* found = nullptr;
    // Asks for the interface instead of casting, because a target of another class answers null
    // here. The shared fields have already been copied at this point; clone destroys its copy on
    // such a failure.
    other->query_interface(kCommunityInterface, &found);
    if (!found) return kPmBadArgument;
    return set_community(static_cast<IPmsCommunityTarget*>(found)->get_community());
}

bool CPmsCommunityTarget::equals(IPmsSnmpTarget* other) {
    if (!other || !CPmsSnmpTarget::equals(other)) return false;
    void* found = nullptr;
    other->query_interface(kCommunityInterface, &found);
    if (!found) return false;
    const char* theirs = static_cast<IPmsCommunityTarget*>(found)->get_community();
    // Two targets without a community are equal, but none and an empty one are not.
    if (!community_) return theirs == nullptr;
    return theirs && std::strcmp(community_, theirs) == 0;
}

IPmsSnmpTarget* CPmsCommunityTarget::clone(int* result) {
    int r = 0;
    IPmsCommunityTarget* copy = CreateCommunityTarget(&r);
    // The copy has no other owner yet, so a failed copy_from must destroy it here. If the factory
    // itself fails, copy is null and r already holds its code.
    if (copy && (r = copy->copy_from(this)) != 0) {
        copy->destroy();
        copy = nullptr;
    }
    if (result) *result = r;
    return copy;
}

// User-based target.

namespace {
// Pass phrases do not outlive their use in freed memory.
void WipeText(CPmsString& text) {
    // Overwrites the string's own buffer in place, which is why the const of c_str is cast away.
    // An empty string has nothing to wipe.
    if (text.get_length()) Wipe(const_cast<char*>(text.c_str()), text.get_length());
}
}  // namespace

// The body runs before the members are destroyed, so both buffers still exist when they are wiped.
CPmsUsmTarget::~CPmsUsmTarget() {
    WipeText(auth_passphrase_);
    WipeText(priv_passphrase_);
}

int CPmsUsmTarget::accept(IPmsTargetVisitor* visitor) {
    return visitor ? visitor->visit_usm(this) : kPmBadArgument;
}

void CPmsUsmTarget::query_interface(int kind, void** out) {
    if (!out) return;
    if (kind == 4 || kind == kUsmInterface)
        *out = static_cast<IPmsUsmTarget*>(this);
    else
        CPmsSnmpTarget::query_interface(kind, out);
}

int CPmsUsmTarget::set_user(const char* user) {
    // Checked before assigning, and counted in bytes: 32 pass and 33 are refused, so a name with
    // multi-byte characters reaches the limit sooner.
    if (user && std::strlen(user) > kMaxUserLength) return kPmBadArgument;
    user_.assign(user ? user : "");
    return 0;
}

int CPmsUsmTarget::set_auth_passphrase(const char* text) {
    // The caller may pass back what get_auth_passphrase returned. Wiping first would then erase
    // the source before assign reads it. This compares pointers, so equal text in another buffer
    // takes the normal path.
    if (text == auth_passphrase_.c_str()) return 0;
    // Must come before assign, which may free the old buffer or leave the tail of a longer phrase
    // in it.
    WipeText(auth_passphrase_);
    auth_passphrase_.assign(text ? text : "");
    return 0;
}

int CPmsUsmTarget::set_priv_passphrase(const char* text) {
    // Same order as for the authentication phrase: own buffer, wipe, assign.
    if (text == priv_passphrase_.c_str()) return 0;
    WipeText(priv_passphrase_);
    priv_passphrase_.assign(text ? text : "");
    return 0;
}

int CPmsUsmTarget::set_context_name(const char* text) {
    context_name_.assign(text ? text : "");
    return 0;
}

int CPmsUsmTarget::set_context_engine_id(const void* data, uint64_t length) {
    // Null data or zero length empties the ID and is no error, so copy_from can hand over an empty
    // buffer as it is.
    if (data && length)
        (void)context_engine_id_.set(data, length);
    else
        (void)context_engine_id_.set_text("");
    return 0;
}

int CPmsUsmTarget::copy_from(IPmsSnmpTarget* other) {
    if (!other) return kPmBadArgument;
    if (int r = CPmsSnmpTarget::copy_from(other); r != 0) return r;
    void* found = nullptr;
    other->query_interface(kUsmInterface, &found);
    if (!found) return kPmBadArgument;
    IPmsUsmTarget* o = static_cast<IPmsUsmTarget*>(found);
    // Each step runs only while r is 0, so the first failure is returned and the later fields keep
    // their old values.
    int r = set_user(o->get_user());
    if (r == 0) r = set_security_level(o->get_security_level());
    if (r == 0) r = set_auth_protocol(o->get_auth_protocol());
    if (r == 0) r = set_priv_protocol(o->get_priv_protocol());
    if (r == 0) r = set_auth_passphrase(o->get_auth_passphrase());
    if (r == 0) r = set_priv_passphrase(o->get_priv_passphrase());
    if (r == 0) r = set_context_name(o->get_context_name());
    if (r == 0) {
        // Borrowed from the other target, so it is not destroyed here.
        CPmsOctetBuffer* id = o->get_context_engine_id();
        r = set_context_engine_id(id->get_data(), id->get_length());
    }
    return r;
}

bool CPmsUsmTarget::equals(IPmsSnmpTarget* other) {
    if (!other || !CPmsSnmpTarget::equals(other)) return false;
    void* found = nullptr;
    other->query_interface(kUsmInterface, &found);
    // A community target ends up here: it knows kinds 2 and 3, its base 0 and 1, so kind 5 gives
    // null.
    if (!found) return false;
    IPmsUsmTarget* o = static_cast<IPmsUsmTarget*>(found);
    // The context engine ID is learnt from the device and takes no part.
    return std::strcmp(get_user(), o->get_user()) == 0 && security_level_ == o->get_security_level() &&
           auth_protocol_ == o->get_auth_protocol() && priv_protocol_ == o->get_priv_protocol() &&
           std::strcmp(get_auth_passphrase(), o->get_auth_passphrase()) == 0 &&
           std::strcmp(get_priv_passphrase(), o->get_priv_passphrase()) == 0 &&
           std::strcmp(get_context_name(), o->get_context_name()) == 0;
}

IPmsSnmpTarget* CPmsUsmTarget::clone(int* result) {
    int r = 0;
    IPmsUsmTarget* copy = CreateUsmTarget(&r);
    // Works as in the community target. The copy also carries the context engine ID, although
    // equals ignores it.
    if (copy && (r = copy->copy_from(this)) != 0) {
        copy->destroy();
        copy = nullptr;
    }
    if (result) *result = r;
    return copy;
}

// Factories.

IPmsCommunityTarget* CreateCommunityTarget(int* result) {
    // The caller owns the new target. When PmNew gives null, the result is kPmNoMemory, on which
    // clone relies for its own code.
    CPmsCommunityTarget* target = PmNew<CPmsCommunityTarget>();
    if (result) *result = target ? 0 : kPmNoMemory;
    return target;
}

IPmsSnmpTarget* CreateTargetOfKind(int kind, int* result) {
    // The user-based kind is refused too; such targets come from CreateUsmTarget.
    if (kind != kCommunityTargetKind) {
        if (result) *result = kPmBadArgument;
        return nullptr;
    }
    return CreateCommunityTarget(result);
}

IPmsUsmTarget* CreateUsmTarget(int* result) {
    // A new target starts with version and time-out at -1, security level and protocols at 0.
    CPmsUsmTarget* target = PmNew<CPmsUsmTarget>();
    if (result) *result = target ? 0 : kPmNoMemory;
    return target;
}

}  // namespace kelv::pm
