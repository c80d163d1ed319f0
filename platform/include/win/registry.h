// The registry: HKEY_LOCAL_MACHINE and HKEY_USERS kept in the root's store, HKEY_CURRENT_USER
// the current user's own key under HKEY_USERS (named by the platform's user name),
// with case-insensitive key and value names and the Windows error codes.
#pragma once

#include "win/wintypes.h"

typedef DWORD REGSAM;
#define HKEY_CLASSES_ROOT ((HKEY)(ULONG_PTR)((LONG)0x80000000))
#define HKEY_CURRENT_USER ((HKEY)(ULONG_PTR)((LONG)0x80000001))
#define HKEY_LOCAL_MACHINE ((HKEY)(ULONG_PTR)((LONG)0x80000002))
#define HKEY_USERS ((HKEY)(ULONG_PTR)((LONG)0x80000003))

#define KEY_QUERY_VALUE 0x0001
#define KEY_SET_VALUE 0x0002
#define KEY_CREATE_SUB_KEY 0x0004
#define KEY_ENUMERATE_SUB_KEYS 0x0008
#define KEY_NOTIFY 0x0010
#define KEY_CREATE_LINK 0x0020
#define KEY_WOW64_64KEY 0x0100
#define KEY_WOW64_32KEY 0x0200
#define READ_CONTROL 0x00020000L
#define DELETE 0x00010000L
#define SYNCHRONIZE 0x00100000L
#define KEY_READ 0x20019
#define KEY_WRITE 0x20006
#define KEY_EXECUTE KEY_READ
#define KEY_ALL_ACCESS 0xF003F

#define REG_OPTION_NON_VOLATILE 0x00000000
#define REG_OPTION_VOLATILE 0x00000001
#define REG_CREATED_NEW_KEY 0x00000001
#define REG_OPENED_EXISTING_KEY 0x00000002

#define REG_NONE 0
#define REG_SZ 1
#define REG_EXPAND_SZ 2
#define REG_BINARY 3
#define REG_DWORD 4
#define REG_MULTI_SZ 7

// Longest key name and value name, in characters.
#define KELV_REG_MAX_KEY_NAME 255
#define KELV_REG_MAX_VALUE_NAME 16383

WINBASEAPI LONG WINAPI RegOpenKeyExW(HKEY key, LPCWSTR sub_key, DWORD options, REGSAM access, PHKEY result);
WINBASEAPI LONG WINAPI RegOpenKeyExA(HKEY key, LPCSTR sub_key, DWORD options, REGSAM access, PHKEY result);
WINBASEAPI LONG WINAPI RegCreateKeyExW(HKEY key, LPCWSTR sub_key, DWORD reserved, LPWSTR class_name, DWORD options,
                                       REGSAM access, LPSECURITY_ATTRIBUTES security, PHKEY result,
                                       LPDWORD disposition);
WINBASEAPI LONG WINAPI RegCreateKeyExA(HKEY key, LPCSTR sub_key, DWORD reserved, LPSTR class_name, DWORD options,
                                       REGSAM access, LPSECURITY_ATTRIBUTES security, PHKEY result,
                                       LPDWORD disposition);
WINBASEAPI LONG WINAPI RegCloseKey(HKEY key);
WINBASEAPI LONG WINAPI RegQueryValueExW(HKEY key, LPCWSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data,
                                        LPDWORD size);
WINBASEAPI LONG WINAPI RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data,
                                        LPDWORD size);
WINBASEAPI LONG WINAPI RegSetValueExW(HKEY key, LPCWSTR name, DWORD reserved, DWORD type, const BYTE* data,
                                      DWORD size);
WINBASEAPI LONG WINAPI RegSetValueExA(HKEY key, LPCSTR name, DWORD reserved, DWORD type, const BYTE* data,
                                      DWORD size);
WINBASEAPI LONG WINAPI RegDeleteKeyW(HKEY key, LPCWSTR sub_key);
WINBASEAPI LONG WINAPI RegDeleteKeyA(HKEY key, LPCSTR sub_key);
WINBASEAPI LONG WINAPI RegDeleteValueW(HKEY key, LPCWSTR name);
WINBASEAPI LONG WINAPI RegDeleteValueA(HKEY key, LPCSTR name);
WINBASEAPI LONG WINAPI RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD name_size, LPDWORD reserved,
                                     LPWSTR class_name, LPDWORD class_size, PFILETIME last_write);
