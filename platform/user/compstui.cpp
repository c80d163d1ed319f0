// "compstui.dll", in-process: CommonPropertySheetUIW builds one property sheet from
// the pages its caller's PFNPROPSHEETUI adds and from those of the callbacks that one
// adds (CPSFUNC_ADD_PFNPROPSHEETUIW), as a tree of groups:
//
//   INIT             to each group's callback when it is added (a failed INIT takes
//                    the group and its pages out again; the add answers 0)
//   GET_INFO_HEADER  to the top callback: title, flags, icon of the sheet's frame
//   SET_RESULT       on CPSFUNC_SET_RESULT, to the callback of the group that holds
//                    the named page (or the named group's parent), then up the tree
//                    with each group's own Result until the top
//   DESTROY          after the sheet, to every group told INIT, the added ones first
//
// The top group's Result is the caller's result. The print system's side (kelv acting
// as the printers folder, the printer's defaults or an application) opens a driver's
// DrvDocumentPropertySheets or DrvDevicePropertySheets through it (OpenDriverSheet).
#include <algorithm>
#include <memory>
#include <mutex>
#include <set>

#include "core/core.h"
#include "loader/built_in_modules.h"
#include "platform/print_ui_host.h"
#include "platform/testhooks.h"
#include "platform/virtual_modules.h"
#include "user/common_controls.h"
#include "win/compstui.h"
#include "win/kernel.h"
#include "win/loader.h"
#include "win/spooler.h"

namespace kelv::platform::user {
namespace {

// CommonPropertySheetUIW keeps a Session on its stack, points g_session at it and sends INIT to
// the caller's callback, which calls back into ComPropSheet to add pages and further groups. The
// finished tree is flattened into one array for PropertySheetW, and the groups are told DESTROY
// once the sheet has closed. Callers hold raw Node addresses as handles, so ComPropSheet checks
// them against the process-wide set of live nodes before reading them. HostCallback and
// OpenDriverSheet run a driver's sheets through this same path as one more client.
struct Group;

// A handle given to callers: a group (hComPropSheet, an added callback) or a page.
struct Node {
    Group* group = nullptr;          // the group this node is (for groups)
    Group* owner = nullptr;          // the group that holds it
    HPROPSHEETPAGE page = nullptr;   // for pages
};

// Callers hold the addresses of node and info, so a Group must not move once its INIT is sent;
// Session therefore keeps groups behind unique_ptr. The same info goes to the callback for each
// reason, and its Result is where the callback leaves the group's answer.
struct Group {
    PFNPROPSHEETUI callback = nullptr;
    PROPSHEETUI_INFO info{};
    Node node;
    // Set before INIT is sent, so a group whose INIT fails is told DESTROY as well.
    bool initialised = false;
    std::vector<Node*> children;  // pages and groups in the order they were added
};

// The state of one CommonPropertySheetUIW call. It owns the groups and nodes until that call
// returns, even those taken out of the tree, because DESTROY still needs them.
struct Session {
    std::vector<std::unique_ptr<Group>> groups;  // in the order INIT was sent
    std::vector<std::unique_ptr<Node>> pages;
    // Kept as a page handle, since the page's index is known only when the tree is flattened.
    HPROPSHEETPAGE start = nullptr;
};

struct Library {
    std::mutex mutex;
    // Nodes that are valid handles now, over the sheets of all threads.
    std::set<const Node*> live;
    std::u16string frame_title;  // a test's title for every sheet, when set
    int page_limit = 100;
    testhooks::SheetHeaderRecord last_header{};
};
Library& Lib() {
    static Library lib;
    return lib;
}

// Looks the address up without reading through it, so a stale or made-up handle can be tested.
bool IsLive(const Node* node) {
    std::lock_guard lock(Lib().mutex);
    return node != nullptr && Lib().live.count(node) != 0;
}
void SetLive(const Node* node, bool live) {
    std::lock_guard lock(Lib().mutex);
    if (live)
        Lib().live.insert(node);
    else
        Lib().live.erase(node);
}

// The innermost sheet open on this thread. ComPropSheet gets only a node handle and finds its
// session here, so a thread with no sheet of its own is refused.
thread_local Session* g_session = nullptr;

// Walks depth first in the order of adding, which becomes the order of the tabs: page A, a group
// holding B and C, then page D gives A, B, C, D. Results are appended, so the caller passes an
// empty vector.
void CollectPages(const Group& g, std::vector<HPROPSHEETPAGE>* out) {
    for (const Node* child : g.children) {
        if (child->page != nullptr)
            out->push_back(child->page);
        else if (child->group != nullptr)
            CollectPages(*child->group, out);
    }
}

int CountPages(const Group& g) {
    std::vector<HPROPSHEETPAGE> pages;
    CollectPages(g, &pages);
    return static_cast<int>(pages.size());
}

// Takes a group and everything under it out of the tree (its INIT failed).
void Unhook(Group& g) {
    for (Node* child : g.children) {
        if (child->page != nullptr) {
            // PropertySheetW releases the pages it is given, but these will never reach it, so
            // they are destroyed here.
            DestroyPropertySheetPage(child->page);
            // With page cleared the node no longer counts as one; the Node itself stays in the
            // session until the call ends.
            child->page = nullptr;
            SetLive(child, false);
        } else if (child->group != nullptr) {
            Unhook(*child->group);
        }
    }
    g.children.clear();
    if (g.info.hComPropSheet != nullptr) SetLive(&g.node, false);
    // The top group has no owner, so there is no list to take it from.
    if (g.node.owner != nullptr) {
        auto& siblings = g.node.owner->children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), &g.node), siblings.end());
    }
}

