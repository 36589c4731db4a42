// CVisioView: a drawing shown by the drawing control (ProgID "VisioViewer.Viewer") hosted
// in a child window; the install hint where the control is missing.
//
// The control sits behind VisioControls so that the calls the view makes can be checked
// against a fake where the control is not installed (it never is under Wine).
#pragma once

#include <windows.h>

#include <ole2.h>

#include <memory>
#include <string>

#include "previewer/views_win.h"

namespace kavo::preview {

class VisioControl {
  public:
    virtual ~VisioControl() = default;
    virtual bool Load(const std::u16string& path) = 0;  // the automation method "Load"
    virtual bool SetZoom(double zoom) = 0;              // the property "Zoom"
    // The control's rectangle in its window and its size in HIMETRIC units.
    virtual void SetRects(const RECT& rect, SIZE himetric) = 0;
    virtual void Close() = 0;  // closes without saving and releases the control
};

class VisioControls {
  public:
    virtual ~VisioControls() = default;
    // Creates the control in place in `child`; nullptr when it is not installed.
    virtual std::unique_ptr<VisioControl> Create(HWND child) = 0;
};

// The real control through COM.
VisioControls& SystemVisioControls();

// HIMETRIC (0.01 mm) units of a length in pixels at `pixels_per_inch`.
inline int PixelsToHimetric(int pixels, int pixels_per_inch) {
    return pixels_per_inch > 0 ? MulDiv(pixels, 2540, pixels_per_inch) : 0;
}

class CVisioView : public CBaseView {
  public:
    explicit CVisioView(VisioControls& controls) : controls_(controls) {}
    ~CVisioView() override;
    void Create(HWND parent) override;
    void Load(const std::u16string& path) override;
    HWND GetChildWindow() override { return child_; }
    void Close() override;

    bool HasControl() const { return control_ != nullptr; }

  private:
    static LRESULT CALLBACK ChildProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    void OnSize();
    void OnPaint();

    VisioControls& controls_;
    HWND child_ = nullptr;
    std::unique_ptr<VisioControl> control_;
    bool loading_ = true;
};

}  // namespace kavo::preview
