// Timing marks of the window's work for the benchmark (bench/kavo-guibench.sh). When the
// environment variable KAVO_GUI_TRACE names a file, each mark appends one line
// "<microseconds> <name> <detail>" to it (microseconds of the performance counter, which
// other processes of the machine read on the same scale); otherwise a mark costs one test.
// Marks may come from any thread.
#pragma once

#include <string>

#include "platform/unique_handle_win.h"

namespace kavo::gui {

class GuiTrace {
  public:
    GuiTrace();
    bool On() const { return static_cast<bool>(file_); }
    void Mark(const char* name, const std::u16string& detail = {}) const;
    // Microseconds of the performance counter (the benchmark's driver marks on this scale).
    static long long Now() {
        LARGE_INTEGER now = {};
        LARGE_INTEGER freq = {};
        QueryPerformanceCounter(&now);
        QueryPerformanceFrequency(&freq);
        return static_cast<long long>(now.QuadPart / freq.QuadPart * 1000000 +
                                      now.QuadPart % freq.QuadPart * 1000000 / freq.QuadPart);
    }

    // Times one message on the UI thread: one that takes longer than kSlowMs is marked
    // "slow <where> <message number in hexadecimal> <milliseconds> [<window class>]", which tells
    // what the thread did during a stall. Nested ones each mark.
    class SlowWork {
      public:
        // `window` (may be null): the message's window, whose class the mark names.
        SlowWork(const GuiTrace* trace, const char* where, unsigned message, HWND window = nullptr);
        ~SlowWork();
        SlowWork(const SlowWork&) = delete;
        SlowWork& operator=(const SlowWork&) = delete;

      private:
        const GuiTrace* trace_;
        const char* where_;
        unsigned message_;
        HWND window_;
        long long start_ = 0;
    };
    static constexpr long long kSlowMs = 8;

  private:
    win::FileHandle file_;
};

}  // namespace kavo::gui