LONG_PTR CALLBACK ComPropSheet(HANDLE handle, UINT function, LPARAM lparam1, LPARAM lparam2);

// Builds a group, hooks it into the tree and sends it INIT. The callback adds its pages and groups
// from inside that INIT through ComPropSheet, so the group has to be complete, live and linked to
// its parent beforehand. Null means that the callback answered zero or less.
Group* AddGroup(Session& s, Group* parent, PFNPROPSHEETUI callback, LPARAM init) {
    auto owned = std::make_unique<Group>();
    Group* g = owned.get();
    g->callback = callback;
    g->node.group = g;
    g->node.owner = parent;
    g->info.cbSize = sizeof(PROPSHEETUI_INFO);
    g->info.Version = PROPSHEETUI_INFO_VERSION;
    g->info.Reason = PROPSHEETUI_REASON_INIT;
    g->info.hComPropSheet = &g->node;
    g->info.pfnComPropSheet = ComPropSheet;
    g->info.lParamInit = init;
    // Without this ComPropSheet would refuse the handle during INIT.
    SetLive(&g->node, true);
    // Linked before INIT, so that pages added during it count towards the limit for the whole
    // sheet.
    if (parent != nullptr) parent->children.push_back(&g->node);
    // Stored before the callback runs, so groups it adds land behind this one. Walking the list
    // backwards for DESTROY then reaches children before their parent.
    s.groups.push_back(std::move(owned));
    g->initialised = true;
    if (callback(&g->info, 0) <= 0) {
        Unhook(*g);
        return nullptr;
    }
    return g;
}

// SET_RESULT to the callback of `holder` about `target`, then up the tree.
LONG_PTR DeliverResult(Group* holder, HANDLE target, LRESULT result) {
    // Counts the callbacks that accepted the result. For a page in a driver's group under a host
    // group, two acceptances give 2.
    LONG_PTR delivered = 0;
    while (holder != nullptr) {
        SETRESULT_INFO sr{sizeof(SETRESULT_INFO), 0, target, result};
        holder->info.Reason = PROPSHEETUI_REASON_SET_RESULT;
        // A callback that answers zero or less ends the climb, so the groups above it keep their
        // earlier Result.
        if (holder->callback(&holder->info, reinterpret_cast<LPARAM>(&sr)) <= 0) break;
        ++delivered;
        // The parent hears about this group, not about the page that began it, and receives the
        // Result the callback has just left in info.
        target = &holder->node;
        result = static_cast<LRESULT>(holder->info.Result);
        holder = holder->node.owner;
    }
    return delivered;
}

