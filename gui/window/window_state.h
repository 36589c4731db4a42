// Arithmetic of the main window's saved state and timings: zoom steps, the saved window
// placement, the search delay from the keyboard repeat speed, clamps of settings values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kavo::gui {

// Zoom in percent: in adds 10 up to 100 and multiplies by 12/10 above, at most 1400; out
// subtracts 10 up to 100 (at least 20) and multiplies by 10/12 above; integer arithmetic.
int ZoomIn(int percent);
int ZoomOut(int percent);
// UIState/ZoomScale as read: below 10 or above 1400 gives 100.
int ZoomFromSetting(int64_t value);

// ThumbnailSize: below 32 gives 32, above 256 gives 256.
int ClampThumbnailSize(int64_t value);

// The search delay timer interval in ms from SPI_GETKEYBOARDSPEED (10 to 60 ms).
int SearchDelayMs(int keyboard_speed);

struct Rect {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const Rect&) const = default;
};
struct Placement {
    int show = 1;  // 1 normal, 3 maximised
    Rect normal;
    bool operator==(const Placement&) const = default;
};
// UIState/WindowPlacement "%d,%d,%d,%d,%d"; nullopt unless five numbers.
std::optional<Placement> ParsePlacement(std::u16string_view value);
std::u16string FormatPlacement(const Placement& p);
// A placement made fit for a screen: minimised becomes normal; a rectangle that is off the
// screen is centred on it, keeping its size.
Placement FitPlacement(Placement p, int screen_width, int screen_height);

// Joins the arguments of `gui` into a search text: single spaces; an argument that does not
// start with '"' but contains a space is quoted. When the text without its quotes names an
// existing file or folder (`exists`), one space follows.
template <typename Exists>
std::u16string JoinStartArguments(const std::u16string* first, size_t count, Exists&& exists);
std::u16string JoinArguments(const std::u16string* first, size_t count);
std::u16string WithoutQuotes(std::u16string_view text);

template <typename Exists>
std::u16string JoinStartArguments(const std::u16string* first, size_t count, Exists&& exists) {
    std::u16string text = JoinArguments(first, count);
    const std::u16string bare = WithoutQuotes(text);
    if (!bare.empty() && exists(bare)) {
        text.push_back(u' ');
    }
    return text;
}

}  // namespace kavo::gui

namespace kavo::gui {

// A number that tells the main windows of one database folder from others (the folder
// compared without case); kept as a window property so a second start finds its window.
uint32_t HomeTag(std::u16string_view database_folder);

// The name of the single-instance mutex: the folder + "|KAVO_GUI", every '\' made '/'.
std::u16string InstanceMutexName(std::u16string_view database_folder);

}  // namespace kavo::gui
