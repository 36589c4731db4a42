// The Volumes page of the options dialog: the list from an inventory, its check states, the
// "Check all" box, "Reset defaults" and the VolumeStates value written on OK.
#include <gtest/gtest.h>

#include "base/text.h"
#include "gui/dialogs/options_volumes.h"

namespace kavo::gui {
namespace {

// kGb is 2^30 bytes, so the size texts below count binary gigabytes: 120 * kGb prints as 120 and
// kGb / 2 as .5.
constexpr uint64_t kGb = uint64_t{1} << 30;

// The entries are out of letter order on purpose, so the expected page list also checks sorting.
// The fields run: letter, a drive type code, label, file system, a flag that disables the item
// (set only on X), then total and free bytes. Empty size fields give an empty size text.
std::vector<DriveInfo> Inventory() {
    return {
        {u'D', 3, u"Data (D:)", u"NTFS", false, {}, {}},
        {u'C', 3, u"System (C:)", u"NTFS", false, 120 * kGb, 20 * kGb},
        {u'E', 2, u"Stick (E:)", u"FAT32", false, 8 * kGb, 8 * kGb},
        {u'F', 3, u"Games (F:)", u"exFAT", false, {}, {}},
        {u'N', 4, u"share (\\\\srv) (N:)", u"SMB", false, {}, {}},
        {u'R', 5, u"DVD (R:)", u"", false, {}, {}},
        {u'X', 3, u"Scratch (X:)", u"NTFS", true, {}, {}},
        {u'Z', 1, u"nothing", u"", false, {}, {}},  // no root directory: not listed
    };
}

std::u16string Checks(const std::vector<VolumeItem>& items) {
    std::u16string s;
    for (const VolumeItem& v : items) {
        s += v.letter;
        s += v.checked ? u'1' : u'0';
    }
    return s;
}

TEST(OptionsVolumes, ListFromTheInventory) {
    // An empty stored VolumeStates text means no drive has a saved state, so every listed drive
    // takes its default.
    const VolumesPage page = MakeVolumesPage(Inventory(), u"");
    // Eight drives go in and seven come out, because Z is dropped.
    ASSERT_EQ(page.items.size(), 7u);
    struct Want {
        const char16_t* display;
        const char16_t* size;
        bool fixed, ntfs, enabled;
    } want[] = {
        {u"System (C:)", u"100 / 120 GB", true, true, true},
        {u"Data (D:)", u"", true, true, true},
        {u"Stick (E:) (FAT32) (Removable)", u"0.0 / 8.0 GB", false, false, true},
        {u"Games (F:) (exFAT)", u"", true, false, true},
        {u"share (\\\\srv) (N:) (SMB) (Remote)", u"", false, false, true},
        {u"DVD (R:)", u"", false, false, true},
        {u"Scratch (X:)", u"", true, true, false},
    };
    // The expectations show the display rules. The file system is appended in parentheses unless
    // it is NTFS or empty. Type 2 adds "(Removable)" and type 4 adds "(Remote)". Only type 3
    // counts as fixed. The size text is used over total: C has 120 GB with 20 free, so it shows
    // "100 / 120 GB".
    for (size_t i = 0; i < page.items.size(); ++i) {
        const VolumeItem& v = page.items[i];
        EXPECT_EQ(v.display_text, want[i].display) << i;
        EXPECT_EQ(v.size_text, want[i].size) << i;
        EXPECT_EQ(v.fixed, want[i].fixed) << i;
        EXPECT_EQ(v.ntfs, want[i].ntfs) << i;
        EXPECT_EQ(v.enabled, want[i].enabled) << i;
    }
    // Empty VolumeStates: the fixed NTFS drives are checked.
    EXPECT_EQ(Checks(page.items), u"C1D1E0F0N0R0X1");
    // OK writes them all out.
    EXPECT_EQ(VolumeStatesText(page), u"C1D1E0F0N0R0X1");
}

// The stored text is a run of letter and state pairs. Drives it does not mention fall back to the
// default: D and X stay checked in the first case. The written text is sorted by letter, so the
// away drives K and Q land among the listed ones. In the last case the lowercase "c1" does not
// match drive C, which keeps its stored 0.
TEST(OptionsVolumes, StoredStates) {
    struct Case {
        const char16_t* stored;
        const char16_t* checks;
        const char16_t* written;  // after OK without changes
    } cases[] = {
        {u"C0E1", u"C0D1E1F0N0R0X1", u"C0D1E1F0N0R0X1"},
        // A drive that is away (Q) keeps its state; a mention other than 0 counts as on.
        {u"Q1C0Kx", u"C0D1E0F0N0R0X1", u"C0D1E0F0K1N0Q1R0X1"},
        {u"N1R1Fz", u"C1D1E0F0N1R1X1", u"C1D1E0F0N1R1X1"},
        {u"C0c1", u"C0D1E0F0N0R0X1", u"C0D1E0F0N0R0X1"},
    };
    for (const Case& c : cases) {
        // The stored text goes straight into MakeVolumesPage, and the written text is taken from
        // the same page with no clicks in between.
        const VolumesPage page = MakeVolumesPage(Inventory(), c.stored);
        EXPECT_EQ(Checks(page.items), c.checks) << Utf16ToUtf8(c.stored);
        EXPECT_EQ(VolumeStatesText(page), c.written) << Utf16ToUtf8(c.stored);
    }
}

TEST(OptionsVolumes, CheckAllResetAndToggle) {
    VolumesPage page = MakeVolumesPage(Inventory(), u"");
    // The defaults check some enabled items and leave others clear, so the box starts
    // indeterminate.
    EXPECT_EQ(CheckAllStateOf(page.items), CheckAllState::kIndeterminate);
    // Indeterminate: unchecks every enabled item; the marked X keeps its state.
    ClickCheckAll(page.items);
    EXPECT_EQ(Checks(page.items), u"C0D0E0F0N0R0X1");
    // X is disabled and stays checked, so the list is still mixed. The second click from
    // indeterminate again unchecks, which here changes nothing.
    EXPECT_EQ(CheckAllStateOf(page.items), CheckAllState::kIndeterminate);
    ClickCheckAll(page.items);
    EXPECT_EQ(Checks(page.items), u"C0D0E0F0N0R0X1");
    // Index 6 is X once the list is sorted. A disabled item refuses the toggle and keeps its
    // check.
    EXPECT_FALSE(ToggleVolume(page.items, 6));  // disabled
    EXPECT_TRUE(ToggleVolume(page.items, 2));   // the removable E
    EXPECT_EQ(Checks(page.items), u"C0D0E1F0N0R0X1");
    // An index past the end returns false and leaves the list untouched.
    EXPECT_FALSE(ToggleVolume(page.items, 99));
    // Reset brings back the fixed NTFS defaults C, D and X. The user's check on E is lost.
    ResetVolumeDefaults(page.items);
    EXPECT_EQ(Checks(page.items), u"C1D1E0F0N0R0X1");
    // Unchecked box: checks every enabled item.
    std::vector<VolumeItem> two = {page.items[0], page.items[1]};
    two[0].checked = two[1].checked = false;
    EXPECT_EQ(CheckAllStateOf(two), CheckAllState::kUnchecked);
    ClickCheckAll(two);
    EXPECT_EQ(CheckAllStateOf(two), CheckAllState::kChecked);
    // An empty list reports kChecked, because no item is unchecked.
    EXPECT_EQ(CheckAllStateOf({}), CheckAllState::kChecked);
}

// The size text is used over total, with used being total minus free. Values under 100 keep one
// decimal and cut off rather than round, so 100 GB less one byte gives 99.9. Values of 100 and up
// drop the decimal, so 250.5 shows as 250. Free above total clamps used to 0. The largest total,
// (2^64 - 1) / 2^30, cuts to 2^34 - 1 = 17179869183.
TEST(OptionsVolumes, SizeText) {
    struct Case {
        uint64_t total, free;
        const char16_t* want;
    } cases[] = {
        {0, 0, u"0.0 / 0.0 GB"},
        {10 * kGb, 5 * kGb, u"5.0 / 10.0 GB"},
        {kGb * 99 + kGb / 2, 0, u"99.5 / 99.5 GB"},
        {kGb * 100 - 1, 0, u"99.9 / 99.9 GB"},
        {kGb * 250 + kGb / 2, kGb * 200, u"50.5 / 250 GB"},
        {kGb * 3, kGb * 4, u"0.0 / 3.0 GB"},  // free above total
        {~uint64_t{0}, 0, u"17179869183 / 17179869183 GB"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VolumeSizeText(c.total, c.free), c.want) << c.total << " " << c.free;
    }
}

// The lowercase drive letter g is upper-cased. U+202E, the right-to-left override, is stripped
// from the display text so it cannot reorder what the user sees.
TEST(OptionsVolumes, NamesAreShownVisibly) {
    const DriveInfo d[] = {{u'g', 2, u"txt\u202Eexe (G:)", u"FAT", false, {}, {}}};
    const VolumesPage page = MakeVolumesPage(d, u"");
    ASSERT_EQ(page.items.size(), 1u);
    EXPECT_EQ(page.items[0].letter, u'G');
    EXPECT_EQ(page.items[0].display_text.find(u'\u202E'), std::u16string::npos);
}

}  // namespace
}  // namespace kavo::gui
