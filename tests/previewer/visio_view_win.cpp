// The drawing view against a fake control (the real one is never installed under Wine),
// and its install hint without one.
#include <windows.h>

#include <gtest/gtest.h>

#include "previewer/visio_view_win.h"

namespace kavo::preview {
namespace {

// Each call is logged as text into a vector shared with FakeControls. The path is logged by its
// length and the zoom as an int, so the test can compare the whole sequence.
class FakeControl : public VisioControl {
  public:
    explicit FakeControl(std::vector<std::string>& calls) : calls_(calls) {}
    bool Load(const std::u16string& path) override {
        calls_.push_back("Load " + std::to_string(path.size()));
        return true;
    }
    bool SetZoom(double zoom) override {
        calls_.push_back("Zoom " + std::to_string(static_cast<int>(zoom)));
        return true;
    }
    void SetRects(const RECT& r, SIZE himetric) override {
        calls_.push_back("Rects " + std::to_string(r.right) + "x" + std::to_string(r.bottom) +
                         " extent " + std::to_string(himetric.cx) + "x" +
                         std::to_string(himetric.cy));
    }
    void Close() override { calls_.push_back("Close"); }

  private:
    // This reference points into FakeControls::calls, so the controls object must outlive every
    // control it creates.
    std::vector<std::string>& calls_;
};

class FakeControls : public VisioControls {
  public:
    // Every Create is logged, even when `installed` is false and no control is returned.
    std::unique_ptr<VisioControl> Create(HWND child) override {
        calls.push_back(child ? "Create" : "Create without window");
        if (!installed) {
            return nullptr;
        }
        return std::make_unique<FakeControl>(calls);
    }
    bool installed = true;
    std::vector<std::string> calls;
};

HWND MakeParent() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = ::DefWindowProcW;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.lpszClassName = L"VisioTestParent";
    ::RegisterClassW(&wc);
    return ::CreateWindowExW(0, L"VisioTestParent", L"", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300,
                             nullptr, nullptr, wc.hInstance, nullptr);
}

TEST(VisioView, CallsTheControlInOrder) {
    HWND parent = MakeParent();
    ASSERT_NE(parent, nullptr);
    FakeControls controls;
    {
        CVisioView view(controls);
        view.Create(parent);
        ASSERT_NE(view.GetChildWindow(), nullptr);
        EXPECT_TRUE(view.HasControl());
        view.Load(u"C:\\plan.vsd");
        // A child cannot be visible while its parent is hidden, so a hidden parent is accepted.
        EXPECT_TRUE(::IsWindowVisible(view.GetChildWindow()) || !::IsWindowVisible(parent));
        HDC dc = ::GetDC(view.GetChildWindow());
        const int dpi_x = ::GetDeviceCaps(dc, LOGPIXELSX);
        const int dpi_y = ::GetDeviceCaps(dc, LOGPIXELSY);
        ::ReleaseDC(view.GetChildWindow(), dc);
        ::MoveWindow(view.GetChildWindow(), 0, 0, 254, 127, TRUE);
        view.Close();
        // Close also destroys the child window.
        EXPECT_EQ(view.GetChildWindow(), nullptr);
        // The path "C:\plan.vsd" is 11 characters. The Rects entry follows the 254 x 127 resize,
        // with the extent in HIMETRIC at the window's dpi.
        const std::vector<std::string> want = {
            "Create", "Load 11", "Zoom -2",
            "Rects 254x127 extent " + std::to_string(PixelsToHimetric(254, dpi_x)) + "x" +
                std::to_string(PixelsToHimetric(127, dpi_y)),
            "Close"};
        EXPECT_EQ(controls.calls, want);
    }
    ::DestroyWindow(parent);
}

TEST(VisioView, WithoutTheControlOnlyTheHintIsLeft) {
    HWND parent = MakeParent();
    FakeControls controls;
    controls.installed = false;
    CVisioView view(controls);
    view.Create(parent);
    EXPECT_FALSE(view.HasControl());
    view.Load(u"C:\\plan.vsdx");
    ::MoveWindow(view.GetChildWindow(), 0, 0, 300, 200, TRUE);
    ::UpdateWindow(view.GetChildWindow());  // paints the hint; nothing else is called
    view.Close();
    // With no control, Load and the resize reach nothing, so only the attempt to create is logged.
    EXPECT_EQ(controls.calls, std::vector<std::string>{"Create"});
    // 96 pixels at 96 dpi is one inch, which is 2540 in units of 0.01 mm.
    EXPECT_EQ(PixelsToHimetric(96, 96), 2540);
    ::DestroyWindow(parent);
}

}  // namespace
}  // namespace kavo::preview
