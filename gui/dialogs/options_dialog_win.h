// "Kavo Options" (dialog 109): a tab control (1007) over five child pages, OK and Cancel.
// The pages only move the fields of OptionsModel to and from their controls; the model reads
// and writes the settings.
#pragma once

#include <windows.h>

#include <functional>
#include <vector>

#include "gui/dialogs/options_model.h"
#include "settings/settings.h"

namespace kavo::gui {

// Control ids of the pages (language files and tests find them by these). Dialog, tab and
// page ids are those of options_model.h (109, 1007; pages 110, 122, 111, 112, 120).
enum : int {
    // General (110)
    kIdOptLanguage = 1019,
    kIdOptLanguageLabel = 1020,
    kIdOptRibbon = 1013,
    kIdOptTray = 1009,
    kIdOptStartMinimized = 1041,
    kIdOptNoMinimizeNotification = 1118,
    kIdOptCloseByEsc = 1042,
    kIdOptMultiInstance = 1018,
    kIdOptBuiltNotification = 1063,
    kIdOptGlobalHotkeyLabel = 1127,
    kIdOptGlobalHotkey = 1128,  // GlobalHotkey (the shortcut dialog's "Global.ShowKavo")
    kIdOptRestartNote = 1022,   // on General, Result list and Database
    // Result list (122)
    kIdOptExplorerList = 1015,
    kIdOptFolderSize = 1017,
    kIdOptHumanSize = 1025,
    kIdOptAllForEmpty = 1064,
    kIdOptLargeThumbnails = 1114,
    kIdOptAutoStretch = 1117,
    kIdOptAvoidWaking = 1121,
    kIdOptInfoTipGroup = 1057,
    kIdOptInfoTipCtrl = 1060,
    kIdOptDetailedInfoTip = 1038,
    kIdOptGlobalFilterLabel = 1119,
    kIdOptGlobalFilter = 1120,
    // Database (111)
    kIdOptBuildingGroup = 1067,
    kIdOptBuildInBackground = 1069,
    kIdOptBuildOnStartup = 1070,
    kIdOptAutoBuild = 1012,
    kIdOptLiveUpdates = 1129,
    kIdOptBuildEveryValue = 1065,
    kIdOptBuildEveryUnit = 1066,
    kIdOptExclusionGroup = 1068,
    kIdOptExcludeHidden = 1005,
    kIdOptExcludeByName = 1008,
    kIdOptExcludeNames = 1011,
    kIdOptLocationLink = 1044,
    kIdOptLocation = 1043,
    kIdOptLocationBrowse = 1047,
    // Volumes (112)
    kIdOptVolumesLabel = 1023,
    kIdOptVolumeList = 1016,
    kIdOptCheckAll = 1061,
    kIdOptResetVolumes = 1062,
    // Misc (120)
    kIdOptPrivacyGroup = 1049,
    kIdOptRememberSearches = 1050,
    kIdOptRememberOpened = 1051,
    kIdOptRememberLocations = 1052,
    kIdOptNamedSearches = 1048,
    kIdOptCustomActions = 1054,
    kIdOptShortcuts = 1126,
};

// What the Misc page's three buttons open, modally over `page` (dialogs 119, 121 and 136 of
// the main window; refreshing its commands after OK is theirs). An empty one leaves its
// button disabled.
struct OptionsActions {
    std::function<void(HWND page)> config_named_searches;
    std::function<void(HWND page)> config_custom_actions;
    std::function<void(HWND page)> config_shortcuts;
};

// Runs the dialog. On OK the model writes the shown pages' changes to `s` and `result` gets
// what changed (restart question, database location to save with SaveRedirection, what to
// re-apply); true. Cancel or closing writes nothing; false.
bool RunOptionsDialog(HWND owner,
                      const Settings& s,
                      OptionsInputs inputs,
                      const OptionsActions& actions,
                      OptionsResult* result);

// The drives for the Volumes page: letters A to Z of GetLogicalDrives with their type,
// shell display name, file system, marker file and sizes.
std::vector<DriveInfo> QueryOptionsDrives();

}  // namespace kavo::gui
