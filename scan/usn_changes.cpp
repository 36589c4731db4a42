/*
 * Applies an NTFS change journal to the listener and makes the per-volume choice between a full
 * scan and reading changes. ReadJournalChanges pulls records through ReadJournal and remembers
 * names from rename-old-name records. On close records it adds, changes or removes entries.
 * CreatedItemFilter keeps created items out when an ignore rule, a `_kavoignore` marker or the
 * file system's own area covers them, caching its answers per folder. ScanNtfsVolume checks the
 * boot sector, queries or creates the journal, and calls FullMftScan when IsJournalStateValid
 * rejects the stored state. It then reads changes and stores the new position, where 0 and -1 have
 * special meanings.
 */
#include <optional>
#include <unordered_map>
#include <vector>

#include "process/status_out.h"
#include "scan/mft_record.h"
#include "scan/ntfs_decoded_volume.h"
#include "scan/ntfs_internal.h"
#include "scan/ntfs_scan.h"
#include "scan/usn_record.h"

namespace kavo {

namespace {

using namespace ntfs;

// Bytes fetched per ReadJournal call. The first 8 bytes of each output hold the USN to continue
// from.
constexpr size_t kJournalBufferSize = 10000;
// Upper bound on the folders walked up from one item, so a loop in the parent links ends.
constexpr uint32_t kAncestorBound = 1024;
// File attribute bits as the journal reports them: hidden here, directory below.
constexpr uint32_t kFileAttributeHidden = 0x2;
constexpr uint32_t kFileAttributeDirectory = 0x10;

// Decides for created items whether an ignore rule or a `_kavoignore` marker keeps them out,
// remembering the answer for every folder it had to look at.
class CreatedItemFilter {
  public:
    CreatedItemFilter(platform::IRawVolume& volume,
                      const NtfsVolumeTarget& target,
                      IKvListener& listener,
                      const IIgnoreRules& rules)
        : volume_(volume), target_(target), listener_(listener), rules_(rules) {}

