// The cryptographic service calls of "advapi32.dll" (providers, hashes, keys,
// random bytes) and the event-log, service and security-descriptor names the module
// also carries. Handles are opaque; every call answers BOOL with SetLastError.
#pragma once

#include "win/wintypes.h"

typedef ULONG_PTR HCRYPTPROV;
typedef ULONG_PTR HCRYPTKEY;
typedef ULONG_PTR HCRYPTHASH;
typedef unsigned int ALG_ID;

// Provider types.
#define PROV_RSA_FULL 1
#define PROV_RSA_SCHANNEL 12
#define PROV_DH_SCHANNEL 18
#define PROV_RSA_AES 24

// CryptAcquireContext flags.
#define CRYPT_VERIFYCONTEXT 0xF0000000u
#define CRYPT_NEWKEYSET 0x00000008u
#define CRYPT_DELETEKEYSET 0x00000010u

// Algorithm ids.
#define CALG_MD5 0x00008003u
#define CALG_SHA1 0x00008004u
#define CALG_DES 0x00006601u
#define CALG_AES_128 0x0000660Eu
#define CALG_RSA_KEYX 0x0000A400u

// Key specs and generation flags.
#define AT_KEYEXCHANGE 1
#define AT_SIGNATURE 2
#define CRYPT_EXPORTABLE 0x00000001u

// Hash and key parameters.
#define HP_ALGID 0x0001
#define HP_HASHVAL 0x0002
#define HP_HASHSIZE 0x0004
#define KP_IV 1
#define KP_MODE 4
#define CRYPT_MODE_CBC 1
#define CRYPT_MODE_ECB 2

// Key blobs.
#define SIMPLEBLOB 0x1
#define CUR_BLOB_VERSION 2

typedef struct _PUBLICKEYSTRUC {
    BYTE bType;
    BYTE bVersion;
    WORD reserved;
    ALG_ID aiKeyAlg;
} BLOBHEADER, PUBLICKEYSTRUC;
static_assert(sizeof(BLOBHEADER) == 8);

// Errors of the cryptographic services.
#define NTE_BAD_DATA ((DWORD)0x80090005L)
#define NTE_BAD_HASH ((DWORD)0x80090002L)
#define NTE_BAD_KEY ((DWORD)0x80090003L)
#define NTE_BAD_LEN ((DWORD)0x80090004L)
#define NTE_BAD_ALGID ((DWORD)0x80090008L)
#define NTE_BAD_FLAGS ((DWORD)0x80090009L)
#define NTE_BAD_TYPE ((DWORD)0x8009000AL)
#define NTE_BAD_KEY_STATE ((DWORD)0x8009000BL)
#define NTE_BAD_HASH_STATE ((DWORD)0x8009000CL)
#define NTE_NO_KEY ((DWORD)0x8009000DL)
#define NTE_BAD_UID ((DWORD)0x80090001L)
#define NTE_BAD_KEYSET ((DWORD)0x80090016L)
#define NTE_PROV_TYPE_NOT_DEF ((DWORD)0x80090017L)
#define NTE_KEYSET_NOT_DEF ((DWORD)0x80090019L)
#define NTE_EXISTS ((DWORD)0x8009000FL)
#define NTE_FAIL ((DWORD)0x80090020L)

WINBASEAPI BOOL WINAPI CryptAcquireContextA(HCRYPTPROV* provider, LPCSTR container, LPCSTR provider_name,
                                            DWORD provider_type, DWORD flags);
WINBASEAPI BOOL WINAPI CryptReleaseContext(HCRYPTPROV provider, DWORD flags);
WINBASEAPI BOOL WINAPI CryptGenRandom(HCRYPTPROV provider, DWORD length, BYTE* buffer);
WINBASEAPI BOOL WINAPI CryptCreateHash(HCRYPTPROV provider, ALG_ID algorithm, HCRYPTKEY key, DWORD flags,
                                       HCRYPTHASH* hash);
WINBASEAPI BOOL WINAPI CryptHashData(HCRYPTHASH hash, const BYTE* data, DWORD length, DWORD flags);
// HP_HASHVAL finishes the hash; a null buffer asks for the size; a short one answers
// ERROR_MORE_DATA with the size written back.
WINBASEAPI BOOL WINAPI CryptGetHashParam(HCRYPTHASH hash, DWORD param, BYTE* data, DWORD* length,
                                         DWORD flags);
WINBASEAPI BOOL WINAPI CryptDestroyHash(HCRYPTHASH hash);
// A symmetric key from a hash value (the first bytes of the value, or the
// two-pad expansion when the key is longer than the value).
WINBASEAPI BOOL WINAPI CryptDeriveKey(HCRYPTPROV provider, ALG_ID algorithm, HCRYPTHASH hash, DWORD flags,
                                      HCRYPTKEY* key);
WINBASEAPI BOOL WINAPI CryptGetUserKey(HCRYPTPROV provider, DWORD key_spec, HCRYPTKEY* key);
WINBASEAPI BOOL WINAPI CryptGenKey(HCRYPTPROV provider, ALG_ID algorithm, DWORD flags, HCRYPTKEY* key);
// In place: `data` holds `*length` bytes of input in a buffer of `buffer_length`;
// the output length goes back in `*length` (a null `data` asks for it).
WINBASEAPI BOOL WINAPI CryptEncrypt(HCRYPTKEY key, HCRYPTHASH hash, BOOL final, DWORD flags, BYTE* data,
                                    DWORD* length, DWORD buffer_length);
