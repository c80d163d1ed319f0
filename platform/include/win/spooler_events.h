// What the spooler hands a printer's configuration module beyond spooler.h's event
// codes (the upgrade offer of level 2 and the attributes of
// PRINTER_EVENT_ATTRIBUTES_CHANGED), and the user's connections to printers, whose
// events only the spooler raises.
#pragma once

#include "win/spooler.h"

// What the spooler offers first when a printer's driver is replaced; a module that
// refuses it is asked again with DRIVER_UPGRADE_INFO_1W.
typedef struct _DRIVER_UPGRADE_INFO_2W {
    LPWSTR pPrinterName;
    LPWSTR pOldDriverDirectory;
    DWORD cVersion;
    LPWSTR pName;
    LPWSTR pEnvironment;
    LPWSTR pDriverPath;
    LPWSTR pDataFile;
    LPWSTR pConfigFile;
    LPWSTR pHelpFile;
    LPWSTR pDependentFiles;
    LPWSTR pMonitorName;
    LPWSTR pDefaultDataType;
    LPWSTR pszzPreviousNames;
} DRIVER_UPGRADE_INFO_2W, *PDRIVER_UPGRADE_INFO_2W;
static_assert(sizeof(DRIVER_UPGRADE_INFO_2W) == 13 * sizeof(void*) && offsetof(DRIVER_UPGRADE_INFO_2W, pName) == 24);

// The lParam of PRINTER_EVENT_ATTRIBUTES_CHANGED: a printer's attributes before and
// after a SetPrinterW change.
typedef struct _PRINTER_EVENT_ATTRIBUTES_INFO {
    DWORD cbSize;
    DWORD dwOldAttributes;
    DWORD dwNewAttributes;
} PRINTER_EVENT_ATTRIBUTES_INFO, *PPRINTER_EVENT_ATTRIBUTES_INFO;
static_assert(sizeof(PRINTER_EVENT_ATTRIBUTES_INFO) == 12);

// When the spooler tells a printer's configuration module, always after the change is
// stored and with no store lock held (the module may call the spooler back):
// - SetPrinterW level 2: new attributes (PRINTER_EVENT_ATTRIBUTES_CHANGED with both
//   sets) and another driver (PRINTER_EVENT_INITIALIZE, to the new driver's module);
// - AddPrinterDriverW replacing a driver with other files or another record: every
//   printer of the driver, through DrvUpgradePrinter (level 2, then 1 when refused);
// - the connections below (PRINTER_EVENT_ADD_CONNECTION, PRINTER_EVENT_DELETE_CONNECTION).

// The current user's connections to printers: "\\SERVER\PRINTER" of this computer's
// printers (a plain name is refused, as a local printer needs none). Adding a connection
// the user has already succeeds and tells nothing; deleting one the user does not have
// fails with ERROR_INVALID_PRINTER_NAME. Deleting the printer ends its connections.
WINBASEAPI BOOL WINAPI AddPrinterConnectionW(LPWSTR name);
WINBASEAPI BOOL WINAPI DeletePrinterConnectionW(LPWSTR name);
