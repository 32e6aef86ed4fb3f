/*
 * Covers record filtering through the OnFilterRecord event. It compares random accept sets with
 * plain walks in both directions and through two indexes, and shows RecordCount following the
 * FilterRecordCounts setting. It also combines filters with ranges, record numbers and key
 * searches, shows that swapping the event refilters, and shows that filter expressions are
 * refused. The fixture creates 60 people for each test, and FilterBy installs an event that looks
 * each Id up in a vector of flags. TFilterRecordCountsScope changes the default engine's setting
 * and restores it on exit, so no test leaves it changed for the next.
 */
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "table_test_support.h"

namespace nexora {
namespace {

using testing::TTableFixture;

// Accept vectors hold People + 1 flags so Ids 1 to 60 index them directly; slot 0 is unused.
constexpr int People = 60;

// Sets the default engine component's FilterRecordCounts for a scope.
class TFilterRecordCountsScope {
public:
  // Saves the current setting before changing it, and the destructor puts it back; copying is
  // deleted so the restore runs once.
  explicit TFilterRecordCountsScope(bool value) : saved_(DefaultEngine().FilterRecordCounts()) {
    DefaultEngine().SetFilterRecordCounts(value);
  }
  ~TFilterRecordCountsScope() { DefaultEngine().SetFilterRecordCounts(saved_); }
  TFilterRecordCountsScope(const TFilterRecordCountsScope &) = delete;
  TFilterRecordCountsScope &operator=(const TFilterRecordCountsScope &) = delete;

private:
  bool saved_;
};

class TableFilters : public ::testing::Test, protected TTableFixture {
protected:
  void SetUp() override {
    CreatePeople(People);
    table_ = NewTable();
  }
  std::int64_t Id() const { return table_->FieldByName("Id").AsInteger(); }
  // The Ids from First to Eof; the walk from Last to Bof must give them in reverse.
  std::vector<std::int64_t> Walk() {
    std::vector<std::int64_t> forward;
    for (table_->First(); !table_->Eof(); table_->Next()) {
      forward.push_back(Id());
    }
    std::vector<std::int64_t> backward;
    for (table_->Last(); !table_->Bof(); table_->Prior()) {
      // Inserting at the front puts the backward walk in forward order for the comparison.
      backward.insert(backward.begin(), Id());
    }
    EXPECT_EQ(forward, backward);
    return forward;
  }
  // Accepts the records whose Id the set holds; counts the calls and checks the state.
  void FilterBy(const std::vector<bool> &accepted) {
    // The flags are captured by value, so the caller's vector may go away; at() throws for an Id
    // past its end.
    table_->SetOnFilterRecord([this, accepted](TDataSet &dataSet, bool &accept) {
      EXPECT_EQ(&dataSet, table_.get());
      EXPECT_EQ(dataSet.State(), dsFilter);
      accept = accepted.at(static_cast<std::size_t>(Id()));
      ++calls_;
    });
  }

