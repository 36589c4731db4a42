// The main window in this process (the win32 build, under Wine): WM_DPICHANGED with a
// suggested rectangle moves the window there and makes its fonts and rows again at the new
// scaling, and back.
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include "gui/window/gui_app_win.h"
#include "gui/window/gui_messages.h"
#include "gui/window/main_window_win.h"
#include "process/process.h"
#include "tests/search/test_db.h"
#include "tests/support/test_support.h"

namespace kavo::gui {
namespace {

// Child control ids used with GetDlgItem to reach the result list, the status text that is polled
// for "Found", and the search box.
constexpr int kListId = 7686;
constexpr int kStatusId = 8366;
constexpr int kBoxId = 8367;

// Reads at most 511 characters into a zeroed buffer, so a failed read compares as empty text.
bool TextStartsWith(HWND w, const wchar_t* prefix) {
    wchar_t buf[512] = {};
    GetWindowTextW(w, buf, 512);
    return wcsncmp(buf, prefix, wcslen(prefix)) == 0;
}

// The height of the font a control draws with, in pixels.
LONG FontHeight(HWND w) {
    LOGFONTW lf = {};
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(w, WM_GETFONT, 0, 0)), sizeof lf, &lf);
    // LOGFONT heights may be negative (character height) or positive (cell height); the sign is
    // dropped so both compare as pixel sizes.
    return lf.lfHeight < 0 ? -lf.lfHeight : lf.lfHeight;
}

LONG RowHeight(HWND list) {
    RECT r = {};
    // LVM_GETITEMRECT takes the part of the item to measure from rect.left, so LVIR_BOUNDS must be
    // set before sending; with no item 0 the rect stays zeroed, and the height of 0 fails the
    // ASSERT_GT below.
    r.left = LVIR_BOUNDS;
    SendMessageW(list, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&r));
    return r.bottom - r.top;
}

TEST(MainWindowDpi, DpiChangedMovesTheWindowAndScalesFontsAndRows) {
    test::TempFolder dir;
    std::vector<test::Item> items = {{u"C:"}};
    // Ten files, file0.txt to file9.txt, are added after the drive entry so the list has rows to
    // measure.
    for (int i = 0; i < 10; ++i) {
        items.push_back(
            {u"C:\\Data\\file" + std::u16string(1, static_cast<char16_t>(u'0' + i)) + u".txt",
             100 + i, 1000});
    }
    ASSERT_GT(test::MakeDatabase(dir.Path(), items)->RecordCount(), 0);
    ProcessState& p = Process();
    // The process-wide folder and settings paths are saved here and restored at the end, so later
    // tests see the original values; the database folder is given a trailing backslash.
    const std::u16string saved[] = {p.database_folder, p.settings_path, p.dbdir};
    p.database_folder = dir.Path();
    if (!p.database_folder.ends_with(u'\\')) {
        p.database_folder += u'\\';
    }
    p.settings_path = dir.File(u"kavo.ini");
    p.dbdir = p.database_folder;

    GuiApp app;
    auto window = std::make_unique<CMainWindow>(app);
    StartOptions start;
    ASSERT_TRUE(window->Create(start));
    window->Show();
    HWND hwnd = window->Hwnd();
    HWND list = GetDlgItem(hwnd, kListId);
    HWND box = GetDlgItem(hwnd, kBoxId);
    // Pumps the app's messages until done() holds or the timeout passes, sleeping up to 10 ms
    // between pumps; it returns false at once if PumpOnce reports that the loop has ended.
    const auto pump_until = [&](auto done, DWORD ms = 30000) {
        const DWORD end = GetTickCount() + ms;
        while (!done() && GetTickCount() < end) {
            if (!app.PumpOnce()) {
                return false;
            }
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        }
        return done();
    };
    // Sizes are measured only after the first search finishes, shown by status text starting with
    // "Found", so the list has rows and its fonts are set.
    ASSERT_TRUE(pump_until([&] { return TextStartsWith(GetDlgItem(hwnd, kStatusId), L"Found"); }));
    const LONG list_font = FontHeight(list);
    const LONG box_font = FontHeight(box);
    const LONG row = RowHeight(list);
    ASSERT_GT(list_font, 0);
    ASSERT_GT(row, 0);

    struct Case {
        int dpi;
        RECT suggested;
    } cases[] = {{192, {40, 30, 40 + 1100, 30 + 800}}, {96, {10, 20, 10 + 700, 20 + 450}}};
    for (const Case& c : cases) {
        // wParam carries the new DPI in both halves, and lParam points at the suggested rectangle,
        // which stays alive because SendMessageW is synchronous.
        SendMessageW(hwnd, 0x02E0 /* WM_DPICHANGED */, MAKEWPARAM(c.dpi, c.dpi),
                     reinterpret_cast<LPARAM>(&c.suggested));
        // A predicate that never holds makes this a fixed 500 ms pump.
        pump_until([] { return false; }, 500);  // what the change posted is handled
        RECT r = {};
        GetWindowRect(hwnd, &r);
        EXPECT_EQ(r.left, c.suggested.left) << c.dpi;
        EXPECT_EQ(r.top, c.suggested.top) << c.dpi;
        EXPECT_EQ(r.right - r.left, c.suggested.right - c.suggested.left) << c.dpi;
        EXPECT_EQ(r.bottom - r.top, c.suggested.bottom - c.suggested.top) << c.dpi;
        if (c.dpi == 192) {
            // Twice the scaling: fonts and rows grow to about twice their size.
            EXPECT_GE(FontHeight(list), list_font * 2 - 2);
            EXPECT_GE(FontHeight(box), box_font * 2 - 2);
            EXPECT_GE(RowHeight(list), row * 2 - 4);
        } else {
            // Returning to 96 DPI must give back the exact original sizes, so nothing drifts
            // across changes.
            EXPECT_EQ(FontHeight(list), list_font);
            EXPECT_EQ(FontHeight(box), box_font);
            EXPECT_EQ(RowHeight(list), row);
        }
    }

    // The window must be destroyed through its own message loop before the object is released.
    PostMessageW(hwnd, UM_EXIT, 0, 0);
    pump_until([&] { return !IsWindow(hwnd); });
    window.reset();
    p.database_folder = saved[0];
    p.settings_path = saved[1];
    p.dbdir = saved[2];
}

}  // namespace
}  // namespace kavo::gui
