/*
 * Hosts the folder tree: a subclassed static window that draws a title, holds a close button and a
 * tree-view, and acts as its own splitter on its right edge. Items carry node numbers in lParam
 * and are inserted lazily, when an item expands or a path is walked, while their child buttons
 * come from the FolderChildMap through TVN_GETDISPINFO. A selection by the user sends the folder's
 * path to the main window to search in; program_selects_ marks selections the code makes itself.
 * KeepState records expanded and selected folders and drops the database, and the next Fill with a
 * database replays them.
 */
#include "gui/tree/tree_pane_win.h"

#include <commctrl.h>
#include <shellapi.h>
#include <uxtheme.h>
#include <windowsx.h>

#include <algorithm>

#include "gui/shell/shell_context_menu_win.h"
#include "gui/tree/pane_splitter.h"
#include "gui/window/gui_messages.h"
#include "gui/window/pointer_message_win.h"
#include "lang/ui_text.h"
#include "platform/wide_win.h"

namespace kavo::gui {

using win::W;

namespace {

constexpr int kIdTree = 8370;
constexpr int kIdTreeClose = 8371;

// With attributes given, SHGFI_USEFILEATTRIBUTES lets a made-up path such as "folder" yield the
// generic folder icon; without them the path itself is looked up. The result is an index into the
// system image list, 0 when the call fails, since info starts zeroed.
int SystemIcon(const wchar_t* path, DWORD attributes, UINT extra) {
    SHFILEINFOW info = {};
    const UINT flags =
        SHGFI_SYSICONINDEX | SHGFI_SMALLICON | extra | (attributes ? SHGFI_USEFILEATTRIBUTES : 0);
    SHGetFileInfoW(path, attributes, &info, sizeof info, flags);
    return info.iIcon;
}

}  // namespace

CTreePane::~CTreePane() {
    Destroy();
}

bool CTreePane::Create(HWND main_window, int width) {
    main_ = main_window;
    width_ = width;
    HINSTANCE inst = GetModuleHandleW(nullptr);
    pane_ = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | SS_NOTIFY,
                            0, 0, width, 100, main_window, nullptr, inst, nullptr);
    if (!pane_) {
        return false;
    }
    // The tree's notifications go to its parent, this pane, so the subclass routes them and the
    // pane's own messages through OnPaneMessage; the ref data is this.
    SetWindowSubclass(pane_, &PaneProc, 1, reinterpret_cast<DWORD_PTR>(this));
    close_ = CreateWindowExW(0, L"BUTTON", L"\u00D7", WS_CHILD | WS_VISIBLE | BS_FLAT, 0, 0, 18, 18,
                             pane_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kIdTreeClose)),
                             inst, nullptr);
    SendMessageW(close_, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)),
                 FALSE);
    tree_ = CreateWindowExW(0, WC_TREEVIEWW, L"",
                            WS_CHILD | WS_VISIBLE | WS_TABSTOP | TVS_HASBUTTONS |
                                TVS_SHOWSELALWAYS | TVS_FULLROWSELECT | TVS_TRACKSELECT,
                            0, 0, width, 100, pane_,
                            reinterpret_cast<HMENU>(static_cast<INT_PTR>(kIdTree)), inst, nullptr);
    if (!tree_) {
        return false;
    }
    SendMessageW(tree_, TVM_SETEXTENDEDSTYLE, 0x0004 | 0x0020 | 0x0040,
                 0x0004 | 0x0020 | 0x0040);  // double buffer, auto h-scroll, fading expandos
    SetWindowTheme(tree_, L"explorer", nullptr);
    SHFILEINFOW info = {};
    // The system small-icon list, from which every index SystemIcon returns is taken.
    auto images = reinterpret_cast<HIMAGELIST>(
        SHGetFileInfoW(L"C:\\", 0, &info, sizeof info, SHGFI_SYSICONINDEX | SHGFI_SMALLICON));
    TreeView_SetImageList(tree_, images, TVSIL_NORMAL);
    folder_icon_ = SystemIcon(L"folder", FILE_ATTRIBUTE_DIRECTORY, 0);
    open_folder_icon_ = SystemIcon(L"folder", FILE_ATTRIBUTE_DIRECTORY, SHGFI_OPENICON);
    wchar_t program[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, program, MAX_PATH);
    root_icon_ = SystemIcon(program, 0, 0);
    SendMessageW(tree_, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)),
                 FALSE);
    Fill();
    return true;
}

