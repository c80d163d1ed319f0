// The picture control: transparent drawing at every DIB depth, the list drawn straight or
// composed off-screen over its background, and the subclassed control painting, clicking
// and giving its own procedure back.
#include "framework/picture_control.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "framework/page_records.h"
#include "framework_test_support.h"

namespace kelv::ui {
namespace {

// The tests drive the picture code at two levels and judge both by pixels read back. The first
// fixture turns small packed DIBs into bitmaps and draws them on an in-memory surface, singly or
// as a list. The second builds a dialog with one static child, hands it to the picture handler
// through WM_INITDIALOG and then sends it messages. There the page record behind DWLP_USER must be
// in place before the handler runs, and the picture cache hangs on the sheet that this record
// points to. The paint callback is steered and counted through two globals, which SetUp resets.
constexpr COLORREF kMagentaPixel = 0xFF00FF;  // 0x00RRGGBB as read back
constexpr COLORREF kRedPixel = 0xFF0000;
constexpr COLORREF kBluePixel = 0x0000FF;
constexpr COLORREF kGreenPixel = 0x00FF00;

// 0x00RRGGBB of a COLORREF (0x00BBGGRR).
uint32_t PixelOf(COLORREF c) {
    // GetPixel yields red as 0x0000FF with red in the low byte; moving that byte up by 16 gives
    // 0xFF0000, the form of kRedPixel.
    return (static_cast<uint32_t>(GetRValue(c)) << 16) | (static_cast<uint32_t>(GetGValue(c)) << 8) | GetBValue(c);
}

// A 3 x 1 DIB of magenta, red, blue at `bits` per pixel (8 bits: a table of 256 with those
// three first).
std::vector<BYTE> ThreePixelDib(WORD bits) {
    // Fields left at zero count too: compression 0 is BI_RGB, and a colour count of 0 means the
    // full table at 8 bits.
    BITMAPINFOHEADER header{};
    header.biSize = sizeof header;
    header.biWidth = 3;
    header.biHeight = 1;
    header.biPlanes = 1;
    header.biBitCount = bits;
    std::vector<BYTE> dib(sizeof header);
    std::memcpy(dib.data(), &header, sizeof header);
    switch (bits) {
        case 8:
            dib.insert(dib.end(), {255, 0, 255, 0, 0, 0, 255, 0, 255, 0, 0, 0});  // blue, green, red, 0
            // The table is filled up to 1024 bytes, so the pixel row starts at 40 + 1024 = 1064. A
            // shorter table would make the row be read as colours.
            dib.resize(sizeof header + 256 * 4, 0);
            // Three table indices and one padding byte, because DIB rows end on a multiple of 4
            // bytes.
            dib.insert(dib.end(), {0, 1, 2, 0});
            break;
        case 16:  // 5-5-5: magenta 0x7C1F, red 0x7C00, blue 0x001F
            dib.insert(dib.end(), {0x1F, 0x7C, 0x00, 0x7C, 0x1F, 0x00, 0, 0});
            break;
        case 24:
            // Blue, green, red for each pixel makes 9 bytes; three zeros pad the row to 12.
            dib.insert(dib.end(), {255, 0, 255, 0, 0, 255, 255, 0, 0, 0, 0, 0});
            break;
        default:
            // At 32 bits a pixel has 4 bytes, so three pixels fill 12 bytes and need no padding.
            dib.insert(dib.end(), {255, 0, 255, 0, 0, 0, 255, 0, 255, 0, 0, 0});
            break;
    }
    return dib;
}

// A 32-bit memory surface filled with one colour.
struct Surface {
    // Initialised before the constructor body runs, which already selects the bitmap into it.
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap;
    HGDIOBJ old;
    Surface(int width, int height, COLORREF fill) {
        // The depth is given outright, since a bitmap made compatible with a fresh memory DC would
        // be monochrome and lose the colours.
        bitmap = CreateBitmap(width, height, 1, 32, nullptr);
        old = SelectObject(dc, bitmap);
        RECT all{0, 0, width, height};
        HBRUSH brush = CreateSolidBrush(fill);
        FillRect(dc, &all, brush);
        DeleteObject(brush);
    }
    ~Surface() {
        // The first bitmap goes back in before the deletes, because GDI does not delete a bitmap
        // that is still selected into a DC.
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
    std::vector<uint32_t> Row(int y, int width) const {
        std::vector<uint32_t> row;
        for (int x = 0; x < width; ++x) row.push_back(PixelOf(GetPixel(dc, x, y)));
        return row;
    }
};

class PictureControlTest : public testing::ResourceStringsTest {
  protected:
    void SetUp() override {
        ResourceStringsTest::SetUp();
        window_ = kelv::testhooks::CreateHeadlessWindow(false);
        ASSERT_NE(window_, nullptr);
    }
    void TearDown() override {
        DestroyWindow(window_);
        ResourceStringsTest::TearDown();
    }
    // Makes the three-pixel bitmap. The caller owns the bitmap and whatever palette comes back
    // through `palette`, which must start as null or as a palette to share.
    HBITMAP Make(WORD bits, HPALETTE* palette) {
        const std::vector<BYTE> dib = ThreePixelDib(bits);
        HBITMAP bitmap = nullptr;
        // EXPECT rather than ASSERT, as a fatal assertion returns void and cannot be used in a
        // function with a result. Callers see a failure as a null bitmap.
        EXPECT_EQ(CreateBitmapFromDib(kModule, window_, dib.data(), dib.size(), palette, &bitmap), kPictureOk);
        return bitmap;
    }

