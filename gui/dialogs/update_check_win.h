// Help > Check for updates: the version file is downloaded over HTTPS on a worker thread
// while the window keeps answering; the result comes back as a posted message and is shown
// in a message box (update_check.h has the rules and texts).
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>

namespace kavo::gui {

class UpdateCheck {
  public:
    UpdateCheck() = default;
    UpdateCheck(const UpdateCheck&) = delete;
    UpdateCheck& operator=(const UpdateCheck&) = delete;

    // Starts a check unless one is under way. Within about kUpdateCheckTimeoutMs `message`
    // is posted to `notify` with wParam the check's number (a download still running then is
    // abandoned: its thread ends on its own and its result is dropped). False when a check
    // is under way or no thread could be started (nothing is posted then).
    bool Start(HWND notify, UINT message);
    bool Running() const { return running_; }

    // On `message`: when wParam is the running check's number, ends it and shows the
    // result over `owner` (failure, up to date, or a newer version whose OK opens the
    // download page) and returns true; a message of an earlier check returns false.
    bool OnDone(HWND owner, WPARAM wp);

    struct Shared;  // between the UI thread and the check's threads

  private:
    std::shared_ptr<Shared> shared_;
    uint32_t number_ = 0;
    bool running_ = false;
};

}  // namespace kavo::gui
