/*
 * Turns record values into the strings shown in the result list's cells, the status bar and the
 * window title. Each function builds its text from plain arguments and keeps no state. The size
 * texts feed both the Size cell and the selection status line. Status wording comes from Tr, with
 * the English given in the call as fallback.
 */
#include "gui/list/cell_text.h"

#include <cstdio>

#include "base/format.h"
#include "base/text.h"
#include "lang/ui_text.h"

namespace kavo::gui {

std::u16string PlainSizeText(int64_t bytes) {
    // A negative size counts as 0, and adding 1023 before dividing rounds up, so 1025 bytes gives
    // "2 KB".
    const uint64_t b = bytes < 0 ? 0 : static_cast<uint64_t>(bytes);
    return GroupedDecimal((b + 1023) / 1024) + u" KB";
}

std::u16string HumanSizeText(int64_t bytes) {
    if (bytes < 1024) {
        return Format(u"%d bytes", bytes < 0 ? 0 : bytes);
    }
    const double size = static_cast<double>(bytes);
    double value;
    const char16_t* unit;
    if (bytes < 1024000) {
        value = size / 1024.0;
        unit = u" KB";
    } else if (bytes < 1048576000) {
        value = size / 1048576.0;
        unit = u" MB";
    } else if (bytes / 1024 < 1048576000) {
        value = size / 1073741824.0;
        unit = u" GB";
    } else {
        value = size / 1099511627776.0;
        unit = u" TB";
    }
    char printed[64];
    std::snprintf(printed, sizeof printed, "%0.3f", value);
    std::string s(printed);
    const size_t point = s.find('.');
    std::u16string whole = GroupedDecimal(std::stoull(s.substr(0, point)));
    std::u16string text = whole + AsciiToUtf16(s.substr(point));
    // `cut` is how many characters are dropped from the three printed decimals to leave three
    // significant digits. 1.500 loses one (1.50) and 50.000 loses two (50.0). 476.837 loses the
    // point and all decimals, giving "476". A value of 1024 or more keeps all three.
    size_t cut = 0;
    if (value < 10) {
        cut = 1;
    } else if (value < 100) {
        cut = 2;
    } else if (value < 1024) {
        cut = 4;
    }
    text.resize(text.size() - cut);
    return text + unit;
}

std::u16string SizeCellText(bool is_folder,
                            SizeCode code,
                            int64_t folder_total,
                            bool show_folder_size,
                            bool human) {
    if (is_folder) {
        // A folder shows nothing when folder sizes are hidden or its total is negative, the
        // unknown mark.
        if (!show_folder_size || folder_total < 0) {
            return {};
        }
        return SizeText(folder_total, human);
    }
    if (code == kUnknownSize) {
        return {};
    }
    return SizeText(SizeCodeToBytes(code), human);
}

std::u16string_view ExtensionCellText(std::u16string_view name, bool is_folder) {
    if (is_folder) {
        return {};
    }
    // The result views `name`'s characters, so `name` must outlive it. "a.tar.gz" gives "gz",
    // ".bashrc" gives "bashrc", and "name." gives an empty view.
    const size_t dot = name.rfind(u'.');
    return dot == std::u16string_view::npos ? std::u16string_view() : name.substr(dot + 1);
}

std::u16string AttributesText(uint32_t attributes) {
    // FILE_ATTRIBUTE_ARCHIVE, _DIRECTORY, _HIDDEN, _READONLY, _SYSTEM.
    static constexpr struct {
        uint32_t bit;
        char16_t letter;
    } kLetters[] = {{0x20, u'A'}, {0x10, u'D'}, {0x2, u'H'}, {0x1, u'R'}, {0x4, u'S'}};
    // Letters always come in table order, whatever the bit order: 0x21 gives "AR".
    std::u16string out;
    for (const auto& l : kLetters) {
        if (attributes & l.bit) {
            out.push_back(l.letter);
        }
    }
    return out;
}

std::u16string CountCellText(int64_t count, int64_t unknown) {
    // The caller's `unknown` sentinel and any negative count both give an empty cell.
    if (count == unknown || count < 0) {
        return {};
    }
    return GroupedDecimal(static_cast<uint64_t>(count));
}

std::u16string HashCellText(uint32_t key) {
    // Zero gives an empty cell; any other key is eight zero-padded upper-case hex digits, so 0xAB
    // gives "000000AB".
    return key == 0 ? std::u16string() : Format(u"%08X", key);
}

std::u16string FoundStatusText(uint64_t count, int64_t elapsed_ms) {
    return Format(Tr(u"MSG.RESULT_FOUND_COUNT", u"Found %s items (%d) ms"), GroupedDecimal(count),
                  elapsed_ms);
}

std::u16string ReadyStatusText(uint64_t record_count) {
    const std::u16string total =
        Format(Tr(u"MSG.TOTAL_STATUS", u"Total %s items"), GroupedDecimal(record_count));
    return Format(u"%s (%s)", Tr(u"MSG.READY_STATUS", u"Ready"), total);
}

std::u16string SelectionStatusText(uint64_t count, std::u16string_view size_text) {
    // With a language loaded, the singular text serves counts below 2, 0 included. The English
    // fallback uses the singular only for exactly 1, so 0 reads "0 items selected".
    if (CurrentLanguage()) {
        const std::u16string fmt = count < 2
                                       ? Tr(u"MSG.ITEM_SELECTED", u"%d item selected, %s")
                                       : Tr(u"MSG.ITEM_SELECTED_PLURAL", u"%d items selected, %s");
        return Format(fmt, count, size_text);
    }
    return Format(u"%d item%s selected, %s", count, count == 1 ? u"" : u"s", size_text);
}

std::u16string WindowTitle(std::u16string_view search_text,
                           bool home_differs,
                           std::u16string_view database_folder) {
    std::u16string title =
        search_text.empty() ? std::u16string(u"Kavo") : VisibleText(search_text) + u" - Kavo";
    if (home_differs) {
        title += u" (";
        title += database_folder;
        title += u")";
    }
    return title;
}

}  // namespace kavo::gui
