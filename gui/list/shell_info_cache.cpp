#include "gui/list/shell_info_cache.h"

#include <algorithm>
#include <array>

#include "base/case_map.h"
#include "gui/list/cell_text.h"

namespace kavo::gui {

namespace {

// Extensions whose icon the shell reads from the file itself (or from what it points at).
constexpr std::array<std::u16string_view, 12> kOwnIcons = {u"ani", u"cpl", u"cur", u"dll",
                                                           u"exe", u"ico", u"lnk", u"msc",
                                                           u"pif", u"scr", u"url", u"website"};

}  // namespace

std::optional<std::u16string> ShellInfoKey(std::u16string_view name, bool folder) {
    if (name.size() == 2 && name[1] == u':') {
        return std::nullopt;  // a drive: each has its own icon
    }
    if (folder) {
        return std::u16string(u"\\");
    }
    const std::u16string extension = Lower(ExtensionCellText(name, false));
    if (std::find(kOwnIcons.begin(), kOwnIcons.end(), extension) != kOwnIcons.end()) {
        return std::nullopt;
    }
    return u"." + extension;
}

}  // namespace kavo::gui
