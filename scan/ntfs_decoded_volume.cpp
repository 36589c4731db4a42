#include "scan/ntfs_decoded_volume.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/case_map.h"
#include "platform/raw_volume_file.h"
#include "scan/mft_parser.h"
#include "scan/usn_record.h"

namespace kavo {

namespace {

using namespace ntfs;
using platform::IRawVolume;

constexpr uint32_t kExtendRecord = 11;
constexpr uint32_t kAllAttributes = 64;
constexpr uint32_t kRecordSearchDown = 4096;
constexpr uint32_t kAttrIndexRoot = 0x90;
constexpr uint32_t kAttrIndexAllocation = 0xA0;
constexpr uint8_t kIndexNodeHasChildren = 0x01;
constexpr uint8_t kDosNameSpace = 2;
// Index blocks keep their update-sequence array right after their 40-byte header.
constexpr uint32_t kIndexBlockFixupOffset = 40;
// Folders whose entries are kept, and the index bytes read for one folder.
constexpr size_t kFolderCacheBound = 4096;
constexpr uint64_t kIndexBytesBound = uint64_t{256} << 20;

// The contents of one attribute gathered from all the records it lies in.
struct Stream {
    bool found = false;
    bool resident = false;
    std::vector<uint8_t> bytes;
    std::vector<DataRun> runs;
    uint64_t data_size = 0;
};

bool NameMatches(const uint8_t* units, uint8_t length, std::u16string_view want) {
    if (length != want.size())
        return false;
    for (size_t i = 0; i < want.size(); ++i)
        if (Get16(units + 2 * i) != want[i])
            return false;
    return true;
}

class DecodedVolume final : public IRawVolume {
  public:
    DecodedVolume(std::unique_ptr<IRawVolume> inner, std::u16string path_root)
        : inner_(std::move(inner)), path_root_(std::move(path_root)) {}

    uint32_t ReadAt(uint64_t offset, void* buffer, size_t size, size_t* got) override {
        return inner_->ReadAt(offset, buffer, size, got);
    }

    uint32_t GetVolumeData(platform::NtfsVolumeData* out) override {
        if (!EnsureLayout())
            return platform::kRawErrorInvalidFunction;
        const BootSector& b = layout_.boot;
        out->volume_serial = b.serial;
        out->total_clusters = b.TotalClusters();
        out->bytes_per_sector = b.bytes_per_sector;
        out->bytes_per_cluster = b.cluster_size;
        out->bytes_per_file_record_segment = b.record_size;
        out->mft_valid_data_length = layout_.data_size;
        out->mft_start_lcn = b.mft_lcn;
        return platform::kRawOk;
    }

    uint32_t GetFileRecord(uint64_t reference,
                           void* buffer,
                           size_t capacity,
                           size_t* record_size,
                           uint64_t* record_number) override {
        if (!EnsureLayout())
            return platform::kRawErrorInvalidFunction;
        const uint32_t rs = layout_.boot.record_size;
        if (capacity < rs)
            return platform::kRawErrorInsufficientBuffer;
        uint64_t n = reference & kRecordNumberMask;
        if (n >= layout_.record_count)
            n = layout_.record_count - 1;
        auto* out = static_cast<uint8_t*>(buffer);
        // As the file system does, answer with the nearest record in use at or below.
        for (uint32_t tries = 0; tries < kRecordSearchDown; ++tries) {
            if (ReadMftRecord(*inner_, layout_, n, out)) {
                auto h = DecodeRecordHeader(out, rs);
                if (h && (h->flags & kRecordInUse)) {
                    *record_size = rs;
                    *record_number = n;
                    return platform::kRawOk;
                }
            }
            if (n == 0)
                break;
            --n;
        }
        return platform::kRawErrorInvalidParameter;
    }

    uint32_t QueryJournal(platform::UsnJournalData* out) override {
        if (!EnsureJournal())
            return platform::kRawErrorJournalNotActive;
        *out = journal_;
        return platform::kRawOk;
    }

