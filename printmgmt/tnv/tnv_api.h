/* The TNV API of libkelvpm.so: a flat C interface over an opaque handle that finds
   devices, binds one, reads its options by name and its status tables, and cancels
   its jobs. Results: 0 success, -2 bad argument, -3 no memory, -5 not supported,
   -7 refused or no value, -8 not bound, -11 index out of range; lower-layer codes
   pass through unchanged. */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Keeps these symbols exported even when the library is built with hidden visibility by default. */
#define TNV_EXPORT __attribute__((visibility("default")))

/* Opaque to callers: it comes from TNVInit and goes back to TNVUnInit. */
typedef void* TNVHANDLE;
typedef int32_t TNVResult;

/* Values for the transport arguments, which are plain int32_t. There is no 4, and the calls refuse
   it. */
enum TNVTransport { TNVTransportUdp = 1, TNVTransportIpx = 2, TNVTransportOther = 3, TNVTransportUdp6 = 5 };

#pragma pack(push, 2)
/* The records from here to TNVJobInfo are packed to 2 bytes and cross the library boundary, so a
   changed field order, type or length breaks callers already built. */
typedef struct TNVStorageInfo {
    /* 0 when the device reports a storage type that has no code here. */
    int32_t type;
    int32_t allocation_units;
    /* Counted in allocation_units, not bytes: 1048575 units of 1024 are 1073740800 bytes. Multiply
       in 64 bits, as larger stores overflow int32_t. */
    int32_t size;
    char description[256];
} TNVStorageInfo;

typedef struct TNVDeviceInfo {
    /* 0 when the reported type lies outside the known table; the description is still filled. */
    int32_t type;
    int32_t status;
    char description[256];
} TNVDeviceInfo;

typedef struct TNVPrinterInfo {
    int32_t status;
    /* The device's bit string, numbered from the top bit of the first byte: 00 80 00 00 has only
       bit 8 set. */
    uint8_t detected_error_state[4];
} TNVPrinterInfo;

typedef struct TNVInputTrayInfo {
    int32_t type;
    /* Gives the scale of the four dimensions below: with 3, ten-thousandths of an inch, 85000 is
       8.5 inches; with 4, micrometres, 210000 is 210 mm. */
    int32_t dimension_unit;
    int32_t declared_feed_dimension;
    int32_t declared_cross_dimension;
    int32_t chosen_feed_dimension;
    int32_t chosen_cross_dimension;
    int32_t capacity_unit;
    int32_t max_capacity;
    /* May be negative, as in -2 for an unknown level, so test the sign before working out a
       percentage. */
    int32_t current_level;
    int32_t status;
    char media_name[64];
    char name[64];
    char description[256];
    char media_type[64];
    char media_colour[64];
} TNVInputTrayInfo;

typedef struct TNVOutputTrayInfo {
    int32_t type;
    int32_t status;
    char name[64];
    char description[256];
} TNVOutputTrayInfo;

/* Only toner supplies are listed. A waste box is skipped, so an index here need not match the
   device's own supply row. */
typedef struct TNVTonerInfo {
    int32_t supply_unit;
    int32_t max_capacity;
    /* Can be a negative marker such as -3 instead of an amount. */
    int32_t level;
    char description[256];
} TNVTonerInfo;

typedef struct TNVAlertInfo {
    int32_t severity;
    /* Read together with group_index to find the part concerned: group 8 with index 1 goes with an
       alert about Tray 1. */
    int32_t group;
    int32_t group_index;
    int32_t location;
    int32_t code;
    char description[256];
} TNVAlertInfo;

/* Parts missing from a short device date are 0, so a month or day of 0 can occur beside a valid
   year. */
typedef struct TNVDateTime {
    uint16_t year, month, day, hour, minute, second;
} TNVDateTime;

typedef struct TNVJobInfo {
    int32_t job_class;
    int32_t kind_value;
    int32_t value;
    /* Unsigned because the full range occurs, up to 4294967295. */
    uint32_t count1;
    uint32_t count2;
    char text1[256];
    char text2[256];
    char text3[256];
    /* The text to pass to TNVCancelJob. It comes from the job's table index, where 65.66 becomes
       "AB". */
    char job_id[256];
    char name[256];
    TNVDateTime time1;
    TNVDateTime time2;
    TNVDateTime time3;
} TNVJobInfo;
#pragma pack(pop)


TNV_EXPORT TNVResult TNVInit(TNVHANDLE* handle);
TNV_EXPORT void TNVUnInit(TNVHANDLE handle);
TNV_EXPORT TNVResult TNVCommandString(TNVHANDLE handle, const char* command, const char* value);
TNV_EXPORT TNVResult TNVCommandInteger(TNVHANDLE handle, const char* command, int32_t* value);
/* usm_params must point to a TNVUsmParams even for SNMPv1, where a zeroed record will do.
   Discovery listens for the whole timeout, even after an answer has come. */
TNV_EXPORT TNVResult TNVFindDeviceSNMPEx(TNVHANDLE handle, const char* address, int32_t transport,
                                         int32_t version, const void* usm_params, uint32_t timeout,
                                         uint32_t retries, int32_t* count);
TNV_EXPORT TNVResult TNVFindDeviceSNMP(TNVHANDLE handle, const char* address, int32_t transport,
                                       uint32_t timeout, uint32_t retries, int32_t* count);