LONG_PTR CALLBACK ComPropSheet(HANDLE handle, UINT function, LPARAM lparam1, LPARAM lparam2) {
    auto* node = static_cast<Node*>(handle);
    Session* s = g_session;
    // The order matters: the node is read only after IsLive has accepted its address. A page
    // handle is live but has no group, so it is refused here too.
    if (s == nullptr || !IsLive(node) || node->group == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    Group* g = node->group;
    switch (function) {
    case CPSFUNC_ADD_HPROPSHEETPAGE:
    case CPSFUNC_ADD_PROPSHEETPAGEW: {
        int total = 0;
        // The limit applies to the whole sheet, so the count starts at the one group without an
        // owner and not at the group being added to.
        for (const auto& any : s->groups)
            if (any->node.owner == nullptr) total = CountPages(*any);
        if (total >= Lib().page_limit) return 0;  // the sheet is full: the caller stops adding
        HPROPSHEETPAGE page = function == CPSFUNC_ADD_HPROPSHEETPAGE
                                  ? reinterpret_cast<HPROPSHEETPAGE>(lparam1)
                                  : CreatePropertySheetPageW(reinterpret_cast<LPCPROPSHEETPAGEW>(lparam1));
        if (page == nullptr) return 0;
        auto added = std::make_unique<Node>();
        added->owner = g;
        added->page = page;
        g->children.push_back(added.get());
        SetLive(added.get(), true);
        // Taken before the move below, which leaves added empty.
        const auto result = reinterpret_cast<LONG_PTR>(added.get());
        s->pages.push_back(std::move(added));
        return result;
    }
    case CPSFUNC_ADD_PFNPROPSHEETUIW: {
        auto callback = reinterpret_cast<PFNPROPSHEETUI>(lparam1);
        if (callback == nullptr) return 0;
        // The child's INIT runs inside this call, so its pages are already in the tree when the
        // handle is returned. lparam2 reaches the child as lParamInit.
        Group* child = AddGroup(*s, g, callback, lparam2);
        return reinterpret_cast<LONG_PTR>(child != nullptr ? &child->node : nullptr);
    }
    // Counts the pages of this group and the groups below it, not those of the whole sheet.
    case CPSFUNC_GET_PAGECOUNT: return CountPages(*g);
    case CPSFUNC_SET_HSTARTPAGE: {
        auto* target = reinterpret_cast<Node*>(lparam1);
        // Only a page can be the start page; a group's handle answers 0.
        if (!IsLive(target) || target->page == nullptr) return 0;
        s->start = target->page;
        return 1;
    }
    case CPSFUNC_SET_RESULT: {
        auto* target = reinterpret_cast<Node*>(lparam1);
        if (!IsLive(target)) return -1;
        // Delivery starts at the owner of the target, whichever group's handle the call came
        // through. Naming the top group delivers to nobody and answers 0.
        return DeliverResult(target->owner, target, static_cast<LRESULT>(lparam2));
    }
    default: return -1;
    }
}

}  // namespace
}  // namespace kelv::platform::user

using namespace kelv::platform;
using namespace kelv::platform::user;