    HMODULE kModule = reinterpret_cast<HMODULE>(0x1000);  // only tested for null
    HWND window_ = nullptr;
};

TEST_F(PictureControlTest, ExactlyTheMagentaPixelsAreTransparentAtEveryDepth) {
    // The bitmap is drawn at x = 1 on a green row of five, so it covers pixels 1 to 3, and 0 and 4
    // must stay green. The two rows differ at pixel 1 alone, where the magenta either lets the
    // green through or is copied.
    const std::vector<uint32_t> transparent = {kGreenPixel, kGreenPixel, kRedPixel, kBluePixel, kGreenPixel};
    const std::vector<uint32_t> opaque = {kGreenPixel, kMagentaPixel, kRedPixel, kBluePixel, kGreenPixel};
    for (WORD bits : {8, 16, 24, 32}) {
        SCOPED_TRACE(bits);
        HPALETTE palette = nullptr;
        HBITMAP bitmap = Make(bits, &palette);
        ASSERT_NE(bitmap, nullptr);
        EXPECT_EQ(palette != nullptr, bits == 8);  // only the 256-colour DIB takes a palette
        const BitmapListEntry entry{bitmap, 1, 0};
        {
            Surface straight(5, 1, RGB(0, 255, 0));
            ASSERT_TRUE(DrawTransparentBitmap(straight.dc, &entry, FALSE));
            EXPECT_EQ(straight.Row(0, 5), opaque);
        }
        // A fresh surface, so that pixel 1 shows the green fill and not the magenta of the
        // straight drawing.
        Surface over(5, 1, RGB(0, 255, 0));
        ASSERT_TRUE(DrawTransparentBitmap(over.dc, &entry, TRUE));
        EXPECT_EQ(over.Row(0, 5), transparent);
        DeleteObject(bitmap);
        if (palette != nullptr) DeleteObject(palette);
    }
    // An entry without a bitmap is refused with a good DC as well as with a null one.
    const BitmapListEntry none{nullptr, 0, 0};
    Surface surface(1, 1, RGB(0, 0, 0));
    EXPECT_FALSE(DrawTransparentBitmap(surface.dc, &none, TRUE));
    EXPECT_FALSE(DrawTransparentBitmap(nullptr, &none, TRUE));
}

TEST_F(PictureControlTest, AListIsDrawnStraightOrComposedOverItsBackground) {
    // Stays null: neither the 24-bit nor the 32-bit DIB used here has a colour table, so there is
    // no palette to delete at the end.
    HPALETTE palette = nullptr;
    // Three entries for two bitmaps. No count is passed along with the list, so the zeroed third
    // entry marks its end.
    auto* list = static_cast<BitmapListEntry*>(GlobalAlloc(GPTR, 3 * sizeof(BitmapListEntry)));
    list[0] = {Make(24, &palette), 0, 0};
    list[1] = {Make(32, &palette), 2, 0};  // on top of the first from x = 2
    const RECT rect{0, 0, 6, 1};
    const uint32_t face = PixelOf(GetSysColor(COLOR_BTNFACE));
    struct Case {
        const char* name;
        BOOL offscreen;
        BOOL background;
        std::vector<uint32_t> row;
    };
    // The first bitmap covers x = 0 to 2 and the second x = 2 to 4, so they share x = 2, and x = 5
    // shows the bare background. At x = 2 the second bitmap has magenta: straight drawing puts it
    // over the first one's blue, while off-screen drawing leaves that blue visible. Without a
    // background, x = 5 keeps the green of the target.
    const Case cases[] = {
        // Straight: magenta stays; the later entry covers the earlier one's blue.
        {"straight", FALSE, FALSE, {kMagentaPixel, kRedPixel, kMagentaPixel, kRedPixel, kBluePixel, kGreenPixel}},
        {"straight over the button face", FALSE, TRUE, {kMagentaPixel, kRedPixel, kMagentaPixel, kRedPixel, kBluePixel, face}},
        // Off-screen: magenta shows what lies under it, here the earlier entry and the face.
        {"off-screen", TRUE, TRUE, {face, kRedPixel, kBluePixel, kRedPixel, kBluePixel, face}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts on a new green surface, so no pixel can be left over from the case
        // before.
        Surface target(6, 1, RGB(0, 255, 0));
        EXPECT_EQ(DrawBitmapList(kModule, window_, target.dc, &rect, list, nullptr, c.offscreen, c.background,
                                 GetSysColor(COLOR_BTNFACE)),
                  kPictureOk);
        EXPECT_EQ(target.Row(0, 6), c.row);
    }
    Surface target(6, 1, RGB(0, 255, 0));
    // The module, the DC and the list are made null one at a time, so each is shown to be required
    // by itself.
    EXPECT_EQ(DrawBitmapList(nullptr, window_, target.dc, &rect, list, nullptr, TRUE, FALSE, 0), kPictureMissingArgument);
    EXPECT_EQ(DrawBitmapList(kModule, window_, nullptr, &rect, list, nullptr, TRUE, FALSE, 0), kPictureMissingArgument);
    EXPECT_EQ(DrawBitmapList(kModule, window_, target.dc, &rect, nullptr, nullptr, TRUE, FALSE, 0),
              kPictureMissingArgument);
    // The pattern background needs bitmap 374, which this module lacks: the fill fails,
    // and what was composed is still copied.
    EXPECT_EQ(DrawBitmapList(kModule, window_, target.dc, &rect, list, nullptr, TRUE, TRUE, kBackgroundPattern),
              kPictureFailed);
    // The result is 0 on success and 1 for a null list, the reverse of a BOOL. The call also
    // deletes both bitmaps, so the test does not.
    EXPECT_EQ(FreeBitmapList(list), 0);
    EXPECT_EQ(FreeBitmapList(nullptr), 1);
}

// ---- the subclassed control ----

PictureResult g_paint_result = kPictureOk;
// Counts calls of the paint callback, failed ones included.
int g_paints = 0;

// Two 3 x 1 layers, the second over the first at x = 2 and one row down.
PictureResult TwoLayers(HMODULE, HWND dialog, int32_t, BitmapListEntry** out, HPALETTE* palette) {
    // Counted before the result is looked at, so a refusal still shows that the callback was
    // asked.
    ++g_paints;
    *out = nullptr;
    // On refusal the caller finds a null list, as the out pointer was cleared first.
    if (g_paint_result != kPictureOk) return g_paint_result;
    auto* list = static_cast<BitmapListEntry*>(GlobalAlloc(GPTR, 3 * sizeof(BitmapListEntry)));
    // Layer 0 is the 8-bit DIB at (0, 0), layer 1 the 24-bit DIB at (2, 1). Both pass the same
    // palette pointer, so the palette made for the first is still there for the second.
    for (int i = 0; i < 2; ++i) {
        const std::vector<BYTE> dib = ThreePixelDib(i == 0 ? 8 : 24);
        EXPECT_EQ(CreateBitmapFromDib(reinterpret_cast<HMODULE>(1), dialog, dib.data(), dib.size(), palette,
                                      &list[i].bitmap),
                  kPictureOk);
        list[i].x = 2 * i;
        list[i].y = i;
    }
    *out = list;
    return kPictureOk;
}

class PictureWindowTest : public testing::ResourceStringsTest {
  protected:
    void SetUp() override {
        ResourceStringsTest::SetUp();
        InstallStrings({});
        // The globals outlive a test, and one test leaves the result at kPictureRefused.
        g_paint_result = kPictureOk;
        g_paints = 0;
        record_.sheet = &sheet_;
        // The class must be the system dialog class, because DWLP_USER is a slot that dialog
        // windows have.
        dialog_ = CreateWindowExW(0, u"#32770", u"", WS_POPUP | WS_VISIBLE, 0, 0, 20, 10, nullptr, nullptr, nullptr,
                                  nullptr);
        ASSERT_NE(dialog_, nullptr);
        SetWindowLongPtrW(dialog_, DWLP_USER, reinterpret_cast<LONG_PTR>(&record_));
        // The position (4, 2) and the size 8 x 4 are repeated as plain numbers in ControlPixels;
        // change them together.
        control_ = CreateWindowExW(0, u"STATIC", u"", WS_CHILD | WS_VISIBLE | SS_BITMAP, 4, 2, 8, 4, dialog_,
                                   reinterpret_cast<HMENU>(INT_PTR{1186}), nullptr, nullptr);
        ASSERT_NE(control_, nullptr);
        // Read before any test subclasses the control, to be compared once the control has ended.
        static_proc_ = GetWindowLongPtrW(control_, GWLP_WNDPROC);
    }
    void TearDown() override {
        // Destroying the dialog takes its children along. The cache is freed after that, so it
        // still exists while the windows handle their last messages.
        if (dialog_ != nullptr) DestroyWindow(dialog_);
        FreePictureCache(static_cast<PictureCacheNode*>(sheet_.picture_cache));
        // Posted messages would otherwise wait in the queue for the next test.
        kelv::testhooks::ResetMessageQueue();
        ResourceStringsTest::TearDown();
    }
    // Calls the handler directly, as a dialog would on WM_INITDIALOG. The descriptor must outlive
    // the control, which keeps its address as a window property.
    void Init(const ControlDescriptor* descriptor) {
        MessageRecord message{};
        message.window = dialog_;
        EXPECT_EQ(DefaultPictureHandler(&message, WM_INITDIALOG, 0, 0, descriptor, descriptor->kind_data), 0);
    }
    // The control's pixels as the dialog shows them, rows top-down.
    std::vector<std::vector<uint32_t>> ControlPixels() {
        int width = 0, height = 0;
        const std::vector<uint32_t> all = kelv::testhooks::SnapshotWindowPixels(dialog_, &width, &height);
        std::vector<std::vector<uint32_t>> rows;
        // The snapshot is one array of dialog rows, so pixel (x, y) lies at y * width + x. The
        // control covers rows 2 to 5 and columns 4 to 11.
        for (int y = 2; y < 6 && y < height; ++y)
            rows.emplace_back(all.begin() + y * width + 4, all.begin() + y * width + 12);
        return rows;
    }

    SheetState sheet_;
    PageRecord record_;
    HWND dialog_ = nullptr;
    HWND control_ = nullptr;
    LONG_PTR static_proc_ = 0;
};

TEST_F(PictureWindowTest, AnOffScreenPictureShowsItsLayersOverTheButtonFaceWithoutMagenta) {
    // Static, because the control goes on using the data and the descriptor after Init has
    // returned.
    static const PictureData data{TwoLayers, 0, nullptr, 0, 1, kPictureBackgroundButtonFace, 0};
    static const ControlDescriptor descriptor{1186, 0, nullptr, kKindPicture, nullptr, &data, kNoId, kNoId, nullptr};
    Init(&descriptor);
    EXPECT_EQ(GetWindowLongPtrW(control_, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(&PictureWindowProc));
    EXPECT_EQ(GetPropW(control_, kPictureTableProperty), &descriptor);
    const uint32_t f = PixelOf(GetSysColor(COLOR_BTNFACE));
    // Layer one gives row 0 with its magenta at x = 0 turned to the face colour. Layer two starts
    // at x = 2 in row 1, so its magenta falls there and red and blue follow at 3 and 4.
    const std::vector<std::vector<uint32_t>> expected = {
        {f, kRedPixel, kBluePixel, f, f, f, f, f},
        {f, f, f, kRedPixel, kBluePixel, f, f, f},
        {f, f, f, f, f, f, f, f},
        {f, f, f, f, f, f, f, f},
    };
    EXPECT_EQ(ControlPixels(), expected);
    // Just more than zero: how often the window is painted is not part of what is tested.
    EXPECT_GT(g_paints, 0);
    // A failing paint callback draws nothing of the list.
    g_paint_result = kPictureRefused;
    for (const auto& row : ControlPixels())
        for (uint32_t pixel : row) EXPECT_NE(pixel, kMagentaPixel);
}

TEST_F(PictureWindowTest, AClickAdvancesTheTargetListAndTheControlEndsWithItsOwnProcedure) {
    // The 1079 is the click target, which comes back as wParam of the posted message.
    static const PictureData clickable{nullptr, 0, nullptr, 1079, 0, kPictureBackgroundNone, 0};
    static const ControlDescriptor descriptor{1186, 0, nullptr, kKindPicture, nullptr, &clickable, kNoId, kNoId, nullptr};
    Init(&descriptor);
    Init(&descriptor);  // a second initialisation keeps the first saved procedure
    (void)kelv::testhooks::TakeCursorHistory();
    // The history was emptied just before, so the hand can come from this message alone. The
    // result 1 tells the system that the cursor has been set.
    EXPECT_EQ(SendMessageW(control_, WM_SETCURSOR, reinterpret_cast<WPARAM>(control_), 0), 1);
    const std::vector<HCURSOR> cursors = kelv::testhooks::TakeCursorHistory();
    ASSERT_FALSE(cursors.empty());
    EXPECT_EQ(cursors.back(), LoadCursorW(nullptr, IDC_HAND));
    SendMessageW(control_, WM_LBUTTONDOWN, 0, 0);
    MSG posted{};
    // The message goes to the dialog, not to the control, and it is posted, so it has to be
    // fetched from the queue.
    ASSERT_TRUE(PeekMessageW(&posted, dialog_, kUmControl2, kUmControl2, PM_REMOVE));
    EXPECT_EQ(posted.wParam, 1079u);
    EXPECT_EQ(posted.lParam, 0);
    // Neither paint callback nor bitmap: nothing painted, the update region still validated.
    InvalidateRect(control_, nullptr, FALSE);
    UpdateWindow(control_);
    // An empty update region matters because Windows keeps sending WM_PAINT for as long as one
    // remains.
    EXPECT_FALSE(GetUpdateRect(control_, nullptr, FALSE));
    // The saved procedure comes back at the end: the control's own class procedure.
    SendMessageW(control_, WM_DESTROY, 0, 0);
    EXPECT_EQ(GetPropW(control_, kPictureTableProperty), nullptr);
    // Both ending messages are sent by hand, so the window itself still exists and its procedure
    // can be read afterwards.
    SendMessageW(control_, WM_NCDESTROY, 0, 0);
    // Had the second Init saved the procedure then in place, PictureWindowProc would be found here
    // instead.
    EXPECT_EQ(GetWindowLongPtrW(control_, GWLP_WNDPROC), static_proc_);
}

TEST_F(PictureWindowTest, APictureWithoutClickTargetKeepsTheArrowAndPostsNothing) {
    static const PictureData plain{nullptr, 0, nullptr, 0, 0, kPictureBackgroundNone, 0};
    static const ControlDescriptor descriptor{1186, 0, nullptr, kKindPicture, nullptr, &plain, kNoId, kNoId, nullptr};
    Init(&descriptor);
    (void)kelv::testhooks::TakeCursorHistory();
    SendMessageW(control_, WM_SETCURSOR, reinterpret_cast<WPARAM>(control_), 0);
    // An empty history passes too: what matters is that the hand never appears.
    for (HCURSOR cursor : kelv::testhooks::TakeCursorHistory()) EXPECT_NE(cursor, LoadCursorW(nullptr, IDC_HAND));
    SendMessageW(control_, WM_LBUTTONDOWN, 0, 0);
    MSG posted{};
    EXPECT_FALSE(PeekMessageW(&posted, dialog_, kUmControl2, kUmControl2, PM_REMOVE));
}

TEST_F(PictureWindowTest, SavedBackgroundsAreKeptPerControlAndRecapturedAfterARepaintRequest) {
    // It has the same id as the first control, so a cache that went by id alone would mix the two
    // up.
    HWND twin = CreateWindowExW(0, u"STATIC", u"", WS_CHILD | WS_VISIBLE, 12, 2, 6, 4, dialog_,
                                reinterpret_cast<HMENU>(INT_PTR{1186}), nullptr, nullptr);
    ASSERT_NE(twin, nullptr);
    for (HWND control : {control_, twin}) ASSERT_EQ(CapturePictureBackground(control, 0, 0), kPictureOk);
    PictureCacheNode* first = FindPictureCacheNode(control_);
    PictureCacheNode* second = FindPictureCacheNode(twin);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(CapturePictureBackground(control_, 1, 0), kPictureOk);  // kept as it is
    EXPECT_EQ(FindPictureCacheNode(control_), first);
    // A repaint request is taken once; the erase after it captures anew without a request.
    first->repaint_requested = 1;
    EXPECT_EQ(RefreshPicture(dialog_, 1186), kPictureOk);
    first = FindPictureCacheNode(control_);
    EXPECT_EQ(first->repaint_requested, 0);
    EXPECT_EQ(first->repainted, 1);
    EXPECT_TRUE(RecapturePictureBackground(&sheet_, 1186, control_, 1));
    // Looked up again instead of using the old pointer, which a recapture may have made stale.
    first = FindPictureCacheNode(control_);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->repaint_requested, 0);
    EXPECT_EQ(first->repainted, 0);
    // Not repainted yet: the next erase carries a request.
    EXPECT_TRUE(RecapturePictureBackground(&sheet_, 1186, control_, 1));
    EXPECT_EQ(FindPictureCacheNode(control_)->repaint_requested, 1);
    // An id that no child has and a null dialog both fail.
    EXPECT_EQ(RefreshPicture(dialog_, 4444), kPictureFailed);
    EXPECT_EQ(RefreshPicture(nullptr, 1186), kPictureFailed);
    // Before Windows XP nothing is saved.
    (void)RemovePictureCacheNode(&sheet_, twin);
    // Version 5.0 is Windows 2000. The capture still reports success there but adds no node, so
    // the twin's node has to be removed first for the null check to mean anything.
    kelv::testhooks::SetOsVersion(5, 0, 2195, VER_PLATFORM_WIN32_NT);
    settings::ResetModuleState();  // the version test is cached
    EXPECT_EQ(CapturePictureBackground(twin, 0, 0), kPictureOk);
    EXPECT_EQ(FindPictureCacheNode(twin), nullptr);
    // The version and its cached test are both put back, or later tests would run as on Windows
    // 2000.
    kelv::testhooks::SetOsVersion(10, 0, 19045, VER_PLATFORM_WIN32_NT);
    settings::ResetModuleState();
}

}  // namespace
}  // namespace kelv::ui
