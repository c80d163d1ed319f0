// The engine callbacks the graphics module relies on: device surfaces with their
// hooks, palettes, the glyph set of a code page, and brushes for rectangle fills.
#include <gtest/gtest.h>

#include <set>

#include "testing/root_fixture.h"
#include "win/windows.h"
#include "win/winddi.h"

namespace {

class EngineTest : public kelv::testing::RootTest {};

TEST_F(EngineTest, DeviceSurfacesAreKnownUntilDeleted) {
    int device = 0;
    EXPECT_EQ(EngCreateDeviceSurface(nullptr, SIZEL{0, 10}, BMF_24BPP), nullptr);
    HSURF surface = EngCreateDeviceSurface(reinterpret_cast<DHSURF>(&device), SIZEL{640, 480}, BMF_24BPP);
    ASSERT_NE(surface, nullptr);
    EXPECT_TRUE(EngAssociateSurface(surface, reinterpret_cast<HDEV>(&device), HOOK_BITBLT | HOOK_COPYBITS));
    SURFOBJ* so = EngLockSurface(surface);
    ASSERT_NE(so, nullptr);
    EXPECT_EQ(so->iType, STYPE_DEVICE);
    EXPECT_EQ(so->sizlBitmap.cx, 640);
    EXPECT_EQ(so->hdev, reinterpret_cast<HDEV>(&device));
    EXPECT_EQ(so->dhsurf, reinterpret_cast<DHSURF>(&device));
    EngUnlockSurface(so);
    EXPECT_TRUE(EngDeleteSurface(surface));
    EXPECT_FALSE(EngDeleteSurface(surface));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(EngAssociateSurface(surface, reinterpret_cast<HDEV>(&device), 0));
}

TEST_F(EngineTest, PalettesAndGlyphSets) {
    HPALETTE bgr = EngCreatePalette(PAL_BGR, 0, nullptr, 0, 0, 0);
    ASSERT_NE(bgr, nullptr);
    EXPECT_EQ(EngCreatePalette(PAL_INDEXED, 2, nullptr, 0, 0, 0), nullptr);
    EXPECT_EQ(EngCreatePalette(0x40, 0, nullptr, 0, 0, 0), nullptr);
    EXPECT_TRUE(EngDeletePalette(bgr));
    EXPECT_FALSE(EngDeletePalette(bgr));
    // Code page 1252: 0x80 is the euro sign, and 0x81 maps to U+0081; every code has a
    // glyph whose handle is its code, and the runs cover each UTF-16 value once.
    FD_GLYPHSET* set = EngComputeGlyphSet(1252, 0, 256);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->cGlyphsSupported, 256u);
    std::set<WCHAR> seen;
    bool euro = false;
    for (ULONG r = 0; r < set->cRuns; ++r) {
        const WCRUN& run = set->awcrun[r];
        for (USHORT g = 0; g < run.cGlyphs; ++g) {
            EXPECT_TRUE(seen.insert(static_cast<WCHAR>(run.wcLow + g)).second);
            if (run.wcLow + g == 0x20AC) euro = run.phg[g] == 0x80;
            if (run.wcLow + g == u'A') {
                EXPECT_EQ(run.phg[g], 0x41u);
            }
        }
    }
    EXPECT_TRUE(euro);
    EngFreeGlyphSet(set);
    EXPECT_EQ(EngComputeGlyphSet(1252, 200, 100), nullptr);
}

TEST_F(EngineTest, SolidBrushesAndDcsThatAreNotPrinterDcs) {
    HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
    ASSERT_NE(brush, nullptr);
    EXPECT_EQ(GetObjectType(brush), static_cast<DWORD>(OBJ_BRUSH));
    BRUSHOBJ bo{};
    bo.iSolidColor = RGB(1, 2, 3);
    EXPECT_EQ(BRUSHOBJ_ulGetBrushColor(&bo), 0x030201u);
    HDC memory = CreateCompatibleDC(nullptr);
    const RECT rect{0, 0, 4, 4};
    EXPECT_EQ(FillRect(memory, &rect, brush), 1);  // a memory DC paints its own pixels, not the driver
    DOCINFOW info{sizeof(DOCINFOW), u"doc", nullptr, nullptr, 0};
    EXPECT_EQ(StartDocW(memory, &info), SP_ERROR);
    EXPECT_EQ(StartPage(nullptr), SP_ERROR);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_TRUE(DeleteDC(memory));
    EXPECT_TRUE(DeleteObject(brush));
    EXPECT_EQ(CreateDCW(nullptr, u"Nobody", nullptr, nullptr), nullptr);
    EXPECT_EQ(CreateDCW(nullptr, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

}  // namespace