// Returns CPSUI_OK, CPSUI_CANCEL or a negative error, while the callbacks' own answer goes out
// through result. The call blocks until the sheet closes, so whatever lparam points to must last
// that long.
LONG WINAPI CommonPropertySheetUIW(HWND owner, PFNPROPSHEETUI callback, LPARAM lparam, LPDWORD result) {
    if (callback == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return ERR_CPSUI_GETLASTERROR;
    }
    RegisterCommonControlClasses();
    Session session;
    // A callback may open another sheet on the same thread; the outer session is put back at the
    // end.
    Session* outer = g_session;
    // Has to precede AddGroup, because INIT already calls into ComPropSheet.
    g_session = &session;
    LONG answer = ERR_CPSUI_GETLASTERROR;
    // When the top INIT fails no sheet is shown, but the DESTROY loop below still runs.
    Group* top = AddGroup(session, nullptr, callback, lparam);
    if (top != nullptr) {
        PROPSHEETUI_INFO_HEADER header{};
        header.cbSize = sizeof header;
        header.hWndParent = owner;
        top->info.Reason = PROPSHEETUI_REASON_GET_INFO_HEADER;
        // A refusal here does not stop the sheet; it only leaves the title empty.
        const LONG got = top->callback(&top->info, reinterpret_cast<LPARAM>(&header));
        std::u16string title = got > 0 && header.pTitle != nullptr ? std::u16string(View(header.pTitle)) : u"";
        {
            std::lock_guard lock(Lib().mutex);
            // The record keeps the title the callback gave, before a test's frame title replaces
            // it. PSUIHDRF_USEHICON decides whether the icon field holds a handle or a resource
            // id, so only the matching one is read.
            Lib().last_header = {header.Flags, title, (header.Flags & PSUIHDRF_USEHICON) ? 0 : header.IconID,
                                 (header.Flags & PSUIHDRF_USEHICON) ? header.hIcon : nullptr};
            if (!Lib().frame_title.empty()) title = Lib().frame_title;
        }
        std::vector<HPROPSHEETPAGE> pages;
        CollectPages(*top, &pages);
        if (!pages.empty()) {
            PROPSHEETHEADERW sheet{};
            sheet.dwSize = sizeof sheet;
            sheet.dwFlags = (header.Flags & PSUIHDRF_NOAPPLYNOW) ? PSH_NOAPPLYNOW : 0;
            // PSH_PROPTITLE makes the property sheet add its own wording to the caption, so it is
            // left off when a test has fixed the whole title.
            if ((header.Flags & PSUIHDRF_PROPTITLE) && Lib().frame_title.empty()) sheet.dwFlags |= PSH_PROPTITLE;
            sheet.hwndParent = owner;
            sheet.hInstance = header.hInst;
            // Points into title, which must stay unchanged until PropertySheetW returns.
            sheet.pszCaption = title.c_str();
            sheet.nPages = static_cast<UINT>(pages.size());
            sheet.phpage = pages.data();
            // When no start page was set nothing matches and nStartPage stays 0, the first tab.
            for (size_t i = 0; i < pages.size(); ++i)
                if (pages[i] == session.start) sheet.nStartPage = static_cast<UINT>(i);
            const INT_PTR shown = PropertySheetW(&sheet);  // releases the pages
            // PropertySheetW gives a negative value on failure, 0 on Cancel and a positive one
            // otherwise.
            answer = shown < 0 ? ERR_CPSUI_GETLASTERROR : shown > 0 ? CPSUI_OK : CPSUI_CANCEL;
        } else {
            // A sheet without pages is an error; answer still holds ERR_CPSUI_GETLASTERROR from
            // its declaration.
            SetLastError(ERROR_INVALID_DATA);
        }
        // Written after OK and after Cancel, but left alone on failure, so a caller that reads it
        // regardless must set it beforehand.
        if (result != nullptr && answer >= 0) *result = static_cast<DWORD>(top->info.Result);
    }
    // DESTROY: the groups added last go first, the caller's own group last.
    for (auto it = session.groups.rbegin(); it != session.groups.rend(); ++it) {
        Group& g = **it;
        if (!g.initialised) continue;
        g.info.Reason = PROPSHEETUI_REASON_DESTROY;
        // The second argument tells the callback whether the sheet ended with OK.
        g.callback(&g.info, answer == CPSUI_OK ? TRUE : FALSE);
        // Dropped only after the callback, whose handle stays valid during DESTROY. It must leave
        // the set before the session dies, or a later node at the same address would pass for
        // live.
        SetLive(&g.node, false);
    }
    for (const auto& page : session.pages) SetLive(page.get(), false);
    g_session = outer;
    return answer;
}

// ---------------------------------------------------------------- the print system's side

