// Finding plugin files: order, loops, reparse points and depth.
#include <gtest/gtest.h>

#include <map>

#include "base/text.h"
#include "previewer/plugin_search.h"

namespace kavo::preview {
namespace {

// A folder tree in memory; a folder entry may name another folder's identity (a loop that
// the listing does not mark as a reparse point, as hard-linked folders or mount folders are).
class FakeDirs : public DirSource {
  public:
    struct Folder {
        std::vector<DirEntry> entries;
        uint64_t id = 0;
    };
    std::optional<std::vector<DirEntry>> List(const std::u16string& folder) override {
        ++lists;
        auto it = folders.find(Canonical(folder));
        if (it == folders.end()) {
            return std::nullopt;
        }
        return it->second.entries;
    }
    std::optional<platform::FileIdentity> Identity(const std::u16string& folder) override {
        auto it = folders.find(Canonical(folder));
        if (it == folders.end()) {
            return std::nullopt;
        }
        return platform::FileIdentity{1, it->second.id};
    }
    // "R\loop\loop\x" names the same folder as "R\x" when "loop" leads back to the root.
    std::u16string Canonical(std::u16string p) const {
        for (;;) {
            const size_t at = p.find(u"\\loop");
            if (at == std::u16string::npos) {
                return p;
            }
            p.erase(at, 5);
        }
    }
    std::map<std::u16string, Folder> folders;
    int lists = 0;
};

TEST(PluginSearch, OrderAndNames) {
    FakeDirs d;
    d.folders[u"R"] = {{{u"b", true, false},
                        {u"A", true, false},
                        {u"top.WLX", false, false},
                        {u".wlx", false, false},
                        {u"x.wlx.txt", false, false},
                        {u"link", true, true}},
                       1};
    d.folders[u"R\\b"] = {{{u"b.wlx", false, false}}, 2};
    d.folders[u"R\\A"] = {{{u"a.wlx", false, false}, {u"Z.wlx", false, false}}, 3};
    d.folders[u"R\\link"] = {{{u"linked.wlx", false, false}}, 4};
    const std::vector<std::u16string> want = {u"\\A\\a.wlx", u"\\A\\Z.wlx", u"\\b\\b.wlx",
                                              u"\\top.WLX"};
    EXPECT_EQ(FindPluginFiles(u"R", d), want);
}

TEST(PluginSearch, ALoopBackToTheRootEnds) {
    FakeDirs d;
    d.folders[u"R"] = {{{u"loop", true, false}, {u"p.wlx", false, false}}, 1};
    const std::vector<std::u16string> want = {u"\\p.wlx"};
    EXPECT_EQ(FindPluginFiles(u"R", d), want);
    EXPECT_EQ(d.lists, 1);
}

TEST(PluginSearch, DepthIsBounded) {
    // Folders without identities (a file system that gives none) nest without end.
    class Endless : public DirSource {
      public:
        std::optional<std::vector<DirEntry>> List(const std::u16string&) override {
            ++lists;
            return std::vector<DirEntry>{{u"d", true, false}, {u"p.wlx", false, false}};
        }
        std::optional<platform::FileIdentity> Identity(const std::u16string&) override {
            return std::nullopt;
        }
        int lists = 0;
    } d;
    const auto found = FindPluginFiles(u"R", d);
    EXPECT_EQ(d.lists, kMaxPluginDepth + 1);
    EXPECT_EQ(found.size(), static_cast<size_t>(kMaxPluginDepth + 1));
}

TEST(PluginSearch, Rules) {
    EXPECT_TRUE(IsPluginFileName(u"a.wlx"));
    EXPECT_TRUE(IsPluginFileName(u"A.WlX"));
    EXPECT_FALSE(IsPluginFileName(u".wlx"));
    EXPECT_FALSE(IsPluginFileName(u"a.wlx64"));
    EXPECT_TRUE(MayLoadPlugins(false, false));
    EXPECT_TRUE(MayLoadPlugins(true, true));
    EXPECT_FALSE(MayLoadPlugins(true, false));
    std::vector<std::u16string> paths = {u"\\b\\x.wlx", u"\\A\\x.wlx", u"\\a.wlx"};
    SortPluginPaths(paths);
    const std::vector<std::u16string> want = {u"\\a.wlx", u"\\A\\x.wlx", u"\\b\\x.wlx"};
    EXPECT_EQ(paths, want);
}

}  // namespace
}  // namespace kavo::preview
