// Handler routines of the item registry, shared between the registry table and the
// handlers' own file.
#pragma once

#include "settings/items/item_registry.h"

namespace kelv::settings::detail {

// These routines answer the item operations that the registry table routes to them by address
// through its handler records, so each must keep the ItemHandler signature. The operation decides
// what args points to: ItemDefaultArgs for 1, ItemValidateArgs for 2 and 16, OptionListBuild for 4
// and 8.
LONG HandleHeaderWord(ModelContext* context, WORD operation, DDMID id, void* args);
LONG HandleDeviceName(ModelContext* context, WORD operation, DDMID id, void* args);
LONG HandleDevmodeFields(ModelContext* context, WORD operation, DDMID id, void* args);
// Three handler records share this routine and differ only in their mask (0x12, 0x10 and 0), so a
// change here reaches items 7, 16 and 24 alike.
LONG HandlePublicChoice(ModelContext* context, WORD operation, DDMID id, void* args);
LONG HandlePaperSize(ModelContext* context, WORD operation, DDMID id, void* args);
LONG HandlePaperDimension(ModelContext* context, WORD operation, DDMID id, void* args);
LONG HandleCopies(ModelContext* context, WORD operation, DDMID id, void* args);
LONG HandleDevmodeColor(ModelContext* context, WORD operation, DDMID id, void* args);
LONG HandleFormName(ModelContext* context, WORD operation, DDMID id, void* args);
LONG HandleIcm(ModelContext* context, WORD operation, DDMID id, void* args);
LONG HandleModelName(ModelContext* context, WORD operation, DDMID id, void* args);
LONG HandleStampList(ModelContext* context, WORD operation, DDMID id, void* args);
LONG HandleFaceName(ModelContext* context, WORD operation, DDMID id, void* args);
LONG HandleStampFont(ModelContext* context, WORD operation, DDMID id, void* args);
LONG HandleUserPaper(ModelContext* context, WORD operation, DDMID id, void* args);

}  // namespace kelv::settings::detail
