// The result context menu: the shell's own menu for one item or several, with the program's
// entries added; verbs run without a menu; the default verb of one item.
#pragma once

#include <windows.h>

#include <shobjidl.h>

#include <functional>
#include <string>
#include <vector>

#include "gui/shell/shell_model.h"

namespace kavo::gui {

struct ShellMenuChoice {
    uint16_t own_id = 0;  // one of the program's entries, or 0
    std::u16string verb;  // the shell verb chosen ("!" first when it failed)
    bool shown = false;   // a menu was made and shown
};

// A shell context menu over `paths` (one: the item's own menu; several: the default folder
// menu of them all), with the own entries of `facts` after the shell's first entry.
class ShellContextMenu {
  public:
    ShellContextMenu(HWND owner, std::vector<std::u16string> paths);
    ~ShellContextMenu();
    ShellContextMenu(const ShellContextMenu&) = delete;
    ShellContextMenu& operator=(const ShellContextMenu&) = delete;

    // Makes the menu; false when the shell cannot give one (a path it cannot parse).
    bool Build(const ShellMenuFacts& facts, bool extended_verbs);
    HMENU Menu() const { return menu_; }
    // Shows the built menu at a screen point and runs a shell choice. `help` gets the help
    // text of each highlighted item (empty when none).
    ShellMenuChoice Show(POINT at, const std::function<void(const std::u16string&)>& help);
    // Runs the built menu's default item; false when it has none or it failed.
    bool InvokeDefault();
    // Runs a named verb ("properties", "delete", "open") without a menu; true when it ran.
    bool InvokeVerb(const char* verb);
    // The help text of a menu id.
    std::u16string HelpText(UINT id) const;

  private:
    bool InvokeId(UINT id, POINT at);
    static LRESULT CALLBACK HostProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

    HWND owner_;
    std::vector<std::u16string> paths_;
    IContextMenu* menu_object_ = nullptr;
    IContextMenu2* menu2_ = nullptr;
    IContextMenu3* menu3_ = nullptr;
    HMENU menu_ = nullptr;
    std::function<void(const std::u16string&)> help_;
};

// Runs the default verb of one item (what a double click does); false when there is none
// or it failed.
bool InvokeDefaultVerb(HWND owner, const std::u16string& path);

}  // namespace kavo::gui
