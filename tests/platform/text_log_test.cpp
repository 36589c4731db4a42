#include <gtest/gtest.h>

#include <string>

#include "base/text.h"
#include "platform/file.h"
#include "tests/support/test_support.h"

namespace kavo {
namespace {

// The logs (build log, crash report) keep every name whole, not only those of the ANSI code
// page: UTF-8, on Windows with a byte-order mark at the start of the file and CR LF ends.
TEST(TextLog, WritesEveryNameWhole) {
    test::TempFolder dir;
    const std::u16string path = dir.File(u"kavo.build.log");
    {
        platform::TextLog log;
        ASSERT_TRUE(log.Open(path, /*append=*/false));
        log.WriteLine(u"Kavo home: C:\\file_\u6F22\u5B57\\");
        log.WriteLine(u"two\nlines \u202E");
    }
    {
        platform::TextLog log;
        ASSERT_TRUE(log.Open(path, /*append=*/true));
        log.WriteLine(u"appended \u00E9");
    }
    const auto bytes = platform::ReadWholeFile(path);
    ASSERT_TRUE(bytes);
    std::string text(bytes->begin(), bytes->end());
#ifdef _WIN32
    ASSERT_EQ(text.rfind("\xEF\xBB\xBF", 0), 0u);
    text = text.substr(3);
    const std::string nl = "\r\n";
#else
    const std::string nl = "\n";
#endif
    EXPECT_EQ(text, Utf16ToUtf8(u"Kavo home: C:\\file_\u6F22\u5B57\\") + nl + "two" + nl +
                        Utf16ToUtf8(u"lines \u202E") + nl + Utf16ToUtf8(u"appended \u00E9") + nl);
}

}  // namespace
}  // namespace kavo
