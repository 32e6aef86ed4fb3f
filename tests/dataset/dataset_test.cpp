/*
 * Runs TDataSet through TMemoryDataSet and reads the dataset's call log to check the order of
 * cursor operations and events on open, close and a failed open. It then covers the record ring,
 * bookmarks, RecNo, editing and data links. A TCountingLink attached through a TDataSource sets
 * how many record buffers the dataset keeps, so the ring tests can compare buffer counts with
 * record counts. WalkForward and WalkBackward collect the Id of each visited record and leave the
 * dataset at its Eof or Bof end.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "dataset/data_source.h"
#include "dataset/field_conversion.h"
#include "memory_dataset.h"

namespace nexora {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::NumberedDataSet;
using testing::TMemoryDataSet;

// A link that wants a number of records and counts what it is told.
class TCountingLink : public TDataLink {
public:
  // Asks for the buffer count at construction; the ring fixture expects the dataset's BufferCount
  // to equal it once the link is attached and the dataset opened.
  explicit TCountingLink(std::size_t buffers) { SetBufferCount(buffers); }
  // Counted by the overrides below; the source test only checks that scrolls and changes together
  // reach two.
  int Scrolled = 0;
  int Changed = 0;

protected:
  void DataSetScrolled(std::intptr_t) override { ++Scrolled; }
  void DataSetChanged() override { ++Changed; }
};

// First, then Next until Eof. An empty dataset yields an empty vector, and a full walk ends with
// Eof set and the last record still current.
std::vector<std::int64_t> WalkForward(TDataSet &dataSet) {
  std::vector<std::int64_t> ids;
  for (dataSet.First(); !dataSet.Eof(); dataSet.Next()) {
    ids.push_back(dataSet.FieldByName("Id").AsInteger());
  }
  return ids;
}

// Mirror of WalkForward, from Last with Prior until Bof. It gives the Ids in descending order and
// ends on the first record.
std::vector<std::int64_t> WalkBackward(TDataSet &dataSet) {
  std::vector<std::int64_t> ids;
  for (dataSet.Last(); !dataSet.Bof(); dataSet.Prior()) {
    ids.push_back(dataSet.FieldByName("Id").AsInteger());
  }
  return ids;
}

TEST(DataSetLifecycle, OpenAndCloseCallTheOperationsInOrder) {
  TMemoryDataSet dataSet = NumberedDataSet(2);
  std::vector<std::string> &log = dataSet.Log();
  // Each handler appends to the same log the dataset writes, so framework events and overridable
  // operations interleave in one sequence.
  dataSet.BeforeOpen = [&](TDataSet &d) { log.push_back("BeforeOpen:" + std::to_string(d.State())); };
  dataSet.AfterOpen = [&](TDataSet &d) { log.push_back("AfterOpen:" + std::to_string(d.State())); };
  dataSet.AfterScroll = [&](TDataSet &) { log.push_back("AfterScroll"); };
  dataSet.BeforeClose = [&](TDataSet &) { log.push_back("BeforeClose"); };
  dataSet.AfterClose = [&](TDataSet &d) { log.push_back("AfterClose:" + std::to_string(d.State())); };
  dataSet.Open();
  // With no link asking for more buffers, Open reads a single record, and AfterScroll follows
  // AfterOpen.
  EXPECT_THAT(log, ElementsAre("BeforeOpen:0", "OpenCursor", "InternalOpen", "InternalInitFieldDefs", "GetRecord(next)",
                               "AfterOpen:1", "AfterScroll"));
  EXPECT_TRUE(dataSet.Active());
  EXPECT_TRUE(dataSet.Bof());
  EXPECT_FALSE(dataSet.Eof());
  ASSERT_EQ(dataSet.FieldCount(), 2u);
  EXPECT_EQ(dataSet.Fields(0).AsInteger(), 1);
  // Cleared so that the close sequence is compared on its own.
  log.clear();
  dataSet.Close();
  EXPECT_THAT(log, ElementsAre("BeforeClose", "CloseCursor", "InternalClose", "AfterClose:0"));
  EXPECT_EQ(dataSet.FieldCount(), 0u);
  // Each buffer allocated while open must be freed on close.
  EXPECT_EQ(dataSet.Allocated(), dataSet.Freed());
}

TEST(DataSetLifecycle, AFailedOpenLeavesTheDataSetClosedWithItsBuffersFreed) {
  TMemoryDataSet dataSet = NumberedDataSet(2);
  // Makes InternalOpen throw after OpenCursor has run, so the cleanup path is exercised.
  dataSet.FailOpen = true;
  bool afterOpen = false;
  dataSet.AfterOpen = [&](TDataSet &) { afterOpen = true; };
  EXPECT_THROW(dataSet.Open(), EDatabaseError);
  EXPECT_EQ(dataSet.State(), dsInactive);
  EXPECT_FALSE(afterOpen);
  // After the throw, the framework closes the cursor and runs InternalClose; neither field defs
  // nor any record are read.
  EXPECT_THAT(dataSet.Log(), ElementsAre("OpenCursor", "InternalOpen", "CloseCursor", "InternalClose"));
  EXPECT_EQ(dataSet.Allocated(), dataSet.Freed());
  // Reopening afterwards must work normally, showing that the failure left no state behind.
  dataSet.FailOpen = false;
  dataSet.Open();
  EXPECT_EQ(WalkForward(dataSet), (std::vector<std::int64_t>{1, 2}));
}

TEST(DataSetLifecycle, MisuseMessagesCarryTheDataSetName) {
  TMemoryDataSet dataSet = NumberedDataSet(1);
  try {
    dataSet.First();
    FAIL() << "First on a closed dataset";
  } catch (const EDatabaseError &error) {
    // Messages are prefixed with the name set by TMemoryDataSet's constructor.
    EXPECT_STREQ(error.what(), "Mem1: Cannot perform this operation on a closed dataset");
  }
  dataSet.Open();
  try {
    dataSet.FieldByName("Missing");
    FAIL() << "an unknown field";
  } catch (const EDatabaseError &error) {
    EXPECT_STREQ(error.what(), "Mem1: Field 'Missing' not found");
  }
  // Field lookup ignores case, so 'nAmE' finds the second field.
  EXPECT_EQ(&dataSet.FieldByName("nAmE"), &dataSet.Fields(1));
}

// Records is the row count of the numbered dataset; Buffers is the count the link asks for.
struct TRingCase {
  int Records;
  std::size_t Buffers;
};

// A numbered dataset of the case's size, opened with a data link that asks for the case's
// number of buffers.
class DataSetRing : public ::testing::TestWithParam<TRingCase> {
protected:
  // Source and link are wired before Open, so the buffer request is in place when the ring is
  // filled.
  DataSetRing() : dataSet_(NumberedDataSet(GetParam().Records)), link_(GetParam().Buffers) {
    source_.SetDataSet(&dataSet_);
    link_.SetDataSource(&source_);
    dataSet_.Open();
  }

  TMemoryDataSet dataSet_;
  TDataSource source_;
  TCountingLink link_;
};

TEST_P(DataSetRing, WalksVisitEveryRecordOnceInBothDirections) {
  const TRingCase c = GetParam();
  TMemoryDataSet &dataSet = dataSet_;
  EXPECT_EQ(dataSet.BufferCount(), c.Buffers);
  // Expected Ids run from 1 to Records; for example, 5 gives 1, 2, 3, 4, 5.
  std::vector<std::int64_t> expected(static_cast<std::size_t>(c.Records));
  std::iota(expected.begin(), expected.end(), 1);
  EXPECT_EQ(WalkForward(dataSet), expected);
  EXPECT_TRUE(dataSet.Eof());
  if (c.Records > 0) {
    // Next past the end keeps the last record.
    EXPECT_EQ(dataSet.FieldByName("Id").AsInteger(), c.Records);
  }
  std::reverse(expected.begin(), expected.end());
  EXPECT_EQ(WalkBackward(dataSet), expected);
  EXPECT_EQ(dataSet.IsEmpty(), c.Records == 0);
}

TEST_P(DataSetRing, AForwardWalkReadsEachRecordOnce) {
  const TRingCase c = GetParam();
  TMemoryDataSet &dataSet = dataSet_;
  dataSet.Log().clear();
  WalkForward(dataSet);
  // Only exact 'GetRecord(next)' entries are counted. Reads that run past the end are logged with
  // ':end' and do not count.
  const auto reads = std::count(dataSet.Log().begin(), dataSet.Log().end(), "GetRecord(next)");
  EXPECT_EQ(reads, c.Records);
  // Only a ring that was not full at the end goes back to its last record once, to ask
  // whether a record follows it.
  EXPECT_LE(std::count(dataSet.Log().begin(), dataSet.Log().end(), "InternalSetToRecord"), 1);
}

TEST_P(DataSetRing, MoveByCountsTheRecordsItMovedAndStopsAtTheEnds) {
  const TRingCase c = GetParam();
  TMemoryDataSet &dataSet = dataSet_;
  // Asking for more than exists stops at the last record. From record 1 of 5 it moves 4 and
  // returns 4; an empty or one-row dataset returns 0.
  const int forward = dataSet.MoveBy(c.Records + 5);
  EXPECT_EQ(forward, std::max(c.Records - 1, 0));
  EXPECT_EQ(dataSet.Eof(), true);
  const int back = dataSet.MoveBy(-2);
  // Moves back from the last record. With 5 rows it moves -2 to Id 3; with 1 row it cannot move
  // and returns 0.
  EXPECT_EQ(back, -std::min(2, std::max(c.Records - 1, 0)));
  if (c.Records > 0) {
    EXPECT_EQ(dataSet.FieldByName("Id").AsInteger(), c.Records + back);
  }
  // Moving far back stops at the first record. With 5 rows it returns -(5 - 2 - 1) = -2.
  EXPECT_EQ(dataSet.MoveBy(-(c.Records + 5)), -std::max(c.Records + back - 1, 0));
  EXPECT_TRUE(dataSet.Bof());
}

// Cases cover an empty dataset, fewer records than buffers (2, 4), an equal count (7, 7) and more
// records than buffers (5, 3 and 12, 4).
INSTANTIATE_TEST_SUITE_P(Rings, DataSetRing,
                         ::testing::Values(TRingCase{0, 1}, TRingCase{1, 1}, TRingCase{5, 1}, TRingCase{5, 3},
                                           TRingCase{2, 4}, TRingCase{12, 4}, TRingCase{7, 7}));

TEST(DataSetBookmarks, GotoBookmarkReturnsToTheRecordAndCentresTheRing) {
  TMemoryDataSet dataSet = NumberedDataSet(10);
  TDataSource source;
  source.SetDataSet(&dataSet);
  TCountingLink link(3);
  link.SetDataSource(&source);
  dataSet.Open();
  // From record 1, MoveBy(4) lands on record 5.
  dataSet.MoveBy(4);
  const TBookmark fifth = dataSet.GetBookmark();
  ASSERT_FALSE(fifth.empty());
  dataSet.Last();
  const TBookmark tenth = dataSet.GetBookmark();
  EXPECT_LT(dataSet.CompareBookmarks(fifth, tenth), 0);
  EXPECT_EQ(dataSet.CompareBookmarks(tenth, tenth), 0);
  // With three buffers, returning here centres the ring on record 5, so records 4, 5 and 6 are
  // held.
  dataSet.GotoBookmark(fifth);
  EXPECT_EQ(dataSet.FieldByName("Id").AsInteger(), 5);
  EXPECT_FALSE(dataSet.Bof());
  EXPECT_FALSE(dataSet.Eof());
  // The records around it are in the ring: moving one either way reads nothing new.
  dataSet.Log().clear();
  dataSet.Next();
  dataSet.Prior();
  dataSet.Prior();
  EXPECT_EQ(dataSet.FieldByName("Id").AsInteger(), 4);
  // An empty log means no overridable operation at all ran for the three moves, not even a
  // repositioning.
  EXPECT_TRUE(dataSet.Log().empty());
}

TEST(DataSetBookmarks, AnEmptyDataSetHasNoBookmark) {
  TMemoryDataSet dataSet = NumberedDataSet(0);
  dataSet.Open();
  EXPECT_TRUE(dataSet.GetBookmark().empty());
  EXPECT_TRUE(dataSet.Eof());
  // An empty dataset still has its fields, and they read as null.
  EXPECT_TRUE(dataSet.FieldByName("Id").IsNull());
}

TEST(DataSetNavigation, RecNoAndScrollEvents) {
  TMemoryDataSet dataSet = NumberedDataSet(6);
  int before = 0;
  int after = 0;
  dataSet.BeforeScroll = [&](TDataSet &) { ++before; };
  dataSet.AfterScroll = [&](TDataSet &) { ++after; };
  dataSet.Open();
  // SetRecNo positions on the fourth row (index 3) and resyncs, so Name reads name4.
  dataSet.SetRecNo(4);
  EXPECT_EQ(dataSet.RecNo(), 4);
  EXPECT_EQ(dataSet.FieldByName("Name").AsString(), "name4");
  EXPECT_EQ(dataSet.RecordCount(), 6);
  before = after = 0;
  dataSet.Next();
  dataSet.Next();
  dataSet.Next(); // finds the end: Eof, the last record stays
  EXPECT_TRUE(dataSet.Eof());
  dataSet.Next(); // at Eof: no move, no events
  // The move to 5, the move to 6 and the move that hits the end each fire both events; the fourth
  // Next fires none.
  EXPECT_EQ(before, 3);
  EXPECT_EQ(after, 3);
  EXPECT_EQ(dataSet.RecNo(), 6);
}

TEST(DataSetEditing, EditPostAndCancelRunTheirEventsAndKeepOldValues) {
  TMemoryDataSet dataSet = NumberedDataSet(3);
  std::vector<std::string> events;
  dataSet.BeforeEdit = [&](TDataSet &) { events.push_back("BeforeEdit"); };
  dataSet.AfterEdit = [&](TDataSet &) { events.push_back("AfterEdit"); };
  dataSet.BeforePost = [&](TDataSet &) { events.push_back("BeforePost"); };
  dataSet.AfterPost = [&](TDataSet &) { events.push_back("AfterPost"); };
  dataSet.BeforeCancel = [&](TDataSet &) { events.push_back("BeforeCancel"); };
  dataSet.AfterCancel = [&](TDataSet &) { events.push_back("AfterCancel"); };
  dataSet.Open();
  dataSet.Next();
  TField &name = dataSet.FieldByName("Name");
  // Writing a field in browse state raises an error.
  EXPECT_THROW(name.SetAsString("x"), EDatabaseError); // browse state
  dataSet.Edit();
  EXPECT_EQ(dataSet.State(), dsEdit);
  name.SetAsString("changed");
  EXPECT_TRUE(dataSet.Modified());
  EXPECT_EQ(name.AsString(), "changed");
  // OldValue holds the row as it was before Edit; after one Next, the current row is the second
  // one, name2.
  EXPECT_EQ(VariantToString(name.OldValue(), ftString), "name2");
  dataSet.Post();
  EXPECT_EQ(dataSet.State(), dsBrowse);
  EXPECT_EQ(name.AsString(), "changed");
  // Post copied the edited value into the second stored row, column 1.
  EXPECT_EQ(std::get<std::string>(dataSet.Rows()[1][1]), "changed");
  dataSet.Edit();
  name.SetAsString("dropped");
  dataSet.Cancel();
  // Cancel drops the pending value, so the field reads the posted row again.
  EXPECT_EQ(name.AsString(), "changed");
  EXPECT_THAT(events, ElementsAre("BeforeEdit", "AfterEdit", "BeforePost", "AfterPost", "BeforeEdit", "AfterEdit",
                                  "BeforeCancel", "AfterCancel"));
}

TEST(DataSetEditing, InsertChecksRequiredFieldsAndDeleteRemoves) {
  TMemoryDataSet dataSet = NumberedDataSet(2);
  bool newRecord = false;
  dataSet.OnNewRecord = [&](TDataSet &) { newRecord = true; };
  dataSet.Open();
  dataSet.Insert();
  EXPECT_TRUE(newRecord);
  EXPECT_EQ(dataSet.State(), dsInsert);
  // A new record starts with every field null.
  EXPECT_TRUE(dataSet.FieldByName("Id").IsNull());
  try {
    dataSet.Post();
    FAIL() << "a required field without a value";
  } catch (const EDatabaseError &error) {
    // Id is required in NumberedDataSet, so Post refuses the empty record with this message.
    EXPECT_STREQ(error.what(), "Mem1: Field 'Id' must have a value");
  }
  dataSet.FieldByName("Id").SetAsString("9");
  dataSet.FieldByName("Name").SetAsString("nine");
  dataSet.Post();
  EXPECT_EQ(dataSet.FieldByName("Id").AsInteger(), 9);
  // The new row is inserted at the current position, the first record, so it comes before 1 and 2.
  EXPECT_EQ(WalkForward(dataSet), (std::vector<std::int64_t>{9, 1, 2}));
  dataSet.First();
  dataSet.Delete();
  EXPECT_EQ(WalkForward(dataSet), (std::vector<std::int64_t>{1, 2}));
  // Closing while inserting cancels the new record.
  dataSet.Insert();
  dataSet.Close();
  // Close cancels the insert, so no row is added.
  EXPECT_EQ(dataSet.Rows().size(), 2u);
}

TEST(DataSetSources, LinksHearScrollsAndMasterLinksFollowTheMaster) {
  TMemoryDataSet master = NumberedDataSet(4);
  TDataSource source;
  source.SetDataSet(&master);
  TCountingLink link(1);
  link.SetDataSource(&source);
  TMemoryDataSet detail = NumberedDataSet(1);
  TMasterDataLink masterLink(detail);
  std::vector<std::int64_t> seen;
  // Reads the master's Id each time the master changes record.
  masterLink.OnMasterChange = [&] { seen.push_back(masterLink.Fields().at(0)->AsInteger()); };
  bool disabled = false;
  masterLink.OnMasterDisable = [&] { disabled = true; };
  masterLink.SetFieldNames("Id");
  masterLink.SetDataSource(&source);
  master.Open();
  master.Next();
  master.Next();
  // The two Nexts notify the plain link at least twice, as scrolls or changes.
  EXPECT_GE(link.Scrolled + link.Changed, 2);
  ASSERT_FALSE(seen.empty());
  // The first change is seen on open at Id 1, and the last one after two Nexts at Id 3.
  EXPECT_EQ(seen.front(), 1);
  EXPECT_EQ(seen.back(), 3);
  master.Close();
  // Closing the master disables the master link.
  EXPECT_TRUE(disabled);
  // The master's source cannot be given the detail itself.
  try {
    source.SetDataSet(&detail);
    FAIL() << "a circular link";
  } catch (const EDatabaseError &error) {
    EXPECT_STREQ(error.what(), "Circular data links are not allowed");
  }
}

} // namespace
} // namespace nexora
