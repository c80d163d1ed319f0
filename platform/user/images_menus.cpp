// Bitmaps and icons from a module's resources, and menus from MENU templates.
// TrackPopupMenu shows nothing: it answers the command the test script chose.
#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

#include "core/core.h"
#include "platform/testhooks.h"
#include "user/window_manager.h"
#include "win/gdi.h"
#include "win/kernel.h"
#include "win/resources.h"

namespace kelv::platform::user {
namespace {

// A packed DIB (header, colour table, rows) of `size` bytes as a bitmap.
HBITMAP BitmapFromPackedDib(const uint8_t* data, DWORD size, int height_divisor) {
    // The later reads assume at least the 40-byte BITMAPINFOHEADER, so missing data and shorter
    // headers end here with null.
    if (data == nullptr || size < sizeof(BITMAPINFOHEADER)) return nullptr;
    BITMAPINFOHEADER header;
    std::memcpy(&header, data, sizeof header);
    // biSize may exceed 40 for the longer header versions; the colour table starts after biSize
    // bytes, not after 40.
    if (header.biSize < sizeof header || header.biSize > size) return nullptr;
    DWORD colors = header.biClrUsed;
    // Zero means a full palette at these depths: 4 bits per pixel gives 16 entries, 8 bits gives
    // 256.
    if (colors == 0 && header.biBitCount <= 8) colors = 1u << header.biBitCount;
    if (colors > 256) return nullptr;
    // Summed in 64 bits so that a large biSize cannot wrap round. A 40-byte header with 16 colours
    // puts the rows at 40 + 64 = 104.
    const uint64_t bits_at = static_cast<uint64_t>(header.biSize) + colors * 4ull;
    // A negative height means rows stored top-down and is allowed. The lower bound also keeps the
    // negation below from overflowing.
    if (header.biHeight == 0 || header.biWidth <= 0 || header.biWidth > 16384 || header.biHeight > 32768 ||
        header.biHeight < -32768)
        return nullptr;
    // DIB rows are padded to 32 bits: 5 pixels at 24 bits make 120 bits, hence 4 words or 16
    // bytes.
    const uint64_t stride = ((static_cast<uint64_t>(header.biWidth) * header.biBitCount + 31) / 32) * 4;
    const uint64_t rows = static_cast<uint64_t>(header.biHeight < 0 ? -header.biHeight : header.biHeight);
    // The rows left after the division are the ones that must be present. A 32 x 64 icon image at
    // 32 bits needs 32 rows of 128 bytes here, and its AND mask is not counted.
    if (bits_at + stride * (rows / static_cast<uint64_t>(height_divisor)) > size) return nullptr;
    std::vector<uint8_t> info(data, data + bits_at);
    BITMAPINFOHEADER fixed = header;
    // The division keeps the sign, so a top-down image stays top-down.
    fixed.biHeight = header.biHeight / height_divisor;
    fixed.biSize = sizeof fixed;
    // The header is rebuilt at 40 bytes with the colour table right behind it, because GDI looks
    // for the table biSize bytes in. The extra fields of a longer header are dropped.
    std::vector<uint8_t> packed(sizeof fixed + colors * 4);
    std::memcpy(packed.data(), &fixed, sizeof fixed);
    std::memcpy(packed.data() + sizeof fixed, data + header.biSize, colors * 4);
    const auto* bi = reinterpret_cast<const BITMAPINFO*>(packed.data());
    // The bitmap is made for the screen, through a DC compatible with it.
    HDC screen = CreateCompatibleDC(nullptr);
    // CBM_INIT fills the new bitmap from the rows, which are read straight from the caller's
    // bytes.
    HBITMAP bitmap = CreateDIBitmap(screen, &fixed, CBM_INIT, data + bits_at, bi, DIB_RGB_COLORS);
    DeleteDC(screen);
    return bitmap;
}

// The system icons as small drawings on a 32 x 32 grid: a red disc with a white
// cross (error), a yellow triangle with "!" (warning), blue discs with "i" and "?"
// (information, question) and a window with a blue title bar (the application's).
// The AND mask leaves what lies behind outside the shape.
constexpr int kIconSide = 32;

// A picture in the two layers CreateIcon takes, both with the top row first. Put is the one place
// that writes pixels, so mask and colour stay in step.
struct IconPicture {
    // 32 * 32 / 8 = 128 bytes of ones, so the picture starts out wholly transparent.
    std::vector<BYTE> mask = std::vector<BYTE>(static_cast<size_t>(kIconSide) * kIconSide / 8, 0xFF);
    // Undrawn pixels must stay zero: where the mask bit is 1 the colour is XORed with the
    // background, and zero leaves it unchanged.
    std::vector<BYTE> colour = std::vector<BYTE>(static_cast<size_t>(kIconSide) * kIconSide * 4, 0);
    void Put(int x, int y, COLORREF c) {
        // Pixels off the grid are dropped, which keeps both index calculations below inside their
        // vectors.
        if (x < 0 || y < 0 || x >= kIconSide || y >= kIconSide) return;
        const size_t at = static_cast<size_t>(y) * kIconSide + static_cast<size_t>(x);
        // Clearing the bit makes the pixel opaque; the leftmost pixel is the high bit. For x = 10,
        // y = 1, `at` is 42: byte 5, bit 0x20.
        mask[at / 8] = static_cast<BYTE>(mask[at / 8] & ~(0x80 >> (at % 8)));
        // Bytes go in as blue, green, red; the fourth stays 0.
        colour[at * 4] = GetBValue(c);
        colour[at * 4 + 1] = GetGValue(c);
        colour[at * 4 + 2] = GetRValue(c);
    }
    // A glyph of rows of '#', each cell two pixels square, centred across, from row `top`.
    void Glyph(std::initializer_list<const char*> rows, int top, COLORREF c) {
        // The first row sets the width for centring, so the rows of a glyph should be equally
        // long. Four cells make 8 pixels and start at column 12.
        const int width = static_cast<int>(std::strlen(*rows.begin())) * 2;
        const int left = (kIconSide - width) / 2;
        int y = top;
        for (const char* row : rows) {
            // The four values of d cover the cell's 2 x 2 pixels: d % 2 steps across, d / 2 steps
            // down.
            for (int i = 0; row[i] != 0; ++i)
                if (row[i] == '#')
                    for (int d = 0; d < 4; ++d) Put(left + i * 2 + d % 2, y + d / 2, c);
            y += 2;
        }
    }
};

// A disc of radius 15 round the grid's centre, with a darker rim one pixel wide.
void Disc(IconPicture& p, COLORREF fill, COLORREF rim) {
    for (int y = 0; y < kIconSide; ++y)
        for (int x = 0; x < kIconSide; ++x) {
            // The centre lies between pixels 15 and 16; doubling the distances keeps them whole
            // numbers, odd ones from -31 to 31.
            const int dx = 2 * x + 1 - kIconSide, dy = 2 * y + 1 - kIconSide;  // twice the distance
            const int d2 = dx * dx + dy * dy;
            // The limits are doubled too. In row 15, column 1 gives 29² + 1 = 842, above 784, so
            // rim; column 2 gives 27² + 1 = 730, so fill.
            if (d2 <= 30 * 30) p.Put(x, y, d2 > 28 * 28 ? rim : fill);
        }
}

// Draws from scratch on each call; SystemIcon keeps the result. An id without a case of its own
// gets the window picture.
IconPicture DrawSystemIcon(uintptr_t id) {
    IconPicture p;
    const COLORREF white = RGB(255, 255, 255), black = RGB(0, 0, 0), blue = RGB(30, 90, 200),
                   dark_blue = RGB(10, 50, 130);
    switch (id) {
    case 32513: {  // IDI_ERROR
        Disc(p, RGB(210, 30, 30), RGB(130, 10, 10));
        // Two diagonals three pixels wide, the second mirrored: row 9 covers columns 8 to 10 and
        // 21 to 23.
        for (int i = 9; i <= 22; ++i)
            for (int t = -1; t <= 1; ++t) {
                p.Put(i + t, i, white);
                p.Put(kIconSide - 1 - i + t, i, white);
            }
        break;
    }
    case 32515: {  // IDI_WARNING
        for (int y = 2; y < 30; ++y) {
            // Row 2 gives 1, columns 15 and 16; row 29 gives 14, columns 2 to 29.
            const int half = (y - 2) / 2 + 1;  // the triangle widens a pixel each side every two rows
            for (int x = 16 - half; x < 16 + half; ++x)
                p.Put(x, y, (x == 16 - half || x == 15 + half || y == 29) ? RGB(120, 90, 0) : RGB(250, 200, 20));
        }
        // Drawn after the triangle so that it overwrites the yellow; seven glyph rows fill pixel
        // rows 12 to 25.
        p.Glyph({".##.", ".##.", ".##.", ".##.", ".##.", "....", ".##."}, 12, black);
        break;
    }
    case 32516:  // IDI_INFORMATION
        Disc(p, blue, dark_blue);
        p.Glyph({".##.", "....", "###.", ".##.", ".##.", ".##.", "####"}, 8, white);
        break;
    case 32514:  // IDI_QUESTION
        Disc(p, blue, dark_blue);
        p.Glyph({".####.", "##..##", "....##", "...##.", "..##..", "......", "..##.."}, 8, white);
        break;
    default:  // IDI_APPLICATION and the others: a window with its title bar
        for (int y = 4; y < 28; ++y)
            for (int x = 2; x < 30; ++x) {
                COLORREF c = white;
                // The outline is tested first, so the blue title bar covers rows 5 to 9 inside it.
                if (x == 2 || x == 29 || y == 4 || y == 27) c = RGB(90, 90, 90);
                else if (y < 10) c = blue;
                p.Put(x, y, c);
            }
        break;
    }
    return p;
}

// Creates an icon at the first request for its id and gives the same handle to later callers.
HICON SystemIcon(uintptr_t id) {
    static std::mutex lock;
    static std::map<uintptr_t, HICON> icons;
    // Held through the drawing as well, so two threads asking for a new id cannot both create it.
    std::lock_guard guard(lock);
    auto it = icons.find(id);
    if (it != icons.end()) return it->second;
    IconPicture p = DrawSystemIcon(id);
    HICON icon = CreateIcon(nullptr, kIconSide, kIconSide, 1, 32, p.mask.data(), p.colour.data());
    icons[id] = icon;
    return icon;
}

// ---------------------------------------------------------------- menus

struct MenuItem {
    // MF_ bits from the template or from AppendMenuW; CheckMenuItem and EnableMenuItem change them
    // later.
    UINT flags = 0;
    // The command. Submenus read from a template have 0 here, while those added by AppendMenuW
    // keep the popup's handle value.
    UINT_PTR id = 0;
    std::u16string text;
    // Set for MF_POPUP items; the submenu is destroyed along with the menu that holds it.
    HMENU popup = nullptr;
};

// The state shared by the menu calls. An HMENU is just a key into `menus`, not a pointer to be
// followed.
struct Menus {
    std::map<HMENU, std::vector<MenuItem>> menus;
    // Handle values go up by 4 and are not given out again, so a destroyed menu's handle does not
    // come to name a newer one.
    uintptr_t next = 0x0C000010;
    // Commands still to be answered, oldest first; a TrackPopupMenu call on a known menu takes
    // one.
    std::deque<int> answers;
    std::vector<HMENU> tracked;
};
Menus& AllMenus() {
    static Menus m;
    return m;
}

// Returns the live item list or null with the last error set. Map nodes do not move, so the
// pointer survives the creation of other menus but not the erasing of this one.
std::vector<MenuItem>* FindMenu(HMENU menu) {
    auto& m = AllMenus().menus;
    auto it = m.find(menu);
    if (it == m.end()) {
        SetLastError(ERROR_INVALID_MENU_HANDLE);
        return nullptr;
    }
    return &it->second;
}

// By position it looks in this menu alone; by command it goes depth first through the submenus,
// and the first match wins. The pointer dies when that menu's item list grows or the menu is
// destroyed.
MenuItem* FindItem(HMENU menu, UINT item, UINT flags) {
    std::vector<MenuItem>* items = FindMenu(menu);
    if (items == nullptr) return nullptr;
    if (flags & MF_BYPOSITION) return item < items->size() ? &(*items)[item] : nullptr;
    for (MenuItem& i : *items) {
        // A submenu entry does not match by id, since its id may be a handle value.
        if (!(i.flags & MF_POPUP) && i.id == item) return &i;
        if (i.flags & MF_POPUP)
            if (MenuItem* inner = FindItem(i.popup, item, flags)) return inner;
    }
    return nullptr;
}

HMENU NewMenu() {
    Menus& m = AllMenus();
    HMENU h = reinterpret_cast<HMENU>(m.next);
    m.next += 4;
    // Indexing creates the empty item list, which is how FindMenu tells an empty menu from an
    // unknown handle.
    m.menus[h];
    return h;
}

// Reads one level of a MENU template; answers false when it runs past the bytes.
bool ReadMenuLevel(const uint8_t* data, size_t size, size_t* pos, HMENU menu, int depth) {
    // Bounds the recursion on deeply nested templates; the root is depth 0.
    if (depth > 16) return false;
    for (;;) {
        // Reads a little-endian word and moves on the position that all levels share.
        auto word = [&](uint16_t* out) {
            if (*pos + 2 > size) return false;
            *out = static_cast<uint16_t>(data[*pos] | (data[*pos + 1] << 8));
            *pos += 2;
            return true;
        };
        uint16_t flags = 0, id = 0;
        if (!word(&flags)) return false;
        MenuItem item;
        // MF_END marks the last item of a level in the template and has the same value as
        // MF_HILITE, so it is not stored. The local `flags` keeps it for the test at the end of
        // the loop.
        item.flags = flags & ~MF_END;
        // Submenu entries have no id word in the template; their text follows the flags directly.
        if (!(flags & MF_POPUP) && !word(&id)) return false;
        item.id = id;
        for (;;) {
            uint16_t c;
            if (!word(&c)) return false;
            if (c == 0) break;
            item.text.push_back(static_cast<char16_t>(c));
        }
        // Templates write a separator as an empty text with id 0; the flag makes it look like one
        // added by AppendMenuW.
        if (item.text.empty() && !(flags & MF_POPUP) && id == 0) item.flags |= MF_SEPARATOR;
        if (flags & MF_POPUP) {
            item.popup = NewMenu();
            // The submenu's items follow its text at once. When the call returns, `pos` stands at
            // the next item of this level.
            if (!ReadMenuLevel(data, size, pos, item.popup, depth + 1)) return false;
        }
        AllMenus().menus[menu].push_back(std::move(item));
        // Tested after the submenu is read, because a last item that is itself a submenu still has
        // its children behind it.
        if (flags & MF_END) return true;
    }
}

}  // namespace

// Nothing reads this yet beyond the scripts.
void SetMenuAnswers(const std::vector<int>& answers) {
    // Replaces the queue, so answers left from an earlier script are dropped.
    AllMenus().answers.assign(answers.begin(), answers.end());
}

}  // namespace kelv::platform::user

