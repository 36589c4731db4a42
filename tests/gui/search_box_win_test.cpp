// The search box window in this process (the win32 build, under Wine): the colours the
// rich edit holds, the popup that typing "/s" opens and Tab's choice, and undo by Ctrl+Z's
// character.
#include <windows.h>

#include <ole2.h>
#include <richedit.h>

#include <gtest/gtest.h>

#include <vector>

#include "gui/search_box/search_box_win.h"

namespace kavo::gui {
namespace {

class Recorder : public IFileNameChangeListener {
  public:
    void OnFileNameChanged(const std::u16string& text) override { texts.push_back(text); }
    std::vector<std::u16string> texts;
};

CSearchBox* g_box = nullptr;

LRESULT CALLBACK ParentProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_COMMAND && HIWORD(wp) == EN_CHANGE && g_box) {
        g_box->OnChange();
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

void Pump(int ms) {
    const DWORD end = GetTickCount() + static_cast<DWORD>(ms);
    MSG m;
    while (static_cast<int>(end - GetTickCount()) > 0) {
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
        Sleep(5);
    }
}

class SearchBoxWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        OleInitialize(nullptr);  // the window thread's OLE, as the program has it
        WNDCLASSW wc = {};
        wc.lpfnWndProc = &ParentProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"KavoSearchBoxTest";
        RegisterClassW(&wc);
        parent_ = CreateWindowExW(0, L"KavoSearchBoxTest", L"box", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                  0, 0, 600, 200, nullptr, nullptr, wc.hInstance, nullptr);
        ASSERT_TRUE(parent_);
        box_ = std::make_unique<CSearchBox>();
        g_box = box_.get();
        ASSERT_TRUE(box_->Create(parent_, &recorder_));
        MoveWindow(box_->Hwnd(), 0, 0, 560, 24, TRUE);
        SetForegroundWindow(parent_);
        box_->Focus();
        Pump(50);
    }
    void TearDown() override {
        g_box = nullptr;
        DestroyWindow(parent_);
        box_.reset();
        OleUninitialize();
    }
    // Colour and boldness of the character at `pos`.
    std::pair<COLORREF, bool> FormatAt(int pos) {
        SendMessageW(box_->Hwnd(), EM_SETSEL, pos, pos + 1);
        CHARFORMAT2W cf = {};
        cf.cbSize = sizeof cf;
        SendMessageW(box_->Hwnd(), EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&cf));
        return {cf.crTextColor, (cf.dwEffects & CFE_BOLD) != 0};
    }
    void Char(wchar_t c) {
        SendMessageW(box_->Hwnd(), WM_CHAR, c, 0);
        Pump(30);
    }

    HWND parent_ = nullptr;
    std::unique_ptr<CSearchBox> box_;
    Recorder recorder_;
};

TEST_F(SearchBoxWindow, ColoursTheQueryInTheControl) {
    box_->SetText(u"<a|b> /f c:\\x @n");
    EXPECT_EQ(FormatAt(0), std::make_pair(RGB(0, 192, 0), true));
    EXPECT_EQ(FormatAt(1).first, GetSysColor(COLOR_WINDOWTEXT));
    EXPECT_EQ(FormatAt(2).first, RGB(255, 0, 255));
    EXPECT_EQ(FormatAt(4), std::make_pair(RGB(0, 192, 0), true));
    EXPECT_EQ(FormatAt(6), std::make_pair(RGB(255, 128, 0), false));
    EXPECT_EQ(FormatAt(9).first, RGB(0, 0, 255));
    EXPECT_EQ(FormatAt(15).first, RGB(255, 0, 0));
    ASSERT_FALSE(recorder_.texts.empty());
    EXPECT_EQ(recorder_.texts.back(), u"<a|b> /f c:\\x @n");
    EXPECT_FALSE(box_->CompletionVisible());  // a text put in by the program opens none
}

TEST_F(SearchBoxWindow, TypingOpensThePopupAndTabChooses) {
    Char(L'/');
    Char(L's');
    Pump(100);
    EXPECT_TRUE(box_->CompletionVisible());
    SendMessageW(box_->Hwnd(), WM_KEYDOWN, VK_TAB, 0);
    Pump(50);
    EXPECT_EQ(box_->GetText(), u"/size:");
    EXPECT_FALSE(box_->CompletionVisible());
    // "/" alone is not reported as a search; Ctrl+Z's character undoes the choice.
    for (const std::u16string& t : recorder_.texts) {
        EXPECT_NE(t, u"/");
    }
    Char(26);
    EXPECT_EQ(box_->GetText(), u"/s");
    Char(25);
    EXPECT_EQ(box_->GetText(), u"/size:");
}

}  // namespace
}  // namespace kavo::gui