    // The cheap answers come first: the hidden bit, a folder's cached answer, or a file's own name
    // followed by its parent's cached answer. Only when these settle nothing are the ancestors
    // read from the volume. Answers for files are never cached, and hidden folders are cached as
    // ignored.
    bool IsIgnored(const UsnRecord& r, std::u16string_view name) {
        const bool folder = (r.file_attributes & kFileAttributeDirectory) != 0;
        const uint64_t self = r.file_reference & kRecordNumberMask;
        const uint64_t parent = r.parent_reference & kRecordNumberMask;
        if (rules_.ExcludeHidden() && (r.file_attributes & kFileAttributeHidden)) {
            if (folder)
                cache_[self] = true;
            return true;
        }
        if (folder) {
            auto it = cache_.find(self);
            if (it != cache_.end())
                return it->second;
        } else {
            // The file's own name first: the folder's answer says nothing about it.
            if (rules_.IsNameExcluded(name, false))
                return true;
            auto it = cache_.find(parent);
            if (it != cache_.end())
                return it->second;
        }
        // The folders to judge, innermost first: the item itself when it is a folder, then its
        // ancestors up to (not including) the root or the first folder already known.
        struct Folder {
            uint64_t record;
            std::u16string name;
        };
        std::vector<Folder> chain;
        if (folder)
            chain.push_back({self, std::u16string(name)});
        std::optional<bool> known;
        uint64_t at = parent;
        // A local record buffer; InFileSystemArea uses record_ instead.
        std::vector<uint8_t> record(65536 + 16);
        // The walk ends at the root, at the first cached folder (whose answer goes to known),
        // after kAncestorBound folders, or at a record that cannot be read or named.
        while (at != kRootRecord && chain.size() < kAncestorBound) {
            auto it = cache_.find(at);
            if (it != cache_.end()) {
                known = it->second;
                break;
            }
            size_t size = 0;
            uint64_t got = 0;
            if (volume_.GetFileRecord(at, record.data(), record.size(), &size, &got) !=
                    platform::kRawOk ||
                got != at)
                break;
            std::u16string part;
            uint64_t up = 0;
            if (!FirstName(record.data(), size, &part, &up))
                break;
            chain.push_back({at, std::move(part)});
            at = up;
        }
        // When the walk broke off neither at the root nor at a cached folder, no path is built.
        // The hidden and marker checks need a path and are skipped, which leaves only the name
        // rule.
        const bool reached_root = at == kRootRecord || known.has_value();
        // Paths of the folders: root + names from the outermost down.
        std::vector<std::u16string> paths(chain.size());
        if (reached_root) {
            std::u16string path =
                known ? std::u16string() : PathRoot(target_);  // unknown prefix when cached
            // A cached folder's path is not kept, so PathOfRecord reads it again. If that fails,
            // the root path is used as the prefix.
            if (known) {
                auto p = PathOfRecord(volume_, at, target_);
                path = p ? *p : PathRoot(target_);
            }
            // Paths grow from the outermost folder inward. Example: a new folder c inside b,
            // inside the root of drive D, gives chain [c, b], paths[1] = D:\b and paths[0] =
            // D:\b\c.
            for (size_t i = chain.size(); i-- > 0;) {
                path += u'\\';
                path += chain[i].name;
                paths[i] = path;
            }
        }
        // Folders are judged innermost first: the hidden attribute read at their path, then the
        // folder name rule, then a marker file inside. A hit caches that folder and every chain
        // entry inside it as ignored. Folders further out stay uncached because their answer is
        // not known.
        for (size_t i = 0; i < chain.size(); ++i) {
            bool hit = false;
            if (!paths[i].empty()) {
                if (rules_.ExcludeHidden()) {
                    auto a = volume_.PathAttributes(paths[i]);
                    if (a && (*a & kFileAttributeHidden))
                        hit = true;
                }
            }
            if (!hit && rules_.IsNameExcluded(chain[i].name, true))
                hit = true;
            if (!hit && !paths[i].empty() && volume_.FileExistsAt(paths[i] + u"\\_kavoignore")) {
                listener_.OnIgnoredFolder(paths[i]);
                hit = true;
            }
            if (hit) {
                for (size_t j = 0; j <= i; ++j)
                    cache_[chain[j].record] = true;
                return true;
            }
        }
        // No folder in the chain matched. The answer is the cached ancestor's, or false when the
        // walk ended at the root or broke off, and every folder walked is cached with it.
        const bool answer = known.value_or(false);
        for (const Folder& f : chain)
            cache_[f.record] = answer;
        return answer;
    }

    // True when the item is one of the file system's own records or lies below one (the
    // $Extend folder's subtree): the full scan leaves those out, so the change scan must
    // neither add them nor move a record into them. `self` and `parent` are record numbers.
    bool InFileSystemArea(uint64_t self, uint64_t parent) {
        // The item's own record number is checked before any parent is read.
        if (IsFileSystemRecord(self))
            return true;
        std::vector<uint64_t> chain;
        bool answer = false;
        uint64_t at = parent;
        // The climb starts at the parent. The root ends it with false, a file system record with
        // true, and a cached folder with its answer. A record that cannot be read or named ends it
        // with false, and that false is also cached for the folders walked.
        while (chain.size() < kAncestorBound) {
            if (at == kRootRecord)
                break;
            if (IsFileSystemRecord(at)) {
                answer = true;
                break;
            }
            auto it = area_cache_.find(at);
            if (it != area_cache_.end()) {
                answer = it->second;
                break;
            }
            size_t size = 0;
            uint64_t got = 0;
            std::u16string part;
            uint64_t up = 0;
            if (volume_.GetFileRecord(at, record_.data(), record_.size(), &size, &got) !=
                    platform::kRawOk ||
                got != at || !FirstName(record_.data(), size, &part, &up))
                break;
            chain.push_back(at);
            at = up & kRecordNumberMask;
        }
        for (uint64_t folder : chain)
            area_cache_[folder] = answer;
        return answer;
    }

