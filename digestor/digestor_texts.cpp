/*
 * Text lookup and small pure helpers for the digest window: digit grouping, progress labels, when
 * to redraw the bar, the button's state steps and the --dbdir argument.
 */
#include "digestor/digestor_texts.h"

#include "base/text.h"

namespace kavo::digest {

std::u16string Text(std::string_view key) {
    return TrFromTable(kTexts, AsciiToUtf16(key));
}

// Puts a comma before each group of three digits counted from the right, so 1234567 gives
// 1,234,567 and numbers under 1000 get none.
std::u16string WithThousands(uint64_t n) {
    const std::u16string digits = ToDecimalUnsigned(n);
    std::u16string out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) {
            out += u',';
        }
        out += digits[i];
    }
    return out;
}

std::u16string ProgressText(uint64_t n, uint64_t total) {
    // A total of 0 or 1 divides by 1, so the percentage never divides by zero; 3 of 4 shows 3/4
    // (75%).
    const uint64_t base = total < 2 ? 1 : total;
    return WithThousands(n) + u"/" + WithThousands(total) + u" (" +
           ToDecimalUnsigned(n * 100 / base) + u"%)";
}

bool ShouldMoveBar(uint64_t n, uint64_t total, uint32_t bar_width_pixels, uint64_t last_moved) {
    const uint64_t per_pixel = bar_width_pixels == 0 ? total : total / bar_width_pixels;
    // Moves at the end, within the first pixel's worth, after a pixel's worth past last_moved, and
    // always in the last 256; with total 10000 on 100 pixels it moves every 100 files.
    return n >= total || n < per_pixel || n >= last_moved + per_pixel || total - n < 256;
}

ButtonStep PressButton(RunState state) {
    switch (state) {
        case RunState::kReady:
            return {ButtonAction::kStart, RunState::kRunning};
        case RunState::kRunning:
            return {ButtonAction::kPause, RunState::kPaused};
        case RunState::kPaused:
            return {ButtonAction::kResume, RunState::kRunning};
        case RunState::kFinished:
            return {ButtonAction::kClose, RunState::kFinished};
    }
    return {ButtonAction::kNone, state};
}

std::string_view ButtonTextKey(RunState state) {
    switch (state) {
        case RunState::kReady:
            return "DIGESTOR.START";
        case RunState::kRunning:
            return "DIGESTOR.PAUSE";
        case RunState::kPaused:
            return "DIGESTOR.RESUME";
        case RunState::kFinished:
            return "DIGESTOR.CLOSE";
    }
    return "DIGESTOR.START";
}

std::u16string DbdirArgument(const std::u16string* args, size_t count) {
    // Only a --dbdir followed by a value counts, and the first such wins; without one the folder
    // is empty.
    for (size_t i = 0; i + 1 < count; ++i) {
        if (args[i] == u"--dbdir") {
            std::u16string folder = args[i + 1];
            if (!folder.empty() && folder.back() != u'\\') {
                folder += u'\\';
            }
            return folder;
        }
    }
    return {};
}

}  // namespace kavo::digest
