// Stored layouts of the driver's DEVMODE (`DriverDevmode`: public DEVMODEW, the
// private part and the extension) and of the printer-wide record `PrinterData`.
// Every offset is part of a stored format; the item table addresses the fields by
// offset, so only the fields that code names directly are spelled out here.
#pragma once

#include <cstddef>

#include "win/windows.h"

namespace kelv::settings {

inline constexpr WORD kDriverVersionWord = 0x5238;    // items 3, 257, 1793, 8204
inline constexpr WORD kDriverSignatureWord = 0x21C2;  // items 258, 8203

inline constexpr size_t kPublicDevmodeBytes = 220;
inline constexpr size_t kDevmodePrivateBytes = 1384;
inline constexpr size_t kDevmodeBaseBytes = 1604;  // what the spooler stores
inline constexpr size_t kDevmodeExtensionBytes = 4292;
inline constexpr size_t kDriverDevmodeBytes = 5896;
inline constexpr size_t kPrinterDataBytes = 6148;

// The private part, 1384 bytes at DEVMODE offset 220 (offsets below are from the start
// of the DEVMODE, as the item table gives them).
struct DevmodePrivate {
    WORD version;          // 220, item 257: 0x5238
    WORD signature;        // 222, item 258: 0x21C2
    WCHAR model_name[32];  // 224, item 259
    DWORD flags0;          // 288, item 260: bits are items 1281-1312
    DWORD flags1;          // 292, item 261: bits are items 1313-1344
    BYTE settings_a[588 - 296];
    LOGFONTW first_font;  // 588, item 304
    BYTE settings_b[816 - 680];
    LOGFONTW second_font;  // 816, item 357
    BYTE settings_c[1516 - 908];
    DWORD flags2;  // 1516, item 462: bits are items 1345-1376
    BYTE settings_d[1604 - 1520];
};
static_assert(sizeof(DevmodePrivate) == kDevmodePrivateBytes);
static_assert(offsetof(DevmodePrivate, model_name) == 224 - 220 &&
              offsetof(DevmodePrivate, flags0) == 288 - 220);
static_assert(offsetof(DevmodePrivate, first_font) == 588 - 220 &&
              offsetof(DevmodePrivate, second_font) == 816 - 220);
static_assert(offsetof(DevmodePrivate, flags2) == 1516 - 220);

// The extension, 4292 bytes at DEVMODE offset 1604 (offsets from its own start).
struct DevmodeExtension {
    WORD version;  // 0, item 1793: 0x5238
    BYTE settings_a[3960 - 2];
    DWORD flag_words[7];  // 3960-3984, items 1869-1875: bits are items 2305-2528
    BYTE settings_b[4260 - 3988];
    DWORD last_flag_word;  // 4260, item 1879: bits are items 2529-2560
    BYTE settings_c[4292 - 4264];
};
static_assert(sizeof(DevmodeExtension) == kDevmodeExtensionBytes);
static_assert(offsetof(DevmodeExtension, flag_words) == 3960 &&
              offsetof(DevmodeExtension, last_flag_word) == 4260);

// The driver's DEVMODE: dmSize 220, dmDriverExtra 1384 for the base, 5676 in full.
struct DriverDevmode {
    DEVMODEW dm;                 // 0
    DevmodePrivate priv;         // 220
    DevmodeExtension extension;  // 1604
};
static_assert(sizeof(DriverDevmode) == kDriverDevmodeBytes);
static_assert(offsetof(DriverDevmode, priv) == kPublicDevmodeBytes &&
              offsetof(DriverDevmode, extension) == kDevmodeBaseBytes);

// The printer-wide record, stored as printer data of that name.
struct PrinterData {
    WORD record_size;  // 0, item 8202: 6148
    WORD version;      // 2, item 8204: 0x5238
    WORD signature;    // 4, item 8203: 0x21C2
    BYTE reserved[2];
    DWORD option_bits;    // 8, items 4097-4128 (and 4161)
    DWORD header_switch;  // 12, item 8206
    BYTE settings_a[2988 - 16];
    DWORD printer_flags;  // 2988, items 4609-4640
    BYTE settings_b[4444 - 2992];
    DWORD more_option_bits;  // 4444, items 4129-4160
    BYTE settings_c[kPrinterDataBytes - 4448];
};
static_assert(sizeof(PrinterData) == kPrinterDataBytes);
static_assert(offsetof(PrinterData, option_bits) == 8 && offsetof(PrinterData, printer_flags) == 2988 &&
              offsetof(PrinterData, more_option_bits) == 4444);

}  // namespace kelv::settings
