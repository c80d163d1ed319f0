// The option classes: connection values, the lookup of options by name, and the
// model check of the supported device family.
#include "printmgmt/tnv/tnv_option.h"

#include <cstring>

#include "printmgmt/base/pm_result.h"

namespace kelv::pm {

// Each identifier is used in is_supported_device as a prefix of the sysObjectID the device
// reports. No entry is a prefix of another, so at most one can match and the order of the rows
// does not matter. The size 6 must agree with the extern declaration in the header, which also
// gives this const array external linkage.
const SupportedModel kSupportedModels[6] = {
    {"1.3.6.1.4.1.91762.1.11.93.1.34.41.1", "Brevant-IV K11"},
    {"1.3.6.1.4.1.91762.1.11.93.1.34.41.2", "Brevant-IV K21"},
    {"1.3.6.1.4.1.91762.1.11.93.1.34.41.3", "Brevant-IV K31"},
    {"1.3.6.1.4.1.91762.1.11.93.1.35.17.1", "Salvent-IV K11"},
    {"1.3.6.1.4.1.91762.1.11.93.1.35.17.2", "Salvent-IV K21"},
    {"1.3.6.1.4.1.91762.1.11.93.1.35.17.3", "Salvent-IV K31"},
};

namespace {

// Boolean options: true when the device table has the row (status 0: any status).
struct RowOption {
    const char* name;
    // Any one of these device indexes is enough. Places left out of an initializer become 0, and
    // get_option skips zeros, so 0 cannot serve as a device index here.
    int32_t rows[3];
    int32_t status;
};
// FinisherPunch is true if 122, 128 or 129 is listed, while FinisherPunchHole3 needs 128 itself.
// OutTrayMailBox is the one entry that also asks for a status: row 105 with status 2 gives true,
// with status 5 false.
const RowOption kRowOptions[] = {
    {"Scanner", {102}, 0},
    {"Copier", {103}, 0},
    {"FAXUnit", {104}, 0},
    {"HardDisk", {11}, 0},
    {"InTrayHCF", {107}, 0},
    {"InTrayHCFA3", {136}, 0},
    {"InTrayHCF3_1", {169}, 0},
    {"OutTrayOffsetCatch", {132}, 0},
    {"Finisher", {123, 134}, 0},
    {"FinisherStaple", {121}, 0},
    {"OutTrayMailBox", {105}, 2},
    {"FinisherPunch", {122, 128, 129}, 0},
    {"FinisherPunchHole2", {122}, 0},
    {"FinisherPunchHole3", {128}, 0},
    {"FinisherPunchHole4", {129}, 0},
    {"FinisherInterposer", {125}, 0},
    {"FinisherBooklet", {124}, 0},
    {"FinisherFolder", {127}, 0},
};

// Signed options that are one member.
struct IntOption {
    const char* name;
    // The pointer is typed on the base class, so get_option can apply it to its own object with
    // this->*.
    int32_t CTNVDevCommOption::*member;
};

// The comparison is exact and case-sensitive, so option names have to be spelled as in the tables.
bool Is(const char* a, const char* b) {
    return std::strcmp(a, b) == 0;
}

}  // namespace

// The member table needs access to protected members: a friend-free way is a
// derived accessor type.
struct OptionAccess : CTNVDevCommOption {
    // Naming the members through OptionAccess satisfies the access rule for protected members, yet
    // each expression still has the type int32_t CTNVDevCommOption::*. No OptionAccess object is
    // needed, and none could be made, because is_supported_OID stays pure virtual here.
    static const IntOption* Table(size_t* count) {
        // Static storage keeps the returned pointer valid after the call. A new signed option that
        // is a plain member needs just a row here, as the count is computed from the array.
        static const IntOption table[] = {
            {"MemorySizeInKByte", &OptionAccess::memory_kb_},
            {"FAXMaxSpeedDial", &OptionAccess::fax_max_speed_dial_},
            {"FAXType", &OptionAccess::fax_type_},
            {"NumberOfInputTray", &OptionAccess::input_count_},
            {"PrinterRomVersionMajor", &OptionAccess::rom_major_},
            {"PrinterRomVersionMinor", &OptionAccess::rom_minor_},
            {"PrinterRomVersionRevision", &OptionAccess::rom_revision_},
            {"PaperSizeGroupSetting", &OptionAccess::paper_size_group_},
            {"PaperSize8KSetting", &OptionAccess::paper_size_8k_},
            {"FinisherBookletImpression", &OptionAccess::booklet_max_impression_},
            {"SpeedModeSetting", &OptionAccess::speed_mode_},
            {"PrintLimitedColorSetting", &OptionAccess::limited_color_},
            {"UserPromptSetting", &OptionAccess::user_prompt_},
            {"MinPasswordLength", &OptionAccess::min_password_length_},
            {"MonopolyMailboxBin", &OptionAccess::monopoly_mailbox_bin_},
            {"UseEnvelopeAsPaperType", &OptionAccess::envelope_as_paper_type_},
        };
        *count = sizeof table / sizeof table[0];
        return table;
    }
};

// ---- CTNVDevCommOption -------------------------------------------------------------

CTNVDevCommOption::CTNVDevCommOption()
    : transport_(IPmcNetworkAddress::kUdpIPv4),
      port_(0),
      timeout_(0),
      retries_(0),
      max_size_(0),
      version_(-1),
      user_(nullptr),
      security_level_(0),
      auth_protocol_(0),
      priv_protocol_(0),
      auth_passphrase_(nullptr),
      priv_passphrase_(nullptr),
      context_name_(nullptr),
      community_set_(false) {
    address_[0] = '\0';
    community_[0] = '\0';
    // Clears the option data and leaves the connection values alone. refresh_options calls the
    // same method before each reading, when those values are still needed.
    initialize_data();
}

// The members hold no values yet at this point, so the copy is complete only as long as the
// assignment below writes every one of them.
CTNVDevCommOption::CTNVDevCommOption(const CTNVDevCommOption& other) {
    *this = other;
}

// Members are copied one by one, so a new member must be added here as well, or copies will carry
// an indeterminate value in it.
CTNVDevCommOption& CTNVDevCommOption::operator=(const CTNVDevCommOption& other) {
    if (this == &other) return *this;
    transport_ = other.transport_;
    std::memcpy(address_, other.address_, sizeof address_);
    port_ = other.port_;
    timeout_ = other.timeout_;
    retries_ = other.retries_;
    max_size_ = other.max_size_;
    version_ = other.version_;
    // The user, passphrase and context strings are copied as pointers: both objects then refer to
    // the same text, and neither frees it.
    user_ = other.user_;
    security_level_ = other.security_level_;
    auth_protocol_ = other.auth_protocol_;
    priv_protocol_ = other.priv_protocol_;
    auth_passphrase_ = other.auth_passphrase_;
    priv_passphrase_ = other.priv_passphrase_;
    context_name_ = other.context_name_;
    std::memcpy(community_, other.community_, sizeof community_);
    community_set_ = other.community_set_;
    std::memcpy(rom_version_, other.rom_version_, sizeof rom_version_);
    std::memcpy(sys_name_, other.sys_name_, sizeof sys_name_);
    std::memcpy(netware_name_, other.netware_name_, sizeof netware_name_);
    duplex_module_ = other.duplex_module_;
    reserved1_ = other.reserved1_;
    manual_feeder_ = other.manual_feeder_;
    offset_catch_ = other.offset_catch_;
    reserved2_ = other.reserved2_;
    mailbox_running_ = other.mailbox_running_;
    reserved3_ = other.reserved3_;
    reserved4_ = other.reserved4_;
    reserved5_ = other.reserved5_;
    reserved6_ = other.reserved6_;
    isdn_g4_kit_ = other.isdn_g4_kit_;
    line_switch_kit_ = other.line_switch_kit_;
    memory_kb_ = other.memory_kb_;
    fax_max_speed_dial_ = other.fax_max_speed_dial_;
    fax_type_ = other.fax_type_;
    rom_major_ = other.rom_major_;
    rom_minor_ = other.rom_minor_;
    rom_revision_ = other.rom_revision_;
    paper_size_group_ = other.paper_size_group_;
    paper_size_8k_ = other.paper_size_8k_;
    booklet_max_impression_ = other.booklet_max_impression_;
    speed_mode_ = other.speed_mode_;
    limited_color_ = other.limited_color_;
    min_password_length_ = other.min_password_length_;
    user_prompt_ = other.user_prompt_;
    monopoly_mailbox_bin_ = other.monopoly_mailbox_bin_;
    envelope_as_paper_type_ = other.envelope_as_paper_type_;
    device_count_ = other.device_count_;
    std::memcpy(devices_, other.devices_, sizeof devices_);
    input_count_ = other.input_count_;
    std::memcpy(inputs_, other.inputs_, sizeof inputs_);
    output_count_ = other.output_count_;
    std::memcpy(outputs_, other.outputs_, sizeof outputs_);
    return *this;
}

CTNVDevCommOption::~CTNVDevCommOption() = default;

// Valid only for an object made with new. One built in storage the caller provides must have its
// destructor run instead.
void CTNVDevCommOption::destroy() {
    delete this;
}

void CTNVDevCommOption::SetCommunityStr(const char* community) {
    CopyField(community_, sizeof community_, community);
    // The flag and not the text decides whether a community is passed on, so an empty community
    // still counts as set. Init does not reset it. For CTNVPelokartOption call this before Init,
    // because Init already talks to the device.
    community_set_ = true;
}

// Run by the constructor and at the start of refresh_options, so rows and flags from an earlier
// reading cannot mix with new ones. Zero counts also make every tray index out of range until
// trays are read.
void CTNVDevCommOption::initialize_data() {
    rom_version_[0] = sys_name_[0] = netware_name_[0] = '\0';
    duplex_module_ = reserved1_ = manual_feeder_ = offset_catch_ = reserved2_ = mailbox_running_ = false;
    reserved3_ = reserved4_ = reserved5_ = reserved6_ = isdn_g4_kit_ = line_switch_kit_ = false;
    memory_kb_ = fax_max_speed_dial_ = fax_type_ = rom_major_ = rom_minor_ = rom_revision_ = 0;
    paper_size_group_ = paper_size_8k_ = booklet_max_impression_ = speed_mode_ = limited_color_ = 0;
    min_password_length_ = user_prompt_ = monopoly_mailbox_bin_ = envelope_as_paper_type_ = 0;
    device_count_ = input_count_ = output_count_ = 0;
    std::memset(devices_, 0, sizeof devices_);
    std::memset(inputs_, 0, sizeof inputs_);
    std::memset(outputs_, 0, sizeof outputs_);
}

bool CTNVDevCommOption::has_device_index(int32_t index, int32_t* status) const {
    // The bound holds the loop inside devices_ whatever the count says.
    int32_t n = device_count_ < kMaxDeviceRows ? device_count_ : kMaxDeviceRows;
    for (int32_t i = 0; i < n; ++i) {
        if (devices_[i].index == index) {
            // The status is written only when a row is found, so callers preset their variable.
            // With duplicate indexes the first row wins.
            if (status) *status = devices_[i].status;
            return true;
        }
    }
    return false;
}

// Stores the connection values and makes no client itself. The address and transport are written
// before the transport is checked, so after an error the object holds a mix of old and new values
// and needs another Init before use.
int CTNVDevCommOption::Init(IPmcNetworkAddress::EProtocol transport, const char* address, ITNVPluginUSM* usm,
                            uint32_t timeout, uint32_t retries, uint32_t max_size) {
    if (!address || !usm) return kPmsBadArgument;
    CopyField(address_, sizeof address_, address);
    transport_ = transport;
    // The port is derived from the transport; the caller has no parameter for it.
    if (!SnmpPortOfTransport(transport, &port_)) return kPmsBadArgument;
    timeout_ = timeout;
    retries_ = retries;
    max_size_ = max_size;
    version_ = usm->get_version();
    // Only pointers to the strings are kept. They are read again each time a client is opened, so
    // the text behind them has to outlive every later refresh_options call, and that of any copy
    // of this object.
    const PmcUsmValues values = UsmValuesOf(usm);
    user_ = values.user;
    security_level_ = values.security_level;
    auth_protocol_ = values.auth_protocol;
    priv_protocol_ = values.priv_protocol;
    auth_passphrase_ = values.auth_passphrase;
    priv_passphrase_ = values.priv_passphrase;
    context_name_ = values.context_name;
    return 0;
}

PmcUsmValues CTNVDevCommOption::usm_values() const {
    return {user_, security_level_, auth_protocol_, priv_protocol_, auth_passphrase_, priv_passphrase_,
            context_name_};
}

// Each call gives a new client that the caller must release; the readers leave that to the
// destructor of their Request. A null community tells OpenDeviceClient that none was set.
IPmcGetData* CTNVDevCommOption::open_client(int* result) const {
    return OpenDeviceClient(
        {address_, transport_, port_, version_, usm_values(), timeout_, retries_, max_size_},
        community_set_ ? community_ : nullptr, result);
}

// The text returned points into this object. It changes with the next refresh_options and is gone
// once the object is destroyed. The index matters for the three tray names only and is ignored for
// the others.
int CTNVDevCommOption::get_option(const char* name, const char** text, int index) const {
    if (!name || !text) return kPmsBadArgument;
    if (Is(name, "PrinterRomVersion")) return *text = rom_version_, 0;
    if (Is(name, "SysName")) return *text = sys_name_, 0;
    if (Is(name, "NetWareSAPUnitName")) return *text = netware_name_, 0;
    bool tray = Is(name, "InputTrayName") || Is(name, "InputTrayDescription") || Is(name, "InputTrayMediaType");
    if (!tray) return kPmsUnsupported;
    // The index counts from 0, while the ordinal stored in a tray counts from 1: index 0 returns
    // the tray with ordinal 1.
    if (index < 0 || index >= input_count_) return kPmIndexOutOfRange;
    const OptionInputTray& t = inputs_[index];
    *text = Is(name, "InputTrayName") ? t.name : Is(name, "InputTrayDescription") ? t.description : t.media_type;
    return 0;
}

// No option has an unsigned value, so any name is answered as unsupported once the pointers are
// checked.
int CTNVDevCommOption::get_option(const char* name, uint32_t* value, int) const {
    if (!name || !value) return kPmsBadArgument;
    return kPmsUnsupported;
}

// Looks in three places in turn: the plain members, the values computed from the device rows or
// memory size, and the tray fields. The output is left unwritten on every error.
int CTNVDevCommOption::get_option(const char* name, int32_t* value, int index) const {
    if (!name || !value) return kPmsBadArgument;
    size_t count = 0;
    const IntOption* table = OptionAccess::Table(&count);
    for (size_t i = 0; i < count; ++i)
        if (Is(name, table[i].name)) return *value = this->*(table[i].member), 0;
    // Integer division drops the remainder: 2097152 KB gives 2048, and 1000000 KB gives 976.
    if (Is(name, "MemorySizeInMByte")) return *value = memory_kb_ / 1024, 0;
    // Reports the stored status of row 141, or 0 if the device does not list it. A row whose own
    // status is 0 therefore looks the same as a missing one.
    if (Is(name, "FAXSIPStatus")) {
        int32_t status = 0;
        *value = has_device_index(141, &status) ? status : 0;
        return 0;
    }
    // Row 123 is tested first: a device listing both 123 and 134 reports 5, one with 134 alone
    // reports 4, and one with neither reports 0.
    if (Is(name, "FinisherType")) {
        *value = has_device_index(123, nullptr) ? 5 : has_device_index(134, nullptr) ? 4 : 0;
        return 0;
    }
    static const struct {
        const char* name;
        int32_t OptionInputTray::*field;
    } kTrayFields[] = {
        {"InputTrayIndex", &OptionInputTray::ordinal},
        {"InputTrayType", &OptionInputTray::type},
        {"InputTrayMaxCapacityInSheets", &OptionInputTray::capacity},
        {"InputTrayCurrentLevelInPercent", &OptionInputTray::percent},
        {"InputTrayMediaSize", &OptionInputTray::medium_size},
        {"InputTrayMediaDirection", &OptionInputTray::direction},
        {"InputTrayMediaDimFeedDirChosen", &OptionInputTray::feed_dimension},
        {"InputTrayMediaDimXFeedDirChosen", &OptionInputTray::cross_dimension},
    };
    for (const auto& f : kTrayFields) {
        if (!Is(name, f.name)) continue;
        // The name is matched before the index is checked, so a known tray option with a bad index
        // gives kPmIndexOutOfRange and an unknown name gives kPmsUnsupported.
        if (index < 0 || index >= input_count_) return kPmIndexOutOfRange;
        *value = inputs_[index].*(f.field);
        return 0;
    }
    return kPmsUnsupported;
}

// Tries the device rows first, then the flags the readers set. A missing unit is a successful
// answer of false; an error code means the name is not a boolean option.
int CTNVDevCommOption::get_option(const char* name, bool* value, int) const {
    if (!name || !value) return kPmsBadArgument;
    for (const RowOption& o : kRowOptions) {
        if (!Is(name, o.name)) continue;
        bool found = false;
        // Each row number is looked up separately and one hit is enough. For Finisher, a device
        // with 134 but not 123 still gives true.
        for (int32_t row : o.rows) {
            int32_t status = 0;
            if (row && has_device_index(row, &status) && (o.status == 0 || status == o.status)) found = true;
        }
        *value = found;
        return 0;
    }
    if (Is(name, "DuplexModule")) return *value = duplex_module_, 0;
    if (Is(name, "OffsetCatch")) return *value = offset_catch_, 0;
    if (Is(name, "InTrayMSI")) return *value = manual_feeder_, 0;
    if (Is(name, "FAXISDNG4Kit")) return *value = isdn_g4_kit_, 0;
    if (Is(name, "FAXLineSwitchKit")) return *value = line_switch_kit_, 0;
    return kPmsUnsupported;
}

// ---- CTNVPelokartOption -------------------------------------------------------------

CTNVPelokartOption::CTNVPelokartOption() {
    // Stays empty until Init has matched a model.
    sys_object_id_[0] = '\0';
}

// The base copy constructor handles the shared members, leaving just the identifier to copy here.
CTNVPelokartOption::CTNVPelokartOption(const CTNVPelokartOption& other) : CTNVDevCommOption(other) {
    std::memcpy(sys_object_id_, other.sys_object_id_, sizeof sys_object_id_);
}

CTNVPelokartOption& CTNVPelokartOption::operator=(const CTNVPelokartOption& other) {
    CTNVDevCommOption::operator=(other);
    std::memcpy(sys_object_id_, other.sys_object_id_, sizeof sys_object_id_);
    return *this;
}

CTNVPelokartOption::~CTNVPelokartOption() = default;

int CTNVPelokartOption::Init(IPmcNetworkAddress::EProtocol transport, const char* address, ITNVPluginUSM* usm,
                             uint32_t timeout, uint32_t retries, uint32_t max_size) {
    // The base stores the connection values first because is_supported_device reads them. Its
    // error is returned before any client is created.
    int r = CTNVDevCommOption::Init(transport, address, usm, timeout, retries, max_size);
    return r != 0 ? r : is_supported_device();
}

// Compares only as many characters as oid has, so a shorter identifier matches a whole branch:
// "1.3.6.1.4.1" accepts each of the supported models. A null oid sets no condition and gives true.
bool CTNVPelokartOption::is_supported_OID(const char* oid) {
    if (!oid) return true;
    return std::strncmp(sys_object_id_, oid, std::strlen(oid)) == 0;
}

int CTNVPelokartOption::get_option(const char* name, const char** text, int index) const {
    if (!name || !text) return kPmsBadArgument;
    return CTNVDevCommOption::get_option(name, text, index);
}

int CTNVPelokartOption::get_option(const char* name, int32_t* value, int index) const {
    if (!name || !value) return kPmsBadArgument;
    return CTNVDevCommOption::get_option(name, value, index);
}

int CTNVPelokartOption::get_option(const char* name, bool* value, int index) const {
    if (!name || !value) return kPmsBadArgument;
    return CTNVDevCommOption::get_option(name, value, index);
}

// Asks the device for its sysObjectID and looks it up in kSupportedModels, returning 0 for a
// supported model and an error otherwise. It makes its own client instead of using open_client, so
// that it can compare the address family with the transport before init.
int CTNVPelokartOption::is_supported_device() const {
    int r = 0;
    IPmcGetData* client = pmc_create_get_data(&r);
    if (!client) {
        TnvLog()->log(kLogError, "pmc_create_get_data()");
        return r;
    }
    IPmcNetworkAddress::EProtocol family{};
    r = client->transport_of(address_, &family);
    // An address of another family than the requested transport is rejected here, before the
    // client is initialized with it.
    if (r == 0 && family != transport_) r = kPmsBadArgument;
    if (r == 0) {
        // The community has to be handed over before init, and only if one was set.
        if (community_set_) client->set_community(community_);
        PmcUsmValues usm = usm_values();
        r = client->init(address_, transport_, port_, version_, &usm, timeout_, retries_, max_size_);
        if (r != 0) TnvLog()->log(kLogError, "pGetData->init()");
    }
    // This is sysObjectID, a scalar of the standard system group. From here on each step runs only
    // if r is still 0, so the first error is the one returned.
    if (r == 0 && (r = client->add_oid_string("1.3.6.1.2.1.1.2", true)) != 0)
        TnvLog()->log(kLogError, "pGetData->add_oid_string()");
    char value[256] = "";
    if (r == 0) r = client->get_text(value, sizeof value);
    // The single release for all paths after creation, failed or not. The reply is already in the
    // local buffer, so nothing below needs the client.
    client->release();
    if (r != 0) return r;
    for (const SupportedModel& model : kSupportedModels) {
        size_t n = std::strlen(model.sys_object_id);
        if (std::strncmp(value, model.sys_object_id, n) != 0) continue;
        CopyField(sys_object_id_, sizeof sys_object_id_, value);
        // The character after the prefix must end the number. With the entry ending in 41.1, a
        // device reporting 41.1 or 41.1.7 is accepted, and one reporting 41.12 is refused because
        // a 2 follows.
        return value[n] == '.' || value[n] == '\0' ? 0 : kPmsBadArgument;
    }
    return kPmsBadArgument;
}

}  // namespace kelv::pm
