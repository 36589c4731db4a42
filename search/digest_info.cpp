/*
 * Turns the digest file into a digest key and a duplicate count for each record, and keeps one
 * such object for the whole process. Load maps each record key to its record index, then reads the
 * file's entries in file order. Entries that have a full digest are grouped by that digest in an
 * ordered map. After the read, digests seen only once get keys of their own, and every group of
 * two or more records gets its size. The free functions create, reload and free a single lazily
 * made instance, and QueryAsksForDigests decides from the query text whether any of this is
 * needed.
 */
#include "search/digest_info.h"

#include <map>
#include <memory>
#include <unordered_map>

#include "base/case_map.h"
#include "database/hash_file.h"

namespace kavo {

void DigestInformation::Load(std::span<const RecordKey> keys, const std::u16string& hash_path) {
    // Freeing first means a reload keeps no values from the earlier database; loaded_ is set even
    // when the file turns out to be empty or absent.
    Free();
    loaded_ = true;
    if (keys.empty()) {
        return;
    }
    // Both arrays are sized before the file is read, so if the file has no entries every record
    // reads as 0.
    digest_keys_.assign(keys.size(), 0);
    duplicate_counts_.assign(keys.size(), 0);
    const HashFile file = ReadHashFile(hash_path);
    const size_t n = file.entries.size();
    if (n == 0) {
        return;
    }
    std::unordered_map<RecordKey, int32_t> record_of_key;
    record_of_key.reserve(keys.size());
    for (size_t r = 0; r < keys.size(); ++r) {
        // If two records share a key, emplace keeps only the first record's index.
        record_of_key.emplace(keys[r], static_cast<int32_t>(r));
    }
    struct Group {
        uint32_t number = 0;
        std::vector<int32_t> members;
    };
    std::map<Md5Digest, Group> groups;
    std::vector<uint8_t> single(keys.size(), 0);
    uint32_t next_group = 1;
    for (size_t i = 0; i < n; ++i) {
        const HashEntry& e = file.entries[i];
        const auto it = record_of_key.find(e.key);
        if (it == record_of_key.end()) {
            continue;
        }
        const size_t r = static_cast<size_t>(it->second);
        // Entries are applied in file order, so a later entry for the same key overwrites what an
        // earlier one set.
        if (e.partial == 0) {
            digest_keys_[r] = 0;
            continue;
        }
        if (!e.HasFullDigest()) {
            // A partial-only entry's key is its position in the file; the fifth entry gives 4.
            digest_keys_[r] = static_cast<uint32_t>(i);
            continue;
        }
        // Suppose records 3 and 7 share a digest first seen here as group 1. Record 3 is marked
        // single, then the second member clears that mark, and both get 0xF0000001.
        auto [g, added] = groups.try_emplace(e.full);
        if (added) {
            g->second.number = next_group++;
            single[r] = 1;
        } else if (g->second.members.size() == 1) {
            single[static_cast<size_t>(g->second.members[0])] = 0;
        }
        g->second.members.push_back(static_cast<int32_t>(r));
        digest_keys_[r] = kSharedDigestBase + g->second.number;
    }
    for (size_t r = 0; r < keys.size(); ++r) {
        // Keys for unique digests start at n, so they never collide with partial-only positions,
        // which are below n. With 10 entries, record 2 gets 12.
        if (single[r]) {
            digest_keys_[r] = static_cast<uint32_t>(r + n);
        }
    }
    for (const auto& [digest, g] : groups) {
        if (g.members.size() >= 2) {
            // The count is capped so it fits in 16 bits.
            const uint16_t count =
                static_cast<uint16_t>(g.members.size() > 0xFFFF ? 0xFFFF : g.members.size());
            for (const int32_t r : g.members) {
                duplicate_counts_[static_cast<size_t>(r)] = count;
            }
        }
    }
}

void DigestInformation::Free() {
    loaded_ = false;
    // Swapping with empty vectors releases the memory instead of only clearing it.
    std::vector<uint32_t>().swap(digest_keys_);
    std::vector<uint16_t>().swap(duplicate_counts_);
}

namespace {

std::unique_ptr<DigestInformation>& Slot() {
    static std::unique_ptr<DigestInformation> info;
    return info;
}

}  // namespace

DigestInformation* CurrentDigestInformation() {
    return Slot().get();
}

void LoadDigestInformation(std::span<const RecordKey> keys, const std::u16string& database_folder) {
    // Only Load creates the instance; Reload and Free do nothing until it exists.
    if (!Slot()) {
        Slot() = std::make_unique<DigestInformation>();
    }
    Slot()->Load(keys, database_folder + kHashFileName);
}

void ReloadDigestInformation(std::span<const RecordKey> keys,
                             const std::u16string& database_folder) {
    if (Slot()) {
        Slot()->Load(keys, database_folder + kHashFileName);
    }
}

void FreeDigestInformation() {
    if (Slot()) {
        Slot()->Free();
    }
}

bool QueryAsksForDigests(std::u16string_view query) {
    // The text is lowercased so switches match in any case.
    const std::u16string lower = Lower(query);
    if (lower.find(u"/dup:") != std::u16string::npos ||
        lower.find(u"/hash:") != std::u16string::npos) {
        return true;
    }
    // A sort by digest or duplicate count: "/sort:hash", "/sort:name;dupcount", ...
    for (size_t at = lower.find(u"/sort:"); at != std::u16string::npos;
         at = lower.find(u"/sort:", at + 1)) {
        // The sort keys run from "/sort:" to the next space or the end. "/sort:name;DupCount x"
        // becomes "/sort:name;dupcount", which matches.
        const size_t end = lower.find(u' ', at);
        const std::u16string_view keys = std::u16string_view(lower).substr(
            at, end == std::u16string::npos ? std::u16string::npos : end - at);
        if (keys.find(u"hash") != std::u16string_view::npos ||
            keys.find(u"dupcount") != std::u16string_view::npos) {
            return true;
        }
    }
    return false;
}

}  // namespace kavo