  std::unique_ptr<TNEXORATable> table_;
  int calls_ = 0;
};

TEST_F(TableFilters, RandomAcceptAgreesWithAPlainFilteredWalk) {
  struct TCase {
    const char *Index;
    double Share; // of the records accepted
  };
  const TCase cases[] = {
      // ByCode runs from Code 99 (Id 1) down: Id order again, through another index.
      {"", 0.5}, {"", 0.03}, {"", 0.0}, {"", 1.0}, {"ByCode", 0.4},
  };
  // The fixed seed repeats the picks; shares 0.0 and 1.0 give an empty and a full set.
  std::mt19937 random(20240611);
  for (const TCase &c : cases) {
    SCOPED_TRACE(std::string(c.Index) + " " + std::to_string(c.Share));
    std::bernoulli_distribution pick(c.Share);
    std::vector<bool> accepted(People + 1);
    std::vector<std::int64_t> expected;
    for (int id = 1; id <= People; ++id) {
      accepted[static_cast<std::size_t>(id)] = pick(random);
      if (accepted[static_cast<std::size_t>(id)]) {
        expected.push_back(id);
      }
    }
    // The index and the event are set while closed, so Open applies them.
    table_->SetIndexName(c.Index);
    FilterBy(accepted);
    table_->SetFiltered(true);
    table_->Open();
    // calls_ is never reset, so after the first case this only shows the event has run at some
    // point.
    EXPECT_GT(calls_, 0);
    EXPECT_EQ(Walk(), expected);
    EXPECT_EQ(table_->RecordCount(), static_cast<std::int32_t>(expected.size()));
    EXPECT_EQ(table_->IsEmpty(), expected.empty());
    if (!expected.empty()) {
      table_->First();
      EXPECT_EQ(Id(), expected.front());
      table_->Last();
      EXPECT_EQ(Id(), expected.back());
    }
    // Turning the filter off on an open table brings back all 60 records at once.
    table_->SetFiltered(false);
    EXPECT_EQ(table_->RecordCount(), People);
    table_->Close();
  }
}

TEST_F(TableFilters, RecordCountFollowsFilterRecordCounts) {
  table_->Open();
  std::vector<bool> accepted(People + 1);
  // Ids 3, 6, ... 60 make 20 accepted records, People / 3.
  for (int id = 3; id <= People; id += 3) {
    accepted[static_cast<std::size_t>(id)] = true;
  }
  FilterBy(accepted);
  table_->SetFiltered(true);
  {
    TFilterRecordCountsScope counts(true);
    EXPECT_EQ(table_->RecordCount(), People / 3);
  }
  {
    TFilterRecordCountsScope counts(false);
    EXPECT_EQ(table_->RecordCount(), People); // the table's count: no filtered count
  }
  table_->SetFiltered(false);
  {
    TFilterRecordCountsScope counts(false);
    EXPECT_EQ(table_->RecordCount(), People);
  }
}

TEST_F(TableFilters, FilterWithARangeAndRecordNumbers) {
  table_->Open();
  std::vector<bool> even(People + 1);
  for (int id = 2; id <= People; id += 2) {
    even[static_cast<std::size_t>(id)] = true;
  }
  FilterBy(even);
  table_->SetFiltered(true);
  // Record numbers count the records the filter hides.
  table_->First();
  EXPECT_EQ(Id(), 2);
  // Record numbers count the hidden records too, so Id 2 is record 2.
  EXPECT_EQ(table_->RecNo(), 2);
  // Record 7 is Id 7, which the filter hides, so the cursor moves on to Id 8.
  table_->SetRecNo(7); // hidden: the next visible record
  EXPECT_EQ(Id(), 8);
  EXPECT_EQ(table_->RecNo(), 8);

  // The range holds Ids 10 to 21, and the filter keeps the six even ones.
  table_->SetRange({std::int64_t{10}}, {std::int64_t{21}});
  EXPECT_EQ(Walk(), (std::vector<std::int64_t>{10, 12, 14, 16, 18, 20}));
  EXPECT_EQ(table_->RecordCount(), 6);
  table_->First();
  // Inside a range the numbering starts again from the first visible record, Id 10.
  EXPECT_EQ(table_->RecNo(), 1); // within the range
  EXPECT_TRUE(table_->FindKey({std::int64_t{14}}));
  EXPECT_FALSE(table_->FindKey({std::int64_t{15}})); // the filter hides it
  // FindNearest lands on the next visible record, since 15 is hidden.
  table_->FindNearest({std::int64_t{15}});
  EXPECT_EQ(Id(), 16);
  table_->CancelRange();
  // Without the range, the 30 even Ids remain.
  EXPECT_EQ(table_->RecordCount(), People / 2);
}

TEST_F(TableFilters, ChangingTheEventRefilters) {
  table_->Open();
  FilterBy(std::vector<bool>(People + 1, false));
  table_->SetFiltered(true);
  EXPECT_TRUE(table_->IsEmpty());
  std::vector<bool> first(People + 1);
  first[1] = true;
  // Replacing the event refilters at once without toggling Filtered.
  FilterBy(first);
  EXPECT_EQ(Walk(), (std::vector<std::int64_t>{1}));
  table_->SetOnFilterRecord(nullptr); // Filtered without an event hides nothing
  EXPECT_EQ(table_->RecordCount(), People);
}

TEST_F(TableFilters, FilterExpressionsRaise) {
  // An empty filter is accepted; any other text raises, with the component name in front.
  table_->SetFilter("");
  EXPECT_EQ(table_->Filter(), "");
  try {
    table_->SetFilter("Id > 3");
    ADD_FAILURE() << "a filter expression was taken";
  } catch (const EDatabaseError &error) {
    EXPECT_STREQ(error.what(), "NEXORATable1: Filter expressions are not supported");
  }
}

} // namespace
} // namespace nexora
