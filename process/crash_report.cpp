/*
 * Builds the dump file name and the lines of the main window's crash report. It also implements
 * CrashSafeText as a sequence lock over fixed atomic storage: Set makes the sequence odd, stores
 * the units and the size, then makes it even again. Read copies the text and retries while the
 * sequence was odd or changed during the copy.
 */
#include "process/crash_report.h"
#include "process/program_home.h"

#include <algorithm>

#include "base/format.h"
#include "base/version.h"

namespace kavo {

std::u16string CrashDumpFileName(std::u16string_view who, bool full) {
    // For example, who "gui" with full false gives "kavo.gui.mini.dmp".
    return u"kavo." + std::u16string(who) + (full ? u".max.dmp" : u".mini.dmp");
}

std::vector<std::u16string> GuiCrashReportLines(std::u16string_view home,
                                                std::u16string_view last_search) {
    return {
        u"--------------- gui crashed ---------------",
        u"-- kavo info --",
        Format(u"Kavo version: %s, %d bit", kKavoVersion, 32),
        Format(u"Kavo home: %s", home),
        Format(u"Portable: %c", IsPortableCopy() ? u'Y' : u'N'),
        u"-- Search info --",
        Format(u"Last search: %s", last_search),
    };
}

void CrashSafeText::Set(std::u16string_view text) {
    // For example, a 1500-unit text keeps only its first 1024 units.
    const size_t n = std::min(text.size(), kCapacity);
    const uint32_t s = sequence_.load(std::memory_order_relaxed);
    sequence_.store(s + 1, std::memory_order_relaxed);
    // Each unit is a release store: a reader that sees one of them also sees the odd
    // sequence stored before it, and retries.
    for (size_t i = 0; i < n; ++i) {
        units_[i].store(text[i], std::memory_order_release);
    }
    size_.store(static_cast<uint32_t>(n), std::memory_order_release);
    // The sequence becomes even again only after the units and the size are stored.
    sequence_.store(s + 2, std::memory_order_release);
}

size_t CrashSafeText::Read(char16_t* out, size_t capacity, bool* whole) const {
    size_t n = 0;
    bool consistent = false;
    // At most 64 tries, so a writer stopped in the middle of a write cannot hold the reader
    // forever.
    for (int attempt = 0; attempt < 64 && !consistent; ++attempt) {
        const uint32_t before = sequence_.load(std::memory_order_acquire);
        n = std::min<size_t>(size_.load(std::memory_order_acquire), capacity);
        for (size_t i = 0; i < n; ++i) {
            out[i] = units_[i].load(std::memory_order_acquire);
        }
        // The copy is consistent only if no write was in progress at the start and none began or
        // ended during the copy.
        consistent = (before & 1) == 0 && sequence_.load(std::memory_order_relaxed) == before;
    }
    if (whole != nullptr) {
        *whole = consistent;
    }
    return n;
}

}  // namespace kavo
