// The messages whose lParam points into this process (CarriesPointer in gui_messages.h) are
// sent only through SendPointerMessage, by the UI thread to its own windows. A window honours
// such a message only while that send is under way: one posted from anywhere is ignored,
// whichever message loop dispatches it (the main loop drops them, but a menu's, a message
// box's or a dialog's loop dispatches posted messages as they come).
#pragma once

#include <windows.h>

namespace kavo::gui {

LRESULT SendPointerMessage(HWND hwnd, UINT message, WPARAM wp, const void* pointer);
// True when `lp` is the pointer of the send under way on this thread.
bool IsOwnPointerMessage(LPARAM lp);

}  // namespace kavo::gui