namespace kelv::platform {
namespace {

// Holds what the driver and the sheet are given pointers to: the property headers, the printer
// name and the title. It must outlive the sheet, which it does on the stack of OpenDriverSheet.
struct HostData {
    const DriverSheetRequest* request = nullptr;
    DOCUMENTPROPERTYHEADER document{};
    DEVICEPROPERTYHEADER device{};
    std::u16string name;
    std::u16string title;
};

// The top group's callback when kelv opens a driver's sheet. It adds no pages itself: INIT hangs
// the driver's function below it, and the driver's result is passed on as its own.
LONG CALLBACK HostCallback(PPROPSHEETUI_INFO info, LPARAM lparam) {
    auto* host = reinterpret_cast<HostData*>(info->lParamInit);
    const DriverSheetRequest& r = *host->request;
    switch (info->Reason) {
    case PROPSHEETUI_REASON_INIT: {
        LPARAM header = 0;
        if (r.kind == SheetHostKind::kDeviceProperties) {
            // Device sheets carry the read-only state as DPS_NOPERMISSION in the header's flags;
            // document sheets carry it as DM_NOPERMISSION in the mode.
            host->device = {sizeof(DEVICEPROPERTYHEADER), static_cast<WORD>(r.read_only ? DPS_NOPERMISSION : 0),
                            r.printer, nullptr};
            header = reinterpret_cast<LPARAM>(&host->device);
        } else {
            DWORD mode = DM_IN_BUFFER | DM_OUT_BUFFER | DM_PROMPT;
            // Both the user's and the printer's defaults are defaults, not a job's settings.
            if (r.kind == SheetHostKind::kPrintingPreferences || r.kind == SheetHostKind::kPrinterDefaults)
                mode |= DM_USER_DEFAULT;
            if (r.read_only) mode |= DM_NOPERMISSION;
            host->document = {sizeof(DOCUMENTPROPERTYHEADER), 0, r.printer, host->name.data(), r.input, r.output, 0, mode};
            header = reinterpret_cast<LPARAM>(&host->document);
        }
        const LONG_PTR added =
            info->pfnComPropSheet(info->hComPropSheet, CPSFUNC_ADD_PFNPROPSHEETUIW, reinterpret_cast<LPARAM>(r.driver), header);
        // The add answers 0 when the driver's INIT failed. Returning -1 then fails this group too,
        // so no empty sheet appears.
        return added != 0 ? 1 : -1;
    }
    case PROPSHEETUI_REASON_GET_INFO_HEADER: {
        auto* header = reinterpret_cast<PPROPSHEETUI_INFO_HEADER>(lparam);
        // The frame titles the printers folder, the printer's properties and
        // applications give the sheet.
        switch (r.kind) {
        case SheetHostKind::kPrintingPreferences:
            host->title = host->name + u" " + kPrintingPreferencesTitle;
            break;
        case SheetHostKind::kPrinterDefaults: host->title = host->name + u" Printing Defaults"; break;
        case SheetHostKind::kApplication: host->title = host->name + u" Document Properties"; break;
        case SheetHostKind::kDeviceProperties: host->title = host->name; break;
        }
        // pTitle is read after this callback has returned, which is why the string lives in
        // HostData and not in a local.
        header->pTitle = host->title.data();
        // Device properties give only the printer's name and let PSUIHDRF_PROPTITLE complete the
        // caption; the other kinds have spelled theirs out in full.
        header->Flags = r.kind == SheetHostKind::kDeviceProperties ? PSUIHDRF_PROPTITLE : 0;
        // An application's document settings are taken with OK or dropped, so this sheet has no
        // Apply button.
        if (r.kind == SheetHostKind::kApplication) header->Flags |= PSUIHDRF_NOAPPLYNOW;
        return 1;
    }
    case PROPSHEETUI_REASON_SET_RESULT:
        // Reached second in the climb, with the driver group's Result as the value. Copying it
        // makes it the top group's Result, which CommonPropertySheetUIW writes to the caller.
        info->Result = static_cast<ULONG_PTR>(reinterpret_cast<const SETRESULT_INFO*>(lparam)->Result);
        return 1;
    case PROPSHEETUI_REASON_DESTROY: return 1;
    default: return -1;
    }
}

template <class F>
VirtualExport Export(const char* name, F* function) {
    return {name, reinterpret_cast<void*>(function)};
}

void RegisterSheetLibraries() {
    RegisterVirtualModule("compstui.dll", {Export("CommonPropertySheetUIW", &CommonPropertySheetUIW)});
    // Registered without exports; it exists to carry the title string set on the next line.
    RegisterVirtualModule("printui.dll", {});
    SetVirtualModuleString("printui.dll", kPrintingPreferencesTitleId, kPrintingPreferencesTitle);
}

const BuiltInModules g_registered(&RegisterSheetLibraries, "compstui.dll", "printui.dll");

}  // namespace

// Looks the entry point up through the loader, as an outside caller would, and blocks until the
// sheet closes. A negative return means that no sheet was completed, and result is then left
// untouched.
LONG OpenDriverSheet(const DriverSheetRequest& request, DWORD* result) {
    if (request.driver == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return ERR_CPSUI_GETLASTERROR;
    }
    HostData host;
    host.request = &request;
    host.name = request.printer_name;
    HMODULE library = LoadLibraryW(u"compstui.dll");
    auto run = library != nullptr
                   ? reinterpret_cast<CommonPropertySheetUIWProc>(
                         reinterpret_cast<void*>(GetProcAddress(library, "CommonPropertySheetUIW")))
                   : nullptr;
    if (run == nullptr) return ERR_CPSUI_GETLASTERROR;
    const LONG answer = run(request.owner, HostCallback, reinterpret_cast<LPARAM>(&host), result);
    FreeLibrary(library);
    return answer;
}

}  // namespace kelv::platform

