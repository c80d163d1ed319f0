// The settings package: the DEVMODE extension, the TMBINFO and SPINFO blobs and an
// optional fax send list, saved to a file, to the printer's data or to the user's
// per-user key, and read back within the lengths each section states. Fax passwords
// never rest in clear in printer-wide data or package files.
#pragma once

#include <cstdint>
#include <string>

#include "settings/model/model_context.h"
#include "win/windows.h"

namespace kelv::settings {

struct DriverDevmode;
struct PrinterData;

inline constexpr uint32_t kPackageVersion = 0x5238;
inline constexpr uint32_t kPackageExtensionBytes = 4292;
inline constexpr uint32_t kExtensionHeaderBytes = 24;  // tag, version, length
inline constexpr uint32_t kBlobHeaderBytes = 20;       // tag, length
inline constexpr int kPackageTargetPrinterData = 2;
inline constexpr int kPackageTargetPerUser = 3;

[[nodiscard]] BOOL MakeDefaultExtension(HANDLE printer, BYTE* extension);
// The same with the printer's model context already open.
[[nodiscard]] BOOL MakeDefaultExtension(ModelContext* context, BYTE* extension);
[[nodiscard]] BOOL SaveSettingsPackage(HANDLE printer, ModelContext* context, const WCHAR* file_name,
                                       int target, const BYTE* fax_block, DWORD fax_length,
                                       const BYTE* extension, const BYTE* tmb, DWORD tmb_length,
                                       const BYTE* sp, DWORD sp_length);
// Blocks come from the global heap; the caller frees them. Null out pointers mean
// the caller does not want that part.
[[nodiscard]] BOOL LoadSettingsPackage(HANDLE printer, ModelContext* context, const WCHAR* file_name,
                                       int source, BYTE** fax_block, BYTE* extension, BYTE** tmb,
                                       DWORD* tmb_length, BYTE** sp, DWORD* sp_length);
// The settings-package part (bytes 1604 on) of a document's DEVMODE as the start of a
// document takes it: from the file named by item 374 (never a pipe's name), else from the
// package stored for the user (item 439 = 1) or for the printer, else the model's defaults.
// The package's SPINFO blob is handed out when `sp` is given; the caller frees it.
void LoadDocumentPackage(HANDLE printer, ModelContext* context, DriverDevmode* devmode,
                         PrinterData* printer_data, BYTE** sp, DWORD* sp_length);
// One section of a package from printer data (2) or the per-user key (3). The extension
// value gives its fax block only when `fax_block` is given and one is stored; `absent`
// (optional) tells a value that was never written from one that cannot be read. An
// absent TMBINFO or SPINFO value reads as no block of length 0.
[[nodiscard]] BOOL ReadExtensionValue(HANDLE printer, ModelContext* context, int source, BYTE* extension,
                                      BYTE** fax_block, bool* absent = nullptr);
[[nodiscard]] BOOL ReadTmbInfoValue(HANDLE printer, ModelContext* context, int source, BYTE** block,
                                    DWORD* length);
[[nodiscard]] BOOL ReadSpInfoValue(HANDLE printer, ModelContext* context, int source, BYTE** block,
                                   DWORD* length);
[[nodiscard]] BOOL WritePackageFile(const WCHAR* file_name, const BYTE* fax_block, DWORD fax_length,
                                    const BYTE* extension, DWORD extension_length, const BYTE* tmb,
                                    DWORD tmb_length, const BYTE* sp, DWORD sp_length);
[[nodiscard]] BOOL ReadPackageFile(const WCHAR* file_name, BYTE** fax_block, BYTE* extension, BYTE** tmb,
                                   DWORD* tmb_length, BYTE** sp, DWORD* sp_length);

// Section readers over a cursor and the bytes that remain; each advances both.
[[nodiscard]] BOOL ReadExtensionSection(const BYTE** cursor, DWORD* remaining, BYTE* extension,
                                        HANDLE printer);
[[nodiscard]] BOOL ReadTmbInfoSection(const BYTE** cursor, DWORD* remaining, BYTE** block, DWORD* length);
[[nodiscard]] BOOL ReadSpInfoSection(const BYTE** cursor, DWORD* remaining, BYTE** block, DWORD* length);
[[nodiscard]] BOOL ParseFaxBlockSection(const BYTE** cursor, DWORD* remaining, BYTE** block);

// The whole package as one byte string (the file layout) and its reader, which the
// file functions, `kelv` and the fuzz target share. The reader refuses the whole
// package when any stated length disagrees with the bytes; blocks are only handed
// out on success.
[[nodiscard]] bool BuildPackageBytes(const BYTE* fax_block, DWORD fax_length, const BYTE* extension,
                                     const BYTE* tmb, DWORD tmb_length, const BYTE* sp, DWORD sp_length,
                                     std::string* out);
[[nodiscard]] BOOL ParsePackageBytes(const BYTE* data, DWORD length, HANDLE printer, BYTE** fax_block,
                                     BYTE* extension, BYTE** tmb, DWORD* tmb_length, BYTE** sp,
                                     DWORD* sp_length);

[[nodiscard]] BOOL WriteFaxSendListValue(HANDLE printer, const BYTE* block, DWORD length);
[[nodiscard]] BOOL GetFaxSendListValue(HANDLE printer, BYTE** block, DWORD* length);
[[nodiscard]] BOOL WritePerUserBlob(HANDLE printer, ModelContext* context, const BYTE* data, DWORD length,
                                    const WCHAR* value_name, const WCHAR* size_name);
[[nodiscard]] BOOL ReadPerUserBlob(HANDLE printer, ModelContext* context, BYTE** block, DWORD* length,
                                   const WCHAR* value_name, const WCHAR* size_name);

// A copy of a fax send list block without its mailbox and F-code passwords, and
// the passwords alone (30 UTF-16 units per recipient) for the sealed per-user store.
[[nodiscard]] bool SplitFaxPasswords(const BYTE* block, DWORD length, std::string* stripped,
                                     std::string* passwords);
[[nodiscard]] bool RestoreFaxPasswords(BYTE* block, DWORD length, const std::string& passwords);

// A path named by a setting, resolved inside `folder` (the user's folder): absolute
// local paths only, "." and ".." resolved, no streams or devices; FALSE when it would
// leave the folder.
[[nodiscard]] BOOL ConfineToFolder(const WCHAR* path, const WCHAR* folder, std::u16string* resolved);
// The user's own folder, "C:\Users\<user>\".
[[nodiscard]] BOOL GetUserFolder(std::u16string* folder);

}  // namespace kelv::settings
