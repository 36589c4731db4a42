// The previewer's main window (class KvView_Main_Window): it shows the path named by the
// setting File through one view, reloads when asked, and keeps its placement.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "base/burst_gate.h"
#include "platform/unique_handle_win.h"
#include "previewer/lister_view_win.h"
#include "previewer/viewer_settings.h"
#include "previewer/views_win.h"

namespace kavo::preview {

constexpr UINT UM_PREVIEW_RELOAD = 0x8001;
// WM_COPYDATA's tag of a path handed over by a second start (its UTF-16 units, no zero).
constexpr ULONG_PTR kCopyDataShowFile = 0x4B56464C;  // "KVFL"
constexpr size_t kMaxHandedPathUnits = 32767;
constexpr UINT UM_PREVIEWER_VISIBILITY = 0x8403;
constexpr UINT_PTR kLoadTimer = 2259;
// A request to show a file loads it at once; requests closer than this to the one before
// form a burst, loaded once this long after its last request.
constexpr UINT kLoadDelayMs = 100;

class PreviewWindow {
  public:
    PreviewWindow(ViewerSettings settings, std::u16string program_folder);
    ~PreviewWindow();
    PreviewWindow(const PreviewWindow&) = delete;
    PreviewWindow& operator=(const PreviewWindow&) = delete;

    static bool Register(HINSTANCE instance);
    bool Create(HINSTANCE instance);
    HWND Hwnd() const { return hwnd_; }

  private:
    static LRESULT CALLBACK WndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    LRESULT Handle(UINT msg, WPARAM wp, LPARAM lp);

    LRESULT OnCreate();
    void OnSize();
    void OnSetFocus();
    void OnPaint();
    LRESULT OnEraseBackground(UINT msg, WPARAM wp, LPARAM lp);
    void OnShowWindow(bool shown, LPARAM status);
    void OnClose();
    void OnCommand(int id);
    void OnTimer(UINT_PTR id);
    void OnVScroll(int code);
    void OnMouseWheel(int delta);
    void OnDropFiles(HDROP drop);
    bool OnCopyData(const COPYDATASTRUCT* data);

    // The shown file changed (a reload message, a second start, a drop).
    void RequestLoad();
    void LoadFile();
    void SetTitle();
    void Layout();
    void ScrollToPosition(int pos);
    void ApplySavedPlacement();
    void ToggleAlwaysOnTop();
    void SavePlacement();

    ViewerSettings settings_;
    std::u16string program_folder_;
    HWND hwnd_ = nullptr;
    win::GdiObject menu_font_;
    win::GdiObject caption_font_;
    ULONG_PTR gdiplus_token_ = 0;
    std::unique_ptr<CListerView> lister_;
    std::unique_ptr<IView> owned_view_;
    IView* view_ = nullptr;
    std::u16string shown_path_;
    bool shown_path_set_ = false;
    bool always_on_top_ = false;
    bool placement_pending_ = true;
    BurstGate load_gate_{kLoadDelayMs};
};

// Posts `UM_PREVIEWER_VISIBILITY` with `visible` to every top-level Kavo_Main_Window.
void TellMainWindows(bool visible);

}  // namespace kavo::preview
