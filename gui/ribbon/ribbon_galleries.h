// The ribbon's eight galleries as data: which items each lists, their labels, images and the
// main-window command each item posts. The toolbar's drop-downs and the menus list the same
// entries (gui/toolbar/drop_downs.h), so every view of a list agrees on items and commands.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kavo::gui {

enum class Gallery : uint16_t {
    kRecentOpened = 23,
    kMoreActions = 30,
    kBuild = 45,
    kClean = 46,
    kLoadDb = 49,
    kRecentSearches = 53,
    kNamedSearches = 54,
    kRecentLocations = 75,
};
std::span<const Gallery> AllGalleries();
std::optional<Gallery> GalleryOfCommand(uint16_t ribbon_id);

// A volume of the inventory, for the Build list.
struct BuildDrive {
    char16_t letter = 0;          // 'A' ... 'Z'
    std::u16string display_name;  // the shell's display name of the root ("Local Disk (C:)")
    bool in_build_all = false;    // one of the drives "Build all" builds
};
// A drive that is in the database, for the Clean list.
struct CleanDrive {
    char16_t letter = 0;
    std::u16string label;  // the label kept in the database; may be empty
};

// What the galleries list, gathered by the window.
struct GallerySources {
    std::span<const std::u16string> recent_opened;   // as stored, pinned ones with "*"
    std::span<const std::u16string> custom_actions;  // the actions' names
    std::span<const BuildDrive> build_drives;
    std::span<const CleanDrive> clean_drives;
    std::span<const std::u16string> db_locations;
    size_t default_db_location = static_cast<size_t>(-1);  // index in db_locations
    std::span<const std::u16string> recent_searches;
    std::span<const std::u16string> named_searches;  // names
    std::span<const std::u16string> recent_locations;
};

enum class GalleryImage : uint8_t {
    kNone,
    kDriveIcon,          // the drive root's small folder icon (`drive`)
    kCustomActionIcon,   // the action's icon, as in its menu item
    kDatabaseBitmap,     // bitmap resource 134
    kNamedSearchBitmap,  // bitmap resource 60038
};

struct GalleryItem {
    std::u16string entry;         // the list's entry (recent opened: without the pin)
    std::u16string label;         // as the ribbon shows it
    std::u16string description;   // recent opened: the full path
    uint16_t post = 0;            // the main-window command the item posts
    uint16_t ribbon_command = 0;  // More actions: its command 31 + k; 0 otherwise
    bool pinned = false;
    GalleryImage image = GalleryImage::kNone;
    char16_t drive = 0;
    bool operator==(const GalleryItem&) const = default;
};

// How many items a gallery lists at most: the capacity of the command range behind it (so
// that no item posts another command's id: 24 named searches, not 25 that would reach Go
// Back), 8 for More actions (its commands 31 ... 38).
size_t GalleryCapacity(Gallery g);

// The items in order, at most GalleryCapacity; a drive with a letter outside A ... Z is
// skipped.
std::vector<GalleryItem> GalleryItems(Gallery g, const GallerySources& s);

// The command that executing item `index` posts; nullopt (E_FAIL) for an index beyond the
// list.
std::optional<uint16_t> GalleryItemCommand(Gallery g, const GallerySources& s, int64_t index);

// Spaces appended while the text is shorter than `width`, as long as the number appended is
// below `width` minus the current length: ceil((width - L) / 2) spaces for a text of L < width.
std::u16string WidenTo(std::u16string_view text, size_t width);

// The Load gallery's label: the folder (" (Default)" appended for the default location),
// widened to 32, then one space at 32 minus the new length, but never inside the folder's
// own text (appended at the end when the text had 32 or more units).
std::u16string DbLocationLabel(std::u16string_view folder, bool is_default);

// The pixel width recent-opened labels are compacted to for a horizontal DPI: 350 at
// 1.5 x 96 and above, 335 at 1.25 x 96 and above, else 295.
int RecentOpenedLabelPixels(int dpi_x);

// The recent-opened list after the user pinned or unpinned items: at most as many entries
// as the list has; `pin` prefixed when pinned and missing, removed when unpinned and there.
std::vector<std::u16string> ApplyRibbonPins(std::span<const std::u16string> stored,
                                            std::span<const bool> pinned,
                                            char16_t pin = u'*');

}  // namespace kavo::gui