using namespace kelv::platform;
using namespace kelv::platform::user;

HBITMAP WINAPI LoadBitmapW(HINSTANCE instance, LPCWSTR name) {
    HRSRC found = FindResourceW(instance, name, RT_BITMAP);
    if (found == nullptr) return nullptr;
    const auto* data = static_cast<const uint8_t*>(LockResource(LoadResource(instance, found)));
    HBITMAP bitmap = BitmapFromPackedDib(data, SizeofResource(instance, found), 1);
    // A resource that exists but holds no usable bitmap is reported the same way as a missing one.
    if (bitmap == nullptr) SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return bitmap;
}

HICON WINAPI LoadIconW(HINSTANCE instance, LPCWSTR name) {
    if (instance == nullptr) {
        const uintptr_t id = reinterpret_cast<uintptr_t>(name);
        // Without a module the name must be a number from the system icon range; a string pointer
        // is refused.
        if (!IS_INTRESOURCE(name) || id < 32512 || id > 32518) {
            SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
            return nullptr;
        }
        return SystemIcon(id);
    }
    HRSRC group = FindResourceW(instance, name, RT_GROUP_ICON);
    if (group == nullptr) return nullptr;
    const auto* dir = static_cast<const uint8_t*>(LockResource(LoadResource(instance, group)));
    const DWORD dir_size = SizeofResource(instance, group);
    // The group: 6-byte header, then 14-byte entries whose last word is the image id.
    if (dir == nullptr || dir_size < 6 + 14) return nullptr;
    // The first entry of the group is used, whatever sizes the others offer. Its id is at bytes 18
    // and 19, low byte first.
    const uint16_t image_id = static_cast<uint16_t>(dir[6 + 12] | (dir[6 + 13] << 8));
    HRSRC image = FindResourceW(instance, MAKEINTRESOURCEW(image_id), RT_ICON);
    if (image == nullptr) return nullptr;
    const auto* data = static_cast<const uint8_t*>(LockResource(LoadResource(instance, image)));
    const DWORD size = SizeofResource(instance, image);
    // An icon image is a DIB of twice its height: colour rows, then the AND mask.
    HBITMAP colour = BitmapFromPackedDib(data, size, 2);
    if (colour == nullptr) return nullptr;
    BITMAP bm{};
    // The bitmap already has the halved height, so bmHeight is the height of the visible icon.
    GetObjectW(colour, sizeof bm, &bm);
    // CreateBitmap wants rows padded to 16 bits, the DIB has 32: 48 pixels take 6 bytes here and 8
    // there.
    const size_t mask_stride = static_cast<size_t>((bm.bmWidth + 15) / 16 * 2);
    std::vector<BYTE> mask_bits(mask_stride * static_cast<size_t>(bm.bmHeight), 0);
    // The AND mask follows the colour rows: one bit per pixel (1 shows what lies
    // behind), rows bottom-up and padded to 32 bits. A short image keeps all pixels.
    BITMAPINFOHEADER header;
    // BitmapFromPackedDib has already refused null data and short headers, so this copy stays
    // within the resource.
    std::memcpy(&header, data, sizeof header);
    DWORD colors = header.biClrUsed;
    if (colors == 0 && header.biBitCount <= 8) colors = 1u << header.biBitCount;
    const size_t height = static_cast<size_t>(bm.bmHeight);
    const size_t colour_stride = (static_cast<size_t>(bm.bmWidth) * header.biBitCount + 31) / 32 * 4;
    // For 32 x 32 at 4 bits: 40 + 64 + 16 * 32 = 616, and the 128 mask bytes end at 744.
    const size_t and_at = header.biSize + colors * 4ull + colour_stride * height;
    const size_t and_stride = (static_cast<size_t>(bm.bmWidth) + 31) / 32 * 4;
    // Otherwise the mask stays all zero, which makes the icon opaque. The loop turns the rows
    // over: y = 0 reads the last one stored.
    if (header.biHeight > 0 && and_at + and_stride * height <= size)
        for (size_t y = 0; y < height; ++y)
            std::memcpy(&mask_bits[y * mask_stride], data + and_at + (height - 1 - y) * and_stride,
                        (static_cast<size_t>(bm.bmWidth) + 7) / 8);
    HBITMAP mask = CreateBitmap(bm.bmWidth, bm.bmHeight, 1, 1, mask_bits.data());
    ICONINFO info{TRUE, 0, 0, mask, colour};
    HICON icon = CreateIconIndirect(&info);
    // CreateIconIndirect copies both bitmaps, so the originals are released here whether or not it
    // succeeded.
    DeleteObject(mask);
    DeleteObject(colour);
    return icon;
}

