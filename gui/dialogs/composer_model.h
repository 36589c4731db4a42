// The query composer (dialog 131) as data: its fields, the query text composed from them,
// and the reading of a search text back into them. The window side moves the fields to and
// from the controls; it sets its "updating" flag while it fills them from ReadBackQuery, so
// that filling the controls does not compose again.
//
// Reading back and composing again keeps the meaning of the search: a term goes to a field
// only when composing that field gives the term back; every other term (switches, groups,
// alternatives, named searches, patterns the fields cannot hold) goes to the misc field in
// its order. Texts are read whole, however long.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavo::gui {

inline constexpr int kComposerDialogId = 131;

enum class SearchFor { kBoth = 0, kFiles = 1, kFolders = 2 };
// The drive status buttons: "Online" adds /online, "Offline" /offline.
enum class DriveStatus { kUnspecified, kOnline, kOffline };

// Unit list 1079 (minimum): "Same as below", "KB", "MB", "GB". Unit list 1084 (maximum):
// "Bytes", "KB", "MB", "GB". Index 0 gives no unit letter, then K, M and G.
inline constexpr int kUnitNone = 0;
inline constexpr int kUnitK = 1;
inline constexpr int kUnitM = 2;
inline constexpr int kUnitG = 3;
std::vector<std::u16string> MinimumUnitItems();  // "Same as below" is LBL.SameAsBelow
std::vector<std::u16string> MaximumUnitItems();

struct ComposerFields {
    std::u16string root;           // edit 1071
    std::u16string path_contains;  // edit 1072
    std::u16string name_begins;    // edit 1073
    std::u16string name_contains;  // edit 1075
    std::u16string name_ends;      // edit 1074
    SearchFor search_for = SearchFor::kBoth;
    std::u16string min_size;   // edit 1082
    int min_unit = kUnitNone;  // list 1079
    std::u16string max_size;   // edit 1083
    int max_unit = kUnitM;     // list 1084
    std::u16string date_from;  // picker 1080: "yyyymmdd", empty when unchecked
    std::u16string date_to;    // picker 1087
    DriveStatus drive_status = DriveStatus::kUnspecified;
    std::u16string misc;  // edit 1098
    bool operator==(const ComposerFields&) const = default;
};

// The query text of the fields (spaces at both ends of every text field are ignored).
std::u16string ComposeQuery(const ComposerFields& f);

// The fields for a search text. Size and date units the lists cannot show, switches met
// twice (Files/Folders: all but the first; size, date, drive status: all but the last, as
// composing places them) and patterns the name fields cannot give back go to misc. The
// result is settled: its composed text reads back as fields that compose to the same text.
ComposerFields ReadBackQuery(std::u16string_view query);

// A date picker value: "yyyymmdd" of a real calendar date (years 1601 to 9999), or nullopt.
struct ComposerDate {
    int year = 0;
    int month = 0;
    int day = 0;
    bool operator==(const ComposerDate&) const = default;
};
std::optional<ComposerDate> ParseComposerDate(std::u16string_view text);
std::u16string FormatComposerDate(const ComposerDate& d);  // "%04d%02d%02d"

}  // namespace kavo::gui
