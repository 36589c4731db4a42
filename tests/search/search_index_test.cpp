// The name filters of a database a live fold made: those of the entries the fold took over
// come from the previous database's filters, and the whole equals a fresh build.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "database/live_database.h"
#include "search/search_index.h"
#include "tests/database/change_model.h"

namespace kavo {
namespace {

std::u16string Name(std::mt19937& rng) {
    static const char16_t* const kParts[] = {u"re", u"Port", u"data", u"x",    u"\u00E9t\u00E9",
                                             u"_",  u"32",   u"lib",  u".txt", u"Doc"};
    std::u16string name;
    const int parts = 1 + static_cast<int>(rng() % 4);
    for (int i = 0; i < parts; ++i) {
        name += kParts[rng() % 10];
    }
    return name;
}

TEST(SearchIndexTest, AFoldsFiltersAreThoseOfAFreshBuild) {
    std::mt19937 rng(7);
    const std::vector<NewRecord> tree = test::RandomTree(600, 60, rng, [&](uint32_t i, bool) {
        return Name(rng) + std::u16string(1, static_cast<char16_t>(u'a' + i % 26));
    });
    std::shared_ptr<LoadedDatabase> db = BuildLoadedDatabase(tree);
    ASSERT_EQ(db->RecordCount(), 601);
    std::shared_ptr<const SearchIndex> index = SearchIndex::Build(*db);
    FoldedIndexChain chain;
    EXPECT_EQ(chain.Next(*db)->pairs, index->pairs);
    // A chain given the filters of the database its index starts from carries them from the
    // first hand-over on.
    FoldedIndexChain seeded;
    EXPECT_FALSE(seeded.Started());
    seeded.Seed(db.get(), index);
    EXPECT_TRUE(seeded.Started());
    LiveDatabase live(db);
    uint32_t next_key = 9000;
    for (int round = 0; round < 6; ++round) {
        std::vector<ChangeRecord> batch;
        for (int k = 0; k < 20; ++k) {
            const NewRecord& v = tree[61 + rng() % 540];
            const RecordKey folder = tree[rng() % 61].key;
            switch (rng() % 3) {
                case 0:
                    batch.push_back(MakeCreate(MakeRecordKey(next_key++, 2), folder, Name(rng),
                                               rng() % 4 == 0, 1, 1));
                    break;
                case 1:
                    batch.push_back(MakeRename(v.key, v.name,
                                               tree[static_cast<size_t>(v.parent)].key, Name(rng),
                                               false, 1, 1));
                    break;
                default:
                    batch.push_back(MakeDelete(v.key, v.name, false));
            }
        }
        live.Apply(batch);
        ASSERT_TRUE(live.Merge().merged);
        const std::shared_ptr<LoadedDatabase> folded = live.Current()->BasePtr();
        ASSERT_EQ(folded->MergedFrom(), db.get());
        EXPECT_FALSE(folded->CopiedEntryRuns().empty());
        const std::shared_ptr<const SearchIndex> carried =
            SearchIndex::BuildAfterFold(*folded, db.get(), *index);
        const std::shared_ptr<const SearchIndex> fresh = SearchIndex::Build(*folded);
        ASSERT_EQ(carried->pairs, fresh->pairs) << round;
        ASSERT_EQ(carried->exact, fresh->exact) << round;
        ASSERT_EQ(carried->slices, fresh->slices) << round;
        // The filters of another database are not taken for the previous ones.
        EXPECT_EQ(SearchIndex::BuildAfterFold(*folded, folded.get(), *index)->pairs, fresh->pairs);
        EXPECT_EQ(chain.Next(*folded)->exact, fresh->exact);
        EXPECT_EQ(seeded.Next(*folded)->pairs, fresh->pairs);
        db = folded;
        index = carried;
    }
}

// Each slice holds one bit of every entry's masks, and nothing past the last entry.
TEST(SearchIndexTest, SlicesHoldTheEntriesMasksBitByBit) {
    std::mt19937 rng(11);
    const std::vector<NewRecord> tree = test::RandomTree(300, 30, rng, [&](uint32_t i, bool) {
        return Name(rng) + std::u16string(1, static_cast<char16_t>(u'a' + i % 26));
    });
    const std::shared_ptr<LoadedDatabase> db = BuildLoadedDatabase(tree);
    const std::shared_ptr<const SearchIndex> index = SearchIndex::Build(*db);
    ASSERT_NE(index->size() % 64, 0u);  // a last word only partly used
    ASSERT_EQ(index->slices.size(), SearchIndex::kSliceCount * index->SliceWords());
    for (unsigned b = 0; b < SearchIndex::kSliceCount; ++b) {
        const uint64_t* slice = index->Slice(b);
        for (size_t n = 0; n < index->SliceWords() * 64; ++n) {
            const bool in_slice = ((slice[n / 64] >> (n % 64)) & 1) != 0;
            bool in_entry = false;
            if (n < index->size()) {
                in_entry = b < SearchIndex::kExactSlice
                               ? ((index->pairs[n] >> b) & 1) != 0
                               : ((index->exact[n] >> (b - SearchIndex::kExactSlice)) & 1) != 0;
            }
            ASSERT_EQ(in_slice, in_entry) << "slice " << b << " entry " << n;
        }
    }
}

}  // namespace
}  // namespace kavo
