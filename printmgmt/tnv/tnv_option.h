// The installed options of a bound device, read by name: CTNVDevCommOption holds
// the connection values, the option data and the lookup by name; CTNVPelokartOption
// admits only the supported device family at Init. Both classes are exported from
// libkelvpm.so.
#pragma once

#include <cstdint>

#include "printmgmt/net/network_address.h"
#include "printmgmt/snmp/get_data.h"
#include "printmgmt/snmpv3/snmp_v3_params.h"

// Keeps the classes visible outside the shared library even when it is built with hidden symbols
// by default.
#define KELVPM_EXPORT __attribute__((visibility("default")))

namespace kelv::pm {

// Rows beyond this limit are not stored, but the readers still look at them for the flags they
// set. Changing either limit changes the size of the exported classes.
constexpr int kMaxDeviceRows = 50;
constexpr int kMaxTrayRows = 20;
// Preset for a tray whose size is not given in micrometres or matches no table entry.
constexpr int kUnknownMediumSize = 10000;

struct OptionDeviceRow {
    int32_t index;
    int32_t status;
    char description[64];
};

struct OptionInputTray {
    // Counts from 1 in the order the device returned the rows.
    int32_t ordinal;
    int32_t type;
    int32_t medium_size;
    // 1 if no size matched, 2 if the feed side is the shorter one, 3 if it is at least as long as
    // the cross side.
    int32_t direction;
    // Capacity and percent are both -1 if the device does not count in sheets; percent alone is -1
    // if the level or capacity gives no ratio.
    int32_t capacity;
    int32_t percent;
    int32_t feed_dimension;
    int32_t cross_dimension;
    char name[64];
    char description[256];
    char media_type[256];
};

struct OptionOutputTray {
    int32_t ordinal;
    int32_t type;
    int32_t offset_stacking;
};

// Expected order of calls: SetCommunityStr if a community is needed, Init, refresh_options, then
// get_option. Virtual methods take their table slots in declaration order, so for outside callers
// the order here is as binding as the data layout.
class KELVPM_EXPORT CTNVDevCommOption {
  public:
    CTNVDevCommOption();
    CTNVDevCommOption(const CTNVDevCommOption& other);
    CTNVDevCommOption& operator=(const CTNVDevCommOption& other);

    virtual void destroy();
    virtual void SetCommunityStr(const char* community);
    // Returns the first reader's error, with the data read up to then left in place.
    virtual int refresh_options();
    virtual int Init(IPmcNetworkAddress::EProtocol transport, const char* address, ITNVPluginUSM* usm,
                     uint32_t timeout, uint32_t retries, uint32_t max_size);
    virtual bool is_supported_OID(const char* oid) = 0;
    virtual int get_option(const char* name, const char** text, int index) const;
    virtual int get_option(const char* name, uint32_t* value, int index) const;
    virtual int get_option(const char* name, int32_t* value, int index) const;
    virtual int get_option(const char* name, bool* value, int index) const;
    virtual ~CTNVDevCommOption();

  protected:
    void ConvertMediumLevel(int32_t unit, int32_t max_capacity, int32_t level, int32_t* capacity,
                            int32_t* percent);
    void MediaDimensionToMediumSize(int32_t unit, int32_t feed, int32_t cross, int32_t* size,
                                    int32_t* direction);
    // The status pointer may be null when only the presence of the row matters.
    bool has_device_index(int32_t index, int32_t* status) const;
    void initialize_data();
    int parse_version_value();

    // Each reader opens its own client and returns 0 or an error code. Several depend on the rows
    // stored by refresh_hrdevice_table, so that one has to run before them.
    int refresh_system_attributes();
    int refresh_hrdevice_table();
    int refresh_input_tray_table();
    int refresh_output_tray_table();
    int refresh_memory_size();
    int refresh_prt_media_table();
    int refresh_netware_attributes();
    int refresh_fax_attributes();
    int refresh_vqm_hrdev_detail_setting();
    int refresh_monopolyt_mailboxBin();
    int refresh_finisher_booklet_info();

    // A get-data client set up with this object's connection values; null with
    // the error (logged at the step that failed).
    IPmcGetData* open_client(int* result) const;
    PmcUsmValues usm_values() const;

    IPmcNetworkAddress::EProtocol transport_;
    char address_[64];
    uint16_t port_;
    uint32_t timeout_, retries_, max_size_;
    int32_t version_;
    // These strings are borrowed, as are the passphrases and context name below: the class neither
    // copies nor frees them.
    const char* user_;
    int32_t security_level_, auth_protocol_, priv_protocol_;
    const char* auth_passphrase_;
    const char* priv_passphrase_;
    const char* context_name_;
    char community_[256];
    // Tells a community that was never set from one set to an empty string.
    bool community_set_;
    char rom_version_[64];
    char sys_name_[256];
    char netware_name_[256];
    bool duplex_module_, reserved1_, manual_feeder_, offset_catch_, reserved2_, mailbox_running_,
        reserved3_, reserved4_, reserved5_, reserved6_, isdn_g4_kit_, line_switch_kit_;
    int32_t memory_kb_, fax_max_speed_dial_, fax_type_, rom_major_, rom_minor_, rom_revision_,
        paper_size_group_, paper_size_8k_, booklet_max_impression_, speed_mode_, limited_color_,
        min_password_length_, user_prompt_, monopoly_mailbox_bin_, envelope_as_paper_type_;
    // Number of filled entries in the array that follows; the same holds for the input and output
    // counts.
    int32_t device_count_;
    OptionDeviceRow devices_[kMaxDeviceRows];
    int32_t input_count_;
    OptionInputTray inputs_[kMaxTrayRows];
    int32_t output_count_;
    OptionOutputTray outputs_[kMaxTrayRows];
};

class KELVPM_EXPORT CTNVPelokartOption : public CTNVDevCommOption {
  public:
    CTNVPelokartOption();
    CTNVPelokartOption(const CTNVPelokartOption& other);
    CTNVPelokartOption& operator=(const CTNVPelokartOption& other);

    // Contacts the device, unlike the base version, and so can fail on the network as well as on
    // its arguments.
    int Init(IPmcNetworkAddress::EProtocol transport, const char* address, ITNVPluginUSM* usm,
             uint32_t timeout, uint32_t retries, uint32_t max_size) override;
    bool is_supported_OID(const char* oid) override;
    // Overriding some get_option overloads hides the rest of that name; the using declaration
    // below brings the uint32_t one back.
    int get_option(const char* name, const char** text, int index) const override;
    using CTNVDevCommOption::get_option;
    int get_option(const char* name, int32_t* value, int index) const override;
    int get_option(const char* name, bool* value, int index) const override;
    ~CTNVPelokartOption() override;

    const char* sys_object_id() const { return sys_object_id_; }

  private:
    int is_supported_device() const;

    // Mutable because is_supported_device is const and still records the identifier it matched.
    mutable char sys_object_id_[256];
};

// Outside code constructs the classes in storage of its own: their layouts are
// part of the exported interface.
static_assert(sizeof(CTNVDevCommOption) == 17064, "exported layout of CTNVDevCommOption");
// The two sizes differ by 256, exactly the identifier buffer this class adds.
static_assert(sizeof(CTNVPelokartOption) == 17320, "exported layout of CTNVPelokartOption");

// The six supported model identifiers and their names, shared with discovery.
struct SupportedModel {
    const char* sys_object_id;
    const char* name;
};
extern const SupportedModel kSupportedModels[6];

}  // namespace kelv::pm
