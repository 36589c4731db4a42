/*
 * Checks that NotifyMainWindows posts its message to a window of this program's main window class.
 * The test registers that class, creates a window of it, calls NotifyMainWindows, and then takes
 * the message back off this thread's queue to check its parameters.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include "process/notify.h"

namespace kavo {
namespace {

LRESULT CALLBACK DefaultProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    return ::DefWindowProcW(w, m, wp, lp);
}

TEST(NotifyMainWindows, PostsToTheMainWindowsOfThisProgram) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefaultProc;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.lpszClassName = L"Kavo_Main_Window";
    ASSERT_NE(::RegisterClassW(&wc), 0);
    HWND w = ::CreateWindowExW(0, L"Kavo_Main_Window", L"", WS_OVERLAPPED, 0, 0, 10, 10, nullptr,
                               nullptr, wc.hInstance, nullptr);
    ASSERT_NE(w, nullptr);

    NotifyMainWindows(kUmDatabaseChanged, /*own_window=*/0x1234);
    MSG msg;
    // The window belongs to this thread, so the posted message is already queued. Filtering on
    // this window and on the one message number with PM_REMOVE takes exactly that message off the
    // queue without waiting.
    ASSERT_TRUE(::PeekMessageW(&msg, w, kUmDatabaseChanged, kUmDatabaseChanged, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 0x1234u);
    EXPECT_EQ(msg.lParam, 0);

    ::DestroyWindow(w);
    ::UnregisterClassW(L"Kavo_Main_Window", wc.hInstance);
}

}  // namespace
}  // namespace kavo
