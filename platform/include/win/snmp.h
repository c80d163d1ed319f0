// The SNMP extension-agent interface as the stand-in's "inetmib1.dll" offers it:
// variable bindings with their value union, and the four entry points as function
// types. Identifier arrays and dynamic byte streams live in global memory
// (GlobalAlloc/GlobalFree), so the agent and its caller may free each other's.
#pragma once

#include "win/wintypes.h"

typedef LONG AsnInteger32;
typedef ULONG AsnUnsigned32;

typedef struct {
    UINT idLength;
    UINT* ids;
} AsnObjectIdentifier;

typedef struct {
    BYTE* stream;
    UINT length;
    BOOL dynamic;  // the stream is the holder's to free
} AsnOctetString;

typedef struct {
    BYTE asnType;
    union {
        AsnInteger32 number;
        AsnUnsigned32 unsigned32;
        ULONGLONG counter64;
        AsnOctetString string;
        AsnObjectIdentifier object;
        AsnOctetString sequence;
        AsnOctetString address;
        AsnUnsigned32 counter;
        AsnUnsigned32 gauge;
        AsnUnsigned32 ticks;
        AsnOctetString arbitrary;
    } asnValue;
} AsnAny;

typedef AsnObjectIdentifier AsnObjectName;
typedef AsnAny AsnObjectSyntax;

typedef struct {
    AsnObjectName name;
    AsnObjectSyntax value;
} SnmpVarBind, RFC1157VarBind;

typedef struct {
    SnmpVarBind* list;
    UINT len;
} SnmpVarBindList, RFC1157VarBindList;

#define ASN_INTEGER 0x02
#define ASN_INTEGER32 ASN_INTEGER
#define ASN_OCTETSTRING 0x04
#define ASN_NULL 0x05
#define ASN_OBJECTIDENTIFIER 0x06
#define ASN_SEQUENCE 0x30
#define ASN_IPADDRESS 0x40
#define ASN_COUNTER32 0x41
#define ASN_GAUGE32 0x42
#define ASN_TIMETICKS 0x43
#define ASN_OPAQUE 0x44

#define SNMP_PDU_GET 0xA0
#define SNMP_PDU_GETNEXT 0xA1
#define SNMP_ERRORSTATUS_NOERROR 0
#define SNMP_ERRORSTATUS_TOOBIG 1
#define SNMP_ERRORSTATUS_NOSUCHNAME 2
#define SNMP_ERRORSTATUS_BADVALUE 3
#define SNMP_ERRORSTATUS_GENERR 5

typedef BOOL WINAPI SnmpExtensionInit_fn(DWORD time_zero_reference, HANDLE* poll_for_trap_event,
                                         AsnObjectIdentifier* supported_view);
typedef BOOL WINAPI SnmpExtensionInitEx_fn(AsnObjectIdentifier* supported_view);
typedef BOOL WINAPI SnmpExtensionQuery_fn(BYTE request_type, SnmpVarBindList* bindings,
                                          AsnInteger32* error_status, AsnInteger32* error_index);
typedef BOOL WINAPI SnmpExtensionTrap_fn(AsnObjectIdentifier* enterprise, AsnInteger32* generic_trap,
                                         AsnInteger32* specific_trap, AsnUnsigned32* time_stamp,
                                         SnmpVarBindList* bindings);
