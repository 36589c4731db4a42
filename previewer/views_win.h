// The previewer's views. One view at a time shows the current path inside the previewer
// window. Which file holds what:
//   views_win.cpp        CBaseView, CNullView, CFolderView, CTextView, CreateView
//   thumb_view_win.cpp   CThumbView (shell thumbnails)
//   visio_view_win.cpp   CVisioView, CControlContainer and the drawing-control seam
//   lister_view_win.cpp  CListerView (lister plugins)
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "platform/unique_handle_win.h"
#include "previewer/text_model.h"
#include "previewer/view_choice.h"

namespace kavo::preview {

class IView {
  public:
    virtual ~IView() = default;
    // Creates whatever child window the view needs, as a child of `parent`.
    virtual void Create(HWND parent) = 0;
    virtual void Load(const std::u16string& path) = 0;
    // The vertical scroll bar's range (maximum, page) for a client area.
    virtual ScrollRange GetScrollRange(int width, int height) = 0;
    // First visible unit (line).
    virtual void ScrollTo(int position) = 0;
    virtual HWND GetChildWindow() = 0;
    virtual bool WantsBackgroundErase() = 0;
    // Paints into `dc`; returns the rectangle the view drew and that must not be filled.
    virtual RECT Paint(HDC dc, const RECT& client) = 0;
    // Ends the view. The window then drops every view but the lister host.
    virtual void Close() = 0;
};

class CBaseView : public IView {
  public:
    void Create(HWND) override {}
    void Load(const std::u16string& path) override { path_ = path; }
    ScrollRange GetScrollRange(int, int) override { return {}; }
    void ScrollTo(int) override {}
    HWND GetChildWindow() override { return nullptr; }
    bool WantsBackgroundErase() override { return true; }
    RECT Paint(HDC, const RECT&) override { return RECT{}; }
    void Close() override {}

  protected:
    std::u16string path_;
};

// The menu font of the system's non-client metrics (or the caption font).
win::GdiObject CreateMenuFont();
win::GdiObject CreateCaptionFont();

// A text followed by the path.
class CNullView : public CBaseView {
  public:
    explicit CNullView(std::u16string text) : text_(std::move(text)) {}
    RECT Paint(HDC dc, const RECT& client) override;

  private:
    std::u16string text_;
};

class CFolderView : public CBaseView {
  public:
    RECT Paint(HDC dc, const RECT& client) override;
};

class CTextView : public CBaseView {
  public:
    void Create(HWND parent) override;
    void Load(const std::u16string& path) override;
    ScrollRange GetScrollRange(int width, int height) override;
    void ScrollTo(int position) override { first_ = position < 0 ? 0 : position; }
    RECT Paint(HDC dc, const RECT& client) override;

    const TextModel& Model() const { return model_; }
    int Step() const { return step_; }

  private:
    win::GdiObject font_;
    int step_ = 1;
    size_t first_ = 0;
    TextModel model_;
};

class CThumbView;
class CVisioView;
class CListerView;

// A view of the chosen kind (not the lister host, which the window keeps).
std::unique_ptr<IView> CreateView(const ViewChoice& choice, HWND window);

}  // namespace kavo::preview
