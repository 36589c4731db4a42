// The dump writer that both crash filters share.
#include "process/crash_dump_win.h"

#include <windows.h>

#include <gtest/gtest.h>

#include "platform/file.h"
#include "platform/unique_handle_win.h"
#include "platform/wide_win.h"
#include "tests/support/test_support.h"

namespace kavo {
namespace {

TEST(CrashDump, ChoosesTheKindByTheMarkerAndNeverWritesIntoAFileInUse) {
    test::TempFolder tmp;
    // With no marker file the dump is named "kavo.<name>.mini.dmp".
    CrashDumpResult r = WriteCrashDump(tmp.Path(), u"gui", nullptr);
    EXPECT_EQ(r.path, tmp.File(u"kavo.gui.mini.dmp"));
    EXPECT_TRUE(r.created);
    EXPECT_TRUE(r.written);

    // An empty "_MAX_DMP" file in the folder switches to the ".max.dmp" name.
    ASSERT_TRUE(platform::WriteWholeFile(tmp.File(u"_MAX_DMP"), "", 0));
    {
        // Another program has the dump open: no dump rather than a mixed one.
        win::FileHandle held(::CreateFileW(win::W(tmp.File(u"kavo.build.max.dmp")),
                                           GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                           FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(held);
        r = WriteCrashDump(tmp.Path(), u"build", nullptr);
        EXPECT_EQ(r.path, tmp.File(u"kavo.build.max.dmp"));
        EXPECT_FALSE(r.created);
        EXPECT_FALSE(r.written);
    }
    // The held file is still empty afterwards, so nothing was written into it.
    EXPECT_EQ(platform::ReadWholeFile(tmp.File(u"kavo.build.max.dmp"))->size(), 0u);

    // In a folder that does not exist, nothing is created.
    r = WriteCrashDump(tmp.File(u"missing\\"), u"gui", nullptr);
    EXPECT_FALSE(r.created);
}

}  // namespace
}  // namespace kavo
