// The GUI process: its start steps (build lock, single instance and hand-over, the prompts
// after an unclean end or for an old database), the main window, and the message loop with
// its modeless dialogs and the nested pump that long waits on the UI thread use.
#pragma once

#include <windows.h>

#include <memory>
#include <vector>

#include "gui/window/gui_handles_win.h"

namespace kavo::gui {

class CMainWindow;

class GuiApp {
  public:
    GuiApp();
    ~GuiApp();
    GuiApp(const GuiApp&) = delete;
    GuiApp& operator=(const GuiApp&) = delete;

    CMainWindow* MainWindow() { return window_.get(); }
    void SetRestart() { restart_ = true; }
    bool Restart() const { return restart_; }

    // Modeless dialogs get their keys first (newest first).
    void AddModeless(HWND dialog);
    void RemoveModeless(HWND dialog);

    // Runs until WM_QUIT; returns its exit code.
    int Run(CMainWindow& window);
    // Handles the messages waiting now (the nested pump); false when WM_QUIT arrived, which
    // is posted again for the outer loop.
    bool PumpOnce();
    // Pumps until `done` holds or WM_QUIT arrives (false).
    template <typename Done>
    bool PumpUntil(Done&& done) {
        while (!done()) {
            if (!PumpOnce()) {
                return false;
            }
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        }
        return true;
    }

    std::unique_ptr<CMainWindow> window_;

  private:
    bool Dispatch(MSG& msg, bool with_dialogs);

    std::vector<HWND> modeless_;
    bool restart_ = false;
};

}  // namespace kavo::gui
