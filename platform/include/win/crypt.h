// Per-user data protection: a blob sealed with a key that belongs to the current
// user, so that only that user can read it back. The sealed form is opaque to
// callers; it is authenticated, so any change to it makes the unprotect fail.
#pragma once

#include "win/wintypes.h"

typedef struct _CRYPTOAPI_BLOB {
    DWORD cbData;
    BYTE* pbData;
} DATA_BLOB, *PDATA_BLOB, CRYPT_INTEGER_BLOB, *PCRYPT_INTEGER_BLOB;
static_assert(sizeof(DATA_BLOB) == 16);

#define CRYPTPROTECT_UI_FORBIDDEN 0x1
#define CRYPTPROTECT_LOCAL_MACHINE 0x4

#ifndef NTE_BAD_DATA
#define NTE_BAD_DATA ((DWORD)0x80090005L)
#endif

// Seals `data_in` for the current user; `entropy` (optional) must be given again to
// unprotect. `data_out->pbData` is allocated with LocalAlloc and freed with LocalFree.
// CRYPTPROTECT_LOCAL_MACHINE is refused (ERROR_NOT_SUPPORTED): every blob is the user's.
WINBASEAPI BOOL WINAPI CryptProtectData(DATA_BLOB* data_in, LPCWSTR description, DATA_BLOB* entropy,
                                        PVOID reserved, PVOID prompt, DWORD flags, DATA_BLOB* data_out);
// Opens a blob sealed by CryptProtectData for the same user and entropy; a changed
// blob, another user's blob or other entropy fails with NTE_BAD_DATA. The description,
// when asked for, is allocated with LocalAlloc.
WINBASEAPI BOOL WINAPI CryptUnprotectData(DATA_BLOB* data_in, LPWSTR* description, DATA_BLOB* entropy,
                                          PVOID reserved, PVOID prompt, DWORD flags, DATA_BLOB* data_out);
