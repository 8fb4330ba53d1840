// Texts on how a batch went: files read, records a table could not keep.
#include "view/batch_status.h"

#include <gtest/gtest.h>

namespace sorvane::view {
namespace {

// ResetCounts runs first so every count starts from zero, and each Append raises its type's count
// by one even past the records a table stores. For example, {{1, 1001}} gives type 1 a count of
// 1001.
decode::RecordStore StoreWithCounts(std::initializer_list<std::pair<int, int>> counts) {
    decode::RecordStore store;
    store.ResetCounts();
    for (const auto& [type, n] : counts) {
        for (int i = 0; i < n; ++i) store.Append(type);
    }
    return store;
}

TEST(BatchStatus, FilesRead) { EXPECT_EQ(FilesReadText(2, 3), "(2 of 3 files read)"); }

TEST(BatchStatus, KeptRecords) {
    struct Case {
        const char* name;
        std::initializer_list<std::pair<int, int>> counts;
        const char* summary;
    };
    // A table holding exactly 1000 records is not beyond its limit, so the first case gives an
    // empty summary. In the last case type 2, with 999 records, is left out of the list. The
    // shared clause "the first 1000 of each" is used only when more than one type is named.
    const Case cases[] = {
        {"every table kept all", {{1, 1000}, {2, 3}}, ""},
        {"one table beyond", {{1, 1001}}, "type 1: 1001 records, the first 1000 are kept"},
        {"several tables beyond",
         {{1, 1002}, {2, 999}, {4, 1500}},
         "type 1: 1002 records, type 4: 1500 records; the first 1000 of each are kept"},
    };
    for (const Case& c : cases) {
        const decode::RecordStore store = StoreWithCounts(c.counts);
        EXPECT_EQ(KeptRecordsSummary(store), c.summary) << c.name;
    }
    const decode::RecordStore store = StoreWithCounts({{2, 1200}});
    EXPECT_EQ(KeptRecordsText(store, 2), "type 2: 1200 records, the first 1000 are kept");
    // Type 1 never received a record, so it is within its limit and gets no text.
    EXPECT_EQ(KeptRecordsText(store, 1), "");
}

}  // namespace
}  // namespace sorvane::view