    uint32_t CreateJournal(uint64_t, uint64_t) override {
        // Nothing is ever written to the volume.
        return platform::kRawErrorNotSupported;
    }

    uint32_t ReadJournal(const platform::ReadJournalRequest& request,
                         void* out,
                         size_t capacity,
                         size_t* got) override;

    uint32_t FileSizeById(uint64_t reference, uint64_t* size) override {
        *size = 0;
        if (!EnsureLayout())
            return platform::kRawErrorInvalidFunction;
        Stream data;
        uint16_t sequence = 0;
        if (!CollectAttribute(reference & kRecordNumberMask, kAttrData, u"", &data, &sequence))
            return platform::kRawErrorFileNotFound;
        uint16_t want = static_cast<uint16_t>(reference >> 48);
        if (want != 0 && want != sequence)
            return platform::kRawErrorFileNotFound;
        if (!data.found)
            return platform::kRawErrorFileNotFound;
        *size = data.resident ? data.bytes.size() : data.data_size;
        return platform::kRawOk;
    }

    std::optional<uint32_t> PathAttributes(const std::u16string& path) override {
        const std::optional<Found> f = Resolve(path);
        if (!f)
            return std::nullopt;
        uint32_t a = f->attributes & 0xFFFF;
        if (f->is_folder)
            a |= 0x10;
        if (a == 0)
            a = 0x80;
        return a;
    }

    bool FileExistsAt(const std::u16string& path) override { return Resolve(path).has_value(); }

    std::optional<uint64_t> FolderFileIndex(const std::u16string& path) override {
        const std::optional<Found> f = Resolve(path);
        if (!f)
            return std::nullopt;
        return f->record | (uint64_t{f->sequence} << 48);
    }

  private:
    bool EnsureLayout() {
        if (!layout_tried_) {
            layout_tried_ = true;
            layout_ok_ = LoadMftLayout(*inner_, &layout_);
        }
        return layout_ok_;
    }

    // A folder's entries from its $I30 index (the root and every index block in use), by
    // name without case, each with its full reference: the path questions look at a few
    // folders of the volume, never at the whole MFT. Kept for the folders asked about, up to
    // a bound; a listing that could not be read whole is not kept.
    using Children = std::unordered_map<std::u16string, uint64_t>;
    enum class Listing { kListed, kNotAFolder, kUnindexed };
    // `sequence` (0: any) is the one the reference to the folder carries.
    Listing FolderChildren(uint64_t folder, uint16_t sequence, const Children** out) {
        *out = nullptr;
        if (auto it = children_.find(folder); it != children_.end()) {
            if (sequence != 0 && it->second.sequence != sequence)
                return Listing::kNotAFolder;
            *out = &it->second.entries;
            return Listing::kListed;
        }
        if (unindexed_.count(folder))
            return Listing::kUnindexed;
        const std::optional<Found> self = Describe(folder, sequence);
        if (!self || !self->is_folder)
            return Listing::kNotAFolder;
        Stream root;
        uint16_t own_sequence = 0;
        if (!CollectAttribute(folder, kAttrIndexRoot, u"$I30", &root, &own_sequence) ||
            !root.found || !root.resident || root.bytes.size() < 32)
            return Unindexed(folder);
        Children listing;
        const uint32_t block_size = Get32(root.bytes.data() + 8);
        ReadIndexEntries(root.bytes.data() + 16, root.bytes.size() - 16, &listing);
        // Index blocks exist when the root's node says it has children.
        const bool has_blocks = (root.bytes[16 + 12] & kIndexNodeHasChildren) != 0;
        if (has_blocks && !ReadIndexBlocks(folder, block_size, &listing))
            return Unindexed(folder);
        if (children_.size() >= kFolderCacheBound)
            children_.clear();
        Listed& kept = children_[folder];
        kept.sequence = self->sequence;
        kept.entries = std::move(listing);
        *out = &kept.entries;
        return Listing::kListed;
    }

