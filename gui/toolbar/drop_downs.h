// The popups of the toolbar's drop-down buttons and the drive submenus of the menu bar, as
// lists of items. The entries and the commands come from the same gallery model as the
// ribbon's (gui/ribbon/ribbon_galleries.h); the texts are menu texts ("&1 ..." numbering,
// "&" doubled).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gui/ribbon/ribbon_galleries.h"

namespace kavo::gui {

struct PopupItem {
    enum class Kind : uint8_t { kCommand, kSeparator } kind = Kind::kCommand;
    uint16_t id = 0;
    std::u16string text;
    bool enabled = true;
    GalleryImage image = GalleryImage::kNone;
    char16_t drive = 0;  // kDriveIcon
    bool operator==(const PopupItem&) const = default;
};

// The items of the drop-down of toolbar button `command` (40010 Build, 40014 Clean, 40054
// recent searches, 40077 named searches, 40163 custom actions, 40291 Load DB); empty for
// any other command.
//   40010: the Build drive list.
//   40014: the Clean drive list, a separator, "Clean &All".
//   40054: the recent searches, a separator, "&Clear".
//   40077: the named searches, a separator, "&Config".
//   40163: the custom actions, a separator, "&Config".
//   40291: "&Default Location", "&Browse...", a separator, the recent database locations.
// An empty list shows one disabled "(Empty)".
std::vector<PopupItem> DropDownItems(uint16_t command, const GallerySources& s);

// The Build list's item text: the volume's display name with "&" before its drive letter
// (the last "X:" in it; at the front when there is none; other "&" doubled), then a tab and
// "√" when "Build all" builds the drive.
std::u16string BuildDriveMenuText(const BuildDrive& d);
// The Build drive list (one item per volume, command 40115 + letter code).
std::vector<PopupItem> BuildDriveMenu(const GallerySources& s);
// The Clean drive list (one item per drive in the database, command 40141 + letter code),
// or one disabled "(Empty)".
std::vector<PopupItem> CleanDriveMenu(const GallerySources& s);

}  // namespace kavo::gui
