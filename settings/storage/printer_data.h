// The printer's printer data as the settings core uses it: large blobs kept in
// 768-byte pieces (chunked printer data), reading a printer's or driver's
// information block, and the printer-wide record `PrinterData`.
#pragma once

#include <cstdint>

#include "settings/items/driver_devmode.h"
#include "settings/items/item_types.h"
#include "settings/model/model_context.h"
#include "win/windows.h"

namespace kelv::settings {

// Chunked printer data: "<base>Size" (REG_DWORD, total length) and pieces
// "<base>1" .. "<base>n" (REG_BINARY, 768 bytes each but the last), n at most 99.
inline constexpr DWORD kChunkPieceBytes = 768;
inline constexpr DWORD kChunkMaxPieces = 99;
inline constexpr DWORD kChunkMaxBytes = kChunkPieceBytes * kChunkMaxPieces;  // 76,032

// `StoredPrinterValue`: the five blobs the settings core keeps chunked.
enum StoredPrinterValue : int {
    kStoredFontSubTable = 0,
    kStoredSysTTFontList = 1,  // reserved: nothing reads or writes it
    kStoredPrinterData = 2,
    kStoredUserSettingInfo = 3,
    kStoredPaperMarginArray = 4,
};
inline constexpr int kStoredPrinterValueCount = 5;
// Base name and size-value name of a stored value; null outside 0..4.
const WCHAR* StoredValueBaseName(int index);
const WCHAR* StoredValueSizeName(int index);

// Writes a blob: the old size value is removed first, then the pieces are written,
// and the size value last, so a reader never takes a half-written blob for whole.
// Writers of one blob in this process are serialised. FALSE for a null handle, a
// length of 0 (stored values only), more than 99 pieces (nothing written) or a
// failing write (the blob then reads as absent).
[[nodiscard]] BOOL WriteStoredPrinterValue(HANDLE printer, const void* data, DWORD length, int index);
[[nodiscard]] BOOL WriteChunkedPrinterData(HANDLE printer, const void* data, DWORD length,
                                           const WCHAR* base_name, const WCHAR* size_name);
// Removes the lock files of a printer's stored values, for a printer being removed or one
// that no other process can know yet (one taken back while it is installed): a lock file
// stays while its printer lives, as one removed under a waiting process would split the
// lock. A process that kept one open opens the file at its name again.
void RemoveStoredValueLockFiles(HANDLE printer);
// Reads a stored value into the caller's buffer; with a null buffer *length receives
// the stored size. Every piece must have exactly its length and the size value must
// be unchanged after the last piece; otherwise FALSE (a writer got in between).
[[nodiscard]] BOOL ReadStoredPrinterValue(HANDLE printer, int index, void* buffer, DWORD* length);
// Reads a chunked blob into a new block (GlobalAlloc, freed by the caller with
// GlobalFree); block and length only on full success.
[[nodiscard]] BOOL ReadChunkedPrinterData(HANDLE printer, BYTE** block, DWORD* length, const WCHAR* base_name,
                                          const WCHAR* size_name);
// Deletes the pieces, then the size value; TRUE when nothing was stored.
[[nodiscard]] BOOL DeleteStoredPrinterValue(HANDLE printer, int index);
[[nodiscard]] BOOL DeleteChunkedPrinterData(HANDLE printer, const WCHAR* base_name, const WCHAR* size_name);

// GetPrinterW / GetPrinterDriverW (default environment) of a level into a new block
// sized by a first size query; null on any failure. Freed with GlobalFree.
void* GetPrinterInfo(HANDLE printer, DWORD level);
void* GetPrinterDriverInfo(HANDLE printer, DWORD level);

// The printer's current record: the stored one (taken over when older) with the
// user's own items merged in and the enforced settings applied, or the model defaults
// when nothing usable is stored. `record` holds 6148 bytes.
[[nodiscard]] BOOL LoadPrinterData(HANDLE printer, PrinterData* record, ModelContext* context);
// Refreshes `SPLUserModePrinterDriver`; with `store` set, writes the record with the
// model's defaults in place of the per-user items (which stay in the caller's record on
// every path, success or failure).
[[nodiscard]] BOOL SavePrinterData(HANDLE printer, PrinterData* record, ModelContext* context, BOOL store);
[[nodiscard]] BOOL WriteUserModeDriverValue(HANDLE printer);
// Stores what a writer changed in its copy of the record, and only that: under the
// printer data's lock the record is loaded as it stands now, the bytes in which `changed`
// differs from `before` (the copy as the writer loaded it) are put on it, and it is saved
// (with `user_items`, the user's own items go to the user's store as well). On success
// `changed` holds the record as saved. FALSE with the last error (ERROR_TIMEOUT when
// another process keeps the lock, or the load's or save's) when nothing was stored.
[[nodiscard]] BOOL UpdatePrinterData(HANDLE printer, ModelContext* context, const PrinterData* before,
                                     PrinterData* changed, BOOL user_items);

// Passcodes of the record that belong to no user section. Every user of the printer can
// read the stored record, so it carries them blank (and every other passcode without
// the bytes a longer value left behind); each user keeps their own sealed in the
// per-user value "PrinterDataSecrets", put back by LoadPrinterData.
inline constexpr char16_t kPrinterSecretsValue[] = u"PrinterDataSecrets";
bool IsPrinterWideSecretItem(DDMID id);

// Always FALSE: no printer needs a one-time set-up.
BOOL NeedsOneTimePrinterInit(HANDLE printer);

}  // namespace kelv::settings

// The user-interface module's export: the printer's record for an upgrade. With a null
// buffer and *size 0, *size receives 6148.
extern "C" KELV_API BOOL GetUpgradedPrinterData(HANDLE printer, BYTE* buffer, DWORD* size);
