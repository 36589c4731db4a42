// The digest program's window (class Kavo_Hasher_MainWin): a progress bar, the status text,
// the Start/Pause/Resume/Close button, the detailed log check box and its list.
//
// Threads: the hashing thread loads the database and the previous digests, then runs the
// DigestRun; it talks to the window only by posted messages (progress, pending log lines,
// done). The window touches the run after the thread has ended, to save it. Closing during
// a run stops the thread at its next file or block, saves, and then ends the program.
#pragma once

#include <windows.h>

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "database/loaded_database.h"
#include "digestor/digest_run.h"
#include "digestor/digestor_texts.h"
#include "digestor/file_opener_win.h"

namespace kavo::digest {

inline constexpr UINT kUmLogPending = 0x0404;
inline constexpr UINT kUmHashProgress = 0x0801;
inline constexpr UINT kUmHashDone = 0x0802;
inline constexpr UINT kUmHashInfoChanged = 0x8402;
inline constexpr wchar_t kWindowClass[] = L"Kavo_Hasher_MainWin";
inline constexpr wchar_t kMainWindowClass[] = L"Kavo_Main_Window";

inline constexpr int kIdStart = 0x401;
inline constexpr int kIdDetailedLog = 0x402;
inline constexpr int kIdLog = 0x403;
inline constexpr int kIdStatus = 0x404;
inline constexpr int kIdExit = 105;
inline constexpr int kIdAbout = 104;
inline constexpr int kIdHelp = 0x8003;

// Posts UM_HASH_INFO_CHANGED to every top-level Kavo_Main_Window.
void NotifyHashInfoChanged();

class CDigestorWindow : public IDigestListener {
  public:
    explicit CDigestorWindow(std::u16string database_folder);
    ~CDigestorWindow() override;
    CDigestorWindow(const CDigestorWindow&) = delete;
    CDigestorWindow& operator=(const CDigestorWindow&) = delete;

    bool Create(HINSTANCE instance, int show);
    // The message loop with the accelerators and dialog keys; returns the exit code.
    int RunMessageLoop();

    // IDigestListener, on the hashing thread.
    void OnHashStatus(const std::u16string& text) override;
    void OnProgress(Phase phase, uint32_t done, uint32_t total) override;

  private:
    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    LRESULT HandleMessage(UINT msg, WPARAM wp, LPARAM lp);

    void OnCreate();
    void OnSize();
    void OnCommand(int id);
    void OnButton();
    void OnDetailedLog();
    void OnLogPending();
    void OnHashProgress(WPARAM done, LPARAM phase_total);
    void OnHashDone();
    bool OnClose();  // false: the window stays until the run has stopped
    void OnDestroy();

    void StartRun();
    void Work();  // the hashing thread
    void SetStatus(const std::u16string& text);
    void SetState(RunState state);
    int Scale(int units) const;

    std::u16string folder_;
    HWND hwnd_ = nullptr;
    HWND progress_ = nullptr;
    HWND status_ = nullptr;
    HWND button_ = nullptr;
    HWND check_ = nullptr;
    HWND log_ = nullptr;
    HFONT font_ = nullptr;
    HACCEL accelerators_ = nullptr;
    int dpi_ = 96;
    int expanded_height_ = 0;  // pixels; 0 = the default

    RunState state_ = RunState::kReady;
    bool closing_ = false;
    bool saved_ = false;
    PauseGate gate_;
    std::thread worker_;
    // Filled by the hashing thread; read by the window after it has ended.
    std::unique_ptr<LoadedDatabase> db_;
    std::unique_ptr<Win32FileOpener> opener_;
    std::unique_ptr<DigestRun> run_;
    std::u16string failure_;  // why the run could not start

    uint32_t shown_phase_ = UINT32_MAX;
    uint64_t last_moved_ = 0;

    std::mutex pending_mutex_;
    std::vector<std::u16string> pending_;
};

}  // namespace kavo::digest
