/*
 * Builds the items of the eight galleries from the caller's lists in GallerySources. GalleryItems
 * turns each list into labelled items, each carrying the main-window command it posts, capped at
 * GalleryCapacity. GalleryItemCommand rebuilds the same list to map a chosen index to its command,
 * so it must get the same sources the shown items were built from. ApplyRibbonPins writes pin
 * flags back into a stored list as a leading mark.
 */
#include "gui/ribbon/ribbon_galleries.h"

#include <algorithm>

#include "gui/commands/commands.h"
#include "gui/ribbon/ribbon_commands.h"
#include "lang/ui_text.h"

namespace kavo::gui {

namespace {

// GalleryOfCommand compares these enumerators' values with ribbon ids, so each Gallery value is
// also the id of its ribbon command.
constexpr Gallery kAll[] = {Gallery::kRecentOpened,  Gallery::kMoreActions,
                            Gallery::kBuild,         Gallery::kClean,
                            Gallery::kLoadDb,        Gallery::kRecentSearches,
                            Gallery::kNamedSearches, Gallery::kRecentLocations};

// Only 'A' to 'Z' pass, which keeps letter − 'A' in 0 to 25 for the drive command offsets.
bool IsDriveLetter(char16_t c) {
    return c >= u'A' && c <= u'Z';
}

// Text entries of a plain list.
std::vector<GalleryItem> TextItems(std::span<const std::u16string> entries,
                                   size_t capacity,
                                   uint16_t first,
                                   size_t width,
                                   GalleryImage image) {
    std::vector<GalleryItem> items;
    // Entries past capacity are dropped, so entry i posts first + i with i always below capacity.
    const size_t n = std::min(entries.size(), capacity);
    for (size_t i = 0; i < n; ++i) {
        GalleryItem it;
        it.entry = entries[i];
        it.label = WidenTo(entries[i], width);
        it.post = static_cast<uint16_t>(first + i);
        it.image = image;
        items.push_back(std::move(it));
    }
    return items;
}

}  // namespace

std::span<const Gallery> AllGalleries() {
    return kAll;
}

std::optional<Gallery> GalleryOfCommand(uint16_t ribbon_id) {
    for (const Gallery g : kAll) {
        if (static_cast<uint16_t>(g) == ribbon_id) {
            return g;
        }
    }
    return std::nullopt;
}

// More actions is bounded by the eight custom-action ids; every other gallery is bounded by the
// capacity of its DynamicList range.
size_t GalleryCapacity(Gallery g) {
    switch (g) {
        case Gallery::kRecentOpened:
            return RangeOf(DynamicList::kRecentOpened).capacity;
        case Gallery::kMoreActions:
            return kRibbonCustomActionCount;
        case Gallery::kBuild:
            return RangeOf(DynamicList::kBuildDrives).capacity;
        case Gallery::kClean:
            return RangeOf(DynamicList::kCleanDrives).capacity;
        case Gallery::kLoadDb:
            return RangeOf(DynamicList::kRecentDbLocations).capacity;
        case Gallery::kRecentSearches:
            return RangeOf(DynamicList::kRecentSearches).capacity;
        case Gallery::kNamedSearches:
            return RangeOf(DynamicList::kNamedSearches).capacity;
        case Gallery::kRecentLocations:
            return RangeOf(DynamicList::kRecentLocations).capacity;
    }
    return 0;
}

std::u16string WidenTo(std::u16string_view text, size_t width) {
    std::u16string out(text);
    // Adds blanks for half the shortfall, rounded up. "abc" at width 32 is 29 short, so it gets 15
    // blanks and becomes 18 units long. Text at or past the width is unchanged.
    if (out.size() < width) {
        out.append((width - out.size() + 1) / 2, u' ');
    }
    return out;
}

std::u16string DbLocationLabel(std::u16string_view folder, bool is_default) {
    std::u16string text(folder);
    if (is_default) {
        text += u" (" + Tr(u"term.Default", u"Default") + u")";
    }
    constexpr size_t kWidth = 32;
    const size_t own = text.size();
    text = WidenTo(text, kWidth);
    // Trace for folder "D:\db", not default: own is 5, the widened text is 19, at = 32 − 19 = 13,
    // clamped into [5, 19], and one more blank goes in at 13, among the padding, for 20 units in
    // all. For text of 32 or more, at is its end.
    size_t at = own < kWidth ? kWidth - text.size() : text.size();
    at = std::clamp(at, own, text.size());
    text.insert(at, 1, u' ');
    return text;
}

int RecentOpenedLabelPixels(int dpi_x) {
    // Integer compares avoid fractions: dpi_x of 144 (150% of 96) or more gives 350, 120 (125%) or
    // more gives 335, and less gives 295. For 120, 480 ≥ 480, so the answer is 335. int64 keeps
    // the multiplication from overflowing.
    if (int64_t{dpi_x} * 2 >= 96 * 3) {
        return 350;
    }
    if (int64_t{dpi_x} * 4 >= 96 * 5) {
        return 335;
    }
    return 295;
}

std::vector<GalleryItem> GalleryItems(Gallery g, const GallerySources& s) {
    const size_t cap = GalleryCapacity(g);
    std::vector<GalleryItem> items;
    switch (g) {
        case Gallery::kRecentOpened: {
            const size_t n = std::min(s.recent_opened.size(), cap);
            for (size_t i = 0; i < n; ++i) {
                std::u16string_view stored = s.recent_opened[i];
                GalleryItem it;
                // A leading '*' marks a pinned entry; it is cut before the entry, label and
                // description are set.
                it.pinned = !stored.empty() && stored[0] == u'*';
                if (it.pinned) {
                    stored.remove_prefix(1);
                }
                it.entry = std::u16string(stored);
                it.label = it.entry;  // compacted to RecentOpenedLabelPixels by the window
                it.description = it.entry;
                it.post = static_cast<uint16_t>(kCmdRecentOpenedFirst + i);
                items.push_back(std::move(it));
            }
            break;
        }
        case Gallery::kMoreActions: {
            const size_t n = std::min(s.custom_actions.size(), cap);
            for (size_t k = 0; k < n; ++k) {
                GalleryItem it;
                it.entry = s.custom_actions[k];
                it.label = it.entry;
                it.post = static_cast<uint16_t>(kCmdCustomActionFirst + k);
                it.ribbon_command = static_cast<uint16_t>(kRibbonCustomActionFirst + k);
                it.image = GalleryImage::kCustomActionIcon;
                items.push_back(std::move(it));
            }
            break;
        }
        case Gallery::kBuild:
            for (const BuildDrive& d : s.build_drives) {
                // continue, not break: a drive with an invalid letter takes no slot, and past
                // capacity the rest are passed over without being added.
                if (!IsDriveLetter(d.letter) || items.size() >= cap) {
                    continue;
                }
                GalleryItem it;
                it.entry = d.display_name;
                it.label = d.display_name + (d.in_build_all ? u"  \u2714" : u"");
                // The command follows the drive letter, not the position: drive C posts
                // kCmdBuildDriveFirst + 2 wherever it stands in the list.
                it.post = static_cast<uint16_t>(kCmdBuildDriveFirst + (d.letter - u'A'));
                it.image = GalleryImage::kDriveIcon;
                it.drive = d.letter;
                items.push_back(std::move(it));
            }
            break;
        case Gallery::kClean:
            for (const CleanDrive& d : s.clean_drives) {
                if (!IsDriveLetter(d.letter) || items.size() >= cap) {
                    continue;
                }
                GalleryItem it;
                // A drive without a label shows as its letter and a colon, such as "C:".
                it.entry = d.label.empty() ? std::u16string{d.letter, u':'} : d.label;
                it.label = it.entry;
                it.post = static_cast<uint16_t>(kCmdCleanDriveFirst + (d.letter - u'A'));
                it.image = GalleryImage::kDriveIcon;
                it.drive = d.letter;
                items.push_back(std::move(it));
            }
            break;
        case Gallery::kLoadDb: {
            const size_t n = std::min(s.db_locations.size(), cap);
            for (size_t i = 0; i < n; ++i) {
                GalleryItem it;
                it.entry = s.db_locations[i];
                // default_db_location is an index into db_locations; an index at or past the shown
                // count marks no item as default.
                it.label = DbLocationLabel(it.entry, i == s.default_db_location);
                it.post = static_cast<uint16_t>(kCmdRecentDbLocationFirst + i);
                it.image = GalleryImage::kDatabaseBitmap;
                items.push_back(std::move(it));
            }
            break;
        }
        case Gallery::kRecentSearches:
            items =
                TextItems(s.recent_searches, cap, kCmdRecentSearchFirst, 32, GalleryImage::kNone);
            break;
        case Gallery::kNamedSearches:
            items = TextItems(s.named_searches, cap, kCmdNamedSearchFirst, 25,
                              GalleryImage::kNamedSearchBitmap);
            break;
        case Gallery::kRecentLocations:
            items = TextItems(s.recent_locations, cap, kCmdRecentLocationFirst, 32,
                              GalleryImage::kNone);
            break;
    }
    return items;
}

std::optional<uint16_t> GalleryItemCommand(Gallery g, const GallerySources& s, int64_t index) {
    const std::vector<GalleryItem> items = GalleryItems(g, s);
    // The list is rebuilt on each call; a negative index, or one past its end, gives nullopt.
    if (index < 0 || static_cast<uint64_t>(index) >= items.size()) {
        return std::nullopt;
    }
    return items[static_cast<size_t>(index)].post;
}

std::vector<std::u16string> ApplyRibbonPins(std::span<const std::u16string> stored,
                                            std::span<const bool> pinned,
                                            char16_t pin) {
    std::vector<std::u16string> out(stored.begin(), stored.end());
    // Flags beyond the stored list are ignored, and entries beyond the flags keep their current
    // mark. With pin '*', {"a", "*b"} and {true, false} give {"*a", "b"}.
    const size_t n = std::min(out.size(), pinned.size());
    for (size_t i = 0; i < n; ++i) {
        std::u16string& e = out[i];
        const bool has = !e.empty() && e[0] == pin;
        if (pinned[i] && !has) {
            e.insert(e.begin(), pin);
        } else if (!pinned[i] && has) {
            e.erase(e.begin());
        }
    }
    return out;
}

}  // namespace kavo::gui
