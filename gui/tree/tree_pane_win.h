// The folder tree pane at the left of the result list: a container that paints the title
// strip ("Folders" and a close button) and is the splitter at its right edge, and the tree
// of the indexed folders, filled as its items are expanded. Selecting a folder searches in
// it (UM_SEARCH_IN_FOLDER to the main window); a reload rebuilds it in place.
#pragma once

#include <windows.h>

#include <commctrl.h>

#include <memory>

#include "gui/tree/folder_map.h"
#include "gui/tree/tree_state.h"
#include "gui/window/window_state.h"

namespace kavo::gui {

class CTreePane {
  public:
    CTreePane() = default;
    ~CTreePane();
    CTreePane(const CTreePane&) = delete;
    CTreePane& operator=(const CTreePane&) = delete;

    bool Create(HWND main_window, int width);
    void Destroy();
    HWND Hwnd() const { return pane_; }
    HWND Tree() const { return tree_; }
    int Width() const { return width_; }
    void Move(const Rect& at);
    // The database the tree shows (null: none); `map` built from it. The state kept by
    // KeepState is restored in the new tree.
    void SetDatabase(const LoadedDatabase* db, std::shared_ptr<const FolderChildMap> map);
    // Before the shown database goes: its expansion, selection and scroll kept as paths.
    void KeepState();
    // Selects the folder of `record` (its parent for a file), expanding down to it.
    void SelectFolderOf(int32_t record, bool search);
    void SetZoom(int percent);

  private:
    static LRESULT CALLBACK PaneProc(HWND, UINT, WPARAM, LPARAM, UINT_PTR, DWORD_PTR);
    LRESULT OnPaneMessage(UINT msg, WPARAM wp, LPARAM lp, bool* handled);
    bool OnNotify(NMHDR* nm, LRESULT* result);
    void Fill();
    HTREEITEM Insert(HTREEITEM parent, int32_t node);
    void InsertChildren(HTREEITEM item);
    HTREEITEM ItemOfNode(int32_t node);
    int32_t NodeOf(HTREEITEM item) const;
    void SearchIn(HTREEITEM item);
    void ShowContextMenu(POINT screen, bool by_mouse);
    int TitleHeight() const;

    HWND main_ = nullptr;
    HWND pane_ = nullptr;
    HWND tree_ = nullptr;
    HWND close_ = nullptr;
    int width_ = 200;
    const LoadedDatabase* db_ = nullptr;
    std::shared_ptr<const FolderChildMap> map_;
    TreeSnapshot kept_;
    bool have_kept_ = false;
    bool program_selects_ = false;  // the program changes the selection: no search
    bool dragging_ = false;
    int drag_start_x_ = 0;
    int drag_start_width_ = 0;
    int folder_icon_ = 0;
    int open_folder_icon_ = 0;
    int root_icon_ = 0;
};

}  // namespace kavo::gui
