// Property sheets: pages made by CreatePropertySheetPageW (the caller's record is
// copied whole, whichever of its three sizes it has) and the modal sheet of
// PropertySheetW: a frame with a tab control, OK, Cancel, Apply and Help, in which
// pages are made when first shown. The notifications follow Windows' order:
//
//   switch page   PSN_KILLACTIVE to the old page (non-zero keeps it), PSN_SETACTIVE
//   OK / Apply    PSN_KILLACTIVE to the current page, then PSN_APPLY to every page
//                 made so far, in page order (lParam 1 for OK, 0 for Apply); a page
//                 answering PSNRET_INVALID is shown, PSNRET_INVALID_NOCHANGEPAGE keeps
//                 the current one, and the sheet stays open; Apply ends with
//                 PSN_SETACTIVE to the current page
//   Cancel        PSN_QUERYCANCEL to the current page (non-zero keeps the sheet open),
//                 then PSN_RESET to every page made, in page order
//
// Pages answer through DWLP_MSGRESULT. At the end every page made is destroyed
// (WM_DESTROY), then each page's callback gets PSPCB_RELEASE, then PropertySheetW
// returns 1 when OK or Apply succeeded, 0 when cancelled, -1 on errors.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <set>

#include "core/core.h"
#include "platform/testhooks.h"
#include "user/common_controls.h"
#include "user/dialog_template.h"
#include "win/kernel.h"

struct _PSP {
    std::vector<uint64_t> storage;  // the caller's record, copied whole (8-byte aligned)
    PROPSHEETPAGEW* Record() { return reinterpret_cast<PROPSHEETPAGEW*>(storage.data()); }
};

