/*
 * Builds the item lists of the toolbar drop-downs and popup menus from GallerySources, as
 * PopupItem values with an id, text, image and, for drives, a letter. DropDownItems picks one list
 * builder by command id and, for most lists, appends a separator and the list's command entries;
 * an unknown command gives an empty list. A gallery list with no entries gets a disabled
 * placeholder item instead. Drive and clean-drive texts have their ampersands doubled, since a
 * single '&' marks a menu accelerator.
 */
#include "gui/toolbar/drop_downs.h"

#include "gui/commands/commands.h"
#include "gui/toolbar/toolbar_buttons.h"

namespace kavo::gui {

namespace {

// An id that FindCommand does not know gives an item with empty text.
PopupItem CommandItem(uint16_t id) {
    PopupItem it;
    it.id = id;
    if (const CommandInfo* c = FindCommand(id)) {
        it.text = MenuText(*c, u"");
    }
    return it;
}

PopupItem Separator() {
    PopupItem it;
    it.kind = PopupItem::Kind::kSeparator;
    return it;
}

// Disabled placeholder for a gallery with no entries; galleries without their own placeholder
// command pass id 0.
PopupItem Empty(uint16_t id) {
    PopupItem it;
    it.id = id;
    it.text = EmptyListText();
    it.enabled = false;
    return it;
}

// Each '&' becomes "&&" so the menu shows it instead of underlining the next character: "R&D"
// gives "R&&D".
std::u16string DoubleAmpersands(std::u16string_view text) {
    std::u16string out;
    for (const char16_t c : text) {
        out.push_back(c);
        if (c == u'&') {
            out.push_back(u'&');
        }
    }
    return out;
}

// The gallery's entries as numbered menu items; "(Empty)" when there are none.
std::vector<PopupItem> Numbered(Gallery g,
                                const GallerySources& s,
                                size_t current = static_cast<size_t>(-1)) {
    // One entry is taken per gallery item, so texts and items line up by index, and each item's id
    // is the gallery item's post command.
    const std::vector<GalleryItem> items = GalleryItems(g, s);
    std::vector<std::u16string> entries;
    for (const GalleryItem& it : items) {
        entries.push_back(it.entry);
    }
    const std::vector<std::u16string> texts = NumberedItems(entries, entries.size(), current);
    std::vector<PopupItem> out;
    for (size_t i = 0; i < items.size(); ++i) {
        PopupItem p;
        p.id = items[i].post;
        p.text = texts[i];
        p.image = items[i].image;
        out.push_back(std::move(p));
    }
    if (out.empty()) {
        out.push_back(Empty(0));
    }
    return out;
}

void Append(std::vector<PopupItem>& to, std::vector<PopupItem> items) {
    for (PopupItem& it : items) {
        to.push_back(std::move(it));
    }
}

}  // namespace

std::u16string BuildDriveMenuText(const BuildDrive& d) {
    const std::u16string& name = d.display_name;
    size_t at = std::u16string::npos;
    // Searches from the end for the drive letter, in either case, followed by ':', so the
    // accelerator lands on the letter: "Data (D:)" gives "Data (&D:)". Without such a pair the '&'
    // goes before the first character.
    for (size_t i = name.size(); i-- > 0;) {
        if (i + 1 < name.size() && name[i + 1] == u':' &&
            (name[i] == d.letter || name[i] == static_cast<char16_t>(d.letter | 0x20))) {
            at = i;
            break;
        }
    }
    std::u16string text;
    if (at == std::u16string::npos) {
        text = u"&" + DoubleAmpersands(name);
    } else {
        text = DoubleAmpersands(name.substr(0, at)) + u"&" +
               DoubleAmpersands(std::u16string_view(name).substr(at));
    }
    // Drives in Build All get a tab and a check mark, which the menu shows right-aligned.
    if (d.in_build_all) {
        text += u"\t\u221A";
    }
    return text;
}

std::vector<PopupItem> BuildDriveMenu(const GallerySources& s) {
    std::vector<PopupItem> out;
    for (const BuildDrive& d : s.build_drives) {
        // Only the letters A to Z have a command: the id is kCmdBuildDriveFirst plus the letter's
        // index, so 'C' gives kCmdBuildDriveFirst + 2.
        if (d.letter < u'A' || d.letter > u'Z') {
            continue;
        }
        PopupItem p;
        p.id = static_cast<uint16_t>(kCmdBuildDriveFirst + (d.letter - u'A'));
        p.text = BuildDriveMenuText(d);
        p.image = GalleryImage::kDriveIcon;
        p.drive = d.letter;
        out.push_back(std::move(p));
    }
    if (out.empty()) {
        out.push_back(Empty(kCmdBuildDrivePlaceholder));
    }
    return out;
}

std::vector<PopupItem> CleanDriveMenu(const GallerySources& s) {
    std::vector<PopupItem> out;
    for (const GalleryItem& it : GalleryItems(Gallery::kClean, s)) {
        PopupItem p;
        p.id = it.post;
        p.text = DoubleAmpersands(it.entry);
        p.image = GalleryImage::kDriveIcon;
        p.drive = it.drive;
        out.push_back(std::move(p));
    }
    if (out.empty()) {
        out.push_back(Empty(kCmdCleanDrivePlaceholder));
    }
    return out;
}

std::vector<PopupItem> DropDownItems(uint16_t command, const GallerySources& s) {
    std::vector<PopupItem> out;
    switch (command) {
        case kToolbarBuildDrives:
            // The build drive list is returned as it is, with no separator or command after it.
            return BuildDriveMenu(s);
        case kToolbarCleanDrives:
            out = CleanDriveMenu(s);
            out.push_back(Separator());
            out.push_back(CommandItem(kCmdCleanAll));
            break;
        case kCmdRecentSearchesPopup:
            out = Numbered(Gallery::kRecentSearches, s);
            out.push_back(Separator());
            out.push_back(CommandItem(kCmdRecentSearchClear));
            break;
        case kCmdNamedSearchesPopup:
            out = Numbered(Gallery::kNamedSearches, s);
            out.push_back(Separator());
            out.push_back(CommandItem(kCmdNamedSearchesConfig));
            break;
        case kCmdCustomActionsPopup: {
            // Every custom action the menu bar's range holds, not only the ribbon's eight.
            const size_t n =
                std::min(s.custom_actions.size(),
                         static_cast<size_t>(RangeOf(DynamicList::kCustomActions).capacity));
            std::vector<std::u16string> names(s.custom_actions.begin(),
                                              s.custom_actions.begin() + n);
            const std::vector<std::u16string> texts = NumberedItems(names, n);
            for (size_t k = 0; k < n; ++k) {
                PopupItem p;
                p.id = static_cast<uint16_t>(kCmdCustomActionFirst + k);
                p.text = texts[k];
                p.image = GalleryImage::kCustomActionIcon;
                out.push_back(std::move(p));
            }
            // out is still empty here only when there are no custom actions.
            if (out.empty()) {
                out.push_back(Empty(0));
            }
            out.push_back(Separator());
            out.push_back(CommandItem(kCmdCustomActionsConfig));
            break;
        }
        case kCmdDbLocationsPopup:
            out.push_back(CommandItem(kCmdLoadDefaultLocation));
            out.push_back(CommandItem(kCmdLoadBrowse));
            out.push_back(Separator());
            // Unlike the other galleries, the database locations follow their commands, and
            // default_db_location is passed to Numbered as the current entry.
            Append(out, Numbered(Gallery::kLoadDb, s, s.default_db_location));
            break;
        default:
            break;
    }
    return out;
}

}  // namespace kavo::gui
