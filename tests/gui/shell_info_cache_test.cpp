/*
 * Tests the key under which shell answers, an icon index plus a type name, are shared between
 * rows, and the small cache that holds those answers. ShellInfoKey maps a name and a folder flag
 * to a shared key or to none, and ShellInfoCache stores answers under such keys up to a fixed
 * capacity.
 */
#include "gui/list/shell_info_cache.h"

#include <gtest/gtest.h>

namespace kavo::gui {
namespace {

// Files share their lowercased last extension ("archive.tar.gz" gives ".gz"), names with no
// extension or a trailing dot share ".", a leading-dot name keeps its whole text, and every folder
// shares "\\" even with a dot in its name.
TEST(ShellInfoKey, FilesShareByExtensionFoldersShareOneDrivesAndOwnIconsDoNot) {
    struct Case {
        const char16_t* name;
        bool folder;
        const char16_t* key;  // nullptr: asked row by row
    } cases[] = {
        {u"Report.TXT", false, u".txt"},
        {u"notes.txt", false, u".txt"},
        {u"archive.tar.gz", false, u".gz"},
        {u"README", false, u"."},
        {u"trailing.", false, u"."},
        {u".bashrc", false, u".bashrc"},
        {u"docs", true, u"\\"},
        {u"v1.2", true, u"\\"},
        {u"C:", true, nullptr},
        {u"setup.exe", false, nullptr},
        {u"Link.LNK", false, nullptr},
        {u"app.ico", false, nullptr},
        {u"site.url", false, nullptr},
    };
    for (const Case& c : cases) {
        const std::optional<std::u16string> key = ShellInfoKey(c.name, c.folder);
        if (c.key) {
            ASSERT_TRUE(key.has_value());
            EXPECT_EQ(*key, c.key);
        } else {
            EXPECT_FALSE(key.has_value());
        }
    }
}

TEST(ShellInfoCache, KeepsAnswersAndStartsOverWhenFull) {
    ShellInfoCache cache(2);
    EXPECT_FALSE(cache.Find(u".txt"));
    cache.Put(u".txt", {3, u"Text Document"});
    cache.Put(u"\\", {4, u"File folder"});
    ASSERT_TRUE(cache.Find(u".txt"));
    EXPECT_EQ(cache.Find(u".txt")->icon, 3);
    EXPECT_EQ(cache.Find(u".txt")->type_name, u"Text Document");
    cache.Put(u".txt", {5, u"Text"});  // an answer again: replaced, nothing dropped
    EXPECT_EQ(cache.Size(), 2u);
    EXPECT_EQ(cache.Find(u".txt")->icon, 5);
    // With a capacity of two, a third distinct key empties the cache and keeps only the new entry,
    // so Size drops from 2 to 1.
    cache.Put(u".gz", {6, u"Archive"});  // full: starts over
    EXPECT_EQ(cache.Size(), 1u);
    EXPECT_TRUE(cache.Find(u".gz"));
    cache.Clear();
    EXPECT_EQ(cache.Size(), 0u);
}

}  // namespace
}  // namespace kavo::gui
