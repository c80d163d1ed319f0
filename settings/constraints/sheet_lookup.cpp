/*
 * Keeps one process-wide lookup callback in an atomic pointer and forwards sheet queries to it,
 * answering FALSE while none is registered.
 */
#include "settings/constraints/sheet_lookup.h"

#include <atomic>

namespace kelv::settings {

namespace {
std::atomic<SheetLookup> g_lookup{nullptr};
}  // namespace

SheetLookup SetSheetLookup(SheetLookup lookup) {
    return g_lookup.exchange(lookup);
}

BOOL LookUpSheet(HWND window, SheetFacts* facts) {
    if (facts == nullptr) return FALSE;
    const SheetLookup lookup = g_lookup.load();
    return lookup != nullptr ? lookup(window, facts) : FALSE;
}

}  // namespace kelv::settings