WINBASEAPI BOOL WINAPI CryptDecrypt(HCRYPTKEY key, HCRYPTHASH hash, BOOL final, DWORD flags, BYTE* data,
                                    DWORD* length);
WINBASEAPI BOOL WINAPI CryptImportKey(HCRYPTPROV provider, const BYTE* blob, DWORD blob_length,
                                      HCRYPTKEY unwrap_key, DWORD flags, HCRYPTKEY* key);
WINBASEAPI BOOL WINAPI CryptSetKeyParam(HCRYPTKEY key, DWORD param, const BYTE* data, DWORD flags);
WINBASEAPI BOOL WINAPI CryptDestroyKey(HCRYPTKEY key);

// Event log: sources and logs are handles; the host keeps no event log, so reported
// events are accepted and dropped.
WINBASEAPI HANDLE WINAPI RegisterEventSourceA(LPCSTR server, LPCSTR source);
WINBASEAPI BOOL WINAPI DeregisterEventSource(HANDLE source);
WINBASEAPI HANDLE WINAPI OpenEventLogA(LPCSTR server, LPCSTR source);
WINBASEAPI BOOL WINAPI CloseEventLog(HANDLE log);
WINBASEAPI BOOL WINAPI ReportEventA(HANDLE source, WORD type, WORD category, DWORD event_id, PVOID user_sid,
                                    WORD string_count, DWORD data_size, LPCSTR* strings, PVOID data);

// Security descriptors (absolute form).
typedef struct _SECURITY_DESCRIPTOR {
    BYTE Revision;
    BYTE Sbz1;
    WORD Control;
    PVOID Owner;
    PVOID Group;
    PVOID Sacl;
    PVOID Dacl;
} SECURITY_DESCRIPTOR, *PSECURITY_DESCRIPTOR;
static_assert(sizeof(SECURITY_DESCRIPTOR) == (sizeof(void*) == 8 ? 40 : 20));  // 64- and 32-bit layouts
#define SECURITY_DESCRIPTOR_REVISION 1
#define SE_DACL_PRESENT 0x0004
#define SE_DACL_DEFAULTED 0x0008
WINBASEAPI BOOL WINAPI InitializeSecurityDescriptor(PSECURITY_DESCRIPTOR descriptor, DWORD revision);
WINBASEAPI BOOL WINAPI SetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR descriptor, BOOL present, PVOID dacl,
                                                 BOOL defaulted);

// Services: the host has no service control manager. Opening it answers
// ERROR_CALL_NOT_IMPLEMENTED; a process is never started as a service.
typedef HANDLE SC_HANDLE;
typedef HANDLE SERVICE_STATUS_HANDLE;
typedef struct _SERVICE_STATUS {
    DWORD dwServiceType;
    DWORD dwCurrentState;
    DWORD dwControlsAccepted;
    DWORD dwWin32ExitCode;
    DWORD dwServiceSpecificExitCode;
    DWORD dwCheckPoint;
    DWORD dwWaitHint;
} SERVICE_STATUS;
static_assert(sizeof(SERVICE_STATUS) == 28);
#define ERROR_FAILED_SERVICE_CONTROLLER_CONNECT 1063L
WINBASEAPI SC_HANDLE WINAPI OpenSCManagerA(LPCSTR machine, LPCSTR database, DWORD access);
WINBASEAPI SC_HANDLE WINAPI OpenServiceA(SC_HANDLE manager, LPCSTR name, DWORD access);
WINBASEAPI SC_HANDLE WINAPI CreateServiceA(SC_HANDLE manager, LPCSTR name, LPCSTR display_name, DWORD access,
                                           DWORD service_type, DWORD start_type, DWORD error_control,
                                           LPCSTR binary_path, LPCSTR load_order_group, LPDWORD tag_id,
                                           LPCSTR dependencies, LPCSTR account, LPCSTR password);
WINBASEAPI BOOL WINAPI DeleteService(SC_HANDLE service);
WINBASEAPI BOOL WINAPI CloseServiceHandle(SC_HANDLE handle);
WINBASEAPI BOOL WINAPI ControlService(SC_HANDLE service, DWORD control, SERVICE_STATUS* status);
WINBASEAPI BOOL WINAPI QueryServiceStatus(SC_HANDLE service, SERVICE_STATUS* status);
WINBASEAPI BOOL WINAPI SetServiceStatus(SERVICE_STATUS_HANDLE handle, SERVICE_STATUS* status);
typedef void(WINAPI* LPHANDLER_FUNCTION)(DWORD control);
WINBASEAPI SERVICE_STATUS_HANDLE WINAPI RegisterServiceCtrlHandlerA(LPCSTR name, LPHANDLER_FUNCTION handler);
typedef struct _SERVICE_TABLE_ENTRYA SERVICE_TABLE_ENTRYA;
WINBASEAPI BOOL WINAPI StartServiceCtrlDispatcherA(const SERVICE_TABLE_ENTRYA* table);
