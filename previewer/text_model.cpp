/*
 * Decodes the first part of a file into one UTF-16 buffer and does the arithmetic the text view
 * draws and scrolls by. LoadTextFile reads at most kTextShownBytes, tells whether the file was
 * cut, and passes the bytes to DecodeText. DecodeText tries a byte-order mark first, then valid
 * UTF-8, then the ANSI decoder. TextModel then indexes where each line starts. The scroll and
 * paint helpers are pure functions of line count, client height and line step.
 */
#include "previewer/text_model.h"

#include <algorithm>
#include <cstring>

#include "base/text.h"

namespace kavo::preview {

bool IsValidUtf8(std::string_view bytes, bool allow_cut_end) {
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    size_t i = 0;
    while (i < n) {
        // Plain ASCII eight bytes at a time: most text is.
        uint64_t word = 0;
        // The memcpy allows an unaligned read, and the mask tests the high bit of all eight bytes
        // at once.
        if (i + 8 <= n && (std::memcpy(&word, s + i, 8), (word & 0x8080808080808080ull) == 0)) {
            i += 8;
            continue;
        }
        const unsigned char c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t len = 0;
        uint32_t cp = 0;
        // Lead bytes C0, C1 and F5 to FF are rejected outright: C0 and C1 could only start
        // overlong two-byte forms, and the others start values above U+10FFFF.
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        for (size_t k = 1; k < len; ++k) {
            // A sequence running past the buffer can only be the last one, so everything before it
            // has already been checked.
            if (i + k >= n) {
                return allow_cut_end;
            }
            if ((s[i + k] & 0xC0) != 0x80) {
                return false;
            }
            cp = (cp << 6) | (s[i + k] & 0x3F);
            // Reject overlong forms, surrogates and values above U+10FFFF as early as the
            // second byte tells them.
            if (k == 1) {
                // After the second byte, cp is the lead bits shifted by six plus six new bits. E0
                // 9F gives 0x1F (overlong), ED A0 gives 0x360 (a surrogate), F0 8F gives 0x0F
                // (overlong) and F4 90 gives 0x110 (above U+10FFFF).
                if ((len == 3 && cp < 0x20) || (len == 3 && cp >= 0x360 && cp < 0x380) ||
                    (len == 4 && cp < 0x10) || (len == 4 && cp > 0x10F)) {
                    return false;
                }
            }
        }
        i += len;
    }
    return true;
}

namespace {

// Bytes of an incomplete UTF-8 sequence at the end of `bytes`.
size_t CutSequenceLength(std::string_view bytes) {
    const size_t n = bytes.size();
    // Skips back over up to three continuation bytes to the lead byte. For a tail E2 82, back 2
    // finds E2 with length 3, so 2 bytes are cut. For E2 82 AC, back 3 finds E2 with length 3,
    // which is complete, so 0.
    for (size_t back = 1; back <= 3 && back <= n; ++back) {
        const auto c = static_cast<unsigned char>(bytes[n - back]);
        if ((c & 0xC0) == 0x80) {
            continue;
        }
        const size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        return len > back ? back : 0;
    }
    return 0;
}

// UTF-8 to UTF-16 with runs of ASCII widened directly; the rest goes through the one
// strict converter. A split before an ASCII byte never cuts a character.
std::u16string ConvertUtf8(std::string_view bytes) {
    // Sized to the byte count, since well-formed UTF-8 never needs more UTF-16 units than bytes;
    // it is shrunk to the units written at the end.
    std::u16string out(bytes.size(), u'\0');
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    size_t o = 0;
    size_t i = 0;
    while (i < n) {
        size_t j = i;
        uint64_t word = 0;
        while (j + 8 <= n && (std::memcpy(&word, b + j, 8), (word & 0x8080808080808080ull) == 0)) {
            j += 8;
        }
        while (j < n && b[j] < 0x80) {
            ++j;
        }
        std::copy(b + i, b + j, out.begin() + static_cast<ptrdiff_t>(o));
        o += j - i;
        i = j;
        // The non-ASCII run ends at the next ASCII byte. No continuation byte is ASCII, so the run
        // holds whole sequences, apart from a cut end already removed by the caller.
        while (j < n && b[j] >= 0x80) {
            ++j;
        }
        if (j > i) {
            const std::u16string part = Utf8ToUtf16(bytes.substr(i, j - i));
            std::copy(part.begin(), part.end(), out.begin() + static_cast<ptrdiff_t>(o));
            o += part.size();
        }
        i = j;
    }
    out.resize(o);
    return out;
}

std::u16string Utf16Units(std::string_view bytes, bool big_endian) {
    // Integer halving drops an odd last byte.
    std::u16string out(bytes.size() / 2, u'\0');
    for (size_t i = 0; i < out.size(); ++i) {
        const auto a = static_cast<unsigned char>(bytes[2 * i]);
        const auto b = static_cast<unsigned char>(bytes[2 * i + 1]);
        // The little-endian bytes 41 00 give U+0041.
        out[i] = static_cast<char16_t>(big_endian ? (a << 8) | b : (b << 8) | a);
    }
    return out;
}

}  // namespace

std::u16string DecodeText(std::string_view bytes, bool cut, AnsiDecoder ansi) {
    auto starts = [&](std::string_view mark) { return bytes.substr(0, mark.size()) == mark; };
    if (starts("\xFF\xFE")) {
        return Utf16Units(bytes.substr(2), /*big_endian=*/false);
    }
    if (starts("\xFE\xFF")) {
        return Utf16Units(bytes.substr(2), /*big_endian=*/true);
    }
    if (starts("\xEF\xBB\xBF")) {
        std::string_view rest = bytes.substr(3);
        // A cut file may end inside a character, so that partial sequence is removed before
        // conversion.
        if (cut) {
            rest.remove_suffix(CutSequenceLength(rest));
        }
        return ConvertUtf8(rest);
    }
    // Pure ASCII passes here as UTF-8; only bytes that are not valid UTF-8 reach the ANSI decoder.
    if (IsValidUtf8(bytes, cut)) {
        if (cut) {
            bytes.remove_suffix(CutSequenceLength(bytes));
        }
        return ConvertUtf8(bytes);
    }
    return ansi(bytes);
}

TextModel::TextModel(std::u16string text) : text_(std::move(text)) {
    // The first line always starts at 0, so empty text is one empty line. Offsets fit uint32_t
    // because the text comes from at most 16 MiB of bytes.
    starts_.push_back(0);
    for (size_t i = 0; i < text_.size(); ++i) {
        if (text_[i] == u'\n') {
            starts_.push_back(static_cast<uint32_t>(i + 1));
        }
    }
}

std::u16string_view TextModel::Line(size_t i) const {
    if (i >= starts_.size()) {
        return {};
    }
    const size_t begin = starts_[i];
    // A line ends just before its line feed; the last line ends at the end of the text.
    size_t end = i + 1 < starts_.size() ? starts_[i + 1] - 1 : text_.size();
    // A carriage return is dropped only before a line feed; a final one with no line feed stays in
    // the last line.
    if (end > begin && text_[end - 1] == u'\r' && i + 1 < starts_.size()) {
        --end;
    }
    return std::u16string_view(text_).substr(begin, end - begin);
}

TextModel LoadTextFile(const std::u16string& path,
                       const std::u16string& cannot_read,
                       const std::u16string& note,
                       AnsiDecoder ansi) {
    std::unique_ptr<FileReader> reader = OpenFileReader(path);
    if (!reader) {
        return TextModel(cannot_read);
    }
    const std::optional<uint64_t> size = reader->Size();
    std::optional<std::string> bytes = ReadUpTo(*reader, kTextShownBytes);
    if (!bytes) {
        return TextModel(cannot_read);
    }
    // Cut when the known size is larger than what was read; with no size, a full buffer counts as
    // cut. A 20 MiB file read to 16 MiB is cut.
    const bool cut = size ? *size > bytes->size() : bytes->size() >= kTextShownBytes;
    std::u16string text = DecodeText(*bytes, cut, ansi);
    // The raw bytes are freed before the note is appended, so both buffers are not held longer
    // than needed.
    bytes.reset();
    if (cut) {
        text += u"\n\n";
        text += note;
    }
    return TextModel(std::move(text));
}

std::u16string ExpandTabs(std::u16string_view line) {
    std::u16string out;
    out.reserve(line.size());
    for (char16_t c : line) {
        if (c == u'\t') {
            out.append(8, u' ');
        } else {
            out.push_back(c);
        }
    }
    return out;
}

int LineStep(int text_height) {
    return std::max(1, text_height + 1);
}

ScrollRange TextScrollRange(size_t lines, int client_height, int line_step) {
    ScrollRange r;
    // max is the index of the last line, clamped to int; with no lines it is 0.
    r.max = lines == 0 ? 0 : static_cast<int>(std::min<size_t>(lines - 1, INT32_MAX));
    // A height of 400 with a step of 17 holds 23 whole lines.
    r.page = std::max(0, client_height) / std::max(1, line_step);
    return r;
}

size_t LinesToDraw(size_t first, size_t lines, int client_height, int line_step) {
    if (first >= lines) {
        return 0;
    }
    const int64_t step = std::max(1, line_step);
    // Line k is drawn at y = k * step; drawing stops after the first line with y > height.
    const int64_t last = std::max<int64_t>(0, client_height) / step + 1;
    return static_cast<size_t>(std::min<int64_t>(last + 1, static_cast<int64_t>(lines - first)));
}

int ScrollPosition(ScrollRequest req, int pos, int track, ScrollRange range) {
    int p = pos;
    switch (req) {
        case ScrollRequest::kLineUp:
            p = pos - 1;
            break;
        case ScrollRequest::kLineDown:
            p = pos + 1;
            break;
        case ScrollRequest::kPageUp:
            p = pos - range.page;
            break;
        case ScrollRequest::kPageDown:
            p = pos + range.page;
            break;
        case ScrollRequest::kTrack:
            p = track;
            break;
        case ScrollRequest::kTop:
            p = 0;
            break;
        case ScrollRequest::kBottom:
            p = range.max;
            break;
        case ScrollRequest::kOther:
            break;
    }
    const int top = std::max(0, range.max - std::max(range.page, 1) + 1);
    return std::clamp(p, 0, top);
}

int WheelLines(int delta, int lines_per_notch) {
    // A negative delta (the wheel turned towards the user) scrolls down.
    if (delta < 0) {
        return lines_per_notch;
    }
    if (delta > 0) {
        return -lines_per_notch;
    }
    return 0;
}

}  // namespace kavo::preview
