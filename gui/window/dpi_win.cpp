/*
 * Looks up GetDpiForWindow at run time so the program still runs on systems without it. Otherwise
 * it falls back to the screen's vertical logical DPI, and then to 96.
 */
#include "gui/window/dpi_win.h"

namespace kavo::gui {

int WindowDpi(HWND hwnd) {
    using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
    // The lookup happens on the first call only.
    static const auto get_dpi_for_window =
        reinterpret_cast<GetDpiForWindowFn>(reinterpret_cast<void*>(
            GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    if (get_dpi_for_window && hwnd) {
        // A zero result, such as for a window that is not valid, falls through to the system DPI.
        if (const UINT dpi = get_dpi_for_window(hwnd)) {
            return static_cast<int>(dpi);
        }
    }
    HDC dc = GetDC(nullptr);
    const int dpi = dc ? GetDeviceCaps(dc, LOGPIXELSY) : 96;
    if (dc) {
        ReleaseDC(nullptr, dc);
    }
    return dpi > 0 ? dpi : 96;
}

}  // namespace kavo::gui
