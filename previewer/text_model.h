// The text view's model: a file's first part decoded into one UTF-16 buffer, with lines as
// offsets into it, and the arithmetic of drawing and scrolling it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "previewer/file_reader.h"

namespace kavo::preview {

// Files are shown up to this many bytes; a longer file shows its first part and a note.
constexpr uint64_t kTextShownBytes = 16u << 20;

// Converts bytes of the ANSI code page to UTF-16.
using AnsiDecoder = std::u16string (*)(std::string_view bytes);
// The system's ANSI code page on Windows, Latin-1 natively.
std::u16string DecodeAnsi(std::string_view bytes);

// True when `bytes` is well-formed UTF-8. With `allow_cut_end`, an incomplete sequence at
// the very end (a buffer cut in the middle of a character) is allowed.
bool IsValidUtf8(std::string_view bytes, bool allow_cut_end = false);

// Decodes file bytes: a UTF-16 LE or BE byte-order mark, a UTF-8 mark, valid UTF-8, or the
// ANSI code page. An odd last byte of UTF-16 is dropped. `cut` tells that the bytes are the
// first part of a longer file.
std::u16string DecodeText(std::string_view bytes, bool cut, AnsiDecoder ansi = DecodeAnsi);

class TextModel {
  public:
    TextModel() = default;
    // Splits at each line feed, dropping a carriage return right before it; the piece after
    // the last line feed is a line too (empty when the text ends with one).
    explicit TextModel(std::u16string text);

    size_t LineCount() const { return starts_.size(); }
    std::u16string_view Line(size_t i) const;
    const std::u16string& Text() const { return text_; }

  private:
    std::u16string text_;
    std::vector<uint32_t> starts_;  // start of each line; a line ends before the next start
};

// Reads and decodes the file at `path`. A file that cannot be opened or read gives the
// single line of VIEW.CannotRead (English "(Cannot read the file)"); a file longer than
// kTextShownBytes gives its first part followed by an empty line and `note`.
TextModel LoadTextFile(const std::u16string& path,
                       const std::u16string& cannot_read,
                       const std::u16string& note,
                       AnsiDecoder ansi = DecodeAnsi);

// A line as drawn: every tab replaced by eight spaces.
std::u16string ExpandTabs(std::u16string_view line);

// Vertical step between lines: the font's text height plus one, at least one pixel.
int LineStep(int text_height);

struct ScrollRange {
    int max = 0;
    int page = 0;
    bool operator==(const ScrollRange&) const = default;
};
// The text view's scroll range: the last line and the lines a page holds.
ScrollRange TextScrollRange(size_t lines, int client_height, int line_step);

// How many lines, from the first visible one, a paint draws: each at y = k x step, the last
// one the first whose y is beyond the client height.
size_t LinesToDraw(size_t first, size_t lines, int client_height, int line_step);

// The scroll bar's answer to a request (SB_* codes as numbers are not portable: named here).
enum class ScrollRequest { kLineUp, kLineDown, kPageUp, kPageDown, kTrack, kTop, kBottom, kOther };
// The new position, clamped as the system clamps it: 0 to max - page + 1.
int ScrollPosition(ScrollRequest req, int pos, int track, ScrollRange range);
// Lines moved by one wheel message: `lines_per_notch` down for a negative delta, up for a
// positive one (0 for none).
int WheelLines(int delta, int lines_per_notch);

}  // namespace kavo::preview