    // A folder whose index cannot be read whole is remembered, so that it is not read again.
    Listing Unindexed(uint64_t folder) {
        if (unindexed_.size() >= kFolderCacheBound)
            unindexed_.clear();
        unindexed_.insert(folder);
        return Listing::kUnindexed;
    }

    // The entries of every index block that the folder's $I30 bitmap marks in use (freed
    // blocks keep their old entries). False when a block in use cannot be read or is
    // damaged, or the blocks are more than are read for one folder: the listing would miss
    // names.
    bool ReadIndexBlocks(uint64_t folder, uint32_t block_size, Children* out) {
        if (block_size < 512 || block_size > 65536 || (block_size & (block_size - 1)) != 0)
            return false;
        Stream blocks, bitmap;
        uint16_t sequence = 0;
        if (!CollectAttribute(folder, kAttrIndexAllocation, u"$I30", &blocks, &sequence) ||
            !blocks.found || blocks.resident)
            return false;
        const bool have_bitmap =
            CollectAttribute(folder, kAttrBitmap, u"$I30", &bitmap, &sequence) && bitmap.found;
        std::vector<uint8_t> bits;
        if (have_bitmap && bitmap.resident) {
            bits = bitmap.bytes;
        } else if (have_bitmap && bitmap.data_size <= (1u << 20)) {
            bits.resize(static_cast<size_t>(bitmap.data_size));
            if (!ReadRunBytes(*inner_, layout_.boot, bitmap.runs, 0, bits.data(), bits.size()))
                return false;
        } else if (have_bitmap) {
            return false;
        }
        if (blocks.data_size > kIndexBytesBound)
            return false;
        std::vector<uint8_t> block(block_size);
        for (uint64_t at = 0, n = 0; at + block_size <= blocks.data_size; at += block_size, ++n) {
            if (have_bitmap && (n / 8 >= bits.size() || !(bits[n / 8] & (1u << (n % 8)))))
                continue;  // a free block
            if (!ReadRunBytes(*inner_, layout_.boot, blocks.runs, at, block.data(), block.size()))
                return false;
            if (std::memcmp(block.data(), "INDX", 4) != 0 ||
                !ApplyFixup(block.data(), block.size(), kIndexBlockFixupOffset)) {
                if (have_bitmap)
                    return false;  // a block in use whose entries are not known
                continue;          // without a bitmap: taken as a block never used
            }
            ReadIndexEntries(block.data() + 24, block.size() - 24, out);
        }
        return true;
    }

    // The entries of one index node, long names only (DOS names are a second name).
    static void ReadIndexEntries(const uint8_t* node, size_t size, Children* out) {
        WalkIndexEntries(node, size, [out](const IndexEntryView& e) {
            if (e.name_space == kDosNameSpace)
                return;
            std::u16string name(e.name_length, u'\0');
            for (size_t k = 0; k < e.name_length; ++k)
                name[k] = LowerUnit(Get16(e.name + 2 * k));
            out->emplace(std::move(name), e.reference);
        });
    }

    // Every named record of the MFT by parent and name, made once: for volumes whose folders
    // carry no index (not made by a file system) or whose journal is not listed in $Extend.
    bool EnsureWholeIndex() {
        if (whole_index_tried_)
            return whole_index_ok_;
        whole_index_tried_ = true;
        MftParser parser;
        if (parser.Load(*inner_) == 0)
            return false;
        parser.Parse(*inner_);
        const auto& entries = parser.Entries();
        for (uint32_t i = 0; i < entries.size(); ++i) {
            const MftEntry& e = entries[i];
            if (e.InUse() && e.name)
                whole_index_.emplace(WholeIndexKey(e.parent, e.Name()), i);
        }
        whole_index_ok_ = true;
        return true;
    }

    static std::u16string WholeIndexKey(uint64_t parent, std::u16string_view name) {
        std::u16string key(4, u'\0');
        for (int i = 0; i < 4; ++i)
            key[i] = static_cast<char16_t>(parent >> (16 * i));
        key += Lower(name);
        return key;
    }