HMENU WINAPI LoadMenuIndirectW(const void* menu_template) {
    if (menu_template == nullptr) return nullptr;
    // The pointer comes without a length; this caps how far a template lacking its end mark is
    // followed.
    constexpr size_t kMaxMenuBytes = 1 << 16;
    const auto* data = static_cast<const uint8_t*>(menu_template);
    size_t pos = 4;  // version and header size words
    HMENU menu = NewMenu();
    if (!ReadMenuLevel(data, kMaxMenuBytes, &pos, menu, 0)) {
        DestroyMenu(menu);
        // Set after DestroyMenu, whose own lookups can change the last error.
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return menu;
}

HMENU WINAPI LoadMenuW(HINSTANCE instance, LPCWSTR name) {
    HRSRC found = FindResourceW(instance, name, RT_MENU);
    if (found == nullptr) return nullptr;
    const auto* data = static_cast<const uint8_t*>(LockResource(LoadResource(instance, found)));
    const DWORD size = SizeofResource(instance, found);
    // The items start after two header words, so fewer than 4 bytes cannot hold a template.
    if (data == nullptr || size < 4) return nullptr;
    size_t pos = 4;
    HMENU menu = NewMenu();
    if (!ReadMenuLevel(data, size, &pos, menu, 0)) {
        DestroyMenu(menu);
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    return menu;
}

HMENU WINAPI CreatePopupMenu(void) {
    return NewMenu();
}

// With MF_POPUP the id argument carries the submenu's handle, which the new item takes over.
// Separators drop their text, and null text becomes empty.
BOOL WINAPI AppendMenuW(HMENU menu, UINT flags, UINT_PTR id, LPCWSTR text) {
    std::vector<MenuItem>* items = FindMenu(menu);
    if (items == nullptr) return FALSE;
    MenuItem item{flags, id, text != nullptr && !(flags & MF_SEPARATOR) ? std::u16string(View(text)) : u"",
                  (flags & MF_POPUP) ? reinterpret_cast<HMENU>(id) : nullptr};
    items->push_back(std::move(item));
    return TRUE;
}

BOOL WINAPI DestroyMenu(HMENU menu) {
    std::vector<MenuItem>* items = FindMenu(menu);
    if (items == nullptr) return FALSE;
    // The copy is walked because erasing the entry frees the list that `items` points to. Erasing
    // before the recursion also ends it if a submenu leads back to this menu.
    std::vector<MenuItem> copy = *items;
    AllMenus().menus.erase(menu);
    for (MenuItem& i : copy)
        if (i.popup != nullptr) DestroyMenu(i.popup);
    return TRUE;
}

// Null means a bad handle, a position out of range or an item without a submenu; the bad handle
// alone sets the last error.
HMENU WINAPI GetSubMenu(HMENU menu, int position) {
    std::vector<MenuItem>* items = FindMenu(menu);
    if (items == nullptr || position < 0 || static_cast<size_t>(position) >= items->size()) return nullptr;
    return (*items)[static_cast<size_t>(position)].popup;
}

int WINAPI GetMenuItemCount(HMENU menu) {
    std::vector<MenuItem>* items = FindMenu(menu);
    // -1 keeps an unknown menu apart from an empty one, which gives 0.
    return items != nullptr ? static_cast<int>(items->size()) : -1;
}

UINT WINAPI GetMenuItemID(HMENU menu, int position) {
    std::vector<MenuItem>* items = FindMenu(menu);
    if (items == nullptr || position < 0 || static_cast<size_t>(position) >= items->size()) return static_cast<UINT>(-1);
    const MenuItem& i = (*items)[static_cast<size_t>(position)];
    // A submenu has no command, so it answers -1 like a position out of range.
    return (i.flags & MF_POPUP) ? static_cast<UINT>(-1) : static_cast<UINT>(i.id);
}

int WINAPI GetMenuStringW(HMENU menu, UINT item, LPWSTR buffer, int size, UINT flags) {
    MenuItem* i = FindItem(menu, item, flags);
    if (i == nullptr) return 0;
    // Without a buffer the answer is the full text length, not counting the terminator.
    if (buffer == nullptr || size <= 0) return static_cast<int>(i->text.size());
    // The size includes the terminator: "Open" with size 4 is copied as "Ope" and gives 3.
    const int n = std::min(static_cast<int>(i->text.size()), size - 1);
    std::copy_n(i->text.begin(), n, buffer);
    buffer[n] = 0;
    return n;
}

// `check` carries both the lookup mode and the new MF_CHECKED bit. The old bit comes back, or -1
// if there is no such item.
DWORD WINAPI CheckMenuItem(HMENU menu, UINT item, UINT check) {
    MenuItem* i = FindItem(menu, item, check);
    if (i == nullptr) return static_cast<DWORD>(-1);
    const DWORD old = i->flags & MF_CHECKED;
    i->flags = (i->flags & ~MF_CHECKED) | (check & MF_CHECKED);
    return old;
}

BOOL WINAPI EnableMenuItem(HMENU menu, UINT item, UINT enable) {
    MenuItem* i = FindItem(menu, item, enable);
    if (i == nullptr) return -1;
    const BOOL old = static_cast<BOOL>(i->flags & (MF_GRAYED | MF_DISABLED));
    // Both bits are replaced together, so passing neither enables the item again.
    i->flags = (i->flags & ~(MF_GRAYED | MF_DISABLED)) | (enable & (MF_GRAYED | MF_DISABLED));
    return old;
}

UINT WINAPI GetMenuState(HMENU menu, UINT item, UINT flags) {
    MenuItem* i = FindItem(menu, item, flags);
    if (i == nullptr) return static_cast<UINT>(-1);
    return i->flags;
}

BOOL WINAPI TrackPopupMenu(HMENU menu, UINT flags, int, int, int, HWND window, const RECT*) {
    std::vector<MenuItem>* items = FindMenu(menu);
    if (items == nullptr) return FALSE;
    Menus& m = AllMenus();
    m.tracked.push_back(menu);
    int answer = 0;
    if (!m.answers.empty()) {
        // The answer is used up even if the menu turns out not to offer it; an empty queue counts
        // as choosing nothing.
        answer = m.answers.front();
        m.answers.pop_front();
    }
    // A command that the menu does not offer, or one greyed out, is no choice.
    MenuItem* chosen = answer != 0 ? FindItem(menu, static_cast<UINT>(answer), MF_BYCOMMAND) : nullptr;
    if (chosen == nullptr || (chosen->flags & (MF_GRAYED | MF_DISABLED))) answer = 0;
    // With TPM_RETURNCMD the result is the command itself, 0 for no choice, and no message is
    // posted.
    if (flags & TPM_RETURNCMD) return answer;
    // Posted rather than sent, so the window handles the command after this call has returned.
    if (answer != 0 && window != nullptr && !(flags & TPM_NONOTIFY)) PostMessageW(window, WM_COMMAND, MAKEWPARAM(answer, 0), 0);
    return TRUE;
}

namespace kelv::testhooks {

void ScriptMenuAnswers(const std::vector<int>& commands) {
    kelv::platform::user::SetMenuAnswers(commands);
}

}  // namespace kelv::testhooks