namespace kelv::platform::user {
namespace {

std::mutex& PagesMutex() {
    static std::mutex m;
    return m;
}
std::set<HPROPSHEETPAGE>& LivePages() {
    static std::set<HPROPSHEETPAGE> pages;
    return pages;
}

bool LivePage(HPROPSHEETPAGE page) {
    std::lock_guard lock(PagesMutex());
    return page != nullptr && LivePages().count(page) != 0;
}

// ---------------------------------------------------------------- templates

// A template as 4-byte aligned memory for the Indirect calls.
struct AlignedTemplate {
    std::vector<uint32_t> words;
    explicit AlignedTemplate(const std::vector<uint8_t>& bytes) : words((bytes.size() + 3) / 4, 0) {
        std::memcpy(words.data(), bytes.data(), bytes.size());
    }
    LPCDLGTEMPLATEW Get() const { return reinterpret_cast<LPCDLGTEMPLATEW>(words.data()); }
};

// The page's template, read from the module's resources or from memory; `id` is the
// resource id (-1 for a template in memory).
bool ReadPageTemplate(PROPSHEETPAGEW& page, DialogTemplate* t, int* id) {
    std::string error;
    *id = -1;
    if (page.dwFlags & PSP_DLGINDIRECT) {
        if (page.pResource == nullptr) return false;
        return ReadDialogTemplate(reinterpret_cast<const uint8_t*>(page.pResource), 1 << 20, t, &error);
    }
    HRSRC found = FindResourceW(page.hInstance, page.pszTemplate, RT_DIALOG);
    if (found == nullptr) return false;
    const auto* bytes = static_cast<const uint8_t*>(LockResource(LoadResource(page.hInstance, found)));
    if (bytes == nullptr || !ReadDialogTemplate(bytes, SizeofResource(page.hInstance, found), t, &error)) {
        ReportError("property page template: " + error);
        return false;
    }
    if (IS_INTRESOURCE(page.pszTemplate)) *id = static_cast<int>(reinterpret_cast<uintptr_t>(page.pszTemplate));
    return true;
}

std::u16string LoadText(HINSTANCE module, LPCWSTR text) {
    if (text == nullptr) return {};
    if (!IS_INTRESOURCE(text)) return std::u16string(View(text));
    WCHAR buffer[256] = {};
    LoadStringW(module, static_cast<UINT>(reinterpret_cast<uintptr_t>(text)), buffer, 256);
    return std::u16string(View(buffer));
}

// ---------------------------------------------------------------- the sheet

struct SheetPage {
    HPROPSHEETPAGE handle = nullptr;
    HWND window = nullptr;
    std::u16string title;
    DialogTemplate layout;
    int template_id = -1;
    bool template_ok = false;
};

struct Sheet {
    PROPSHEETHEADERW header{};
    std::vector<SheetPage> pages;
    HWND frame = nullptr;
    HWND tabs = nullptr;
    int current = -1;
    bool applied = false;  // OK or Apply went through
    bool cancel_to_close = false;
    int page_cx = 0, page_cy = 0;  // dialog units
};

constexpr int kMargin = 4, kTabRow = 14, kButtonHeight = 14, kButtonWidth = 50;

PROPSHEETPAGEW* Record(const SheetPage& p) {
    return p.handle->Record();
}

LRESULT Notify(HWND page, UINT code, LPARAM lparam, HWND frame) {
    if (page == nullptr) return 0;
    PSHNOTIFY nm{};
    nm.hdr.hwndFrom = frame;
    nm.hdr.idFrom = 0;
    nm.hdr.code = code;
    nm.lParam = lparam;
    return SendMessageW(page, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&nm));
}

// Makes a page's window inside the frame when it is first shown.
bool CreatePage(Sheet& s, int index) {
    SheetPage& p = s.pages[static_cast<size_t>(index)];
    if (p.window != nullptr) return true;
    PROPSHEETPAGEW* record = Record(p);
    if ((record->dwFlags & PSP_USECALLBACK) && record->pfnCallback != nullptr &&
        record->pfnCallback(nullptr, PSPCB_CREATE, record) == 0)
        return false;
    if (!p.template_ok) return false;
    DialogTemplate t = p.layout;
    t.style = (t.style & ~static_cast<DWORD>(WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE | DS_MODALFRAME)) |
              WS_CHILD | DS_CONTROL;
    t.ex_style |= WS_EX_CONTROLPARENT;
    t.x = static_cast<short>(kMargin * 2);
    t.y = static_cast<short>(kMargin + kTabRow + 4);
    const AlignedTemplate bytes(WriteDialogTemplate(t));
    HWND page = CreateDialogIndirectParamW(record->hInstance, bytes.Get(), s.frame, record->pfnDlgProc,
                                           reinterpret_cast<LPARAM>(record));
    if (page == nullptr) return false;
    p.window = page;
    if (p.template_id >= 0) AttachScript(page, p.template_id);
    return true;
}

void UpdateHelp(Sheet& s) {
    HWND help = GetDlgItem(s.frame, IDHELP);
    if (help == nullptr || s.current < 0) return;
    EnableWindow(help, (Record(s.pages[static_cast<size_t>(s.current)])->dwFlags & PSP_HASHELP) ? TRUE : FALSE);
}

// A shown page lies above the tab control, which was made first.
void Raise(HWND page) {
    SetWindowPos(page, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    ShowWindow(page, SW_SHOW);
}

// Shows page `index` without notifications (a page that refused an apply).
void ShowPage(Sheet& s, int index) {
    if (index == s.current || !CreatePage(s, index)) return;
    HWND old = s.current >= 0 ? s.pages[static_cast<size_t>(s.current)].window : nullptr;
    Raise(s.pages[static_cast<size_t>(index)].window);
    if (old != nullptr) ShowWindow(old, SW_HIDE);
    s.current = index;
    SendMessageW(s.tabs, TCM_SETCURSEL, static_cast<WPARAM>(index), 0);
    UpdateHelp(s);
}

// A change of page: the old page may refuse to be left, the new one is made and
// told it is active.
bool ChangePage(Sheet& s, int index) {
    if (index < 0 || index >= static_cast<int>(s.pages.size())) return false;
    if (index == s.current) return true;
    if (s.current >= 0 && Notify(s.pages[static_cast<size_t>(s.current)].window, PSN_KILLACTIVE, 0, s.frame) != 0)
        return false;
    if (!CreatePage(s, index)) return false;
    if (Notify(s.pages[static_cast<size_t>(index)].window, PSN_SETACTIVE, 0, s.frame) == -1) return false;
    ShowPage(s, index);
    return true;
}

bool Apply(Sheet& s, bool ok) {
    if (s.current >= 0 && Notify(s.pages[static_cast<size_t>(s.current)].window, PSN_KILLACTIVE, 0, s.frame) != 0)
        return false;
    for (size_t i = 0; i < s.pages.size(); ++i) {
        if (s.pages[i].window == nullptr) continue;
        const LRESULT answer = Notify(s.pages[i].window, PSN_APPLY, ok ? TRUE : FALSE, s.frame);
        if (answer == PSNRET_INVALID) {
            ShowPage(s, static_cast<int>(i));
            return false;
        }
        if (answer == PSNRET_INVALID_NOCHANGEPAGE) return false;
    }
    s.applied = true;
    if (HWND apply = GetDlgItem(s.frame, ID_APPLY_NOW)) EnableWindow(apply, FALSE);
    if (!ok && s.current >= 0) Notify(s.pages[static_cast<size_t>(s.current)].window, PSN_SETACTIVE, 0, s.frame);
    return true;
}

// The end of the sheet: every page made is destroyed while the sheet still runs.
void End(Sheet& s, INT_PTR result) {
    for (SheetPage& p : s.pages)
        if (p.window != nullptr) {
            DestroyWindow(p.window);
            p.window = nullptr;
        }
    EndDialog(s.frame, result);
}

void Cancel(Sheet& s) {
    if (s.current >= 0 && Notify(s.pages[static_cast<size_t>(s.current)].window, PSN_QUERYCANCEL, 0, s.frame) != 0)
        return;
    for (SheetPage& p : s.pages)
        if (p.window != nullptr) Notify(p.window, PSN_RESET, FALSE, s.frame);
    End(s, s.applied ? 1 : 0);
}

std::u16string FrameTitle(const PROPSHEETHEADERW& h) {
    std::u16string caption = LoadText(h.hInstance, h.pszCaption);
    // Properties of a thing carry its name first, as Windows words it.
    if (h.dwFlags & PSH_PROPTITLE) caption += u" Properties";
    return caption;
}

Sheet* SheetOf(HWND frame) {
    return reinterpret_cast<Sheet*>(GetWindowLongPtrW(frame, DWLP_USER));
}

INT_PTR Answer(HWND frame, LRESULT value) {
    SetWindowLongPtrW(frame, DWLP_MSGRESULT, value);
    return TRUE;
}

INT_PTR CALLBACK SheetProc(HWND frame, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_INITDIALOG) {
        auto* s = reinterpret_cast<Sheet*>(lparam);
        SetWindowLongPtrW(frame, DWLP_USER, lparam);
        s->frame = frame;
        s->tabs = GetDlgItem(frame, ID_PSTABCONTROL);
        AttachScript(frame, kSheetScriptId);
        for (const SheetPage& p : s->pages) {
            TCITEMW item{};
            item.mask = TCIF_TEXT;
            item.pszText = const_cast<LPWSTR>(p.title.c_str());
            SendMessageW(s->tabs, TCM_INSERTITEMW, 99, reinterpret_cast<LPARAM>(&item));
        }
        if ((s->header.dwFlags & PSH_USECALLBACK) && s->header.pfnCallback != nullptr)
            s->header.pfnCallback(frame, PSCB_INITIALIZED, 0);
        int start = 0;
        if (s->header.dwFlags & PSH_USEPSTARTPAGE) {
            const std::u16string want = LoadText(s->header.hInstance, s->header.pStartPage);
            for (size_t i = 0; i < s->pages.size(); ++i)
                if (s->pages[i].title == want) start = static_cast<int>(i);
        } else if (s->header.nStartPage < s->pages.size()) {
            start = static_cast<int>(s->header.nStartPage);
        }
        if (!ChangePage(*s, start)) {
            ReportError("property sheet: its start page could not be made");
            EndDialog(frame, -1);
        }
        return FALSE;
    }
    Sheet* s = SheetOf(frame);
    if (s == nullptr) return FALSE;
    switch (message) {
    case WM_COMMAND:
        switch (LOWORD(wparam)) {
        case IDOK:
            if (Apply(*s, true)) End(*s, 1);
            return TRUE;
        case IDCANCEL:
            if (HWND cancel = GetDlgItem(frame, IDCANCEL); cancel != nullptr && !IsWindowEnabled(cancel)) return TRUE;
            Cancel(*s);
            return TRUE;
        case ID_APPLY_NOW: Apply(*s, false); return TRUE;
        case IDHELP:
            if (s->current >= 0) Notify(s->pages[static_cast<size_t>(s->current)].window, PSN_HELP, 0, frame);
            return TRUE;
        default: return FALSE;
        }
    case WM_NOTIFY: {
        const auto* nm = reinterpret_cast<const NMHDR*>(lparam);
        if (nm->hwndFrom != s->tabs) return FALSE;
        if (nm->code == TCN_SELCHANGING) {
            // The page being left may refuse; the tab then stays.
            const bool refused = s->current >= 0 &&
                                 Notify(s->pages[static_cast<size_t>(s->current)].window, PSN_KILLACTIVE, 0, frame) != 0;
            return Answer(frame, refused ? TRUE : FALSE);
        }
        if (nm->code == TCN_SELCHANGE) {
            const int index = static_cast<int>(SendMessageW(s->tabs, TCM_GETCURSEL, 0, 0));
            if (CreatePage(*s, index) &&
                Notify(s->pages[static_cast<size_t>(index)].window, PSN_SETACTIVE, 0, frame) != -1) {
                const int old = s->current;
                s->current = -1;  // the tab already shows the new choice
                if (old >= 0 && s->pages[static_cast<size_t>(old)].window != nullptr)
                    ShowWindow(s->pages[static_cast<size_t>(old)].window, SW_HIDE);
                Raise(s->pages[static_cast<size_t>(index)].window);
                s->current = index;
                UpdateHelp(*s);
            } else {
                SendMessageW(s->tabs, TCM_SETCURSEL, static_cast<WPARAM>(std::max(0, s->current)), 0);
            }
            return Answer(frame, 0);
        }
        return FALSE;
    }
    case PSM_CHANGED:
        if (HWND apply = GetDlgItem(frame, ID_APPLY_NOW)) EnableWindow(apply, TRUE);
        return Answer(frame, 0);
    case PSM_UNCHANGED:
        if (HWND apply = GetDlgItem(frame, ID_APPLY_NOW)) EnableWindow(apply, FALSE);
        return Answer(frame, 0);
    case PSM_CANCELTOCLOSE:
        s->cancel_to_close = true;
        SetDlgItemTextW(frame, IDOK, u"Close");
        if (HWND cancel = GetDlgItem(frame, IDCANCEL)) EnableWindow(cancel, FALSE);
        return Answer(frame, 0);
    case PSM_SETCURSEL: {
        int index = static_cast<int>(wparam);
        if (lparam != 0)
            for (size_t i = 0; i < s->pages.size(); ++i)
                if (s->pages[i].handle == reinterpret_cast<HPROPSHEETPAGE>(lparam)) index = static_cast<int>(i);
        return Answer(frame, ChangePage(*s, index) ? TRUE : FALSE);
    }
    case PSM_GETCURRENTPAGEHWND:
        return Answer(frame, s->current >= 0
                                 ? reinterpret_cast<LRESULT>(s->pages[static_cast<size_t>(s->current)].window)
                                 : 0);
    case PSM_GETTABCONTROL: return Answer(frame, reinterpret_cast<LRESULT>(s->tabs));
    case PSM_QUERYSIBLINGS:
        for (SheetPage& p : s->pages)
            if (p.window != nullptr)
                if (const LRESULT r = SendMessageW(p.window, PSM_QUERYSIBLINGS, wparam, lparam); r != 0)
                    return Answer(frame, r);
        return Answer(frame, 0);
    case PSM_APPLY: return Answer(frame, Apply(*s, false) ? TRUE : FALSE);
    case PSM_PRESSBUTTON: {
        // Back, Next and Finish belong to wizards, which this sheet is not.
        int id = 0;
        switch (wparam) {
        case PSBTN_OK: id = IDOK; break;
        case PSBTN_APPLYNOW: id = ID_APPLY_NOW; break;
        case PSBTN_CANCEL: id = IDCANCEL; break;
        case PSBTN_HELP: id = IDHELP; break;
        default: break;
        }
        if (id != 0) PostMessageW(frame, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
        return Answer(frame, 0);
    }
    case PSM_SETTITLEW: {
        PROPSHEETHEADERW h = s->header;
        h.dwFlags = static_cast<DWORD>(wparam) & PSH_PROPTITLE;
        h.pszCaption = reinterpret_cast<LPCWSTR>(lparam);
        SetWindowTextW(frame, FrameTitle(h).c_str());
        return Answer(frame, 0);
    }
    default: return FALSE;
    }
}

// The frame: the tab control over the pages, the buttons below, sized for the
// largest page.
std::vector<uint8_t> FrameTemplate(const Sheet& s) {
    DialogTemplate t;
    t.extended = true;
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_3DLOOK | DS_SETFONT;
    t.ex_style = WS_EX_CONTROLPARENT;
    const int width = s.page_cx + 4 * kMargin;
    const int tab_bottom = kMargin + kTabRow + 4 + s.page_cy + kMargin;
    t.cx = static_cast<short>(width);
    t.cy = static_cast<short>(tab_bottom + kMargin + kButtonHeight + kMargin);
    t.title = FrameTitle(s.header);
    t.has_font = true;
    t.point_size = 8;
    t.weight = 400;
    t.charset = 1;
    t.face = u"MS Shell Dlg";
    auto add = [&](const char16_t* cls, uint16_t ordinal, const std::u16string& text, DWORD id, DWORD style, int x,
                   int y, int cx, int cy) {
        DialogItem item;
        item.style = style | WS_CHILD | WS_VISIBLE;
        item.x = static_cast<short>(x);
        item.y = static_cast<short>(y);
        item.cx = static_cast<short>(cx);
        item.cy = static_cast<short>(cy);
        item.id = id;
        if (cls != nullptr) {
            item.window_class.text = cls;
        } else {
            item.window_class.is_ordinal = true;
            item.window_class.ordinal = ordinal;
        }
        item.title.text = text;
        t.items.push_back(std::move(item));
    };
    add(WC_TABCONTROLW, 0, u"", ID_PSTABCONTROL, WS_TABSTOP | WS_CLIPSIBLINGS, kMargin, kMargin, width - 2 * kMargin,
        tab_bottom - kMargin);
    std::vector<std::pair<int, std::u16string>> buttons = {{IDOK, u"OK"}, {IDCANCEL, u"Cancel"}};
    if (!(s.header.dwFlags & PSH_NOAPPLYNOW)) buttons.push_back({ID_APPLY_NOW, u"&Apply"});
    bool help = (s.header.dwFlags & PSH_HASHELP) != 0;
    for (const SheetPage& p : s.pages) help = help || (Record(p)->dwFlags & PSP_HASHELP);
    if (help) buttons.push_back({IDHELP, u"Help"});
    int x = width - kMargin - static_cast<int>(buttons.size()) * (kButtonWidth + kMargin) + kMargin;
    for (const auto& [id, text] : buttons) {
        DWORD style = WS_TABSTOP | (id == IDOK ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
        if (id == ID_APPLY_NOW) style |= WS_DISABLED;
        add(nullptr, 0x80, text, static_cast<DWORD>(id), style, x, tab_bottom + kMargin, kButtonWidth, kButtonHeight);
        x += kButtonWidth + kMargin;
    }
    return WriteDialogTemplate(t);
}

void Release(HPROPSHEETPAGE page) {
    PROPSHEETPAGEW* record = page->Record();
    if ((record->dwFlags & PSP_USECALLBACK) && record->pfnCallback != nullptr)
        record->pfnCallback(nullptr, PSPCB_RELEASE, record);
    {
        std::lock_guard lock(PagesMutex());
        LivePages().erase(page);
    }
    delete page;
}

}  // namespace
}  // namespace kelv::platform::user

using namespace kelv::platform;
using namespace kelv::platform::user;

HPROPSHEETPAGE WINAPI CreatePropertySheetPageW(LPCPROPSHEETPAGEW page) {
    if (page == nullptr || page->dwSize < PROPSHEETPAGEW_V1_SIZE || page->dwSize > 0x10000) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto* handle = new _PSP;
    // The whole record is kept, bytes past the known fields too: callers keep their
    // own data there and find it again in WM_INITDIALOG.
    const size_t size = std::max<size_t>(page->dwSize, sizeof(PROPSHEETPAGEW));
    handle->storage.assign((size + 7) / 8, 0);
    std::memcpy(handle->storage.data(), page, page->dwSize);
    PROPSHEETPAGEW* record = handle->Record();
    if (page->dwSize < PROPSHEETPAGEW_V2_SIZE) {
        record->pszHeaderTitle = nullptr;
        record->pszHeaderSubTitle = nullptr;
    }
    if (page->dwSize < sizeof(PROPSHEETPAGEW)) record->hActCtx = nullptr;
    {
        std::lock_guard lock(PagesMutex());
        LivePages().insert(handle);
    }
    if ((record->dwFlags & PSP_USECALLBACK) && record->pfnCallback != nullptr)
        record->pfnCallback(nullptr, PSPCB_ADDREF, record);
    return handle;
}

BOOL WINAPI DestroyPropertySheetPage(HPROPSHEETPAGE page) {
    if (!LivePage(page)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    Release(page);
    return TRUE;
}

INT_PTR WINAPI PropertySheetW(LPCPROPSHEETHEADERW header) {
    if (header == nullptr || header->dwSize < PROPSHEETHEADERW_V1_SIZE || header->dwSize > sizeof(PROPSHEETHEADERW) ||
        (header->dwFlags & (PSH_MODELESS | PSH_WIZARD))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    RegisterCommonControlClasses();
    Sheet s;
    std::memcpy(&s.header, header, header->dwSize);
    // Pages given as records are made here and belong to the sheet; so do handles.
    std::vector<HPROPSHEETPAGE> handles;
    bool bad = header->nPages == 0 || header->nPages > 100;
    if (!bad && (header->dwFlags & PSH_PROPSHEETPAGE)) {
        const auto* at = reinterpret_cast<const uint8_t*>(header->ppsp);
        for (UINT i = 0; i < header->nPages && at != nullptr; ++i) {
            const auto* page = reinterpret_cast<LPCPROPSHEETPAGEW>(at);
            HPROPSHEETPAGE handle = CreatePropertySheetPageW(page);
            if (handle == nullptr) {
                bad = true;
                break;
            }
            handles.push_back(handle);
            at += page->dwSize;  // records follow each other at their own sizes
        }
        bad = bad || header->ppsp == nullptr;
    } else if (!bad) {
        for (UINT i = 0; i < header->nPages; ++i) {
            if (header->phpage == nullptr || !LivePage(header->phpage[i])) {
                bad = true;
                break;
            }
            handles.push_back(header->phpage[i]);
        }
    }
    if (bad) {
        for (HPROPSHEETPAGE h : handles)
            if (header->dwFlags & PSH_PROPSHEETPAGE) Release(h);
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    for (HPROPSHEETPAGE h : handles) {
        SheetPage p;
        p.handle = h;
        PROPSHEETPAGEW* record = h->Record();
        p.template_ok = ReadPageTemplate(*record, &p.layout, &p.template_id);
        p.title = (record->dwFlags & PSP_USETITLE) ? LoadText(record->hInstance, record->pszTitle) : p.layout.title;
        s.page_cx = std::max(s.page_cx, static_cast<int>(p.layout.cx));
        s.page_cy = std::max(s.page_cy, static_cast<int>(p.layout.cy));
        s.pages.push_back(std::move(p));
    }
    if (s.page_cx == 0) s.page_cx = 212;
    if (s.page_cy == 0) s.page_cy = 188;
    if ((s.header.dwFlags & PSH_USECALLBACK) && s.header.pfnCallback != nullptr)
        s.header.pfnCallback(nullptr, PSCB_PRECREATE, 0);
    const AlignedTemplate frame(FrameTemplate(s));
    INT_PTR result = DialogBoxIndirectParamW(header->hInstance, frame.Get(), header->hwndParent, SheetProc,
                                             reinterpret_cast<LPARAM>(&s));
    // Pages not destroyed yet (a loop ended from outside) go before the release.
    for (SheetPage& p : s.pages)
        if (p.window != nullptr && IsWindow(p.window)) DestroyWindow(p.window);
    for (SheetPage& p : s.pages) Release(p.handle);
    return result;
}
