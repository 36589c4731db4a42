// A list of recent texts (searches, opened items, locations, database folders): newest
// first, a fixed capacity, optionally with entries pinned by a leading character that no
// number of additions pushes out. Kept in a settings section as Item0, Item1, ... ItemA ...
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "settings/settings.h"

namespace kavo::gui {

struct RecentListInfo {
    const char16_t* section;
    int first_id;  // menu command of the first entry
    int clear_id;  // menu command of "&Clear"
    size_t capacity;
    char16_t pin;  // 0: no pinning
};

inline constexpr RecentListInfo kRecentSearches{settings::kMRU, 40056, 40073, 16, 0};
inline constexpr RecentListInfo kRecentOpened{settings::kMRO, 40113, 40129, 16, u'*'};
inline constexpr RecentListInfo kRecentLocations{settings::kMRL, 40132, 40157, 16, 0};
inline constexpr RecentListInfo kRecentDbLocations{settings::kRecentDbLocations, 40295, 40294, 8,
                                                   0};

class RecentList {
  public:
    explicit RecentList(const RecentListInfo& info) : info_(info) {}

    const RecentListInfo& Info() const { return info_; }
    const std::vector<std::u16string>& Items() const { return items_; }
    bool Changed() const { return changed_; }

    // Reads the list once (later calls do nothing).
    void Load(const Settings& s);
    // Writes every entry and deletes the keys of empty slots.
    void Save(const Settings& s);

    // Trims the text; an empty one is ignored. An equal entry (compared without the pin
    // character) moves to the front with its pin; otherwise the text goes first, and when
    // the list is full the last entry falls out (the last unpinned one with pinning; when
    // every entry is pinned the text is not added, so the list never outgrows its menu).
    void Add(std::u16string_view text);
    void RemoveAt(size_t index);
    void Clear();

  private:
    std::u16string Bare(std::u16string_view entry) const;

    RecentListInfo info_;
    std::vector<std::u16string> items_;
    bool loaded_ = false;
    bool changed_ = false;
};

// Leading and trailing spaces and tabs removed.
std::u16string TrimText(std::u16string_view text);

}  // namespace kavo::gui
