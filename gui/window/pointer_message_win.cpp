#include "gui/window/pointer_message_win.h"

#include <utility>

namespace kavo::gui {

namespace {

// The pointer of the send under way on this thread (sends nest: each restores the outer one).
thread_local const void* t_sending = nullptr;

}  // namespace

LRESULT SendPointerMessage(HWND hwnd, UINT message, WPARAM wp, const void* pointer) {
    const void* outer = std::exchange(t_sending, pointer);
    const LRESULT r = SendMessageW(hwnd, message, wp, reinterpret_cast<LPARAM>(pointer));
    t_sending = outer;
    return r;
}

bool IsOwnPointerMessage(LPARAM lp) {
    return lp != 0 && reinterpret_cast<const void*>(lp) == t_sending && !InSendMessage();
}

}  // namespace kavo::gui
