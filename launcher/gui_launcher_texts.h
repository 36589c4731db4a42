// The texts of Kavo_Gui, by key with their English defaults. Kavo_Gui chooses no language
// (it only starts the main window, which chooses one), so Tr() gives the English texts.
#pragma once

#include "lang/ui_text.h"

namespace kavo::launcher {

inline constexpr TextEntry kGuiTitle = {u"KAVO_GUI.TITLE", u"Kavo_Gui"};
inline constexpr TextEntry kGuiStartFailed = {u"KAVO_GUI.START_FAILED",
                                              u"Failed to execute kavo.exe"};
// Said as what it is: kavo.exe is there, the line is what does not fit.
inline constexpr TextEntry kGuiLineTooLong = {
    u"KAVO_GUI.LINE_TOO_LONG",
    u"The command line is too long: kavo.exe takes at most 519 characters with its folder and "
    u"the search text."};

// Every text of Kavo_Gui.
inline constexpr TextEntry kGuiTexts[] = {kGuiTitle, kGuiStartFailed, kGuiLineTooLong};

}  // namespace kavo::launcher