    // The reference of the entry named `name` in `folder`: from the folder's index, or
    // from the whole MFT when the folder has no index that can be read.
    std::optional<uint64_t> Child(uint64_t folder, uint16_t sequence, std::u16string_view name) {
        const Children* children = nullptr;
        switch (FolderChildren(folder, sequence, &children)) {
            case Listing::kListed: {
                auto it = children->find(Lower(name));
                if (it == children->end())
                    return std::nullopt;
                return it->second;
            }
            case Listing::kNotAFolder:
                return std::nullopt;
            case Listing::kUnindexed:
                break;
        }
        return WholeIndexChild(folder, name);
    }

    std::optional<uint64_t> WholeIndexChild(uint64_t folder, std::u16string_view name) {
        if (!EnsureWholeIndex())
            return std::nullopt;
        auto it = whole_index_.find(WholeIndexKey(folder, name));
        if (it == whole_index_.end())
            return std::nullopt;
        return it->second;
    }

    struct Found {
        uint64_t record = 0;
        uint16_t sequence = 0;
        uint32_t attributes = 0;
        bool is_folder = false;
    };

    // Follows a path from the volume's root through the folder indexes. The path starts
    // with the root's own path (the drive "X:", or the folder a volume is mounted in),
    // which is cut off; without one, its first component is.
    std::optional<Found> Resolve(const std::u16string& path) {
        size_t pos;
        if (path_root_.empty()) {
            pos = path.find(u'\\');
        } else if (path.size() >= path_root_.size() &&
                   Lower(path.substr(0, path_root_.size())) == Lower(path_root_) &&
                   (path.size() == path_root_.size() || path[path_root_.size()] == u'\\')) {
            pos = path_root_.size() < path.size() ? path_root_.size() : std::u16string::npos;
        } else {
            return std::nullopt;  // a path of another volume
        }
        uint64_t at = kRootRecord;
        uint16_t sequence = 0;
        while (pos != std::u16string::npos) {
            const size_t start = pos + 1;
            pos = path.find(u'\\', start);
            const std::u16string part =
                path.substr(start, (pos == std::u16string::npos ? path.size() : pos) - start);
            if (part.empty())
                continue;
            const std::optional<uint64_t> child = Child(at, sequence, part);
            if (!child)
                return std::nullopt;
            at = *child & kRecordNumberMask;
            sequence = static_cast<uint16_t>(*child >> 48);
        }
        return Describe(at, sequence);
    }

    // The identity, attributes and kind of record `number`, when it is in use (and carries
    // `sequence`, unless that is 0: an entry that names a record reused since is stale).
    std::optional<Found> Describe(uint64_t number, uint16_t sequence) {
        if (!EnsureLayout())
            return std::nullopt;
        const uint32_t rs = layout_.boot.record_size;
        std::vector<uint8_t> record(rs);
        if (!ReadMftRecord(*inner_, layout_, number, record.data()))
            return std::nullopt;
        auto header = DecodeRecordHeader(record.data(), rs);
        if (!header || !(header->flags & kRecordInUse) ||
            (sequence != 0 && header->sequence != sequence))
            return std::nullopt;
        Found f;
        f.record = number;
        f.sequence = header->sequence;
        f.is_folder = (header->flags & kRecordDirectory) != 0;
        WalkAttributes(record.data(), *header, kAllAttributes, true, [&](const AttributeView& a) {
            if (a.type == kAttrStandardInformation && !a.non_resident && a.value_length >= 36) {
                f.attributes = Get32(a.value + 32);
                return false;
            }
            return true;
        });
        return f;
    }

