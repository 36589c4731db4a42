/*
 * Builds the Volumes options page as plain data from a drive inventory and the stored VolumeStates
 * text, then edits it and writes it back out as text. MakeVolumesPage parses the stored text into
 * a 26-slot array indexed by letter. It keeps one drive for each capital letter among types 2 to 5
 * and makes one VolumeItem per letter, in A-to-Z order. CheckAllStateOf, ClickCheckAll,
 * ResetVolumeDefaults and ToggleVolume change only the checked flags of that item vector.
 * VolumeStatesText lays the items over the stored array, so a letter that is not listed now keeps
 * its stored choice.
 */
#include "gui/dialogs/options_volumes.h"

#include <algorithm>

#include "base/case_map.h"
#include "base/text.h"
#include "lang/ui_text.h"

namespace kavo::gui {

namespace {

// Drive type numbers as carried in DriveInfo::type; MakeVolumesPage keeps only the range
// kRemovable to kCdrom.
constexpr uint32_t kRemovable = 2;
constexpr uint32_t kFixed = 3;
constexpr uint32_t kRemote = 4;
constexpr uint32_t kCdrom = 5;

// ASCII capitals only; MakeVolumesPage upper-cases drive letters first, but
// ParseStoredVolumeStates does not, so lowercase letters in the stored text are ignored.
bool IsCapital(char16_t c) {
    return c >= u'A' && c <= u'Z';
}

// Tenths of a GB (2^30 bytes), rounded down, without overflowing 64 bits.
uint64_t TenthsOfGb(uint64_t bytes) {
    constexpr uint64_t kGb = uint64_t{1} << 30;
    // Splitting into whole GB and remainder avoids multiplying the full byte count by 10; the
    // remainder is below 2^30, so times 10 it still fits. Example: 1610612736 bytes gives 1*10 +
    // (536870912*10)/2^30 = 15 tenths.
    return (bytes / kGb) * 10 + ((bytes % kGb) * 10) / kGb;
}

std::u16string GbText(uint64_t tenths) {
    // 1000 tenths is 100 GB: 1234 tenths prints "123" while 123 tenths prints "12.3", both rounded
    // down.
    if (tenths >= 1000) {
        return ToDecimalUnsigned(tenths / 10);
    }
    return ToDecimalUnsigned(tenths / 10) + u"." + ToDecimalUnsigned(tenths % 10);
}

}  // namespace

StoredVolumeStates ParseStoredVolumeStates(std::u16string_view value) {
    StoredVolumeStates states{};
    // Stopping one short means a capital in the last position is ignored. A capital that follows
    // another capital is also read as a letter: "AB1" stores 'B' for A and '1' for B. With "A1A0"
    // the later mention wins and A holds '0'.
    for (size_t i = 0; i + 1 < value.size(); ++i) {
        if (IsCapital(value[i])) {
            states[value[i] - u'A'] = value[i + 1];
        }
    }
    return states;
}

std::u16string VolumeSizeText(uint64_t total_bytes, uint64_t free_bytes) {
    // Free space above the total gives 0 used rather than a wrapped huge value.
    const uint64_t used = total_bytes >= free_bytes ? total_bytes - free_bytes : 0;
    // Example: total 2^31 bytes and free 2^30 gives "1.0 / 2.0 GB".
    return GbText(TenthsOfGb(used)) + u" / " + GbText(TenthsOfGb(total_bytes)) + u" GB";
}

VolumesPage MakeVolumesPage(std::span<const DriveInfo> drives, std::u16string_view stored) {
    VolumesPage page;
    page.stored = ParseStoredVolumeStates(stored);
    std::array<const DriveInfo*, 26> by_letter{};
    for (const DriveInfo& d : drives) {
        const char16_t letter = UpperUnit(d.letter);
        // The first drive seen for a letter wins; later duplicates, non-letters and other drive
        // types are skipped.
        if (IsCapital(letter) && d.type >= kRemovable && d.type <= kCdrom &&
            !by_letter[letter - u'A']) {
            by_letter[letter - u'A'] = &d;
        }
    }
    // Walking the letter table rather than the input gives A-to-Z order whatever order the drives
    // came in.
    for (size_t i = 0; i < by_letter.size(); ++i) {
        const DriveInfo* d = by_letter[i];
        if (!d) {
            continue;
        }
        VolumeItem item;
        item.letter = static_cast<char16_t>(u'A' + i);
        item.fixed = d->type == kFixed;
        item.ntfs = EqualsIgnoreCase(d->file_system, u"NTFS");
        // A disabled drive still takes its check state from the stored states below.
        item.enabled = !d->has_marker;
        item.display_text = VisibleText(d->display_name);
        // No suffix for NTFS or for an unknown (empty) file system.
        if (!d->file_system.empty() && !item.ntfs) {
            item.display_text += u" (" + VisibleText(d->file_system) + u")";
        }
        if (d->type == kRemovable) {
            item.display_text += u" (" + Tr(u"LBL.Removable", u"Removable") + u")";
        } else if (d->type == kRemote) {
            item.display_text += u" (" + Tr(u"LBL.Remote", u"Remote") + u")";
        }
        // Both sizes must be known; if either is missing, size_text stays empty.
        if (d->total_bytes && d->free_bytes) {
            item.size_text = VolumeSizeText(*d->total_bytes, *d->free_bytes);
        }
        const char16_t state = page.stored[i];
        // The stored character decides against a default. For a fixed NTFS drive, an unmentioned
        // letter (0) or any character but '0' checks it. For other drives only '1' does, so a
        // stored 'x' checks a fixed NTFS drive but not a removable one.
        item.checked = item.fixed && item.ntfs ? state != u'0' : state == u'1';
        page.items.push_back(std::move(item));
    }
    return page;
}

CheckAllState CheckAllStateOf(std::span<const VolumeItem> items) {
    const auto checked =
        std::count_if(items.begin(), items.end(), [](const VolumeItem& v) { return v.checked; });
    // An empty list counts as checked, since 0 equals its size.
    if (static_cast<size_t>(checked) == items.size()) {
        return CheckAllState::kChecked;
    }
    return checked == 0 ? CheckAllState::kUnchecked : CheckAllState::kIndeterminate;
}

void ClickCheckAll(std::vector<VolumeItem>& items) {
    // Only an all-unchecked list gets checked; checked or indeterminate unchecks. Disabled items
    // keep their flag, so the result can stay indeterminate.
    const bool check = CheckAllStateOf(items) == CheckAllState::kUnchecked;
    for (VolumeItem& v : items) {
        if (v.enabled) {
            v.checked = check;
        }
    }
}

void ResetVolumeDefaults(std::vector<VolumeItem>& items) {
    for (VolumeItem& v : items) {
        // Unlike ClickCheckAll, disabled items are reset too.
        v.checked = v.fixed && v.ntfs;
    }
}

bool ToggleVolume(std::vector<VolumeItem>& items, size_t index) {
    // An index past the end and a disabled item both leave the items unchanged.
    if (index >= items.size() || !items[index].enabled) {
        return false;
    }
    items[index].checked = !items[index].checked;
    return true;
}

std::u16string VolumeStatesText(const VolumesPage& page) {
    std::array<char16_t, 26> out{};
    for (size_t i = 0; i < out.size(); ++i) {
        // Stored mentions are normalised: '0' stays '0' and any other character becomes '1';
        // unmentioned letters stay 0 and are left out of the text.
        if (page.stored[i] != 0) {
            out[i] = page.stored[i] == u'0' ? u'0' : u'1';
        }
    }
    for (const VolumeItem& v : page.items) {
        // Listed drives override the stored value; items from MakeVolumesPage carry letters A to
        // Z, so the index fits the array.
        out[v.letter - u'A'] = v.checked ? u'1' : u'0';
    }
    std::u16string text;
    // Example: stored "C0Dx" with C checked and E unchecked in the list gives "C1D1E0".
    for (size_t i = 0; i < out.size(); ++i) {
        if (out[i] != 0) {
            text += static_cast<char16_t>(u'A' + i);
            text += out[i];
        }
    }
    return text;
}

}  // namespace kavo::gui
