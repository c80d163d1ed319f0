// The device-status object of a bound handle: reads storage areas, devices,
// printer status, trays, toners, alerts and jobs on request and keeps the rows for
// the row exports; reads the character sets; cancels a device job with a SET.
#pragma once

#include <cstdint>
#include <vector>

#include "printmgmt/base/pm_result.h"
#include "printmgmt/snmp/get_data.h"
#include "printmgmt/snmpv3/snmp_v3_params.h"
#include "printmgmt/tnv/tnv_api.h"

namespace kelv::pm {

constexpr int kIndexOutOfRange = kPmIndexOutOfRange;

class CTNVDeviceStatus {
  public:
    CTNVDeviceStatus();

    [[nodiscard]] int Init(IPmcNetworkAddress::EProtocol transport, const char* address, ITNVPluginUSM* usm,
                           uint32_t timeout, uint32_t retries, uint32_t max_size);
    void set_get_community(const char* community);
    // The write community has no built-in value: a cancel without one is refused.
    void set_write_community(const char* community);

    [[nodiscard]] int count_storage(int32_t* count);
    [[nodiscard]] int count_devices(int32_t* count);
    [[nodiscard]] int count_input_trays(int32_t* count);
    [[nodiscard]] int count_output_trays(int32_t* count);
    [[nodiscard]] int count_toners(int32_t* count);
    [[nodiscard]] int count_alerts(int32_t* count);
    [[nodiscard]] int count_jobs(int32_t kind, int32_t* count);

    [[nodiscard]] int storage(int32_t index, TNVStorageInfo* info) const;
    [[nodiscard]] int device(int32_t index, TNVDeviceInfo* info) const;
    [[nodiscard]] int input_tray(int32_t index, TNVInputTrayInfo* info) const;
    [[nodiscard]] int output_tray(int32_t index, TNVOutputTrayInfo* info) const;
    [[nodiscard]] int toner(int32_t index, TNVTonerInfo* info) const;
    [[nodiscard]] int alert(int32_t index, TNVAlertInfo* info) const;
    [[nodiscard]] int job(int32_t index, TNVJobInfo* info) const;

    [[nodiscard]] int printer_info(TNVPrinterInfo* info);
    [[nodiscard]] int char_set(int32_t kind, int32_t* value);
    [[nodiscard]] int cancel_job(const char* job_id);

  private:
    IPmcGetData* open_client(bool write, int* result) const;
    // Walks `columns` (the first is the walked one); rows or null with the result.
    // Rows of the columns walked, each value of its kind (CheckColumnKinds).
    IPmsPduList* walk(const char* const* columns, int count, const char* kinds, int* result) const;
    int read_char_set(int32_t kind);
    int lookup_text(IPmsVarBind* binding, const char* column, char* out, uint64_t size) const;

    IPmcNetworkAddress::EProtocol transport_ = IPmcNetworkAddress::kUdpIPv4;
    char address_[64] = "";
    uint16_t port_ = 0;
    uint32_t timeout_ = 0, retries_ = 0, max_size_ = 0;
    char get_community_[256] = "";
    bool get_community_set_ = false;
    char write_community_[256] = "";
    bool write_community_set_ = false;
    std::vector<TNVStorageInfo> storage_;
    std::vector<TNVDeviceInfo> devices_;
    TNVPrinterInfo printer_{};
    std::vector<TNVInputTrayInfo> inputs_;
    std::vector<TNVOutputTrayInfo> outputs_;
    std::vector<TNVTonerInfo> toners_;
    std::vector<TNVAlertInfo> alerts_;
    std::vector<TNVJobInfo> jobs_;
    int32_t char_set_[2] = {0, 0};
    int32_t version_ = -1;
    PmcUsmValues usm_{};
};

// A DateAndTime value's octets as six numbers (missing octets count as 0).
TNVDateTime DecodeDateTime(const uint8_t* octets, uint64_t length);
// The OID index of a job identifier: 101, then its length and octets.
[[nodiscard]] int JobIdIndex(const char* job_id, char* out, uint64_t size);

}  // namespace kelv::pm
