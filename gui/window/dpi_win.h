// The DPI a window is shown at: its monitor's where the system tells it per window
// (Windows 10 1607 and later), the system's otherwise.
#pragma once

#include <windows.h>

namespace kavo::gui {

int WindowDpi(HWND hwnd);

}  // namespace kavo::gui