    // Gathers attribute (`type`, `name`) of record `number`, following its attribute list.
    bool CollectAttribute(uint64_t number,
                          uint32_t type,
                          std::u16string_view name,
                          Stream* out,
                          uint16_t* sequence) {
        const uint32_t rs = layout_.boot.record_size;
        std::vector<uint8_t> record(rs);
        if (!ReadMftRecord(*inner_, layout_, number, record.data()))
            return false;
        auto header = DecodeRecordHeader(record.data(), rs);
        if (!header || !(header->flags & kRecordInUse))
            return false;
        *sequence = header->sequence;
        std::vector<uint8_t> list;
        const uint64_t total = layout_.boot.TotalClusters();
        auto take = [&](const AttributeView& a) {
            if (a.type == kAttrAttributeList && list.empty()) {
                if (!a.non_resident) {
                    list.assign(a.value, a.value + a.value_length);
                } else if (a.data_size <= (1u << 20)) {
                    std::vector<DataRun> runs;
                    if (DecodeRuns(a.runs, a.runs_size, 0, total, &runs)) {
                        list.resize(static_cast<size_t>(a.data_size));
                        if (!ReadRunBytes(*inner_, layout_.boot, runs, 0, list.data(), list.size()))
                            list.clear();
                    }
                }
            }
            if (a.type != type || !NameMatches(a.name_bytes, a.name_length, name))
                return true;
            if (!a.non_resident) {
                if (!out->found) {
                    out->found = true;
                    out->resident = true;
                    out->bytes.assign(a.value, a.value + a.value_length);
                }
                return true;
            }
            for (const DataRun& r : out->runs)
                if (r.vcn == a.start_vcn)
                    return true;  // seen in another record
            out->found = true;
            if (a.start_vcn == 0)
                out->data_size = a.data_size;
            std::vector<DataRun> runs;
            DecodeRuns(a.runs, a.runs_size, a.start_vcn, total, &runs);
            out->runs.insert(out->runs.end(), runs.begin(), runs.end());
            return true;
        };
        WalkAttributes(record.data(), *header, kAllAttributes, false, take);
        if (!list.empty()) {
            std::vector<uint64_t> records;
            size_t pos = 0;
            while (pos + 26 <= list.size()) {
                const uint8_t* e = list.data() + pos;
                uint16_t length = Get16(e + 4);
                if (length < 26 || length > list.size() - pos)
                    break;
                uint8_t name_length = e[6];
                uint8_t name_offset = e[7];
                if (Get32(e) == type && name_offset + 2u * name_length <= length &&
                    NameMatches(e + name_offset, name_length, name)) {
                    uint64_t r = Get64(e + 16) & kRecordNumberMask;
                    if (r != number &&
                        std::find(records.begin(), records.end(), r) == records.end())
                        records.push_back(r);
                }
                pos += length;
            }
            for (uint64_t r : records) {
                if (!ReadMftRecord(*inner_, layout_, r, record.data()))
                    continue;
                auto h = DecodeRecordHeader(record.data(), rs);
                if (!h)
                    continue;
                WalkAttributes(record.data(), *h, kAllAttributes, false, take);
            }
        }
        std::sort(out->runs.begin(), out->runs.end(),
                  [](const DataRun& a, const DataRun& b) { return a.vcn < b.vcn; });
        return true;
    }

