/*
 * Pure arithmetic and string handling behind the main window's saved state: zoom steps, the search
 * delay, parsing, formatting and fitting the saved placement, joining start arguments, and the
 * per-folder tag and mutex name. No function keeps state; each result depends only on its
 * arguments.
 */
#include "gui/window/window_state.h"

#include <algorithm>

#include "base/case_map.h"
#include "base/text.h"

namespace kavo::gui {

int ZoomIn(int percent) {
    // Example: 100 gives 110? No: 100 is not below 100, so 100 gives 120 and 120 gives 144; 1200
    // gives 1440, cut to 1400.
    const int next = percent < 100 ? percent + 10 : percent * 12 / 10;
    return std::min(next, 1400);
}

int ZoomOut(int percent) {
    // Integer division means in then out may not return: 103 in gives 123, and 123 out gives 102.
    const int next = percent <= 100 ? percent - 10 : percent * 10 / 12;
    return std::max(next, 20);
}

int ZoomFromSetting(int64_t value) {
    return value < 10 || value > 1400 ? 100 : static_cast<int>(value);
}

int ClampThumbnailSize(int64_t value) {
    return static_cast<int>(std::clamp<int64_t>(value, 32, 256));
}

int SearchDelayMs(int keyboard_speed) {
    const int s = keyboard_speed < 0 || keyboard_speed > 31 ? 31 : keyboard_speed;
    // Example: speed 31 gives 3 * 33 = 99, then 19 ms; speed 0 gives 3 * 400 = 1200, clamped to
    // 300, then 60 ms; a speed outside 0 to 31 counts as 31.
    const int d = std::clamp(3 * ((31 - s) * 367 / 31 + 33), 50, 300);
    return d / 5;
}

std::optional<Placement> ParsePlacement(std::u16string_view value) {
    const std::vector<std::u16string> parts = Split(value, u',');
    if (parts.size() != 5) {
        return std::nullopt;
    }
    int v[5];
    for (size_t i = 0; i < 5; ++i) {
        const std::optional<int64_t> n = ParseInt64(parts[i]);
        // One part that is not a number or does not fit an int rejects the whole value.
        if (!n || *n < INT32_MIN || *n > INT32_MAX) {
            return std::nullopt;
        }
        v[i] = static_cast<int>(*n);
    }
    return Placement{v[0], {v[1], v[2], v[3], v[4]}};
}

std::u16string FormatPlacement(const Placement& p) {
    return ToDecimal(p.show) + u"," + ToDecimal(p.normal.left) + u"," + ToDecimal(p.normal.top) +
           u"," + ToDecimal(p.normal.right) + u"," + ToDecimal(p.normal.bottom);
}

Placement FitPlacement(Placement p, int screen_width, int screen_height) {
    // A show of 2 is the minimised state the header names, made normal.
    if (p.show == 2) {
        p.show = 1;
    }
    Rect& r = p.normal;
    // Visible means the left edge is at least 64 px left of the screen's right edge, the top lies
    // between 0 and 128 px above the bottom, and the right and bottom edges lie past 64.
    const bool on_screen = r.left < screen_width - 64 && r.top >= 0 &&
                           r.top < screen_height - 128 && r.right > 64 && r.bottom > 64;
    if (!on_screen) {
        // Sizes from the file may be anything: kept within the screen's reach.
        const int64_t w = std::clamp<int64_t>(int64_t{r.right} - r.left, 0, 65536);
        const int64_t h = std::clamp<int64_t>(int64_t{r.bottom} - r.top, 0, 65536);
        r.left = static_cast<int>((screen_width - w) / 2);
        r.top = static_cast<int>((screen_height - h) / 2);
        r.right = static_cast<int>(r.left + w);
        r.bottom = static_cast<int>(r.top + h);
    }
    return p;
}

std::u16string JoinArguments(const std::u16string* first, size_t count) {
    std::u16string text;
    for (size_t i = 0; i < count; ++i) {
        const std::u16string& a = first[i];
        if (i > 0) {
            text.push_back(u' ');
        }
        // An argument that already starts with a quote is kept as it is, spaces or not.
        if (!StartsWith(a, u"\"") && a.find(u' ') != std::u16string::npos) {
            text += u"\"" + a + u"\"";
        } else {
            text += a;
        }
    }
    return text;
}

std::u16string WithoutQuotes(std::u16string_view text) {
    std::u16string out;
    for (const char16_t c : text) {
        if (c != u'"') {
            out.push_back(c);
        }
    }
    return out;
}

}  // namespace kavo::gui

namespace kavo::gui {

uint32_t HomeTag(std::u16string_view database_folder) {
    // 32-bit FNV-1a over the lower-cased UTF-16 units; a hash of 0 is mapped to 1, so the tag is
    // never 0.
    uint32_t h = 2166136261u;
    for (const char16_t c : Lower(database_folder)) {
        h = (h ^ static_cast<uint32_t>(c)) * 16777619u;
    }
    return h == 0 ? 1 : h;
}

std::u16string InstanceMutexName(std::u16string_view database_folder) {
    std::u16string name = std::u16string(database_folder) + u"|KAVO_GUI";
    // Kernel object names may hold no backslash outside a namespace prefix, so the folder's
    // separators are turned into slashes.
    ReplaceAll(name, u'\\', u'/');
    return name;
}

}  // namespace kavo::gui
