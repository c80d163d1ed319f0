// Bounded access to caller DEVMODEs.
#include "settings/devmode/devmode_input.h"

#include <algorithm>
#include <cstring>

#include "settings/items/item_access.h"
#include "settings/items/item_engine.h"
#include "settings/services/settings_utilities.h"

namespace kelv::settings {

// Both fields are read with memcpy, so the caller's pointer need not be aligned. The sum is a
// size_t and cannot wrap: 65535 + 65535 gives 131070.
size_t DeclaredDevmodeSize(const void* devmode) {
    if (devmode == nullptr) return 0;
    WORD size = 0;
    WORD extra = 0;
    std::memcpy(&size, static_cast<const BYTE*>(devmode) + offsetof(DEVMODEW, dmSize), sizeof size);
    std::memcpy(&extra, static_cast<const BYTE*>(devmode) + offsetof(DEVMODEW, dmDriverExtra), sizeof extra);
    return static_cast<size_t>(size) + extra;
}

DriverDevmode* CopyInputDevmode(const void* devmode, size_t* declared) {
    if (declared != nullptr) *declared = 0;
    if (devmode == nullptr) return nullptr;
    auto* copy = static_cast<DriverDevmode*>(AllocDevmodeBuffer(0));
    if (copy == nullptr) return nullptr;
    const size_t size = DeclaredDevmodeSize(devmode);
    // The header itself is always there: dmSize and dmDriverExtra were just read.
    std::memcpy(copy, devmode, std::max(kDevmodeHeaderBytes, std::min(size, sizeof(DriverDevmode))));
    if (size < kDevmodeHeaderBytes) {
        // A DEVMODE that declares less than its own header: nothing after it is trusted.
        std::memset(reinterpret_cast<BYTE*>(copy) + size, 0, kDevmodeHeaderBytes - size);
        // Traced with 40 declared bytes: 72 are copied, bytes 40 to 71 are cleared, then the four
        // at offset 68 are put back, so DeclaredDevmodeSize on the copy still answers 40.
        std::memcpy(reinterpret_cast<BYTE*>(copy) + offsetof(DEVMODEW, dmSize),
                    static_cast<const BYTE*>(devmode) + offsetof(DEVMODEW, dmSize), 4);
    }
    // This is the declared size itself, not cut to the copy's size.
    if (declared != nullptr) *declared = size;
    return copy;
}

// The item is looked up in a blank probe only to turn its address into an offset; no caller bytes
// are read.
bool ItemInsideDeclaredSize(DDMID id, size_t declared) {
    DriverDevmode probe{};
    PrinterData record{};
    ItemLocation where;
    if (LookupItemLayout(id, &probe, &record, &where) != kItemDone) return false;
    if (where.block == kBlockPrinterData) return false;
    const size_t start = static_cast<size_t>(where.address - reinterpret_cast<uint8_t*>(&probe));
    size_t width = where.is_bit ? 4 : (where.length != 0 ? where.length : static_cast<size_t>(where.slot_size));
    // The pair runs from offset 90 to 97 with other fields between, so width is 8 and 98 bytes
    // must be declared.
    if (id == 14) width = offsetof(DEVMODEW, dmYResolution) + 2 - start;  // dmPrintQuality + dmYResolution
    return start + width <= declared;
}

bool ReadItemNumber(DDMID id, DriverDevmode* devmode, PrinterData* printer_data, LONG* value) {
    WORD type = 0;
    LONG size = 0;
    uint8_t slot[kValueSlotBytes] = {};
    if (GetItemValue(id, devmode, printer_data, &type, &size, slot) != kItemDone) return false;
    *value = GetTypedValueAsInt(type, slot);
    return true;
}

// The current value is read only to learn the item's type and size; the slot is then ignored.
bool WriteItemNumber(DDMID id, DriverDevmode* devmode, PrinterData* printer_data, LONG value) {
    WORD type = 0;
    LONG size = 0;
    uint8_t slot[kValueSlotBytes] = {};
    if (GetItemValue(id, devmode, printer_data, &type, &size, slot) != kItemDone) return false;
    // Going through uint32_t keeps the upper half zero: -1 is passed as 0x00000000FFFFFFFF.
    return SetItemValueDirect(devmode, printer_data, id, type, size, static_cast<uint64_t>(static_cast<uint32_t>(value))) ==
           kItemDone;
}

}  // namespace kelv::settings
