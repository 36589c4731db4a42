#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include "platform/unique_handle_win.h"

namespace kavo {
namespace {

// The database folder is marked with icon index 1 of kavo.exe, and the main window's class
// icon is resource 102: both must be in the program.
TEST(ProgramIcons, KavoExeCarriesTheProgramAndDatabaseIcons) {
    const wchar_t* exe = KAVO_EXE_PATH;
    EXPECT_GE(::ExtractIconExW(exe, -1, nullptr, nullptr, 0), 2u);
    const win::Module m(::LoadLibraryExW(exe, nullptr, LOAD_LIBRARY_AS_DATAFILE));
    ASSERT_TRUE(m.Valid()) << ::GetLastError();
    EXPECT_NE(::FindResourceW(m.Get(), MAKEINTRESOURCEW(101), RT_GROUP_ICON), nullptr);
    EXPECT_NE(::FindResourceW(m.Get(), MAKEINTRESOURCEW(102), RT_GROUP_ICON), nullptr);
    HICON icon = ::ExtractIconW(::GetModuleHandleW(nullptr), exe, 1);
    EXPECT_NE(icon, nullptr);
    if (icon) {
        ::DestroyIcon(icon);
    }
}

}  // namespace
}  // namespace kavo
