// The previewer window in-process: its menu and accelerators (menus cannot be read across
// processes under Wine), the always-on-top toggle, reloading, and the placement at close.
#include <windows.h>

#include <gtest/gtest.h>

#include "base/text.h"
#include "platform/profile.h"
#include "previewer/preview_window_win.h"
#include "previewer/resource.h"
#include "tests/previewer/test_files.h"
#include "tests/support/test_support.h"

namespace kavo::preview {
namespace {

// Runs the message loop until `done` holds or `ms` milliseconds have passed.
template <typename Done>
bool PumpUntil(Done done, DWORD ms = 2000) {
    // The deadline may wrap around; the check below works on the signed difference, so it still
    // holds across a GetTickCount wrap.
    const DWORD until = ::GetTickCount() + ms;
    while (!done()) {
        MSG msg;
        // Every waiting message is dispatched before done is checked again, so window work posted
        // from handlers gets to run.
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
        if (static_cast<LONG>(::GetTickCount() - until) > 0) {
            return false;
        }
        ::Sleep(10);
    }
    return true;
}

// wchar_t and char16_t are both 16-bit UTF-16 units on Windows, so the buffer is reinterpreted,
// not converted.
std::u16string Title(HWND w) {
    wchar_t buf[1024] = L"";
    ::GetWindowTextW(w, buf, 1024);
    return reinterpret_cast<const char16_t*>(buf);
}

std::u16string MenuText(HMENU menu, UINT item, UINT flags) {
    wchar_t buf[128] = L"";
    ::GetMenuStringW(menu, item, buf, 128, flags);
    return reinterpret_cast<const char16_t*>(buf);
}

// One window is driven through a fixed sequence: menu texts, the accelerator table, reloads,
// scrolling, the top-most toggle, and finally closing. Later steps depend on the file shown by
// earlier ones.
TEST(PreviewWindow, MenuAcceleratorsToggleReloadAndPlacement) {
    test::TempFolder dir;
    const ViewerSettings settings(dir.File(u"kavo.ini"));
    test_files::Write(dir.File(u"a.txt"), "first\n");
    settings.SetFile(dir.File(u"a.txt"));
    HINSTANCE inst = ::GetModuleHandleW(nullptr);
    ASSERT_TRUE(PreviewWindow::Register(inst));
    {
        PreviewWindow window(settings, dir.Path());
        ASSERT_TRUE(window.Create(inst));
        const HWND w = window.Hwnd();

        HMENU menu = ::GetMenu(w);
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(MenuText(menu, 0, MF_BYPOSITION), u"&File");
        EXPECT_EQ(MenuText(menu, 1, MF_BYPOSITION), u"&View");
        EXPECT_EQ(MenuText(menu, 2, MF_BYPOSITION), u"&Help");
        EXPECT_EQ(MenuText(menu, IDM_EXIT, MF_BYCOMMAND), u"E&xit\tEscape");
        EXPECT_EQ(MenuText(menu, IDM_ALWAYS_ON_TOP, MF_BYCOMMAND), u"&Always On Top");
        EXPECT_EQ(MenuText(menu, IDM_ABOUT, MF_BYCOMMAND), u"&About ...");

        HACCEL accel = ::LoadAcceleratorsW(inst, MAKEINTRESOURCEW(IDC_KVVIEW));
        ACCEL entries[8];
        const int n = ::CopyAcceleratorTableW(accel, entries, 8);
        // The table holds exactly three entries, in this order.
        ASSERT_EQ(n, 3);
        EXPECT_EQ(entries[0].key, VK_ESCAPE);
        EXPECT_EQ(entries[0].cmd, IDM_EXIT);
        EXPECT_EQ(entries[1].key, '/');
        EXPECT_EQ(entries[1].cmd, IDM_ABOUT);
        EXPECT_EQ(entries[2].key, '?');
        EXPECT_EQ(entries[2].cmd, IDM_ABOUT);

        ::ShowWindow(w, SW_SHOWNOACTIVATE);
        ::PostMessageW(w, UM_PREVIEW_RELOAD, 0, 0);
        // A reload posted to the window is handled asynchronously, so the test pumps messages
        // until the title names the new file or two seconds pass.
        EXPECT_TRUE(PumpUntil([&] {
            return Title(w).find(u"a.txt - KvView") != std::u16string::npos;
        })) << Utf16ToUtf8(Title(w));

        // The same path in other letter case is another request.
        settings.SetFile(dir.File(u"A.TXT"));
        ::PostMessageW(w, UM_PREVIEW_RELOAD, 0, 0);
        EXPECT_TRUE(PumpUntil([&] {
            return Title(w).find(u"A.TXT - KvView") != std::u16string::npos;
        })) << Utf16ToUtf8(Title(w));

        // Scrolling a long text; asking for the same path again keeps the view as it is.
        std::string lines;
        for (int i = 0; i < 300; ++i) {
            lines += "line " + std::to_string(i) + "\n";
        }
        test_files::Write(dir.File(u"long.txt"), lines);
        settings.SetFile(dir.File(u"long.txt"));
        ::PostMessageW(w, UM_PREVIEW_RELOAD, 0, 0);
        ASSERT_TRUE(PumpUntil([&] { return Title(w).find(u"long.txt") != std::u16string::npos; }));
        // A fresh file starts at the top. One SB_LINEDOWN moves by one line. One wheel notch down
        // moves by the system's wheel-lines setting, with 3 assumed if that call fails.
        EXPECT_EQ(::GetScrollPos(w, SB_VERT), 0);
        ::SendMessageW(w, WM_VSCROLL, SB_LINEDOWN, 0);
        EXPECT_EQ(::GetScrollPos(w, SB_VERT), 1);
        ::SendMessageW(w, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-WHEEL_DELTA)), 0);
        UINT wheel = 3;
        ::SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, &wheel, 0);
        EXPECT_EQ(::GetScrollPos(w, SB_VERT), 1 + static_cast<int>(wheel));
        ::SendMessageW(w, WM_VSCROLL, SB_BOTTOM, 0);
        SCROLLINFO si{};
        si.cbSize = sizeof si;
        si.fMask = SIF_ALL;
        ::GetScrollInfo(w, SB_VERT, &si);
        EXPECT_EQ(si.nMax, 300);  // 301 lines: the piece after the last line feed is one
        // At the bottom, the position is the last line minus one page plus one: nMax - nPage + 1.
        EXPECT_EQ(si.nPos, si.nMax - static_cast<int>(si.nPage) + 1);
        const int bottom = si.nPos;
        ::PostMessageW(w, UM_PREVIEW_RELOAD, 0, 0);
        // The wait is always the full 400 ms, since the predicate never holds; it gives the reload
        // time to run before the position is checked.
        PumpUntil([] { return false; }, 400);  // the 100 ms timer has fired by the end
        EXPECT_EQ(::GetScrollPos(w, SB_VERT), bottom);

