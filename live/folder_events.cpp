/*
 * Turns a watcher's raw notification buffer into FolderEvents and then into ChangeRecords.
 * TranslateFolderEvents runs one Translator over a read's events in order. Each path is split into
 * parent folder and name against the context root, the item's current state is asked of the
 * context's facts callback, and records are appended to the Translator's out_ vector, which is
 * taken once at the end. The old half of a rename is held until the next event decides whether it
 * pairs with a new half or becomes a removal.
 */
#include "live/folder_events.h"

#include <cstring>

#include "database/record_values.h"

namespace kavo::live {
namespace {

// The FILE_ATTRIBUTE_HIDDEN, FILE_ATTRIBUTE_DIRECTORY and FILE_ATTRIBUTE_REPARSE_POINT bits,
// tested against ItemFacts::attributes.
constexpr uint32_t kAttributeHidden = 0x2;
constexpr uint32_t kAttributeDirectory = 0x10;
constexpr uint32_t kAttributeReparsePoint = 0x400;
// Folders listed below a folder that appears, at most (a deeper tree is unusual for one
// notification; the rest comes with the next build).
constexpr int kMaxListedDepth = 64;

struct Split {
    std::u16string folder;  // full path of the folder, without a trailing backslash
    std::u16string name;
};

// Trailing backslashes are trimmed, but never into the root. With root "D:\" and relative
// "A\b.txt" the folder is "D:\A" and the name "b.txt". With relative "x" the cut falls at 2, so
// the folder is "D:" and the name "x". A relative path of only backslashes leaves "D:\" and an
// empty name, which Run skips.
Split SplitPath(const std::u16string& root, std::u16string_view relative) {
    std::u16string full = root + std::u16string(relative);
    while (full.size() > root.size() && full.back() == u'\\') {
        full.pop_back();
    }
    const size_t cut = full.rfind(u'\\');
    Split s;
    s.folder = full.substr(0, cut);
    s.name = full.substr(cut + 1);
    return s;
}

class Translator {
  public:
    explicit Translator(const FolderEventContext& c) : c_(c) {}

    // Without rules nothing is excluded. Hidden items are dropped only when the rules ask for it,
    // and the name test is told whether the item is a folder.
    bool Excluded(std::u16string_view name, const ItemFacts& f) const {
        if (!c_.rules) {
            return false;
        }
        const bool folder = (f.attributes & kAttributeDirectory) != 0;
        return (c_.rules->ExcludeHidden() && (f.attributes & kAttributeHidden) != 0) ||
               c_.rules->IsNameExcluded(name, folder);
    }

    // Records the item by parent path, with both keys 0 and a size only for files. A plain folder
    // is then listed and each child recorded the same way, one level deeper. A depth of
    // kMaxListedDepth records the item alone.
    void Create(const std::u16string& folder,
                std::u16string_view name,
                const ItemFacts& f,
                int depth) {
        if (Excluded(name, f)) {
            return;
        }
        const bool is_folder = (f.attributes & kAttributeDirectory) != 0;
        ChangeRecord r = MakeCreate(0, 0, name, is_folder, is_folder ? 0 : SizeToCode(f.size),
                                    FileTimeToPackedTime(f.last_write));
        r.parent.path = folder;
        out_.push_back(std::move(r));
        // Reparse points are recorded but never entered, and without a list callback no folder is
        // listed.
        if (!is_folder || (f.attributes & kAttributeReparsePoint) != 0 || !c_.list ||
            depth >= kMaxListedDepth) {
            return;
        }
        const std::u16string path = folder + u"\\" + std::u16string(name);
        // Children are collected first and recursed into after the listing returns, so only one
        // folder listing is open at a time.
        std::vector<std::pair<std::u16string, ItemFacts>> items;
        c_.list(path + u"\\", [&](std::u16string_view n, const ItemFacts& facts) {
            if (n != u"." && n != u"..") {
                items.emplace_back(std::u16string(n), facts);
            }
        });
        for (const auto& [n, facts] : items) {
            Create(path, n, facts, depth + 1);
        }
    }

    // Only the name is known, so one delete is emitted for a file of that name and one for a
    // folder.
    void Removed(const Split& s) {
        for (bool folder : {false, true}) {
            ChangeRecord r = MakeDelete(0, s.name, folder);
            r.parent.path = s.folder;
            out_.push_back(std::move(r));
        }
    }