void CTreePane::Destroy() {
    if (pane_) {
        // The subclass goes first so that PaneProc does not reach this object during destruction;
        // the button and tree are destroyed with their parent.
        RemoveWindowSubclass(pane_, &PaneProc, 1);
        DestroyWindow(pane_);
    }
    // Nulling all three makes a second call, as from the destructor, do nothing.
    pane_ = tree_ = close_ = nullptr;
}

int CTreePane::TitleHeight() const {
    return 22;
}

void CTreePane::Move(const Rect& at) {
    if (!pane_) {
        return;
    }
    MoveWindow(pane_, at.left, at.top, at.right - at.left, at.bottom - at.top, TRUE);
    const int w = at.right - at.left;
    const int h = at.bottom - at.top;
    const int title = TitleHeight();
    // The tree stops kSplitterGrip pixels short of the right edge, leaving that strip to the pane;
    // a 200-pixel pane puts the close button at x 176 and makes the tree 196 wide, and max keeps
    // narrow sizes non-negative.
    MoveWindow(close_, std::max(0, w - kSplitterGrip - 20), 2, 18, title - 4, TRUE);
    MoveWindow(tree_, 0, title, std::max(0, w - kSplitterGrip), std::max(0, h - title), TRUE);
    InvalidateRect(pane_, nullptr, TRUE);
}

void CTreePane::SetZoom(int percent) {
    (void)percent;  // the tree keeps the system's font; its rows follow the system metrics
}

void CTreePane::SetDatabase(const LoadedDatabase* db, std::shared_ptr<const FolderChildMap> map) {
    db_ = db;
    map_ = std::move(map);
    Fill();
}

int32_t CTreePane::NodeOf(HTREEITEM item) const {
    TVITEMW tv = {};
    tv.mask = TVIF_PARAM | TVIF_HANDLE;
    tv.hItem = item;
    if (!item || !TreeView_GetItem(tree_, &tv)) {
        return kNoNode;
    }
    return static_cast<int32_t>(tv.lParam);
}

HTREEITEM CTreePane::Insert(HTREEITEM parent, int32_t node) {
    // The root is the program's name, which no language changes.
    const std::u16string text = db_ ? NodeLabel(*db_, node) : std::u16string(u"KAVO");
    int icon = folder_icon_;
    int selected_icon = open_folder_icon_;
    if (node == kRootNode) {
        icon = selected_icon = root_icon_;
    } else if (db_) {
        // A drive gets its own icon in both states, looked up by its real root path such as "C:\";
        // other folders switch between closed and open icons when selected.
        if (const char16_t letter = DriveLetterOfNode(*db_, node)) {
            const wchar_t root[] = {static_cast<wchar_t>(letter), L':', L'\\', 0};
            icon = selected_icon = SystemIcon(root, 0, 0);
        }
    }
    TVINSERTSTRUCTW ins = {};
    ins.hParent = parent;
    ins.hInsertAfter = TVI_LAST;
    ins.item.mask = TVIF_TEXT | TVIF_PARAM | TVIF_CHILDREN | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
    ins.item.pszText = const_cast<wchar_t*>(W(text));
    ins.item.lParam = node;
    // The child button is asked for later through TVN_GETDISPINFO, so an item shows whether it can
    // expand without its children being inserted.
    ins.item.cChildren = I_CHILDRENCALLBACK;
    ins.item.iImage = icon;
    ins.item.iSelectedImage = selected_icon;
    return TreeView_InsertItem(tree_, &ins);
}

void CTreePane::InsertChildren(HTREEITEM item) {
    // An item that already has a child was filled before, so repeated calls insert nothing twice;
    // children come in map order, each appended last.
    if (!map_ || !db_ || TreeView_GetChild(tree_, item)) {
        return;
    }
    SendMessageW(tree_, WM_SETREDRAW, FALSE, 0);
    for (const int32_t child : map_->Children(NodeOf(item))) {
        Insert(item, child);
    }
    SendMessageW(tree_, WM_SETREDRAW, TRUE, 0);
}

