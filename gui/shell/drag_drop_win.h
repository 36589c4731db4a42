// Dragging results out of the list: a data object with the file drop list (CF_HDROP) and the
// "Shell IDList Array", a drop source that brings the window the user came from to the
// front as the cursor leaves the list, and the drag image from the list window.
#pragma once

#include <windows.h>

#include <objidl.h>

#include <string>
#include <vector>

namespace kavo::gui {

// The data object of `paths` (paths the shell cannot parse are left out of the id list
// array, which is made when a drop target first asks for it); null when there is none to
// give. The caller owns the reference.
IDataObject* MakeDragData(const std::vector<std::u16string>& paths);

// Drags `paths` from `list` (right button: link allowed too). `previous_foreground` is the
// window that was in front before the list was hovered. Returns the effect dropped, or
// DROPEFFECT_NONE.
DWORD DragFromList(HWND list,
                   const std::vector<std::u16string>& paths,
                   POINT start,
                   bool right_button,
                   HWND previous_foreground);

}  // namespace kavo::gui