    void Run(std::span<const FolderEvent> events) {
        Split old_name;
        bool has_old = false;
        // old_name and has_old carry a pending rename's old half from one event to the next.
        for (const FolderEvent& e : events) {
            const Split s = SplitPath(c_.root, e.path);
            if (s.name.empty()) {
                continue;
            }
            // Any event other than a new name closes the pending old half as a removal before the
            // event itself is handled.
            if (has_old && e.action != FolderAction::kRenamedNew) {
                Removed(old_name);  // a rename whose new half never came
                has_old = false;
            }
            switch (e.action) {
                case FolderAction::kAdded: {
                    // When the item is already gone again, no facts come back and nothing is
                    // recorded.
                    if (auto f = c_.facts(s.folder + u"\\" + s.name)) {
                        Create(s.folder, s.name, *f, 0);
                    }
                    break;
                }
                case FolderAction::kRemoved:
                    Removed(s);
                    break;
                case FolderAction::kModified: {
                    // As a create: it finds the file and takes its size and time, or adds
                    // it when its own report of being added was lost.
                    const auto f = c_.facts(s.folder + u"\\" + s.name);
                    // Folders reported modified give no record. Files are recorded without
                    // listing.
                    if (f && (f->attributes & kAttributeDirectory) == 0) {
                        Create(s.folder, s.name, *f, kMaxListedDepth);
                    }
                    break;
                }
                case FolderAction::kRenamedOld:
                    old_name = s;
                    has_old = true;
                    break;
                case FolderAction::kRenamedNew: {
                    const auto f = c_.facts(s.folder + u"\\" + s.name);
                    // A new name with no old half is treated like an added item, folder content
                    // included.
                    if (!has_old) {
                        if (f) {
                            Create(s.folder, s.name, *f, 0);
                        }
                        break;
                    }
                    const Split from = old_name;
                    has_old = false;
                    // An item renamed to a name that is gone or excluded only leaves its old
                    // place.
                    if (!f || Excluded(s.name, *f)) {
                        Removed(from);
                        break;
                    }
                    const bool is_folder = (f->attributes & kAttributeDirectory) != 0;
                    if (from.folder != s.folder) {
                        // Not one folder: the old place loses it, the new one gains it.
                        Removed(from);
                        Create(s.folder, s.name, *f, 0);
                        break;
                    }
                    ChangeRecord r = MakeRename(0, from.name, 0, s.name, is_folder,
                                                is_folder ? 0 : SizeToCode(f->size),
                                                FileTimeToPackedTime(f->last_write));
                    r.parent.path = s.folder;
                    out_.push_back(std::move(r));
                    // When the old name was not in the database (it came and went between
                    // two reads), the item is added; otherwise this finds it renamed.
                    Create(s.folder, s.name, *f, kMaxListedDepth);
                    break;
                }
            }
        }
        // An old half that is the read's last event has no new half left to come.
        if (has_old) {
            Removed(old_name);
        }
    }

    // Moves the records out, so it is called once, after Run.
    std::vector<ChangeRecord> Take() { return std::move(out_); }

  private:
    const FolderEventContext& c_;
    std::vector<ChangeRecord> out_;
};

}  // namespace

std::vector<FolderEvent> ParseNotifyBuffer(const uint8_t* data, size_t size) {
    std::vector<FolderEvent> events;
    // memcpy reads each 32-bit field without needing alignment, in host byte order.
    auto word = [&](size_t at) {
        uint32_t v = 0;
        std::memcpy(&v, data + at, 4);
        return v;
    };
    constexpr size_t kHeader = 12;  // offset, action, name length
    for (size_t at = 0; at + kHeader <= size;) {
        const uint32_t next = word(at);
        const uint32_t action = word(at + 4);
        const uint32_t bytes = word(at + 8);
        // At this point at + 12 <= size, so the subtraction cannot wrap. An odd byte count or a
        // name running past the buffer ends the walk.
        if (bytes % 2 != 0 || bytes > size - at - kHeader) {
            break;
        }
        FolderEvent e;
        e.path.resize(bytes / 2);
        std::memcpy(e.path.data(), data + at + kHeader, bytes);
        // FILE_ACTION_ADDED .. FILE_ACTION_RENAMED_NEW_NAME
        static constexpr FolderAction kActions[] = {
            FolderAction::kAdded, FolderAction::kRemoved, FolderAction::kModified,
            FolderAction::kRenamedOld, FolderAction::kRenamedNew};
        // Unknown actions and empty names are skipped, but the walk goes on to the next entry.
        if (action >= 1 && action <= 5 && !e.path.empty()) {
            e.action = kActions[action - 1];
            events.push_back(std::move(e));
        }
        // An offset of 0 marks the last entry. For example, with size 40, an entry at 0 with next
        // 24 moves on to 24, while next 48 stops the walk.
        if (next == 0 || next > size - at) {
            break;
        }
        at += next;
    }
    return events;
}

std::vector<ChangeRecord> TranslateFolderEvents(std::span<const FolderEvent> events,
                                                const FolderEventContext& context) {
    // The Translator keeps a reference to context, which the caller holds for the whole call.
    Translator t(context);
    t.Run(events);
    return t.Take();
}

}  // namespace kavo::live