void CTreePane::Fill() {
    if (!tree_) {
        return;
    }
    // Deleting items and restoring the selection both change it, and these changes must not start
    // searches.
    program_selects_ = true;
    SendMessageW(tree_, WM_SETREDRAW, FALSE, 0);
    TreeView_DeleteAllItems(tree_);
    HTREEITEM root = Insert(TVI_ROOT, kRootNode);
    if (db_ && map_) {
        InsertChildren(root);
        TreeView_Expand(tree_, root, TVE_EXPAND);
        // Drives are shown expanded.
        for (HTREEITEM d = TreeView_GetChild(tree_, root); d;
             d = TreeView_GetNextSibling(tree_, d)) {
            InsertChildren(d);
            TreeView_Expand(tree_, d, TVE_EXPAND);
        }
        // A kept state is replayed once and only with a database present, so a Fill without one
        // keeps it for later; ItemOfNode inserts the items along each path, and a node it cannot
        // find selects or scrolls to nothing.
        if (have_kept_) {
            const TreeRestorePlan plan = PlanTreeRestore(*db_, kept_);
            for (const int32_t node : plan.expand) {
                if (HTREEITEM item = ItemOfNode(node)) {
                    InsertChildren(item);
                    TreeView_Expand(tree_, item, TVE_EXPAND);
                }
            }
            if (plan.select != kNoNode) {
                TreeView_SelectItem(tree_, ItemOfNode(plan.select));
            }
            if (plan.first_visible != kNoNode) {
                TreeView_SelectSetFirstVisible(tree_, ItemOfNode(plan.first_visible));
            }
            have_kept_ = false;
        }
    }
    SendMessageW(tree_, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(tree_, nullptr, TRUE);
    program_selects_ = false;
}

void CTreePane::KeepState() {
    if (!tree_ || !db_) {
        return;
    }
    std::vector<int32_t> expanded;
    // Walk the inserted items (only those can be expanded).
    std::vector<HTREEITEM> stack;
    if (HTREEITEM root = TreeView_GetRoot(tree_)) {
        stack.push_back(root);
    }
    // Only children of expanded items are pushed, so an expanded folder inside a collapsed one is
    // not kept; root and drives are left out because Fill always expands them.
    while (!stack.empty()) {
        HTREEITEM item = stack.back();
        stack.pop_back();
        if (TreeView_GetItemState(tree_, item, TVIS_EXPANDED) & TVIS_EXPANDED) {
            const int32_t node = NodeOf(item);
            if (node != kRootNode && DriveLetterOfNode(*db_, node) == 0) {
                expanded.push_back(node);
            }
            for (HTREEITEM c = TreeView_GetChild(tree_, item); c;
                 c = TreeView_GetNextSibling(tree_, c)) {
                stack.push_back(c);
            }
        }
    }
    HTREEITEM selected = TreeView_GetSelection(tree_);
    HTREEITEM first = TreeView_GetFirstVisible(tree_);
    kept_ = MakeTreeSnapshot(*db_, expanded, selected ? NodeOf(selected) : kNoNode,
                             first ? NodeOf(first) : kNoNode);
    have_kept_ = true;
    // With the state kept the database is dropped, so this must run while the old database is
    // still alive; existing items stay, but without map_ no new children appear until SetDatabase
    // fills again.
    db_ = nullptr;
    map_.reset();
}

HTREEITEM CTreePane::ItemOfNode(int32_t node) {
    if (node == kNoNode) {
        return nullptr;
    }
    HTREEITEM root = TreeView_GetRoot(tree_);
    if (node == kRootNode || !db_) {
        return root;
    }
    // Down from the root through the ancestors, inserting children on the way.
    std::vector<int32_t> path = AncestorsToExpand(*db_, node);
    path.push_back(node);
    HTREEITEM at = root;
    for (const int32_t step : path) {
        InsertChildren(at);
        HTREEITEM found = nullptr;
        for (HTREEITEM c = TreeView_GetChild(tree_, at); c; c = TreeView_GetNextSibling(tree_, c)) {
            if (NodeOf(c) == step) {
                found = c;
                break;
            }
        }
        if (!found) {
            return nullptr;
        }
        at = found;
    }
    return at;
}

void CTreePane::SelectFolderOf(int32_t record, bool search) {
    if (!db_ || !tree_) {
        return;
    }
    const int32_t node = FolderNodeOf(*db_, record);
    HTREEITEM item = ItemOfNode(node);
    if (!item) {
        return;
    }
    // ItemOfNode has inserted the ancestors but not expanded them; each is walked again from the
    // root.
    for (const int32_t a : AncestorsToExpand(*db_, node)) {
        TreeView_Expand(tree_, ItemOfNode(a), TVE_EXPAND);
    }
    // With search false the selection is marked as the program's, so TVN_SELCHANGED starts no
    // search.
    program_selects_ = !search;
    TreeView_SelectItem(tree_, item);
    TreeView_EnsureVisible(tree_, item);
    program_selects_ = false;
}

void CTreePane::SearchIn(HTREEITEM item) {
    const int32_t node = NodeOf(item);
    if (node == kNoNode) {
        return;
    }
    const std::u16string path = db_ ? NodePath(*db_, node) : std::u16string(u"\\");
    SendPointerMessage(main_, UM_SEARCH_IN_FOLDER, 0, path.c_str());
}

void CTreePane::ShowContextMenu(POINT screen, bool by_mouse) {
    HTREEITEM item = nullptr;
    // By mouse the item is the one under the point, possibly none; by keyboard it is the
    // selection, with the menu placed just inside its text rectangle.
    if (by_mouse) {
        TVHITTESTINFO hit = {};
        hit.pt = screen;
        ScreenToClient(tree_, &hit.pt);
        item = TreeView_HitTest(tree_, &hit);
    } else {
        item = TreeView_GetSelection(tree_);
        RECT rc;
        if (item && TreeView_GetItemRect(tree_, item, &rc, TRUE)) {
            screen = {rc.left + 9, rc.top + 5};
            ClientToScreen(tree_, &screen);
        }
    }
    const int32_t node = NodeOf(item);
    if (!db_ || node == kNoNode || node == kRootNode) {
        return;
    }
    std::u16string path = NodePath(*db_, node);
    ShellContextMenu menu(main_, {path});
    if (!menu.Build(ShellMenuFacts{1, false, false, false, false}, false)) {
        return;
    }
    // The program's own entries are the result list's; the tree keeps the shell's.
    for (const uint16_t id : {kShellOpenPath, kShellCopyFullName}) {
        DeleteMenu(menu.Menu(), id, MF_BYCOMMAND);
    }
    const ShellMenuChoice choice = menu.Show(screen, nullptr);
    // After a delete through the shell the main window is asked to refresh its results; the post
    // returns at once.
    if (choice.verb == u"delete") {
        PostMessageW(main_, UM_REFRESH_RESULTS, 0, 0);
    }
}

bool CTreePane::OnNotify(NMHDR* nm, LRESULT* result) {
    if (nm->hwndFrom != tree_) {
        return false;
    }
    switch (nm->code) {
        // Both character forms share one handler reading the wide structures, since the pane
        // answers WM_NOTIFYFORMAT with NFR_UNICODE.
        case TVN_GETDISPINFOA:
        case TVN_GETDISPINFOW: {
            auto* di = reinterpret_cast<NMTVDISPINFOW*>(nm);
            if (di->item.mask & TVIF_CHILDREN) {
                const int32_t node = static_cast<int32_t>(di->item.lParam);
                // Only the child count is asked for, the text having been given at insertion: 1
                // when the map lists a child folder, 0 otherwise or without a map.
                di->item.cChildren = map_ && map_->HasChildren(node) ? 1 : 0;
            }
            *result = 0;
            return true;
        }
        case TVN_ITEMEXPANDINGA:
        case TVN_ITEMEXPANDINGW: {
            auto* tv = reinterpret_cast<NMTREEVIEWW*>(nm);
            if (tv->action & TVE_EXPAND) {
                // Children are inserted before the tree expands, so the expansion shows them;
                // FALSE lets it proceed.
                InsertChildren(tv->itemNew.hItem);
            }
            *result = FALSE;
            return true;
        }
        case TVN_SELCHANGEDA:
        case TVN_SELCHANGEDW: {
            auto* tv = reinterpret_cast<NMTREEVIEWW*>(nm);
            if (!program_selects_) {
                SearchIn(tv->itemNew.hItem);
            }
            *result = 0;
            return true;
        }
        case NM_CLICK: {
            // A click on the item already selected searches in it again.
            TVHITTESTINFO hit = {};
            GetCursorPos(&hit.pt);
            ScreenToClient(tree_, &hit.pt);
            HTREEITEM item = TreeView_HitTest(tree_, &hit);
            // Clicking the selected item changes no selection, so no TVN_SELCHANGED arrives;
            // TVHT_ONITEM keeps clicks on the button or indent from searching.
            if (item && item == TreeView_GetSelection(tree_) && (hit.flags & TVHT_ONITEM)) {
                SearchIn(item);
            }
            *result = 0;
            return true;
        }
        case NM_RCLICK: {
            POINT pt;
            GetCursorPos(&pt);
            // The nonzero result marks the click handled, so the tree does not follow with
            // WM_CONTEXTMENU and the menu appears once.
            ShowContextMenu(pt, true);
            *result = 1;
            return true;
        }
        default:
            return false;
    }
}

LRESULT CALLBACK
CTreePane::PaneProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR data) {
    auto* self = reinterpret_cast<CTreePane*>(data);
    bool handled = false;
    const LRESULT r = self->OnPaneMessage(msg, wp, lp, &handled);
    return handled ? r : DefSubclassProc(hwnd, msg, wp, lp);
}

