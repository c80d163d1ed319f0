// `TrayItemMap`: for each tray code the six printer-record items of that tray.
#include "settings/items/tray_item_map.h"

#include <array>

namespace kelv::settings {
namespace {

// Answers two lookups over one constant table: from a tray code to all six item ids of its row,
// and from a row's first id to its fifth and sixth. Both scan from the top and stop at the first
// match, so codes and first ids must each stay unique. When nothing matches, the caller's outputs
// are left untouched.
struct TrayRow {
    uint16_t tray_code;
    DDMID ids[kTrayItemCount];
};

// Rows are not sorted by code (3 stands before 2, 272 before 271), so a binary search would miss
// entries. Column order matters, because callers receive ids by position; the fourth column breaks
// the step of 15 between the others.
constexpr std::array<TrayRow, 20> kTrayItemMap = {{
    {1, {6145, 6160, 6175, 6295, 6190, 6205}},   {3, {6146, 6161, 6176, 6296, 6191, 6206}},
    {2, {6147, 6162, 6177, 6297, 6192, 6207}},   {257, {6148, 6163, 6178, 6298, 6193, 6208}},
    {261, {6149, 6164, 6179, 6299, 6194, 6209}}, {262, {6150, 6165, 6180, 6300, 6195, 6210}},
    {11, {6151, 6166, 6181, 6301, 6196, 6211}},  {265, {6152, 6167, 6182, 6302, 6197, 6212}},
    {266, {6153, 6168, 6183, 6303, 6198, 6213}}, {267, {6154, 6169, 6184, 6304, 6199, 6214}},
    {268, {6155, 6170, 6185, 6305, 6200, 6215}}, {269, {6156, 6171, 6186, 6306, 6201, 6216}},
    {270, {6157, 6172, 6187, 6307, 6202, 6217}}, {272, {6158, 6173, 6188, 6308, 6203, 6218}},
    {271, {6159, 6174, 6189, 6309, 6204, 6219}}, {273, {6220, 6235, 6250, 6310, 6265, 6280}},
    {274, {6221, 6236, 6251, 6311, 6266, 6281}}, {275, {6222, 6237, 6252, 6312, 6267, 6282}},
    {276, {6223, 6238, 6253, 6313, 6268, 6283}}, {277, {6224, 6239, 6254, 6314, 6269, 6284}},
}};

}  // namespace

BOOL GetTrayItemIds(uint16_t tray_code, DDMID ids[kTrayItemCount]) {
    if (ids == nullptr) return FALSE;
    for (const TrayRow& row : kTrayItemMap) {
        if (row.tray_code != tray_code) continue;
        for (int i = 0; i < kTrayItemCount; ++i) ids[i] = row.ids[i];
        return TRUE;
    }
    return FALSE;
}

BOOL GetTrayDescriptionItemIds(DDMID first_id, DDMID* fifth, DDMID* sixth) {
    if (fifth == nullptr || sixth == nullptr) return FALSE;
    for (const TrayRow& row : kTrayItemMap) {
        if (row.ids[0] != first_id) continue;
        *fifth = row.ids[4];
        *sixth = row.ids[5];
        return TRUE;
    }
    return FALSE;
}

}  // namespace kelv::settings