  private:
    platform::IRawVolume& volume_;
    const NtfsVolumeTarget& target_;
    IKvListener& listener_;
    const IIgnoreRules& rules_;
    // IsIgnored's answers, keyed by folder record number.
    std::unordered_map<uint64_t, bool> cache_;
    // InFileSystemArea's answers, keyed by folder record number.
    std::unordered_map<uint64_t, bool> area_cache_;
    // Record buffer reused by every InFileSystemArea call.
    std::vector<uint8_t> record_ = std::vector<uint8_t>(65536 + 16);
};

}  // namespace

int64_t ReadJournalChanges(platform::IRawVolume& volume,
                           const NtfsVolumeTarget& target,
                           IKvListener& listener,
                           const IIgnoreRules& rules,
                           uint64_t journal_id,
                           int64_t* next_usn) {
    const uint32_t tag = target.VolumeTag();
    // Mounted volumes only: a record whose tagged parent key equals the mount folder's tagged file
    // index is re-hung on mount_key, as the full scan does with the root's children.
    std::optional<uint64_t> root_reference;
    if (target.IsMounted()) {
        if (auto index = volume.FolderFileIndex(target.mount_folder))
            root_reference = TagReference(*index, tag);
    }
    platform::ReadJournalRequest request;
    request.start_usn = *next_usn;
    request.reason_mask = kUsnReadMask;
    request.journal_id = journal_id;
    std::vector<uint8_t> buffer(kJournalBufferSize);
    // Names from rename-old-name records, keyed by tagged reference, held until the close record
    // with the new name arrives.
    std::unordered_map<uint64_t, std::u16string> renamed;
    CreatedItemFilter filter(volume, target, listener, rules);
    int64_t fetched = 0;
    int64_t last_end = 0;
    bool any = false;
    size_t got = 0, pos = 0;
    for (;;) {
        // When the buffer is used up, more is fetched. A failed request, or output of 8 bytes or
        // less, holds no record and ends the loop. The leading USN becomes the start of the next
        // request.
        if (pos >= got) {
            if (volume.ReadJournal(request, buffer.data(), buffer.size(), &got) !=
                    platform::kRawOk ||
                got <= 8)
                break;
            int64_t continue_at;
            std::memcpy(&continue_at, buffer.data(), 8);
            request.start_usn = continue_at;
            pos = 8;
        }
        UsnRecord r;
        if (!DecodeUsnRecord(buffer.data() + pos, got - pos, &r)) {
            // A damaged record: the rest of this output cannot be trusted.
            pos = got;
            continue;
        }
        pos += r.record_length;
        // A stop waits for a rename's second half: the next build starts after the last
        // record taken here and would never see the old name again.
        if (Interrupted() && renamed.empty())
            break;
        ++fetched;
        any = true;
        // The next position is just past this record. Example: a record at USN 4096 that is 96
        // bytes long makes it 4192.
        last_end = r.usn + r.record_length;
        // Only close records are acted on. An old-name record is kept for its rename, and every
        // other record only advances the position.
        if (r.reason & kUsnClose) {
            const std::u16string name = r.Name();
            ScanEntry entry;
            // Keys carry the volume tag in bits 32-47, matching MakeKey in the full scan.
            entry.key = TagReference(r.file_reference, tag);
            entry.parent_key = TagReference(r.parent_reference, tag);
            if (root_reference && entry.parent_key == *root_reference)
                entry.parent_key = target.mount_key;
            entry.is_folder = (r.file_attributes & kFileAttributeDirectory) ? 1 : 0;
            entry.name = name;
            const uint64_t self = r.file_reference & kRecordNumberMask;
            const uint64_t parent = r.parent_reference & kRecordNumberMask;
            // A created item in the file system's area, or one covered by an ignore decision, is
            // skipped along with everything else in this record. Otherwise it is added with the
            // size and time read now. Both are then cleared, so a removal in the same record is
            // reported without them.
            if (r.reason & kUsnFileCreate) {
                if (filter.InFileSystemArea(self, parent) || filter.IsIgnored(r, name))
                    continue;
                SizeAndTime st = SizeAndTimeOfRecord(volume, r.file_reference);
                entry.size = entry.is_folder ? 0 : st.size;
                entry.time = st.time;
                listener.OnFileAdded(entry);
                entry.size = 0;
                entry.time = 0;
            }
            std::optional<std::u16string> old_name;
            // A new name whose old name was seen earlier in this read becomes a change that
            // carries the old name. Without one, the record is removed under its new name.
            if (r.reason & kUsnRenameNewName) {
                auto it = renamed.find(entry.key);
                if (it != renamed.end() && filter.InFileSystemArea(self, parent)) {
                    // Moved into the file system's area (as a file deleted while open is
                    // moved into $Extend\$Deleted): the record leaves the database.
                    const std::u16string gone = std::move(it->second);
                    renamed.erase(it);
                    ScanEntry old = entry;
                    old.name = gone;
                    listener.OnFileRemoved(old);
                    continue;
                }
                if (it != renamed.end()) {
                    old_name = it->second;
                    renamed.erase(it);
                } else {
                    listener.OnFileRemoved(entry);
                }
            }
            // A rename or a data change is reported as a change with the size and time read now. A
            // delete in the same close record is reported after it.
            if (old_name ||
                (r.reason & (kUsnDataOverwrite | kUsnDataExtend | kUsnDataTruncation))) {
                SizeAndTime st = SizeAndTimeOfRecord(volume, r.file_reference);
                entry.size = entry.is_folder ? 0 : st.size;
                entry.time = st.time;
                if (old_name)
                    listener.OnFileChanged(entry, std::u16string_view(*old_name));
                else
                    listener.OnFileChanged(entry, std::nullopt);
                if (r.reason & kUsnFileDelete)
                    listener.OnFileRemoved(entry);
            } else if (r.reason & kUsnFileDelete) {
                listener.OnFileRemoved(entry);
            }
        } else if (r.reason & kUsnRenameOldName) {
            renamed[TagReference(r.file_reference, tag)] = r.Name();
        }
    }
    // When no record was read, the stored position is left as it was.
    if (any)
        *next_usn = last_end;
    BuildLog(u"%d change records processed.", static_cast<int>(fetched));
    return fetched;
}

bool IsJournalStateValid(const platform::UsnJournalData& journal, const JournalState& state) {
    // A maximum size of 0 is how ScanNtfsVolume records a volume without a usable journal.
    if (journal.maximum_size == 0)
        return false;
    if (state.journal_id != journal.journal_id)
        return false;
    if (state.next_usn == 0)
        return false;
    if (state.next_usn < 0)
        return true;
    // Example: lowest valid 1000, first 2000 and stored 1500 is rejected, which forces a full
    // scan.
    return state.next_usn >= journal.lowest_valid_usn && state.next_usn >= journal.first_usn;
}

std::unique_ptr<platform::IRawVolume> OpenNtfsVolume(const std::u16string& device_path,
                                                     uint32_t* error,
                                                     const std::u16string& path_root) {
    auto volume = platform::OpenRawVolume(device_path, error);
    if (!volume)
        return nullptr;
    platform::NtfsVolumeData data;
    uint32_t e = volume->GetVolumeData(&data);
    // Not supported or invalid function means the control requests must be answered by decoding
    // the volume. Any other result, even another error, keeps the raw volume.
    if (e == platform::kRawErrorNotSupported || e == platform::kRawErrorInvalidFunction)
        return MakeDecodedVolume(std::move(volume), path_root);
    return volume;
}

NtfsScanResult ScanNtfsVolume(const std::u16string& device_path,
                              const NtfsVolumeTarget& target,
                              IKvListener& listener,
                              const IIgnoreRules& rules,
                              JournalState* state) {
    uint32_t error = 0;
    // The path questions on a decoded volume begin at this volume's drive or mount folder.
    auto volume = OpenNtfsVolume(device_path, &error, PathRoot(target));
    if (!volume) {
        BuildLog(u"Failed to obtain a file handle for the root drive(err=%u)", error);
        return NtfsScanResult::kOpenFailed;
    }
    return ScanNtfsVolume(*volume, target, listener, rules, state);
}

NtfsScanResult ScanNtfsVolume(platform::IRawVolume& volume,
                              const NtfsVolumeTarget& target,
                              IKvListener& listener,
                              const IIgnoreRules& rules,
                              JournalState* state) {
    uint8_t sector[512];
    size_t got = 0;
    // Sector 0 must read in full and decode as an NTFS boot sector; otherwise nothing is touched.
    if (volume.ReadAt(0, sector, sizeof sector, &got) != platform::kRawOk || got != sizeof sector ||
        !DecodeBootSector(sector, sizeof sector))
        return NtfsScanResult::kNotNtfs;

    platform::UsnJournalData journal;
    uint32_t e = volume.QueryJournal(&journal);
    // An inactive journal is created and then queried again.
    if (e == platform::kRawErrorJournalNotActive) {
        uint32_t c = volume.CreateJournal(0x2000000, 0x100000);
        if (c == platform::kRawOk)
            e = volume.QueryJournal(&journal);
        if (c != platform::kRawOk || e != platform::kRawOk) {
            // No usable journal (full disk, or a volume that cannot have one): this volume is
            // scanned in full at every build.
            journal = platform::UsnJournalData{};
            e = platform::kRawOk;
        }
    }
    if (e != platform::kRawOk) {
        // A journal that cannot be asked about is no usable journal: the volume is scanned
        // in full, as one without a journal, rather than left stale.
        BuildLog(u"Failed to query USN records(err=%u)", e);
        journal = platform::UsnJournalData{};
    }
    // A failure here is only logged; the code below does not use the volume data.
    platform::NtfsVolumeData data;
    if (uint32_t v = volume.GetVolumeData(&data); v != platform::kRawOk)
        BuildLog(u"FSCTL_GET_NTFS_VOLUME_DATA failed(err=%u)", v);

    NtfsScanResult result = NtfsScanResult::kChangesOnly;
    // Otherwise the volume's records are removed and scanned anew. The position becomes the
    // journal's current next USN, so changes made from that point are read after the scan.
    if (IsJournalStateValid(journal, *state)) {
        BuildLog(u"(No full scan needed)");
    } else {
        listener.OnRemoveVolume(target.drive_letter, target.volume_number);
        state->journal_id = journal.journal_id;
        state->next_usn = journal.next_usn;
        BuildLog(u"Doing full scan");
        result = NtfsScanResult::kFullScan;
        if (FullMftScan(volume, target, listener, rules) < 0) {
            // Nothing of the volume is left: the next build must scan it in full again.
            *state = JournalState{};
            return NtfsScanResult::kMftFailed;
        }
    }
    // -1 means reading from the journal's start, which the request gets as USN 0.
    if (state->next_usn == -1)
        state->next_usn = 0;
    if (journal.maximum_size != 0) {
        BuildLog(u"Scanning changes");
        // Reading also runs after a full scan, from the position taken before it.
        ReadJournalChanges(volume, target, listener, rules, state->journal_id, &state->next_usn);
    }
    // A position still 0, meaning nothing was read from the start, is stored as -1. With a usable
    // journal of the same id, the next build then reads changes instead of scanning in full.
    if (state->next_usn == 0)
        state->next_usn = -1;
    return result;
}

}  // namespace kavo
