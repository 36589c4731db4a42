// Owners of the window-side resources (menus, accelerator tables, icons, OLE
// initialisation), on the one handle template; GDI objects are in the platform's header.
#pragma once

#include <windows.h>

#include "platform/unique_handle_win.h"

namespace kavo::win {

struct MenuTraits {
    using Type = HMENU;
    static Type Invalid() { return nullptr; }
    static void Close(Type h) { ::DestroyMenu(h); }
};
struct AcceleratorTraits {
    using Type = HACCEL;
    static Type Invalid() { return nullptr; }
    static void Close(Type h) { ::DestroyAcceleratorTable(h); }
};
struct IconTraits {
    using Type = HICON;
    static Type Invalid() { return nullptr; }
    static void Close(Type h) { ::DestroyIcon(h); }
};

using Menu = UniqueHandle<MenuTraits>;
using AcceleratorTable = UniqueHandle<AcceleratorTraits>;
using Icon = UniqueHandle<IconTraits>;

// OleInitialize for the lifetime of the object.
class OleScope {
  public:
    OleScope();
    ~OleScope();
    OleScope(const OleScope&) = delete;
    OleScope& operator=(const OleScope&) = delete;

  private:
    bool initialized_ = false;
};

}  // namespace kavo::win
