// The shell integration in this process (the win32 build, under Wine): the context menu of
// real files with the program's entries in their places, and the drag data of two files
// read back as a file drop and as item id lists.
#include <windows.h>

#include <objbase.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <fstream>

#include "gui/shell/drag_drop_win.h"
#include "gui/shell/shell_context_menu_win.h"
#include "platform/unique_handle_win.h"
#include "platform/wide_win.h"

namespace kavo::gui {
namespace {

// Each test gets two empty files in a folder under the temp directory, one with a space and
// brackets in its name; OLE is initialised first for the shell interfaces and uninitialised last.
class ShellTest : public ::testing::Test {
  protected:
    void SetUp() override {
        OleInitialize(nullptr);
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        folder_ = std::u16string(win::U(temp)) + u"kavo shell test\\";
        CreateDirectoryW(win::W(folder_), nullptr);
        for (const char16_t* name : {u"a [x].txt", u"b.txt"}) {
            const std::u16string path = folder_ + name;
            // CREATE_ALWAYS creates or truncates an empty file; the handle is closed at once since
            // only the file's existence matters.
            HANDLE f =
                CreateFileW(win::W(path), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
            CloseHandle(f);
            files_.push_back(path);
        }
    }
    void TearDown() override {
        for (const std::u16string& f : files_) {
            DeleteFileW(win::W(f));
        }
        // RemoveDirectoryW removes only an empty folder, so the files are deleted first.
        RemoveDirectoryW(win::W(folder_));
        OleUninitialize();
    }
    std::u16string folder_;
    std::vector<std::u16string> files_;
};

// Reads the command id at each menu position so positions can be checked against the model.
std::vector<UINT> Ids(HMENU menu) {
    std::vector<UINT> ids;
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
        ids.push_back(GetMenuItemID(menu, i));
    }
    return ids;
}

TEST_F(ShellTest, OwnEntriesFollowTheShellsFirstEntry) {
    struct Case {
        std::vector<std::u16string> paths;
        ShellMenuFacts facts;
    };
    const Case cases[] = {
        {{files_[0]}, {1, true, false, false, false}},
        {{files_[0]}, {1, true, true, true, true}},
        {files_, {2, true, false, true, false}},
    };
    // The built menu must start with one shell entry whose id lies in 1..kShellLastId, then the
    // model's own entries in their order, then a separator.
    for (const Case& c : cases) {
        ShellContextMenu menu(nullptr, c.paths);
        ASSERT_TRUE(menu.Build(c.facts, false)) << c.paths.size();
        const std::vector<UINT> ids = Ids(menu.Menu());
        const std::vector<OwnEntry> own = OwnEntries(c.facts);
        // The shell entry, the own entries and the separator together need more than own.size() +
        // 1 items.
        ASSERT_GT(ids.size(), own.size() + 1);
        EXPECT_GE(ids[0], 1u);  // the shell's first entry
        EXPECT_LE(ids[0], static_cast<UINT>(kShellLastId));
        for (size_t i = 0; i < own.size(); ++i) {
            EXPECT_EQ(ids[1 + i], own[i].id) << i;
        }
        MENUITEMINFOW mii = {};
        mii.cbSize = sizeof mii;
        mii.fMask = MIIM_FTYPE;
        // With TRUE the index is a position, so 1 + own.size() is the item right after the last
        // own entry.
        GetMenuItemInfoW(menu.Menu(), static_cast<UINT>(1 + own.size()), TRUE, &mii);
        EXPECT_TRUE(mii.fType & MFT_SEPARATOR);
        // The shell's own entry has help text too, not only the program's ids.
        EXPECT_FALSE(menu.HelpText(ids[0]).empty());
        EXPECT_EQ(menu.HelpText(kShellCopyFullName),
                  u"Copy full path of selected item(s) to clipboard");
    }
    // A path the shell cannot parse gives no menu.
    ShellContextMenu none(nullptr, {u"Q:\\no such drive\\x.txt"});
    EXPECT_FALSE(none.Build({}, false));
}

TEST_F(ShellTest, DragDataGivesBothPathsInBothFormats) {
    win::ComPtr<IDataObject> data;
    *data.Put() = MakeDragData(files_);
    ASSERT_TRUE(data);
    // Copies the whole global block of one format; GlobalSize may round the size up, so the
    // parsers rely on their own terminators, and a failed GetData yields an empty vector.
    const auto read = [&](CLIPFORMAT format) {
        FORMATETC f = {format, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
        STGMEDIUM m = {};
        std::vector<uint8_t> bytes;
        if (SUCCEEDED(data->GetData(&f, &m))) {
            const auto* p = static_cast<const uint8_t*>(GlobalLock(m.hGlobal));
            bytes.assign(p, p + GlobalSize(m.hGlobal));
            GlobalUnlock(m.hGlobal);
            // With no release object given, ReleaseStgMedium frees the returned memory.
            ReleaseStgMedium(&m);
        }
        return bytes;
    };
    EXPECT_EQ(ReadDropFiles(read(CF_HDROP)), files_);
    const std::vector<std::vector<uint8_t>> lists = ReadIdListArray(
        read(static_cast<CLIPFORMAT>(RegisterClipboardFormatW(L"Shell IDList Array"))));
    // Parent list plus one list per file, as in the model test.
    ASSERT_EQ(lists.size(), 3u);
    for (size_t i = 0; i < 2; ++i) {
        wchar_t path[MAX_PATH] = {};
        // The parent is the desktop, so each item list is already absolute and
        // SHGetPathFromIDListW turns it back into the file's path.
        ASSERT_TRUE(
            SHGetPathFromIDListW(reinterpret_cast<PCIDLIST_ABSOLUTE>(lists[i + 1].data()), path));
        EXPECT_EQ(std::u16string(win::U(path)), files_[i]);
    }
    // The drag image helper stores its own formats in the object, which gives them back.
    FORMATETC f = {static_cast<CLIPFORMAT>(RegisterClipboardFormatW(L"KavoTestFormat")), nullptr,
                   DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM m = {};
    m.tymed = TYMED_HGLOBAL;
    m.hGlobal = GlobalAlloc(GMEM_MOVEABLE, 4);
    // With fRelease TRUE the object takes ownership of the memory, so the test does not free it.
    EXPECT_EQ(data->SetData(&f, &m, TRUE), S_OK);
    EXPECT_EQ(data->QueryGetData(&f), S_OK);
}

}  // namespace
}  // namespace kavo::gui
