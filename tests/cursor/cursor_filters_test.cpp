/*
 * These parameterised tests cover cursor filters. TIdFilter wraps a predicate on a record's Id and
 * is added with AddFilter. One case keeps half of 400 records under a threshold of 1, expecting a
 * bitmap; the other keeps one in a hundred under a threshold of 5, expecting a key list. Each case
 * checks the visible set in two index orders, FindKey, bookmarks and backward walks, inserts,
 * counts, and a filter added while a range is set.
 */
#include <gtest/gtest.h>

#include <functional>

#include "cursor/cursor_test_support.h"

namespace nexora {
namespace {

using testing::Insert;
using testing::ReadPerson;
using testing::TPeopleTable;
using testing::TPerson;
using testing::TTempDir;

// Accepts the people whose Id the predicate likes.
class TIdFilter : public TCursorFilter {
public:
  explicit TIdFilter(std::function<bool(std::int64_t)> likes) : likes_(std::move(likes)) {}
  // Reads the Id from the image being judged, not from the cursor's current record.
  bool Accepts(const TDataCursor &cursor, std::span<const std::uint8_t> image) override {
    return likes_(std::get<std::int64_t>(ReadFieldValue(cursor.FieldDef(testing::Id), image)));
  }

private:
  std::function<bool(std::int64_t)> likes_;
};

// Divisor picks the accepted Ids (multiples of it); KeyList is what UsesKeyList must report once
// the filter is added.
struct TFilterCase {
  const char *Name;
  std::int64_t Divisor;
  // TableFilterIndexThreshhold: percent of visible records up to which moves use a key list.
  std::uint8_t Threshold;
  bool KeyList;
};

class CursorFilters : public ::testing::TestWithParam<TFilterCase> {
protected:
  // Collects the Ids in the cursor's active order through testing::Walk.
  std::vector<std::int64_t> Ids() {
    std::vector<std::int64_t> ids;
    for (const TPerson &person : testing::Walk(*cursor_)) {
      ids.push_back(person.Id);
    }
    return ids;
  }

  TTempDir dir_;
  TPeopleTable people_{dir_.File("")};
  std::unique_ptr<TDataCursor> cursor_ = people_.OpenCursor();
};

TEST_P(CursorFilters, OnlyAcceptedRecordsAreVisibleInEveryOrder) {
  const TFilterCase &c = GetParam();
  // The engine setting is changed before AddFilter, which is when UsesKeyList is checked.
  people_.Engine().Engine().Settings().TableFilterIndexThreshhold = c.Threshold;
  for (std::int64_t id = 1; id <= 400; ++id) {
    // 37 and 401 share no factor and 401 is prime, so (id * 37) % 401 gives each Id from 1 to 400
    // exactly once in scrambled order: id 1 gives 37, id 11 gives 407 % 401 = 6.
    Insert(*cursor_, {(id * 37) % 401, -id, "n", ""});
  }
  cursor_->AddFilter(std::make_shared<TIdFilter>([&](std::int64_t id) { return id % c.Divisor == 0; }));
  // Divisor 2 shows 200 of 400 records (50%), above a threshold of 1, so no key list. Divisor 100
  // shows 4 records (1%), within 5, so a key list.
  EXPECT_EQ(cursor_->UsesKeyList(), c.KeyList);
  std::vector<std::int64_t> expected;
  for (std::int64_t id = 1; id <= 400; ++id) {
    if (id % c.Divisor == 0) {
      expected.push_back(id);
    }
  }
  EXPECT_EQ(Ids(), expected);
  EXPECT_EQ(cursor_->GetRecordCount(), static_cast<std::int32_t>(expected.size()));
  // Descending codes visit them in insertion order.
  cursor_->SetIndexName("ByCode");
  // Sorted before the compare because ByCode visits records in insertion order, not Id order.
  std::vector<std::int64_t> byCode = Ids();
  std::sort(byCode.begin(), byCode.end());
  EXPECT_EQ(byCode, expected);
  cursor_->SetIndexNumber(0);
  // Looking for a hidden record lands on the next visible one.
  std::vector<std::uint8_t> image(cursor_->RecordSize(), 0);
  // expected.front() + 1 is never accepted: 3 for divisor 2, 101 for divisor 100. FindKey misses
  // and lands on the next visible record, 4 or 200.
  WriteFieldValue(cursor_->FieldDef(testing::Id), image, expected.front() + 1, 0);
  EXPECT_FALSE(cursor_->FindKey(cursor_->BuildKey(image).data(), true));
  EXPECT_EQ(ReadPerson(*cursor_, cursor_->CurrentRecord()).Id, expected[1]);
  // Bookmarks and backward walks see the same set.
  const std::vector<std::uint8_t> bookmark = cursor_->GetBookmark();
  cursor_->Last();
  EXPECT_TRUE(cursor_->GotoBookmark(bookmark, false));
  std::vector<std::int64_t> backward;
  for (const TPerson &person : testing::WalkBack(*cursor_)) {
    backward.push_back(person.Id);
  }
  std::reverse(backward.begin(), backward.end());
  EXPECT_EQ(backward, expected);
  // A new accepted record joins, a new hidden one does not.
  Insert(*cursor_, {1000 * c.Divisor, 5000, "n", ""});
  // 1000 * Divisor is a multiple of Divisor and is accepted; the one after it is not, so only one
  // record joins.
  Insert(*cursor_, {1000 * c.Divisor + 1, 5001, "n", ""});
  expected.push_back(1000 * c.Divisor);
  EXPECT_EQ(Ids(), expected);
  EXPECT_EQ(cursor_->GetRecordCount(), static_cast<std::int32_t>(expected.size()));
  cursor_->ClearFilters();
  // With the filters cleared, all 400 plus 2 records count.
  EXPECT_EQ(cursor_->GetRecordCount(), 402);
}

TEST_P(CursorFilters, AFirstFilterAddedUnderARangeKeepsTheRangesRecords) {
  for (std::int64_t id = 1; id <= 40; ++id) {
    Insert(*cursor_, {id, -id, "n", ""});
  }
  std::vector<std::uint8_t> low(cursor_->RecordSize(), 0);
  std::vector<std::uint8_t> high(cursor_->RecordSize(), 0);
  WriteFieldValue(cursor_->FieldDef(testing::Id), low, std::int64_t{10}, 0);
  WriteFieldValue(cursor_->FieldDef(testing::Id), high, std::int64_t{29}, 0);
  // The range covers Ids 10 to 29 inclusive, and the filter then keeps the even ones: 10 records.
  cursor_->SetRange(false, low.data(), 1, high.data(), 1);
  cursor_->AddFilter(std::make_shared<TIdFilter>([](std::int64_t id) { return id % 2 == 0; }));
  EXPECT_EQ(Ids(), (std::vector<std::int64_t>{10, 12, 14, 16, 18, 20, 22, 24, 26, 28}));
  EXPECT_EQ(cursor_->GetRecordCount(), 10);
}

// The test names come from KeyList, so the two cases are named Bitmap and KeyList.
INSTANTIATE_TEST_SUITE_P(BitmapOrKeyList, CursorFilters,
                         ::testing::Values(TFilterCase{"half through the index", 2, 1, false},
                                           TFilterCase{"few through a key list", 100, 5, true}),
                         [](const auto &info) { return std::string(info.param.KeyList ? "KeyList" : "Bitmap"); });

} // namespace
} // namespace nexora
