/*
 * Reads the MFT of an NTFS volume. LoadMftLayout takes the boot sector and MFT record 0, decodes
 * the runs of the MFT's unnamed $DATA, follows an attribute list into extension records when the
 * MFT is fragmented, and sets how many records the runs cover. ReadMftRecord reads one record
 * through those runs, and DecodeRecord pulls a record's name, parent, flags, time, attributes and
 * size into an MftEntry. MftParser ties these together: Load must precede Parse, which streams the
 * runs in pieces, decodes each record into entries_ and copies names into pooled chunks;
 * ParseBuffer does the same over bytes already in memory. Both finish by lending the names found
 * in extension records to their base records.
 */
#include "scan/mft_parser.h"

#include <algorithm>

namespace kavo::ntfs {

namespace {

// Each pool chunk holds 1 MiB, that is 524,288 UTF-16 units.
constexpr size_t kPoolChunkUnits = (1u << 20) / sizeof(char16_t);
// The most attributes DecodeRecord walks in one record; it also never exceeds the record's next
// attribute id.
constexpr uint32_t kAttributeBound = 8;
// The MFT's own record is walked further: its $BITMAP may follow several $DATA extents.
constexpr uint32_t kOwnRecordAttributeBound = 32;
// Parse reads at most 1024 clusters and at most 8 MiB per piece. With 4 KiB clusters that is 1024
// clusters (4 MiB); with 64 KiB clusters it is 128 clusters.
constexpr uint64_t kReadPieceClusters = 1024;
constexpr uint64_t kReadPieceMaxBytes = 8u << 20;
// A non-resident attribute list larger than this is not read at all.
constexpr uint32_t kMaxAttributeListBytes = 1u << 20;

// A short read counts as a failure, just as an error status does.
bool ReadExact(platform::IRawVolume& volume, uint64_t offset, void* buffer, size_t size) {
    size_t got = 0;
    return volume.ReadAt(offset, buffer, size, &got) == platform::kRawOk && got == size;
}

// Expects the runs sorted by vcn. upper_bound finds the first run starting after vcn, and the run
// before it is checked for containing vcn. With runs at vcn 0 (length 10) and vcn 10 (length 5),
// vcn 12 finds the second run, while vcn 15 lies past it and gives null.
const DataRun* FindRun(const std::vector<DataRun>& runs, uint64_t vcn) {
    auto it = std::upper_bound(runs.begin(), runs.end(), vcn,
                               [](uint64_t v, const DataRun& r) { return v < r.vcn; });
    if (it == runs.begin())
        return nullptr;
    --it;
    if (vcn - it->vcn >= it->length)
        return nullptr;
    return &*it;
}

}  // namespace

namespace {

// The bytes of `run` from byte `offset` (in cluster `vcn`) to its end, saturated instead of
// wrapping; 0 when the offset lies outside the run.
uint64_t BytesLeftInRun(const DataRun& run, uint64_t vcn, uint64_t cs, uint64_t offset) {
    if (vcn < run.vcn || vcn - run.vcn >= run.length)
        return 0;
    // For example, a run at vcn 10 of length 5 with 4096-byte clusters, read from byte 12 * 4096 +
    // 100, has 3 clusters left, so 12288 - 100 = 12188 bytes.
    const uint64_t clusters = run.length - (vcn - run.vcn);
    if (clusters > UINT64_MAX / cs)
        return UINT64_MAX;
    return clusters * cs - offset % cs;
}

}  // namespace

// Fills `out` with `size` bytes of the stream that the runs describe, starting at byte `offset`,
// one run-sized chunk at a time. Sparse runs read as zeros, and it fails as soon as a byte maps to
// no run or a read comes up short.
bool ReadRunBytes(platform::IRawVolume& volume,
                  const BootSector& boot,
                  const std::vector<DataRun>& runs,
                  uint64_t offset,
                  uint8_t* out,
                  size_t size) {
    const uint64_t cs = boot.cluster_size;
    while (size > 0) {
        uint64_t vcn = offset / cs;
        const DataRun* run = FindRun(runs, vcn);
        if (!run)
            return false;
        const uint64_t in_run = BytesLeftInRun(*run, vcn, cs, offset);
        if (in_run == 0)
            return false;
        size_t chunk = static_cast<size_t>(std::min<uint64_t>(size, in_run));
        if (run->sparse) {
            std::memset(out, 0, chunk);
        } else {
            // Maps the cluster to its place on the volume: the run's first logical cluster plus
            // the distance into the run, times the cluster size, plus the offset within the
            // cluster.
            uint64_t at = (run->lcn + (vcn - run->vcn)) * cs + offset % cs;
            if (!ReadExact(volume, at, out, chunk))
                return false;
        }
        out += chunk;
        offset += chunk;
        size -= chunk;
    }
    return true;
}

namespace {

struct ListedExtent {
    uint64_t vcn;
    uint64_t record;
};

// The $DATA extents that an MFT's $ATTRIBUTE_LIST places in other records.
std::vector<ListedExtent> DataExtentsOfList(const uint8_t* list, size_t size) {
    // Each entry needs at least 26 bytes. A length that is too small or runs past the list ends
    // the walk, which also keeps pos from stepping beyond `size`.
    std::vector<ListedExtent> out;
    size_t pos = 0;
    while (pos + 26 <= size) {
        const uint8_t* e = list + pos;
        uint32_t type = Get32(e);
        uint16_t length = Get16(e + 4);
        if (length < 26 || length > size - pos)
            break;
        // Only unnamed $DATA entries (name length byte zero) are taken. Record 0 is skipped
        // because the MFT's own record has already been walked.
        if (type == kAttrData && e[6] == 0) {
            uint64_t record = Get64(e + 16) & kRecordNumberMask;
            if (record != 0)
                out.push_back({Get64(e + 8), record});
        }
        pos += length;
    }
    // Sorting by vcn lets the caller extend the runs in stream order.
    std::sort(out.begin(), out.end(),
              [](const ListedExtent& a, const ListedExtent& b) { return a.vcn < b.vcn; });
    return out;
}

}  // namespace

bool LoadMftLayout(platform::IRawVolume& volume, MftLayout* layout) {
    uint8_t sector[512];
    // Reads the boot sector at byte 0; everything else is placed from what it decodes to.
    if (!ReadExact(volume, 0, sector, sizeof sector))
        return false;
    auto boot = DecodeBootSector(sector, sizeof sector);
    if (!boot)
        return false;
    // Every bound on what is read from the volume rests on the size its boot sector gives:
    // a volume that ends before that (damaged, or forged) is not read.
    std::vector<uint8_t> last(boot->bytes_per_sector);
    if (!ReadExact(volume, (boot->total_sectors - 1) * boot->bytes_per_sector, last.data(),
                   last.size()))
        return false;
    layout->boot = *boot;
    layout->runs.clear();
    // Record 0 of the MFT sits at mft_offset and describes the MFT itself.
    std::vector<uint8_t> record(boot->record_size);
    if (!ReadExact(volume, boot->mft_offset, record.data(), record.size()))
        return false;
    if (!ApplyFixup(record.data(), record.size()))
        return false;
    auto header = DecodeRecordHeader(record.data(), record.size());
    if (!header)
        return false;

    bool have_data = false, have_bitmap = false;
    std::vector<uint8_t> list;
    bool runs_ok = true;
    const uint64_t total = boot->TotalClusters();
    WalkAttributes(
        record.data(), *header, kOwnRecordAttributeBound, false, [&](const AttributeView& a) {
            // A resident list is copied as is. A non-resident one is read through its own runs,
            // and a failed read leaves the list empty, as if there were none.
            if (a.type == kAttrAttributeList) {
                if (!a.non_resident) {
                    list.assign(a.value, a.value + a.value_length);
                } else if (a.data_size <= kMaxAttributeListBytes) {
                    std::vector<DataRun> list_runs;
                    if (DecodeRuns(a.runs, a.runs_size, 0, total, &list_runs)) {
                        list.resize(static_cast<size_t>(a.data_size));
                        if (!ReadRunBytes(volume, *boot, list_runs, 0, list.data(), list.size()))
                            list.clear();
                    }
                }
            } else if (a.type == kAttrData && a.name_length == 0 && a.non_resident && !have_data &&
                       a.start_vcn == 0) {
                // Only the first unnamed, non-resident $DATA that starts at vcn 0 sets the size
                // and the first runs; later extents come from the attribute list.
                have_data = true;
                layout->data_size = a.data_size;
                runs_ok = DecodeRuns(a.runs, a.runs_size, 0, total, &layout->runs);
            } else if (a.type == kAttrBitmap) {
                have_bitmap = true;
            }
            return true;
        });
    // Without a $DATA with runs there is nothing to read. A record with neither a $BITMAP nor an
    // attribute list is refused too.
    if (!have_data || !runs_ok || layout->runs.empty())
        return false;
    if (!have_bitmap && list.empty())
        return false;

    if (!list.empty()) {
        // A fragmented MFT: the further extents of $DATA sit in records that the extents
        // read so far reach.
        for (const ListedExtent& extent : DataExtentsOfList(list.data(), list.size())) {
            // Extents at vcn 0, or already covered by known runs, add nothing.
            if (extent.vcn == 0)
                continue;
            if (FindRun(layout->runs, extent.vcn))
                continue;
            // A copy whose record count follows data_size lets ReadMftRecord reach the extension
            // record through the runs known so far.
            MftLayout partial = *layout;
            partial.record_count = static_cast<uint32_t>(
                std::min<uint64_t>(layout->data_size / boot->record_size, UINT32_MAX));
            // A failed or missing extension stops the extending. The gap check below then cuts the
            // runs at the first vcn that is not covered.
            if (!ReadMftRecord(volume, partial, extent.record, record.data()))
                break;
            auto ext_header = DecodeRecordHeader(record.data(), record.size());
            if (!ext_header)
                break;
            bool found = false;
            WalkAttributes(record.data(), *ext_header, kOwnRecordAttributeBound, false,
                           [&](const AttributeView& a) {
                               if (a.type == kAttrData && a.name_length == 0 && a.non_resident &&
                                   a.start_vcn == extent.vcn) {
                                   std::vector<DataRun> more;
                                   if (DecodeRuns(a.runs, a.runs_size, a.start_vcn, total, &more))
                                       layout->runs.insert(layout->runs.end(), more.begin(),
                                                           more.end());
                                   found = true;
                                   // Returning false ends the walk once the matching extent is
                                   // found.
                                   return false;
                               }
                               return true;
                           });
            if (!found)
                break;
            // Sorting after each insert keeps FindRun's order precondition for the next extension
            // record.
            std::sort(layout->runs.begin(), layout->runs.end(),
                      [](const DataRun& a, const DataRun& b) { return a.vcn < b.vcn; });
        }
    }
    // Keep the runs up to the first gap or overlap.
    uint64_t next_vcn = 0;
    size_t keep = 0;
    for (; keep < layout->runs.size(); ++keep) {
        // Runs (0,10), (10,5) and (20,3) keep the first two, with next_vcn 15; the third is
        // dropped because of the gap at 15.
        if (layout->runs[keep].vcn != next_vcn)
            break;
        next_vcn += layout->runs[keep].length;
    }
    layout->runs.resize(keep);
    const uint64_t volume_bytes = boot->total_sectors * boot->bytes_per_sector;
    // The comparison comes before the multiplication so that a huge next_vcn cannot wrap; anything
    // past the volume is capped at the volume's size.
    const uint64_t covered =
        next_vcn > volume_bytes / boot->cluster_size ? volume_bytes : next_vcn * boot->cluster_size;
    // No volume holds more records than fit in it.
    uint64_t bytes = std::min({layout->data_size, covered, volume_bytes});
    // For example, 256 MiB of MFT data with 1 KiB records gives 262,144 records. A count of zero
    // counts as failure.
    layout->record_count =
        static_cast<uint32_t>(std::min<uint64_t>(bytes / boot->record_size, UINT32_MAX));
    return layout->record_count > 0;
}

bool ReadMftRecord(platform::IRawVolume& volume,
                   const MftLayout& layout,
                   uint64_t number,
                   uint8_t* buffer) {
    // Numbers at or past the record count are refused before any offset is formed.
    if (number >= layout.record_count)
        return false;
    const uint64_t offset = number * layout.boot.record_size;
    const uint64_t cs = layout.boot.cluster_size;
    size_t size = layout.boot.record_size;
    uint8_t* out = buffer;
    uint64_t at_offset = offset;
    while (size > 0) {
        uint64_t vcn = at_offset / cs;
        const DataRun* run = FindRun(layout.runs, vcn);
        // Unlike ReadRunBytes, a sparse run fails here, since a record must exist on disk.
        if (!run || run->sparse)
            return false;
        const uint64_t in_run = BytesLeftInRun(*run, vcn, cs, at_offset);
        if (in_run == 0)
            return false;
        size_t chunk = static_cast<size_t>(std::min<uint64_t>(size, in_run));
        uint64_t at = (run->lcn + (vcn - run->vcn)) * cs + at_offset % cs;
        if (!ReadExact(volume, at, out, chunk))
            return false;
        out += chunk;
        at_offset += chunk;
        size -= chunk;
    }
    // The fixups are applied in place, so the buffer holds the repaired record on success.
    return ApplyFixup(buffer, layout.boot.record_size);
}

// The returned name points into `record`, not into a copy, so it is valid only while the record
// is. Its units are null when the record has no usable name. *base is set only when a name is
// found in an extension record.
DecodedName DecodeRecord(const uint8_t* record, size_t size, MftEntry* entry, uint64_t* base) {
    DecodedName found;
    *base = 0;
    auto header = DecodeRecordHeader(record, size);
    if (!header)
        return found;
    entry->flags = header->flags;
    entry->sequence = header->sequence;
    entry->size = kSizeUnknown;
    // A next attribute id of zero means no attribute was ever added, so only the header fields are
    // kept.
    if (header->next_attribute_id == 0)
        return found;
    bool have_time = false, have_name = false, have_size = false;
    const uint32_t bound = std::min<uint32_t>(header->next_attribute_id, kAttributeBound);
    WalkAttributes(record, *header, bound, true, [&](const AttributeView& a) {
        switch (a.type) {
            case kAttrStandardInformation:
                // Needs at least 36 resident bytes, for the time at offset 8 and the attribute
                // bits at offset 32. The bits are ORed into whatever the entry already holds.
                if (!a.non_resident && a.value_length >= 36) {
                    entry->time = Get64(a.value + 8);
                    entry->attributes |= Get32(a.value + 32);
                    have_time = true;
                }
                break;
            case kAttrFileName: {
                FileNameView fn;
                // Only the first usable name is taken, and names in namespace 2 are passed over so
                // that another $FILE_NAME of the record supplies the name.
                if (have_name || !DecodeFileName(a, &fn) || fn.name_space == 2)
                    break;
                uint16_t length = fn.name_length;
                // Trailing zero units are trimmed: a 5-unit name whose last two units are zero
                // keeps length 3.
                while (length > 0 && Get16(fn.name + 2 * (length - 1)) == 0)
                    --length;
                found.units = fn.name;
                found.length = length;
                entry->parent = fn.parent & kRecordNumberMask;
                if (header->base_reference != 0)
                    *base = header->base_reference & kRecordNumberMask;
                entry->attributes |= fn.flags;
                // The name's copy of the size is often stale; $DATA, when present, wins.
                if (entry->size == kSizeUnknown && fn.data_size != 0)
                    entry->size = fn.data_size;
                have_name = true;
                break;
            }
            case kAttrData:
                // Only unnamed $DATA sets the size. A non-resident one counts only from its first
                // extent, whose data size covers the whole stream.
                if (a.name_length != 0 || have_size)
                    break;
                if (!a.non_resident) {
                    entry->size = a.value_length;
                    have_size = true;
                } else if (a.start_vcn == 0) {
                    entry->size = a.data_size;
                    have_size = true;
                }
                break;
            default:
                break;
        }
        // The walk stops once the time, the name and the size are all found.
        return !(have_time && have_name && have_size);
    });
    return found;
}

// Returns the MFT's byte size, or 0 when the layout cannot be read; Parse relies on the layout
// this stores.
uint64_t MftParser::Load(platform::IRawVolume& volume) {
    if (!LoadMftLayout(volume, &layout_))
        return 0;
    return layout_.data_size;
}

char16_t* MftParser::PoolCopy(const uint8_t* units, uint16_t length) {
    // Names never straddle chunks: when the rest of a chunk is too short, a fresh chunk is begun
    // and the tail is left unused. For example, with 524,280 units used, a 10-unit name opens a
    // new chunk. Earlier pointers stay valid, because the chunks themselves never move. The copies
    // are not zero-terminated.
    if (pool_.empty() || pool_used_ + length > kPoolChunkUnits) {
        pool_.push_back(std::make_unique_for_overwrite<char16_t[]>(kPoolChunkUnits));
        pool_used_ = 0;
    }
    char16_t* at = pool_.back().get() + pool_used_;
    std::memcpy(at, units, 2u * length);
    pool_used_ += length;
    return at;
}

void MftParser::DecodeInto(uint8_t* record, uint32_t index) {
    const size_t size = layout_.boot.record_size;
    // Every record counts as parsed, including damaged ones.
    ++parsed_;
    // A record whose fixups cannot be applied is damaged: it stays an empty entry.
    if (!ApplyFixup(record, size))
        return;
    // The entry at `index` receives whatever DecodeRecord found.
    MftEntry& entry = entries_[index];
    uint64_t base = 0;
    DecodedName name = DecodeRecord(record, size, &entry, &base);
    if (name.units) {
        entry.name = PoolCopy(name.units, name.length);
        entry.name_length = name.length;
        ++named_;
        // Only named extension records are remembered, for LendExtensionNames.
        if (base != 0)
            extensions_.push_back({index, base});
    }
}

void MftParser::LendExtensionNames() {
    const size_t count = entries_.size();
    // Names carried by extension records belong to their base records.
    for (const Extension& e : extensions_) {
        // A base number outside the entries is skipped.
        if (e.base >= count)
            continue;
        MftEntry& ext = entries_[e.index];
        MftEntry& base = entries_[e.base];
        // The base record takes over the name and the parent, and the extension's parent is
        // cleared so that the name is not placed twice. When several extensions share one base,
        // the last one listed wins.
        base.name = ext.name;
        base.name_length = ext.name_length;
        base.parent = ext.parent;
        ext.parent = 0;
    }
}

uint32_t MftParser::ParseBuffer(uint8_t* bytes, size_t size, uint32_t record_size) {
    // The record size must be a power of two, at least 256: 1024 passes, while 1000 fails, since
    // 1000 & 999 is not zero.
    if (record_size < 256 || (record_size & (record_size - 1)) != 0)
        return 0;
    // Only the record size and count are set. The other layout fields stay zero, so Parse should
    // not follow without a Load.
    layout_ = MftLayout{};
    layout_.boot.record_size = record_size;
    const size_t count = std::min<size_t>(size / record_size, UINT32_MAX);
    layout_.record_count = static_cast<uint32_t>(count);
    entries_.assign(count, MftEntry{});
    parsed_ = named_ = 0;
    extensions_.clear();
    for (size_t i = 0; i < count; ++i)
        DecodeInto(bytes + i * record_size, static_cast<uint32_t>(i));
    LendExtensionNames();
    return parsed_;
}

uint32_t MftParser::Parse(platform::IRawVolume& volume) {
    const uint32_t count = layout_.record_count;
    const uint32_t rs = layout_.boot.record_size;
    const uint64_t cs = layout_.boot.cluster_size;
    entries_.assign(count, MftEntry{});
    parsed_ = named_ = 0;
    extensions_.clear();
    // The max(1, ...) keeps at least one cluster per piece when the cluster size exceeds 8 MiB.
    const uint64_t piece_clusters =
        std::max<uint64_t>(1, std::min(kReadPieceClusters, kReadPieceMaxBytes / cs));
    // The extra record size leaves room for a carried partial record, which is always shorter than
    // one record, ahead of a full piece.
    std::vector<uint8_t> buffer(static_cast<size_t>(piece_clusters * cs) + rs);
    size_t carry = 0;  // bytes of a record begun in the previous piece
    uint32_t index = 0;
    // Reading stops once count records' worth of bytes are taken, even where the runs reach
    // further.
    uint64_t bytes_left = uint64_t{count} * rs;
    for (const DataRun& run : layout_.runs) {
        uint64_t cluster = 0;
        while (cluster < run.length && bytes_left > 0 && index < count) {
            uint64_t n = std::min(piece_clusters, run.length - cluster);
            size_t piece = static_cast<size_t>(std::min<uint64_t>(n * cs, bytes_left));
            uint8_t* at = buffer.data() + carry;
            bool ok = true;
            if (run.sparse) {
                std::memset(at, 0, piece);
            } else {
                size_t got = 0;
                ok = volume.ReadAt((run.lcn + cluster) * cs, at, piece, &got) == platform::kRawOk &&
                     got == piece;
            }
            if (!ok) {
                // An unreadable piece leaves its records empty.
                std::memset(at, 0, piece);
            }
            size_t have = carry + piece;
            size_t pos = 0;
            // Only whole records are decoded; a partial record at the end of the buffer waits for
            // the next piece.
            while (have - pos >= rs && index < count) {
                DecodeInto(buffer.data() + pos, index++);
                pos += rs;
            }
            // Carry arises when a run ends inside a record. For example, a 1-cluster run of 512
            // bytes with 1024-byte records leaves 512 bytes carried to the next run, where they
            // are completed.
            carry = have - pos;
            if (carry)
                std::memmove(buffer.data(), buffer.data() + pos, carry);
            // The bytes budget shrinks by what was read, so the last piece is cut to end exactly
            // at the last record.
            bytes_left -= piece;
            cluster += n;
        }
    }
    LendExtensionNames();
    return parsed_;
}

}  // namespace kavo::ntfs