WINBASEAPI LONG WINAPI RegEnumValueW(HKEY key, DWORD index, LPWSTR name, LPDWORD name_size, LPDWORD reserved,
                                     LPDWORD type, LPBYTE data, LPDWORD data_size);
WINBASEAPI LONG WINAPI RegQueryInfoKeyW(HKEY key, LPWSTR class_name, LPDWORD class_size, LPDWORD reserved,
                                        LPDWORD sub_keys, LPDWORD max_sub_key_len, LPDWORD max_class_len,
                                        LPDWORD values, LPDWORD max_value_name_len, LPDWORD max_value_len,
                                        LPDWORD security_descriptor, PFILETIME last_write);
WINBASEAPI LONG WINAPI RegQueryInfoKeyA(HKEY key, LPSTR class_name, LPDWORD class_size, LPDWORD reserved,
                                        LPDWORD sub_keys, LPDWORD max_sub_key_len, LPDWORD max_class_len,
                                        LPDWORD values, LPDWORD max_value_name_len, LPDWORD max_value_len,
                                        LPDWORD security_descriptor, PFILETIME last_write);

// The older forms: keys opened with the most access the caller may have, and the
// default value of a sub-key as a string.
WINBASEAPI LONG WINAPI RegOpenKeyW(HKEY key, LPCWSTR sub_key, PHKEY result);
WINBASEAPI LONG WINAPI RegCreateKeyW(HKEY key, LPCWSTR sub_key, PHKEY result);
WINBASEAPI LONG WINAPI RegCreateKeyA(HKEY key, LPCSTR sub_key, PHKEY result);
WINBASEAPI LONG WINAPI RegSetValueW(HKEY key, LPCWSTR sub_key, DWORD type, LPCWSTR data, DWORD size);
WINBASEAPI LONG WINAPI RegQueryValueA(HKEY key, LPCSTR sub_key, LPSTR data, PLONG size);

// Grouped changes: values set or deleted through keys opened under a transaction are
// kept until CommitTransaction writes them to the store as one change (another
// process sees all of them or none, and a writer that dies first leaves none).
// Reads through such keys see the transaction's own pending values. Keys themselves
// are created at once. CloseHandle without a commit drops the pending values.
// A value the transaction found missing that another writer has added by the commit
// fails the commit with ERROR_TRANSACTIONAL_CONFLICT, writing nothing: the caller
// starts again on what is stored now.
#define ERROR_TRANSACTION_NOT_ACTIVE 6701L
#define ERROR_TRANSACTIONAL_CONFLICT 6800L
WINBASEAPI HANDLE WINAPI CreateTransaction(LPSECURITY_ATTRIBUTES security, GUID* uow, DWORD options,
                                           DWORD isolation_level, DWORD isolation_flags, DWORD timeout,
                                           LPWSTR description);
WINBASEAPI BOOL WINAPI CommitTransaction(HANDLE transaction);
WINBASEAPI BOOL WINAPI RollbackTransaction(HANDLE transaction);
WINBASEAPI LONG WINAPI RegCreateKeyTransactedW(HKEY key, LPCWSTR sub_key, DWORD reserved, LPWSTR class_name,
                                               DWORD options, REGSAM access, LPSECURITY_ATTRIBUTES security,
                                               PHKEY result, LPDWORD disposition, HANDLE transaction,
                                               PVOID extended);
WINBASEAPI LONG WINAPI RegOpenKeyTransactedW(HKEY key, LPCWSTR sub_key, DWORD options, REGSAM access,
                                             PHKEY result, HANDLE transaction, PVOID extended);

// Several values of one key read at one moment: no change by another process falls
// between them. ERROR_CANTREAD when one is missing, ERROR_MORE_DATA (with the size
// needed) when the buffer is short.
typedef struct value_entW {
    LPWSTR ve_valuename;
    DWORD ve_valuelen;
    DWORD_PTR ve_valueptr;
    DWORD ve_type;
} VALENTW, *PVALENTW;
WINBASEAPI LONG WINAPI RegQueryMultipleValuesW(HKEY key, PVALENTW values, DWORD count, LPWSTR buffer,
                                               LPDWORD total_size);