        // The first command turns top-most on and the second turns it off. Each time, the menu
        // check mark, the WS_EX_TOPMOST style and the stored setting must agree.
        for (const bool on : {true, false}) {
            ::SendMessageW(w, WM_COMMAND, IDM_ALWAYS_ON_TOP, 0);
            EXPECT_EQ((::GetMenuState(menu, IDM_ALWAYS_ON_TOP, MF_BYCOMMAND) & MF_CHECKED) != 0,
                      on);
            EXPECT_EQ((::GetWindowLongW(w, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0, on);
            EXPECT_EQ(settings.AlwaysOnTop(), on);
        }

        ::SetWindowPos(w, nullptr, 40, 50, 500, 400, SWP_NOZORDER | SWP_NOACTIVATE);
        ::SendMessageW(w, WM_CLOSE, 0, 0);
        EXPECT_FALSE(::IsWindow(w));
        // The window was placed at 40,50 with size 500x400, so its right and bottom edges are
        // saved as 540 and 450.
        EXPECT_EQ(settings.WindowPlacement(), (Placement{1, 40, 50, 540, 450}));
        // Any WM_QUIT left in the queue after the close is removed, so it cannot reach a later
        // message loop on this thread.
        MSG quit;
        ::PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
    }
}

}  // namespace
}  // namespace kavo::preview
