// "Query composer" (dialog 131): a modeless form that composes query text. Every change of
// a field sends the whole composed query to the main window (UM_SET_SEARCH_TEXT); when the
// dialog is activated it reads the main window's search text back into its fields. The
// composing and reading rules are those of composer_model.h.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "gui/dialogs/modeless_dialog_win.h"
#include "settings/settings.h"

namespace kavo::gui {

// Control ids (language files and tests find them by these).
enum : int {
    kIdComposeClose = 8,  // IDCLOSE
    kIdComposeRoot = 1071,
    kIdComposePath = 1072,
    kIdComposeBegins = 1073,
    kIdComposeEnds = 1074,
    kIdComposeContains = 1075,
    kIdComposeFiles = 1076,
    kIdComposeFolders = 1077,
    kIdComposeBoth = 1078,
    kIdComposeMinUnit = 1079,
    kIdComposeDateFrom = 1080,
    kIdComposeMinSize = 1082,
    kIdComposeMaxSize = 1083,
    kIdComposeMaxUnit = 1084,
    kIdComposeDateTo = 1087,
    kIdComposeRootLabel = 1088,
    kIdComposePathLabel = 1089,
    kIdComposeBeginsLabel = 1090,
    kIdComposeEndsLabel = 1091,
    kIdComposeContainsLabel = 1092,
    kIdComposeSearchForLabel = 1093,
    kIdComposeMinSizeLabel = 1094,
    kIdComposeMaxSizeLabel = 1095,
    kIdComposeDateLabel = 1096,
    kIdComposeMiscLabel = 1097,
    kIdComposeMisc = 1098,
    kIdComposeDriveLabel = 1130,
    kIdComposeOnline = 1131,
    kIdComposeOffline = 1132,
    kIdComposeUnspecified = 1133,
};

// Shows the query composer (one per process) over `owner`, the main window: brought to the
// foreground when it exists, otherwise created at UIState/QueryComposerPos (kept on the
// screen) or over the middle of the owner. `search_text` gives the main window's current
// search text (asked at creation and on every activation). The window registers itself with
// `modeless` while it lives and writes QueryComposerPos when it is closed. Null when it could
// not be made.
HWND ShowQueryComposer(HWND owner,
                       const Settings& s,
                       std::function<std::u16string()> search_text,
                       const ModelessList& modeless);

}  // namespace kavo::gui