LRESULT CTreePane::OnPaneMessage(UINT msg, WPARAM wp, LPARAM lp, bool* handled) {
    *handled = true;
    switch (msg) {
        case WM_NOTIFYFORMAT:
            return NFR_UNICODE;  // the tree's notifications come in their wide form
        case WM_NOTIFY: {
            LRESULT result = 0;
            if (OnNotify(reinterpret_cast<NMHDR*>(lp), &result)) {
                return result;
            }
            break;
        }
        case WM_COMMAND:
            if (LOWORD(wp) == kIdTreeClose) {
                PostMessageW(main_, UM_TOGGLE_TREE, 0, 0);
                return 0;
            }
            break;
        case WM_CONTEXTMENU:
            if (reinterpret_cast<HWND>(wp) == tree_) {
                // An lParam of -1 means the menu key or Shift+F10, so the menu goes to the
                // selected item.
                ShowContextMenu({GET_X_LPARAM(lp), GET_Y_LPARAM(lp)}, lp != -1);
                return 0;
            }
            break;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(pane_, &ps);
            RECT rc;
            GetClientRect(pane_, &rc);
            // The title strip ends kSplitterGrip pixels short of the edge, and the text stops 24
            // pixels before it, clear of the close button.
            RECT title = {0, 0, rc.right - kSplitterGrip, TitleHeight()};
            FillRect(dc, &rc, GetSysColorBrush(COLOR_BTNFACE));
            DrawEdge(dc, &title, EDGE_ETCHED, BF_BOTTOM);
            HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
            SetBkMode(dc, TRANSPARENT);
            SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
            RECT text = {6, 0, title.right - 24, title.bottom};
            const std::u16string folders = Tr(u"TITLE.FolderTree", u"Folders");
            DrawTextW(dc, W(folders), -1, &text, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
            SelectObject(dc, old);
            EndPaint(pane_, &ps);
            return 0;
        }
        case WM_ERASEBKGND:
            // WM_PAINT fills the whole client area, so erasing first would only flicker.
            return 1;
        case WM_SETCURSOR: {
            POINT pt;
            GetCursorPos(&pt);
            ScreenToClient(pane_, &pt);
            RECT rc;
            GetClientRect(pane_, &rc);
            if (OnSplitter(pt.x, rc.right)) {
                SetCursor(LoadCursorW(nullptr, IDC_SIZEWE));
                return TRUE;
            }
            break;
        }
        case WM_LBUTTONDOWN: {
            RECT rc;
            GetClientRect(pane_, &rc);
            if (OnSplitter(GET_X_LPARAM(lp), rc.right)) {
                POINT pt = {GET_X_LPARAM(lp), 0};
                // Drag positions are kept in the main window's client coordinates, which stay
                // fixed while the pane itself is resized during the drag.
                MapWindowPoints(pane_, main_, &pt, 1);
                dragging_ = true;
                drag_start_x_ = pt.x;
                drag_start_width_ = width_;
                // Capture keeps mouse moves coming once the pointer leaves the pane's narrow
                // strip.
                SetCapture(pane_);
                return 0;
            }
            break;
        }
        case WM_MOUSEMOVE:
            if (dragging_) {
                // Under capture x may lie outside the pane or be negative, which GET_X_LPARAM
                // keeps signed. Example: from width 200 at x 200 in a 1000-wide client, x 260
                // gives 260 and x 900 gives 800.
                POINT pt = {GET_X_LPARAM(lp), 0};
                MapWindowPoints(pane_, main_, &pt, 1);
                RECT client;
                GetClientRect(main_, &client);
                width_ = DraggedTreeWidth(drag_start_width_, drag_start_x_, pt.x, client.right);
                // Sent rather than posted, so the layout takes the new width before the next move.
                SendMessageW(main_, UM_RELAYOUT, 0, 0);
                return 0;
            }
            break;
        case WM_LBUTTONUP:
        case WM_CAPTURECHANGED:
            if (dragging_) {
                dragging_ = false;
                // On WM_CAPTURECHANGED the capture is already gone; the WM_CAPTURECHANGED that
                // ReleaseCapture causes finds dragging_ false and passes through.
                if (msg == WM_LBUTTONUP) {
                    ReleaseCapture();
                }
                return 0;
            }
            break;
        default:
            break;
    }
    *handled = false;
    return 0;
}

}  // namespace kavo::gui
