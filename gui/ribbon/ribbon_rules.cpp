/*
 * Answers the ribbon framework's property queries from a snapshot of window state, maps each
 * window event to the command properties that must be re-queried, and decides when the ribbon's
 * saved state is read or written. RibbonEnabled and RibbonBooleanValue return nullopt for ids they
 * have no rule for, which leaves the framework's default. The id lists in InvalidationsFor mirror
 * the cases of those two queries. As a result, a command whose answer depends on a context field
 * is re-queried when the event that changes that field fires.
 */
#include "gui/ribbon/ribbon_rules.h"

#include <algorithm>

#include "gui/ribbon/ribbon_commands.h"

namespace kavo::gui {

// Each group of cases is tied to one context field. The kSelectionChanged, kBuildStateChanged and
// kNavigationChanged lists in InvalidationsFor name the same ids, so an id added here without
// being added there keeps a stale enabled state.
std::optional<bool> RibbonEnabled(uint16_t id, const RibbonContext& c) {
    switch (id) {
        case 26:
        case 27:
        case 28:
        case 29:
        case 40:
        case 41:
        case 42:
        case 62:
        case 30:  // More actions
            return c.has_selection;
        case 44:
        case 45:
        case 46:
            return !c.build_running;
        case 77:
            return c.can_go_back;
        case 78:
            return c.can_go_forward;
        case 79:
            return c.can_go_up;
        // The galleries 53, 54 and 75 are enabled whatever the context holds.
        case 53:
        case 54:
        case 75:
            return true;
        default:
            return std::nullopt;
    }
}

std::optional<bool> RibbonBooleanValue(uint16_t id, const RibbonContext& c) {
    switch (id) {
        case 43:
            return c.tree_shown;
        case 59:
            return c.thumbnails;
        case 60:
            return c.previewer_open;
        case 61:
            return c.group_colors;
        case 65:
            return c.web_server;
        case 82:
            return c.nav_buttons;
        case 83:
            return c.status_bar;
        case 84:
            return c.show_folder_size;
        case 85:
            return c.search_button;
        // The recent-opened gallery 23 answers false, while galleries 53, 54 and 75 answer true.
        case 23:
            return false;
        case 53:
        case 54:
        case 75:
            return true;
        default:
            return std::nullopt;
    }
}

std::vector<RibbonInvalidation> InvalidationsFor(RibbonEvent e, uint16_t gallery) {
    using P = RibbonProperty;
    auto value = [](uint16_t id) {
        return std::vector<RibbonInvalidation>{{id, P::kBooleanValue}};
    };
    auto items = [](uint16_t id) { return std::vector<RibbonInvalidation>{{id, P::kItemsSource}}; };
    switch (e) {
        case RibbonEvent::kSelectionChanged: {
            std::vector<RibbonInvalidation> out;
            // These are the same nine ids whose enabled state RibbonEnabled takes from
            // has_selection.
            for (const uint16_t id : {26, 27, 28, 29, 40, 41, 42, 30, 62}) {
                out.push_back({id, P::kEnabled});
            }
            return out;
        }
        case RibbonEvent::kBuildStateChanged:
            return {{45, P::kEnabled}, {44, P::kEnabled}, {46, P::kEnabled}};
        case RibbonEvent::kShortcutsChanged: {
            std::vector<RibbonInvalidation> out;
            // Only commands with a nonzero menu_command get their tooltip title re-queried; every
            // other command is left out.
            for (const RibbonCommand& c : RibbonCommands()) {
                if (c.menu_command != 0) {
                    out.push_back({c.id, P::kTooltipTitle});
                }
            }
            return out;
        }
        case RibbonEvent::kDatabaseLoaded:
            return items(46);
        case RibbonEvent::kRecentSearchesChanged:
            return items(53);
        case RibbonEvent::kCustomActionsChanged:
            return items(30);
        case RibbonEvent::kNamedSearchesChanged:
            return items(54);
        case RibbonEvent::kDbLocationsChanged:
            return items(49);
        case RibbonEvent::kRecentLocationsChanged:
            return items(75);
        case RibbonEvent::kRecentOpenedChanged:
            return {{23, P::kRecentItems}};
        case RibbonEvent::kVolumesChanged:
            return items(45);
        case RibbonEvent::kNavigationChanged:
            return {{77, P::kEnabled}, {78, P::kEnabled}, {79, P::kEnabled}};
        case RibbonEvent::kTreeToggled:
            return value(43);
        case RibbonEvent::kThumbnailsToggled:
            return value(59);
        case RibbonEvent::kPreviewerVisibility:
            return value(60);
        case RibbonEvent::kRowColorsToggled:
            return value(61);
        case RibbonEvent::kWebServerDialogClosed:
            return value(65);
        case RibbonEvent::kStatusBarToggled:
            return value(83);
        case RibbonEvent::kFolderSizeChanged:
            return value(84);
        case RibbonEvent::kNavButtonsToggled:
            return value(82);
        case RibbonEvent::kSearchButtonToggled:
            return value(85);
        case RibbonEvent::kGalleryItemExecuted:
            // Only these six galleries have their selected item re-queried. For 23, 30 or any
            // other id the result is empty.
            for (const uint16_t g : {45, 46, 49, 53, 54, 75}) {
                if (g == gallery) {
                    return {{gallery, P::kSelectedItem}};
                }
            }
            return {};
    }
    // This is reached only for a value outside the enum's listed ones.
    return {};
}

// For example, 0 and 4096 bytes are rejected, while 1 and 4095 are accepted.
bool RibbonStateLoadable(int64_t byte_count) {
    return byte_count >= 1 && byte_count <= kMostRibbonStateBytes;
}

// The size test runs first, so std::equal compares stored with current only when both have the
// same length. A current state of 0 bytes, or of more than 4095, returns false whatever is stored.
// An empty stored state with a 10-byte current one returns true.
bool RibbonStateNeedsSave(std::span<const uint8_t> stored, std::span<const uint8_t> current) {
    if (!RibbonStateLoadable(static_cast<int64_t>(current.size()))) {
        return false;
    }
    return stored.size() != current.size() ||
           !std::equal(stored.begin(), stored.end(), current.begin());
}

}  // namespace kavo::gui
