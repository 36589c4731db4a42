// The parts of the crash reports that need no system: the dump file names, the text of the
// main window's report, and the place where the window keeps its search text for it. The
// filters themselves are in indexer/crash_report_win.cpp and gui/window/crash_filter_win.cpp; both
// write their dump through process/crash_dump_win.h.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kavo {

// "kavo.<who>.max.dmp" for a full dump, "kavo.<who>.mini.dmp" for a small one.
std::u16string CrashDumpFileName(std::u16string_view who, bool full);

// The seven lines of kavo.gui.log: the program, its database folder and the last search.
std::vector<std::u16string> GuiCrashReportLines(std::u16string_view home,
                                                std::u16string_view last_search);

// A short text written by one thread and read by another at any moment, even by a crash
// filter on a thread that interrupted the writer: no lock, no allocation, nothing that a
// crashed thread could hold. Texts longer than kCapacity units are cut.
class CrashSafeText {
  public:
    static constexpr size_t kCapacity = 1024;

    // One writer at a time.
    void Set(std::u16string_view text);
    // Copies the text into `out` (at most `capacity` units) and returns its length. A read
    // that keeps meeting a write in progress (the writer crashed in it, or is not running)
    // gives up after a few tries with what it has; `whole` then says false.
    size_t Read(char16_t* out, size_t capacity, bool* whole = nullptr) const;

  private:
    std::atomic<uint32_t> sequence_{0};  // odd while a write is in progress
    std::atomic<uint32_t> size_{0};
    std::array<std::atomic<char16_t>, kCapacity> units_{};
};

}  // namespace kavo