namespace {

// The printer's configuration module and its document sheets; null when either is missing.
HMODULE LoadConfigModule(HANDLE printer, PFNPROPSHEETUI* sheets) {
    *sheets = nullptr;
    // The first call only asks for the size; zero means that there is no driver information to
    // read.
    DWORD needed = 0;
    (void)GetPrinterDriverW(printer, nullptr, 2, nullptr, 0, &needed);
    if (needed == 0) return nullptr;
    std::vector<BYTE> buffer(needed);
    if (!GetPrinterDriverW(printer, nullptr, 2, buffer.data(), needed, &needed)) return nullptr;
    // The strings of DRIVER_INFO_2W lie in the same buffer, so it has to stay alive until
    // LoadLibraryW has read pConfigFile.
    const auto* info = reinterpret_cast<const DRIVER_INFO_2W*>(buffer.data());
    HMODULE module = info->pConfigFile != nullptr ? LoadLibraryW(info->pConfigFile) : nullptr;
    if (module == nullptr) return nullptr;
    *sheets = reinterpret_cast<PFNPROPSHEETUI>(
        reinterpret_cast<void*>(GetProcAddress(module, "DrvDocumentPropertySheets")));
    if (*sheets == nullptr) {
        FreeLibrary(module);
        return nullptr;
    }
    // The reference passes to the caller, who must free it, and only after the last call through
    // the sheets pointer.
    return module;
}

}  // namespace

// Serves three requests through the driver's one function: the size of its DEVMODE, a prompt in a
// property sheet, and a silent merge. The first and the last call the driver directly with no
// PROPSHEETUI_INFO, and only the prompt builds a sheet.
LONG WINAPI DocumentPropertiesW(HWND owner, HANDLE printer, LPWSTR device_name, DEVMODEW* output, DEVMODEW* input,
                                DWORD mode) {
    PFNPROPSHEETUI sheets = nullptr;
    HMODULE module = LoadConfigModule(printer, &sheets);
    if (module == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    DOCUMENTPROPERTYHEADER header{sizeof(DOCUMENTPROPERTYHEADER), 0, printer, device_name, input, output, 0, mode};
    LONG answer = -1;
    // Without an output buffer this is a size query even if mode asks for a prompt. The driver
    // puts the byte count in cbOut, which counts only when its return is positive.
    if (mode == 0 || output == nullptr) {
        const LONG size = sheets(nullptr, reinterpret_cast<LPARAM>(&header));
        answer = size > 0 ? static_cast<LONG>(header.cbOut) : -1;
    } else if (mode & DM_PROMPT) {
        // Starts as Cancel, so a sheet that writes no result cannot pass for an accepted one.
        DWORD result = CPSUI_CANCEL;
        const LONG shown = CommonPropertySheetUIW(owner, sheets, reinterpret_cast<LPARAM>(&header), &result);
        // The driver's callback is the top group here, with no host above it, so its own Result
        // decides. A sheet closed with OK still answers IDCANCEL unless that Result is CPSUI_OK.
        answer = shown < 0 ? -1 : result == CPSUI_OK ? IDOK : IDCANCEL;
    } else {
        answer = sheets(nullptr, reinterpret_cast<LPARAM>(&header)) > 0 ? IDOK : -1;
    }
    // The driver's code has run its DESTROY by now, so the module can go.
    FreeLibrary(module);
    return answer;
}

LONG WINAPI AdvancedDocumentPropertiesW(HWND owner, HANDLE printer, LPWSTR device_name, DEVMODEW* output,
                                        DEVMODEW* input) {
    // With no output buffer the call becomes the size query and returns bytes, not 1 or 0.
    if (output == nullptr) return DocumentPropertiesW(owner, printer, device_name, nullptr, nullptr, 0);
    const LONG answer = DocumentPropertiesW(owner, printer, device_name, output, input,
                                            DM_IN_BUFFER | DM_OUT_BUFFER | DM_PROMPT | DM_ADVANCED);
    // Cancel and failure both come out as 0.
    return answer == IDOK ? 1 : 0;
}

namespace kelv::testhooks {

// An empty string ends the override, and sheets show their own titles again.
void SetSheetFrameTitle(const std::u16string& title) {
    std::lock_guard lock(Lib().mutex);
    Lib().frame_title = title;
}

void SetSheetPageLimit(int pages) {
    std::lock_guard lock(Lib().mutex);
    // Zero or a negative number restores the default of 100.
    Lib().page_limit = pages > 0 ? pages : 100;
}

// Returns a copy made under the lock. It describes the latest sheet whose top callback passed
// INIT, even if that sheet then had no pages.
SheetHeaderRecord LastSheetHeader() {
    std::lock_guard lock(Lib().mutex);
    return Lib().last_header;
}

}  // namespace kelv::testhooks
