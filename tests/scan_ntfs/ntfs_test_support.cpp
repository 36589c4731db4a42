/*
 * Collects what a scan reports and checks it against an independent listing. RecordingListener
 * stores every listener callback as a Call in arrival order, and Of filters those calls by kind.
 * ReadFlsListing turns fls output into lists of names keyed by record number. FoundByRecord folds
 * the listener's "add" calls into the same keys. CompareWithListing then rebuilds each found path
 * from parent links and reports every disagreement as one line. MemoryVolume serves reads from a
 * byte vector, TestIgnoreRules matches name patterns, and ReadHostFile loads a host file whole.
 */
#include "tests/scan_ntfs/ntfs_test_support.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

#include "base/case_map.h"
#include "base/text.h"
#include "scan/usn_record.h"

namespace kavo::test {

void RecordingListener::OnDriveBuilt(char16_t letter) {
    Call c;
    c.what = "built";
    c.text = std::u16string(1, letter);
    calls.push_back(std::move(c));
}
void RecordingListener::OnIgnoredFolder(std::u16string_view path) {
    Call c;
    c.what = "ignored";
    c.text = path;
    calls.push_back(std::move(c));
}
void RecordingListener::OnRemoveVolume(char16_t letter, uint32_t number) {
    Call c;
    c.what = "removevolume";
    c.text = std::u16string(1, letter);
    c.number = number;
    calls.push_back(std::move(c));
}
// The name is moved into the Call's own string and entry.name is cleared, so the stored entry
// keeps no view into the caller's buffer after the callback returns; tests read the name from
// `name`.
static Call EntryCall(const char* what, const ScanEntry& e) {
    Call c;
    c.what = what;
    c.entry = e;
    c.name = e.name;
    c.entry.name = {};
    return c;
}
void RecordingListener::OnFileAdded(const ScanEntry& e) {
    calls.push_back(EntryCall("add", e));
}
void RecordingListener::OnFileChanged(const ScanEntry& e, std::optional<std::u16string_view> old) {
    Call c = EntryCall("change", e);
    if (old)
        c.old_name = std::u16string(*old);
    calls.push_back(std::move(c));
}
void RecordingListener::OnFileRemoved(const ScanEntry& e) {
    calls.push_back(EntryCall("remove", e));
}
// The pointers point into `calls` and stay valid only until `calls` grows or is cleared.
std::vector<const Call*> RecordingListener::Of(const std::string& what) const {
    std::vector<const Call*> out;
    for (const Call& c : calls)
        if (c.what == what)
            out.push_back(&c);
    return out;
}

// A missing file yields an empty map. Several listed names (hard links) for one record collect in
// that record's vector.
std::map<uint64_t, std::vector<ListedItem>> ReadFlsListing(const std::string& host_path) {
    std::map<uint64_t, std::vector<ListedItem>> out;
    std::ifstream in(host_path);
    std::string line;
    while (std::getline(in, line)) {
        size_t tab = line.find('\t');
        if (tab == std::string::npos)
            continue;
        // The head is everything before the first tab: the type letters, then the inode token.
        std::string head = line.substr(0, tab);
        if (head.find('*') != std::string::npos)
            continue;  // a deleted name
        // The inode token is the last space-separated word of the head; a trailing ':' is dropped,
        // so "64-128-2:" becomes "64-128-2".
        size_t space = head.rfind(' ');
        std::string inode = head.substr(space + 1);
        if (!inode.empty() && inode.back() == ':')
            inode.pop_back();
        // Only tokens with at least two dashes (record-type-id) are kept; the record number is the
        // digits before the first dash, so "64-128-2" gives 64.
        if (std::count(inode.begin(), inode.end(), '-') < 2)
            continue;
        std::vector<std::string> fields;
        std::stringstream rest(line.substr(tab + 1));
        std::string f;
        while (std::getline(rest, f, '\t'))
            fields.push_back(f);
        // The size is the sixth tab field after the head, so shorter lines are skipped.
        if (fields.size() < 6)
            continue;
        ListedItem item;
        item.path = fields[0];
        // When there is no '/', rfind gives npos, and npos + 1 wraps to 0, so the whole path is
        // taken as the name.
        std::string name = item.path.substr(item.path.rfind('/') + 1);
        if (name.find(':') != std::string::npos)
            continue;  // a named stream
        item.folder = head[0] == 'd';
        item.size = std::stoull(fields[5]);
        out[std::stoull(inode.substr(0, inode.find('-')))].push_back(item);
    }
    return out;
}

// Only the low 32 bits of key and parent_key are kept as record numbers. A later "add" for the
// same record overwrites an earlier one.
std::map<uint64_t, FoundItem> FoundByRecord(const RecordingListener& listener) {
    std::map<uint64_t, FoundItem> out;
    for (const Call* c : listener.Of("add")) {
        FoundItem item;
        item.parent = c->entry.parent_key & 0xFFFFFFFF;
        item.folder = c->entry.is_folder != 0;
        item.size = c->entry.size;
        item.name = c->name;
        out[c->entry.key & 0xFFFFFFFF] = item;
    }
    return out;
}

// Walks parent links up to record 5, the root, which adds no part itself, so paths have no leading
// slash and the root's own path is empty. An unknown record ends the walk with a "?<number>" part.
// The 512-step cap ends any parent cycle.
static std::string PathOf(const std::map<uint64_t, FoundItem>& found, uint64_t record) {
    std::vector<std::string> parts;
    for (int depth = 0; record != 5 && depth < 512; ++depth) {
        auto it = found.find(record);
        if (it == found.end()) {
            parts.push_back(Cat("?", std::to_string(record)));
            break;
        }
        parts.push_back(Utf16ToUtf8(it->second.name));
        record = it->second.parent;
    }
    std::string path;
    for (auto p = parts.rbegin(); p != parts.rend(); ++p) {
        if (!path.empty())
            path.append(1, '/');
        path.append(*p);
    }
    return path;
}

std::vector<std::string> CompareWithListing(
    const std::map<uint64_t, FoundItem>& found,
    const std::map<uint64_t, std::vector<ListedItem>>& listed) {
    std::vector<std::string> bad;
    for (const auto& [record, items] : listed) {
        // Records 0-15 are skipped. A record with any name under $Extend is skipped entirely. A
        // record with any name under $OrphanFiles is only checked for presence.
        if (record < 16)
            continue;
        bool system = false, orphan = false;
        for (const ListedItem& i : items) {
            if (i.path.rfind("$Extend", 0) == 0)
                system = true;
            if (i.path.rfind("$OrphanFiles", 0) == 0)
                orphan = true;
        }
        if (system)
            continue;
        auto it = found.find(record);
        if (it == found.end()) {
            bad.push_back(Cat("missing ", std::to_string(record), " ", items[0].path));
            continue;
        }
        if (orphan)
            continue;
        // A record with several names passes when any one of its listed paths equals the rebuilt
        // one.
        std::string path = PathOf(found, record);
        const ListedItem* match = nullptr;
        for (const ListedItem& i : items)
            if (i.path == path)
                match = &i;
        if (!match) {
            bad.push_back(
                Cat("path ", std::to_string(record), " ", path, " listed ", items[0].path));
            continue;
        }
        if (match->folder != it->second.folder)
            bad.push_back(Cat("folder flag ", std::to_string(record), " ", path));
        if (!match->folder) {
            // Sizes of 2 GiB and above are expected as a negative count of KiB: for example,
            // 3221225472 bytes gives -3145728. Smaller sizes are expected as they are.
            int64_t want = match->size < 0x80000000ull ? static_cast<int64_t>(match->size)
                                                       : -static_cast<int64_t>(match->size / 1024);
            if (want != it->second.size)
                bad.push_back(Cat("size ", std::to_string(record), " ", path, " ",
                                  std::to_string(want), " != ", std::to_string(it->second.size)));
        }
    }
    // The second pass reports found records that the listing lacks. Only the root is exempt, so
    // found records below 16 that fls does not list also count as extra.
    for (const auto& [record, item] : found) {
        if (record == 5)
            continue;
        if (!listed.count(record))
            bad.push_back(Cat("extra ", std::to_string(record), " ", PathOf(found, record)));
    }
    return bad;
}

// A read past the end returns kRawOk with *got 0. A read crossing the end is cut short: with 10
// bytes, reading 8 at offset 6 gives 4.
uint32_t MemoryVolume::ReadAt(uint64_t offset, void* buffer, size_t size, size_t* got) {
    *got = 0;
    if (offset >= bytes.size())
        return platform::kRawOk;
    *got = static_cast<size_t>(std::min<uint64_t>(size, bytes.size() - offset));
    std::memcpy(buffer, bytes.data() + offset, *got);
    return platform::kRawOk;
}

// Patterns are tried in order and the first match wins. Every comparison ignores case, so "*.tmp"
// matches "A.TMP". A pattern of "*" alone has an empty suffix and so matches every name. An empty
// pattern matches only an empty name.
bool TestIgnoreRules::IsNameExcluded(std::u16string_view name, bool is_folder) const {
    for (const std::u16string& p : is_folder ? folder_patterns : file_patterns) {
        if (!p.empty() && p[0] == u'*') {
            std::u16string_view rest(p.data() + 1, p.size() - 1);
            if (name.size() >= rest.size() &&
                EqualsIgnoreCase(name.substr(name.size() - rest.size()), rest))
                return true;
        } else if (!p.empty() && p.back() == u'*') {
            std::u16string_view rest(p.data(), p.size() - 1);
            if (name.size() >= rest.size() && EqualsIgnoreCase(name.substr(0, rest.size()), rest))
                return true;
        } else if (EqualsIgnoreCase(name, p)) {
            return true;
        }
    }
    return false;
}

// An unreadable file yields an empty vector.
std::vector<uint8_t> ReadHostFile(const std::string& host_path) {
    std::ifstream in(host_path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

}  // namespace kavo::test
