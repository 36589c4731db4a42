// Requests to the build service carry parameters; anything else is refused with a reason.
#include <gtest/gtest.h>

#include "base/text.h"
#include "indexer/build_request.h"

namespace kavo {
namespace {

// Little-endian UTF-16, low byte first; u'D' (0x44) becomes the bytes 0x44, 0x00.
std::string Utf16Bytes(std::u16string_view text) {
    std::string out;
    for (char16_t c : text) {
        out.push_back(static_cast<char>(c & 0xFF));
        out.push_back(static_cast<char>(c >> 8));
    }
    return out;
}

// Appends the terminating zero unit a request must end with. Hostile cases that need a missing
// terminator build their bytes by hand instead.
std::string Request(std::u16string_view body) {
    std::u16string text(body);
    text.push_back(u'\0');
    return Utf16Bytes(text);
}

// Each drive and remote-flag pair must come back unchanged through encode and parse, with a folder
// that holds a blank.
TEST(BuildRequest, RoundTrip) {
    for (char16_t drive : {u'\0', u'D', u'Z'}) {
        for (bool remote : {false, true}) {
            BuildRequest r;
            r.drive = drive;
            r.remote_drives = remote;
            r.database_folder = u"C:\\Users\\ann b\\.kavo\\";
            const std::optional<std::string> bytes = EncodeBuildRequest(r);
            ASSERT_TRUE(bytes);
            const RequestParse p = ParseBuildRequest(*bytes);
            ASSERT_TRUE(p.request) << Utf16ToUtf8(p.error);
            EXPECT_EQ(p.request->drive, drive);
            EXPECT_EQ(p.request->remote_drives, remote);
            EXPECT_EQ(p.request->database_folder, r.database_folder);
            EXPECT_EQ(p.request->version, kBuildProtocolVersion);
        }
    }
    // A "*" in the drive field parses as drive 0.
    EXPECT_EQ(ParseBuildRequest(Request(u"kavo-build-request\nversion=1\ndrive=*\nremote=0\n"
                                        u"dbdir=D:\\db\\"))
                  .request->drive,
              0);
}

struct HostileCase {
    const char* what;
    std::string bytes;
    const char16_t* reason;  // part of the refusal
};

// Each request must be refused with an error containing its reason. For size: the good head is 52
// units, so 52 + 600 + 1 + 1 terminator = 654 units, or 1,308 bytes. Field order is fixed: with
// drive on the second line, the parser finds no version.
TEST(BuildRequest, HostileRequestsAreRefusedWithTheirReason) {
    const std::u16string good_head = u"kavo-build-request\nversion=1\ndrive=D\nremote=0\ndbdir=";
    const HostileCase cases[] = {
        {"a command line of another program",
         Request(u"\"C:\\Windows\\System32\\cmd.exe\" /c whoami --dbdir x"),
         u"not a build request"},
        {"1,024 bytes without a terminator", std::string(1024, 'A'), u"does not end with a zero"},
        {"more than 1,024 bytes", Request(good_head + std::u16string(600, u'x') + u"\\"),
         u"longer than 1,024 bytes"},
        {"an odd byte count", Request(good_head + u"C:\\db\\") + "x", u"odd number of bytes"},
        {"a folder with a quote", Request(good_head + u"C:\\db\" --remoteDrives \"\\"),
         u"holds a quote"},
        {"exit", Request(u"exit"), u"not a build request"},
        {"empty", "", u"empty"},
        {"a zero unit inside", Request(good_head + std::u16string(u"C:\\d\0b\\", 7)),
         u"zero unit before its end"},
        {"another version",
         Request(u"kavo-build-request\nversion=2\ndrive=D\nremote=0\ndbdir=C:\\db\\"),
         u"protocol version 2"},
        {"no version", Request(u"kavo-build-request\nversion=\ndrive=D\nremote=0\ndbdir=C:\\db\\"),
         u"no protocol version"},
        {"a lower-case drive",
         Request(u"kavo-build-request\nversion=1\ndrive=d\nremote=0\ndbdir=C:\\db\\"),
         u"drive is not"},
        {"two drives",
         Request(u"kavo-build-request\nversion=1\ndrive=DE\nremote=0\ndbdir=C:\\db\\"),
         u"drive is not"},
        {"a remote flag of 2",
         Request(u"kavo-build-request\nversion=1\ndrive=D\nremote=2\ndbdir=C:\\db\\"),
         u"remote-drives flag"},
        {"a sixth line", Request(good_head + u"C:\\db\\\nextra=1"), u"not a build request"},
        {"fields out of order",
         Request(u"kavo-build-request\ndrive=D\nversion=1\nremote=0\ndbdir=C:\\db\\"),
         u"no protocol version"},
        {"a relative folder", Request(good_head + u"db\\"), u"not an absolute folder"},
        {"a network folder", Request(good_head + u"\\\\server\\share\\"),
         u"not an absolute folder"},
        {"a device path", Request(good_head + u"\\\\.\\C:\\"), u"not an absolute folder"},
        {"a folder without its backslash", Request(good_head + u"C:\\db"), u"end with a backslash"},
        {"a folder going up", Request(good_head + u"C:\\db\\..\\Windows\\"), u"\"..\""},
        {"a stream name", Request(good_head + u"C:\\db\\x:stream\\"), u"cannot have"},
        {"a control character", Request(good_head + u"C:\\d\tb\\"), u"control character"},
        {"a wildcard", Request(good_head + u"C:\\d*\\"), u"cannot have"},
        {"a doubled backslash", Request(good_head + u"C:\\db\\\\"), u"empty"},
    };
    // p.request must be empty, and the error must contain the case's reason fragment.
    for (const HostileCase& c : cases) {
        const RequestParse p = ParseBuildRequest(c.bytes);
        EXPECT_FALSE(p.request) << c.what;
        EXPECT_NE(p.error.find(c.reason), std::u16string::npos)
            << c.what << ": " << Utf16ToUtf8(p.error);
    }
}

// Quoted folders cannot be sent. A 244-character folder encodes, but a 264-character one does not,
// even though its request would be only 317 units (634 bytes), so the 1,024-byte bound alone does
// not explain the refusal.
TEST(BuildRequest, AFolderThatCannotBeSentIsNotEncoded) {
    BuildRequest r;
    r.database_folder = u"C:\\db\"x\\";
    EXPECT_FALSE(EncodeBuildRequest(r));
    r.database_folder = u"C:\\" + std::u16string(240, u'x') + u"\\";
    EXPECT_TRUE(EncodeBuildRequest(r));
    r.database_folder = u"C:\\" + std::u16string(260, u'x') + u"\\";
    EXPECT_FALSE(EncodeBuildRequest(r));
}

// No program path is included. A drive follows --delegate; with drive 0 and remote drives,
// --remoteDrives follows --delegate with no drive letter.
TEST(BuildRequest, TheServiceBuildsItsOwnArguments) {
    BuildRequest r;
    r.drive = u'D';
    r.database_folder = u"C:\\my db\\";
    EXPECT_EQ(ServiceBuildArguments(r),
              (std::vector<std::u16string>{u"build", u"--dbfolder", u"C:\\my db\\", u"--delegate",
                                           u"D"}));
    r.drive = 0;
    r.remote_drives = true;
    EXPECT_EQ(ServiceBuildArguments(r),
              (std::vector<std::u16string>{u"build", u"--dbfolder", u"C:\\my db\\", u"--delegate",
                                           u"--remoteDrives"}));
}

struct ReplyCase {
    std::string message;
    ReplyKind kind;
};

// The first byte picks the kind: O for output, E for an exit code that must be decimal and fit in
// 32 bits, R for a refusal. An empty reply, a bare "O" or "E", a negative or overflowing code, an
// unknown letter and a zero byte are all malformed.
TEST(BuildRequest, RepliesSayWhatTheyAreAndAnEmptyOneIsNoSuccess) {
    const ReplyCase cases[] = {
        {"", ReplyKind::kMalformed},
        {"O", ReplyKind::kMalformed},
        {"Oabc\r\n", ReplyKind::kOutput},
        {"E0", ReplyKind::kExit},
        {"E4294967295", ReplyKind::kExit},
        {"E4294967296", ReplyKind::kMalformed},
        {"E", ReplyKind::kMalformed},
        {"E-1", ReplyKind::kMalformed},
        {"Rno", ReplyKind::kRefused},
        {"X", ReplyKind::kMalformed},
        {std::string("\0", 1), ReplyKind::kMalformed},
    };
    for (const ReplyCase& c : cases) {
        EXPECT_EQ(ParseReply(c.message).kind, c.kind) << c.message;
    }
    // Each encoder's output must parse back to its own value, including a refusal that holds a
    // non-ASCII character.
    EXPECT_EQ(ParseReply(EncodeExitReply(0xC0000005u)).exit_code, 0xC0000005u);
    EXPECT_EQ(ParseReply(EncodeOutputReply("Building\r\n")).output, "Building\r\n");
    EXPECT_EQ(ParseReply(EncodeRefusalReply(u"the folder \u00e9")).refusal, u"the folder \u00e9");
}

}  // namespace
}  // namespace kavo
