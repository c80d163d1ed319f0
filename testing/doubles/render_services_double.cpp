// Stand-ins of the rendering services that the job flow calls until the rendering
// side builds them: the device-font alias table and the clip cache.
#include <atomic>

#include "graphics/render_services.h"

namespace kelv::graphics {
namespace {

std::atomic<int> g_alias_table{1};

}  // namespace

int SelectFontAliasTable(int table) {
    if (table != 0 && table != 1) return 0;
    g_alias_table = table;
    return 1;
}

int SelectedFontAliasTable() { return g_alias_table.load(); }

void ResetClipCache(Pdev*) {}

}  // namespace kelv::graphics
