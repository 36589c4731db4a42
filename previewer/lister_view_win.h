// CListerView: the lister plugin host. It loads the plugins of the lister folder once, and
// offers each file to them in order until one opens a window for it; that window then
// fills the host window, a child of the previewer.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/unique_handle_win.h"
#include "previewer/detect_string.h"
#include "previewer/views_win.h"

namespace kavo::preview {

// The interface's parameter block for ListSetDefaultParams.
struct ListDefaultParams {
    int size;
    DWORD version_low;
    DWORD version_high;
    char default_ini_name[MAX_PATH];
};
static_assert(sizeof(ListDefaultParams) == 272);

using ListLoadFn = HWND(WINAPI*)(HWND parent, char* file, int show_flags);
using ListLoadWFn = HWND(WINAPI*)(HWND parent, wchar_t* file, int show_flags);
using ListCloseWindowFn = void(WINAPI*)(HWND window);
using ListGetDetectStringFn = void(WINAPI*)(char* detect, int max_len);
using ListSetDefaultParamsFn = void(WINAPI*)(ListDefaultParams* params);

struct ListerPlugin {
    std::u16string relative_path;
    win::Module module;
    std::u16string detect;
    ListLoadFn load = nullptr;
    ListLoadWFn load_w = nullptr;
    ListCloseWindowFn close_window = nullptr;
    ListSetDefaultParamsFn set_default_params = nullptr;
    std::unique_ptr<CMatcher> matcher;
};

// True when the process runs elevated, and whether a folder can be written only by
// administrators and the system (its owner and every entry granting write access).
bool ProcessIsElevated();
bool WritableOnlyByAdmins(const std::u16string& folder);

class CListerView : public CBaseView {
  public:
    CListerView(std::u16string lister_folder, std::u16string ini_file)
        : folder_(std::move(lister_folder)), ini_file_(std::move(ini_file)) {}
    ~CListerView() override;

    // Loads the plugins and creates the host window, once.
    void Create(HWND parent) override;
    // Offers `path` to the plugins; true when one of them shows it.
    bool TryShow(const std::u16string& path);

    void Load(const std::u16string& path) override;
    HWND GetChildWindow() override { return current_ ? host_ : nullptr; }
    bool WantsBackgroundErase() override { return false; }
    void Close() override;

    size_t PluginCount() const { return plugins_.size(); }

  private:
    static LRESULT CALLBACK HostProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    void LoadPlugins();
    void FitPluginWindow();

    std::u16string folder_;
    std::u16string ini_file_;
    bool initialised_ = false;
    std::vector<ListerPlugin> plugins_;
    HWND host_ = nullptr;
    ListerPlugin* current_ = nullptr;
    HWND current_window_ = nullptr;
};

}  // namespace kavo::preview
