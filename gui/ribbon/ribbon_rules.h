// When ribbon commands are enabled and checked, which of their properties the main window
// invalidates on each event, and when the ribbon's own saved state is read and written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kavo::gui {

// The window's state that the ribbon reflects.
struct RibbonContext {
    bool has_selection = false;  // at least one list row is selected
    bool build_running = false;
    bool can_go_back = false;
    bool can_go_forward = false;
    bool can_go_up = false;
    bool tree_shown = false;
    bool thumbnails = false;
    bool previewer_open = false;
    bool group_colors = false;
    bool web_server = false;
    bool nav_buttons = false;
    bool status_bar = false;
    bool show_folder_size = false;
    bool search_button = false;
};

// UI_PKEY_Enabled of a command; nullopt: no answer (the framework's default, enabled).
std::optional<bool> RibbonEnabled(uint16_t id, const RibbonContext& c);
// UI_PKEY_BooleanValue of a toggle or gallery; nullopt: no answer.
std::optional<bool> RibbonBooleanValue(uint16_t id, const RibbonContext& c);

enum class RibbonEvent : uint8_t {
    kSelectionChanged,        // the list's selection changed
    kBuildStateChanged,       // a build started or ended
    kShortcutsChanged,        // UM_SHORTCUTS_CHANGED
    kDatabaseLoaded,          // loaded or reloaded
    kRecentSearchesChanged,   // cleared, one chosen, one recorded, the popup opened
    kCustomActionsChanged,    // the custom actions dialog closed with OK
    kNamedSearchesChanged,    // the named searches dialog closed with OK
    kDbLocationsChanged,      // the recent database locations changed
    kRecentLocationsChanged,  // the recent locations changed
    kRecentOpenedChanged,     // the recent opened items changed
    kVolumesChanged,          // the volume inventory or the drives "Build all" builds changed
    kNavigationChanged,       // the navigation history moved or the search folder changed
    kTreeToggled,
    kThumbnailsToggled,
    kPreviewerVisibility,  // UM_PREVIEWER_VISIBILITY
    kRowColorsToggled,
    kWebServerDialogClosed,
    kStatusBarToggled,
    kFolderSizeChanged,  // toggled, or changed by the options dialog
    kNavButtonsToggled,
    kSearchButtonToggled,
    kGalleryItemExecuted,  // with the gallery's id
};

enum class RibbonProperty : uint8_t {
    kEnabled,       // UI_INVALIDATIONS_STATE, UI_PKEY_Enabled
    kBooleanValue,  // UI_INVALIDATIONS_VALUE, UI_PKEY_BooleanValue
    kItemsSource,   // UI_INVALIDATIONS_PROPERTY, UI_PKEY_ItemsSource
    kRecentItems,   // UI_INVALIDATIONS_PROPERTY, UI_PKEY_RecentItems
    kTooltipTitle,  // UI_INVALIDATIONS_PROPERTY, UI_PKEY_TooltipTitle
    kSelectedItem,  // UI_INVALIDATIONS_VALUE, UI_PKEY_SelectedItem
};

struct RibbonInvalidation {
    uint16_t command;
    RibbonProperty property;
    bool operator==(const RibbonInvalidation&) const = default;
};

// The invalidations for an event; `gallery` names the gallery of kGalleryItemExecuted.
std::vector<RibbonInvalidation> InvalidationsFor(RibbonEvent e, uint16_t gallery = 0);

// UIState/_cb_RibbonState values that are loaded: 1 ... 4095 bytes.
inline constexpr int64_t kMostRibbonStateBytes = 4095;
bool RibbonStateLoadable(int64_t byte_count);
// Whether to write the ribbon's state at exit: it differs from the stored bytes (size or any
// byte) and could be loaded again (a state that could not is not written, so the stored one
// stays usable).
bool RibbonStateNeedsSave(std::span<const uint8_t> stored, std::span<const uint8_t> current);

}  // namespace kavo::gui
