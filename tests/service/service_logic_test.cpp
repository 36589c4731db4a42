// The portable rules of the build service.
#include <gtest/gtest.h>

#include <set>

#include "indexer/command_line.h"
#include "service/service_logic.h"
#include "service/service_texts.h"

namespace kavo::service {
namespace {

struct ArgsCase {
    std::vector<std::u16string> args;
    Action action;
};

TEST(ServiceLogic, SwitchWordsAreComparedExactly) {
    const ArgsCase cases[] = {
        {{}, Action::kByParent},
        {{u"/sc"}, Action::kMenu},
        {{u"/sc", u"install"}, Action::kInstall},
        {{u"/sc", u"uninstall"}, Action::kUninstall},
        {{u"install"}, Action::kInstall},
        {{u"uninstall"}, Action::kUninstall},
        {{u"/sc", u"Install"}, Action::kUnsupported},
        {{u"/sc", u"install", u"x"}, Action::kUnsupported},
        {{u"/SC"}, Action::kByParent},
        {{u"install", u"x"}, Action::kByParent},
        {{u"exit"}, Action::kByParent},
    };
    for (const ArgsCase& c : cases) {
        EXPECT_EQ(ParseArguments(c.args), c.action) << c.args.size();
    }
}

TEST(ServiceLogic, TheParentDecidesTheModeOfAPlainStart) {
    EXPECT_EQ(ModeForParent(u"services.exe", false), ParentMode::kService);
    EXPECT_EQ(ModeForParent(u"devenv.exe", false), ParentMode::kPipeServerOnConsole);
    EXPECT_EQ(ModeForParent(u"explorer.exe", false), ParentMode::kMenuOrBanner);
    EXPECT_EQ(ModeForParent(u"explorer.exe", true), ParentMode::kBanner);
    EXPECT_EQ(ModeForParent(u"Services.exe", false), ParentMode::kBanner);
    EXPECT_EQ(ModeForParent(u"", false), ParentMode::kBanner);
}

TEST(ServiceLogic, TheBuildIsTheKavoBesideTheServiceWithEveryArgumentQuoted) {
    EXPECT_EQ(KavoBeside(u"C:\\Program Files\\Kavo\\Kavo_Srv.exe"),
              u"C:\\Program Files\\Kavo\\kavo.exe");
    BuildRequest r;
    r.drive = u'D';
    r.database_folder = u"C:\\Users\\ann b\\.kavo\\";
    const std::optional<std::u16string> line =
        BuildCommandLineFor(u"C:\\Program Files\\Kavo\\kavo.exe", r);
    ASSERT_TRUE(line);
    EXPECT_EQ(*line,
              u"\"C:\\Program Files\\Kavo\\kavo.exe\" build --dbfolder \"C:\\Users\\ann "
              u"b\\.kavo\\\\\" --delegate D");
    EXPECT_EQ(
        SplitCommandLine(*line),
        (std::vector<std::u16string>{u"C:\\Program Files\\Kavo\\kavo.exe", u"build", u"--dbfolder",
                                     u"C:\\Users\\ann b\\.kavo\\", u"--delegate", u"D"}));
    EXPECT_FALSE(BuildCommandLineFor(u"C:\\a\"b\\kavo.exe", r));
}

struct AnswerCase {
    std::string line;
    char16_t choice;
    int item;
};

TEST(ServiceLogic, MenuAnswersAreOneCharacterAndALineEnd) {
    const AnswerCase cases[] = {
        {"2\n", 0, 2},    {"1\r\n", 0, 1}, {" 2\n", 0, 0},  {"02\n", 0, 0},
        {"3\n", 0, 0},    {"0\n", 0, 0},   {"2", 0, 0},     {"y\n", u'Y', 0},
        {"N\n", u'N', 0}, {"x\n", 0, 0},   {"yes\n", 0, 0}, {"\n", 0, 0},
    };
    for (const AnswerCase& c : cases) {
        EXPECT_EQ(AcceptChoice(c.line, u"YN"), c.choice) << c.line;
        EXPECT_EQ(AcceptItem(c.line, 2), c.item) << c.line;
    }
}

TEST(ServiceLogic, PollsWaitATenthOfTheHintWithinOneToTenSeconds) {
    EXPECT_EQ(PollSleepMs(0), 1000u);
    EXPECT_EQ(PollSleepMs(30000), 3000u);
    EXPECT_EQ(PollSleepMs(500000), 10000u);
}

TEST(ServiceLogic, RequestsServedAtOnceAreCapped) {
    RequestSlots slots(2);
    EXPECT_TRUE(slots.TryTake());
    EXPECT_TRUE(slots.TryTake());
    EXPECT_FALSE(slots.TryTake());
    slots.Give();
    EXPECT_TRUE(slots.TryTake());
    EXPECT_EQ(slots.InUse(), 2u);
}

TEST(ServiceLogic, OnlyTheJournalsOfLocalNtfsVolumesAreFollowed) {
    const struct {
        char16_t drive;
        bool local;
        const char16_t* file_system;
        const char16_t* refusal;  // "" when followed
    } kCases[] = {
        {u'C', true, u"NTFS", u""},
        {u'Z', true, u"NTFS", u""},
        {u'D', true, u"FAT32",
         u"drive D: has no change journal to follow (its file system is "
         u"FAT32, not NTFS)"},
        {u'E', true, u"ntfs", u"drive E: has no change journal"},
        {u'F', true, u"", u"drive F: has no change journal"},
        {u'N', false, u"NTFS", u"drive N: is not a local volume the service builds"},
        {u'a', true, u"NTFS", u"drive a: is not a local volume"},
        {u'1', true, u"NTFS", u"drive 1: is not a local volume"},
    };
    for (const auto& c : kCases) {
        const std::u16string got = FollowDriveRefusal(c.drive, c.local, c.file_system);
        if (*c.refusal == 0) {
            EXPECT_EQ(got, u"") << static_cast<char>(c.drive);
        } else {
            EXPECT_EQ(got.find(c.refusal), 0u) << static_cast<char>(c.drive);
        }
    }
}

TEST(ServiceLogic, EveryTextHasItsOwnKey) {
    std::set<std::u16string> keys;
    for (int i = 0; i <= static_cast<int>(Txt::kLogFollowEnded); ++i) {
        const Txt id = static_cast<Txt>(i);
        EXPECT_TRUE(keys.insert(Key(id)).second);
        EXPECT_NE(std::u16string(T(id)), u"");
    }
}

}  // namespace
}  // namespace kavo::service
