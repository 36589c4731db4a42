// Every text the previewer shows, by key with its English default. KvView chooses no
// language, so Text() gives the English texts, through the same lookup as the main window's.
#pragma once

#include <string>
#include <string_view>

#include "lang/ui_text.h"

namespace kavo::preview {

inline constexpr TextEntry kTexts[] = {
    {u"MENU.File", u"&File"},
    {u"MENU.Exit", u"E&xit\tEscape"},
    {u"MENU.View", u"&View"},
    {u"MENU.AlwaysOnTop", u"&Always On Top"},
    {u"MENU.Help", u"&Help"},
    {u"MENU.About", u"&About ..."},
    {u"ABOUT.Caption", u"About KvView"},
    {u"ABOUT.Version", u"KvView, Version 1.4"},
    {u"ABOUT.Text",
     u"Shows the file selected in Kavo as text, image, folder or drawing, "
     u"or through lister plugins."},
    {u"ABOUT.OK", u"OK"},
    {u"VIEW.Loading", u"Loading preview for "},
    {u"VIEW.FileNotExist", u"File not exist: "},
    {u"VIEW.BinaryFile", u"(Binary file) "},
    {u"VIEW.ArchiveFile", u"(Archive file) "},
    {u"VIEW.AudioFile", u"(Audio file) "},
    {u"VIEW.NoView", u"No view available for "},
    {u"VIEW.Folder", u"Folder: "},
    {u"VIEW.FailedThumb", u"Failed to show preview for: "},
    {u"VIEW.InstallVisio", u"Please install visio viewer to preview visio documents."},
    {u"VIEW.CannotRead", u"(Cannot read the file)"},
    {u"VIEW.TextCut", u"(The file is longer: only its first 16 MiB are shown.)"},
};

// The text of `key` in the current language; the key itself when it is unknown.
std::u16string Text(std::u16string_view key);

}  // namespace kavo::preview