    bool EnsureJournal() {
        if (journal_tried_)
            return journal_ok_;
        journal_tried_ = true;
        if (!EnsureLayout())
            return false;
        // $Extend's index first; a journal file that it does not list (placed there by a
        // tool rather than by the file system) is looked for in the whole MFT.
        std::optional<uint64_t> found = Child(kExtendRecord, 0, u"$UsnJrnl");
        if (!found)
            found = WholeIndexChild(kExtendRecord, u"$UsnJrnl");
        if (!found)
            return false;
        const uint64_t journal_record = *found & kRecordNumberMask;
        Stream max;
        uint16_t sequence = 0;
        if (!CollectAttribute(journal_record, kAttrData, u"$Max", &max, &sequence) || !max.found ||
            !max.resident || max.bytes.size() < 32)
            return false;
        if (!CollectAttribute(journal_record, kAttrData, u"$J", &j_, &sequence) || !j_.found)
            return false;
        journal_.maximum_size = Get64(max.bytes.data());
        journal_.allocation_delta = Get64(max.bytes.data() + 8);
        journal_.journal_id = Get64(max.bytes.data() + 16);
        journal_.lowest_valid_usn = static_cast<int64_t>(Get64(max.bytes.data() + 24));
        journal_.next_usn = static_cast<int64_t>(j_.resident ? j_.bytes.size() : j_.data_size);
        journal_.max_usn = 0x7FFFFFFFFFFF0000;
        // The journal's start is cut off by making it sparse: its first record is at the first
        // allocated cluster.
        uint64_t first = 0;
        if (!j_.resident) {
            first = static_cast<uint64_t>(journal_.next_usn);
            for (const DataRun& r : j_.runs) {
                if (!r.sparse) {
                    first = r.vcn * layout_.boot.cluster_size;
                    break;
                }
            }
        }
        journal_.first_usn =
            std::max<int64_t>(static_cast<int64_t>(first), journal_.lowest_valid_usn);
        if (journal_.first_usn > journal_.next_usn)
            journal_.first_usn = journal_.next_usn;
        journal_ok_ = true;
        return true;
    }

    bool ReadJournalBytes(uint64_t offset, uint8_t* out, size_t size) {
        if (j_.resident) {
            if (offset > j_.bytes.size() || size > j_.bytes.size() - offset)
                return false;
            std::memcpy(out, j_.bytes.data() + offset, size);
            return true;
        }
        return ReadRunBytes(*inner_, layout_.boot, j_.runs, offset, out, size);
    }

    std::unique_ptr<IRawVolume> inner_;
    bool layout_tried_ = false, layout_ok_ = false;
    MftLayout layout_;
    std::u16string path_root_;
    struct Listed {
        uint16_t sequence = 0;
        Children entries;
    };
    std::unordered_map<uint64_t, Listed> children_;
    std::unordered_set<uint64_t> unindexed_;
    bool whole_index_tried_ = false, whole_index_ok_ = false;
    std::unordered_map<std::u16string, uint32_t> whole_index_;
    bool journal_tried_ = false, journal_ok_ = false;
    platform::UsnJournalData journal_;
    Stream j_;
};

uint32_t DecodedVolume::ReadJournal(const platform::ReadJournalRequest& request,
                                    void* out,
                                    size_t capacity,
                                    size_t* got) {
    *got = 0;
    if (!EnsureJournal())
        return platform::kRawErrorJournalNotActive;
    if (capacity < 8)
        return platform::kRawErrorInsufficientBuffer;
    if (request.journal_id != journal_.journal_id)
        return platform::kRawErrorInvalidParameter;
    int64_t start = request.start_usn;
    if (start < journal_.first_usn) {
        if (start != 0)
            return platform::kRawErrorJournalEntryDeleted;
        start = journal_.first_usn;
    }
    size_t used = 0;
    auto read = [this](uint64_t offset, uint8_t* to, size_t size) {
        return ReadJournalBytes(offset, to, size);
    };
    FillJournalOutput(read, static_cast<uint64_t>(start), static_cast<uint64_t>(journal_.next_usn),
                      request.reason_mask, static_cast<uint8_t*>(out), capacity, &used);
    *got = used;
    return platform::kRawOk;
}

}  // namespace

std::unique_ptr<platform::IRawVolume> MakeDecodedVolume(std::unique_ptr<platform::IRawVolume> inner,
                                                        std::u16string path_root) {
    return std::make_unique<DecodedVolume>(std::move(inner), std::move(path_root));
}

std::unique_ptr<platform::IRawVolume> OpenImageVolume(const std::u16string& path,
                                                      uint64_t offset,
                                                      uint32_t* error) {
    auto file = platform::OpenRawImageFile(path, offset, error);
    if (!file)
        return nullptr;
    return MakeDecodedVolume(std::move(file));
}

}  // namespace kavo