TNV_EXPORT TNVResult TNVFindAddFilter(TNVHANDLE handle, const char* prefix);
TNV_EXPORT void TNVFindClearFilter(TNVHANDLE handle);
TNV_EXPORT void TNVFindResetPosition(TNVHANDLE handle);
TNV_EXPORT int16_t TNVGetDeviceNext(TNVHANDLE handle, char* address, char* model, uint8_t* flag,
                                    char* sys_object_id);
/* Binding again replaces the previous device, and its options need a new TNVRefreshOptions. */
TNV_EXPORT TNVResult TNVInitDeviceEx(TNVHANDLE handle, const char* address, int32_t transport, int32_t version,
                                     const void* usm_params, uint32_t timeout, uint32_t retries);
TNV_EXPORT TNVResult TNVInitDevice(TNVHANDLE handle, const char* address, int32_t transport, uint32_t timeout,
                                   uint32_t retries);
/* The int16_t functions answer yes or no with 1 or 0 rather than with a TNVResult. */
TNV_EXPORT int16_t TNVIsSupportedOID(TNVHANDLE handle, const char* oid);
TNV_EXPORT int16_t TNVTransportAvailable(int32_t transport);
TNV_EXPORT TNVResult TNVRefreshOptions(TNVHANDLE handle);
TNV_EXPORT TNVResult TNVGetOptionValueBoolean(TNVHANDLE handle, const char* name, uint16_t index, int16_t* value);
TNV_EXPORT TNVResult TNVGetOptionValueInteger(TNVHANDLE handle, const char* name, uint16_t index, int32_t* value);
TNV_EXPORT TNVResult TNVGetOptionValueUInteger(TNVHANDLE handle, const char* name, uint16_t index,
                                               uint32_t* value);
/* value must point to at least 256 bytes. */
TNV_EXPORT TNVResult TNVGetOptionValueString(TNVHANDLE handle, const char* name, uint16_t index, char* value);
/* The count calls read the device, so each can fail with a lower-layer code; a table with a value
   of the wrong type is refused. */
TNV_EXPORT TNVResult TNVGetNumberOfStorageInfo(TNVHANDLE handle, int32_t* count);
TNV_EXPORT TNVResult TNVGetNumberOfDeviceInfo(TNVHANDLE handle, int32_t* count);
TNV_EXPORT TNVResult TNVGetNumberOfInputTrayInfo(TNVHANDLE handle, int32_t* count);
TNV_EXPORT TNVResult TNVGetNumberOfOutputTrayInfo(TNVHANDLE handle, int32_t* count);
TNV_EXPORT TNVResult TNVGetNumberOfTonerInfo(TNVHANDLE handle, int32_t* count);
TNV_EXPORT TNVResult TNVGetNumberOfAlertInfo(TNVHANDLE handle, int32_t* count);
TNV_EXPORT TNVResult TNVGetNumberOfJobInfo(TNVHANDLE handle, int32_t kind, int32_t* count);
/* Reads rows kept by the last count call; before one, every index is out of range. */
TNV_EXPORT TNVResult TNVGetStorageInfo(TNVHANDLE handle, int32_t index, TNVStorageInfo* info);
TNV_EXPORT TNVResult TNVGetDeviceInfo(TNVHANDLE handle, int32_t index, TNVDeviceInfo* info);
TNV_EXPORT TNVResult TNVGetInputTrayInfo(TNVHANDLE handle, int32_t index, TNVInputTrayInfo* info);
TNV_EXPORT TNVResult TNVGetOutputTrayInfo(TNVHANDLE handle, int32_t index, TNVOutputTrayInfo* info);
TNV_EXPORT TNVResult TNVGetTonerInfo(TNVHANDLE handle, int32_t index, TNVTonerInfo* info);
TNV_EXPORT TNVResult TNVGetAlertInfo(TNVHANDLE handle, int32_t index, TNVAlertInfo* info);
TNV_EXPORT TNVResult TNVGetJobInfo(TNVHANDLE handle, int32_t index, TNVJobInfo* info);
TNV_EXPORT TNVResult TNVGetPrinterInfo(TNVHANDLE handle, TNVPrinterInfo* info);
TNV_EXPORT TNVResult TNVGetCharSet(TNVHANDLE handle, int32_t kind, int32_t* value);
TNV_EXPORT TNVResult TNVCancelJob(TNVHANDLE handle, const char* job_id);

#ifdef __cplusplus
}

/* Pin the binary layout when compiled as C++. For example, TNVJobInfo is 5 numbers (20), 5 texts
   (1280) and 3 times (36), 1336 bytes in all. */
static_assert(sizeof(TNVStorageInfo) == 268, "TNVStorageInfo");
static_assert(sizeof(TNVDeviceInfo) == 264, "TNVDeviceInfo");
static_assert(sizeof(TNVPrinterInfo) == 8, "TNVPrinterInfo");
static_assert(sizeof(TNVInputTrayInfo) == 552, "TNVInputTrayInfo");
static_assert(sizeof(TNVOutputTrayInfo) == 328, "TNVOutputTrayInfo");
static_assert(sizeof(TNVTonerInfo) == 268, "TNVTonerInfo");
static_assert(sizeof(TNVAlertInfo) == 276, "TNVAlertInfo");
static_assert(sizeof(TNVJobInfo) == 1336, "TNVJobInfo");
#endif
