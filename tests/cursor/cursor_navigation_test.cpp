/*
 * Tests of how a TDataCursor moves over a people table: empty and one-record edges, record
 * numbers, switching indexes, bookmarks, ranges, read-ahead statistics, rebuilding an index whose
 * file was removed, and table naming with exclusive opens. Each CursorNavigation test gets a fresh
 * temporary directory, a people table in it and a cursor opened on that table. Helpers insert rows
 * by Id and read the Id of the current record. Most checks go through First or Last followed by
 * Next or Prior, comparing the returned code (NEXORA_NONE, NEXORA_EOF, NEXORA_BOF) and the Bof/Eof
 * flags. The leaf-chain test builds its own one-index table with small pages and weighs cache
 * transfers against reads.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <numeric>

#include "cursor/cursor_test_support.h"

namespace nexora {
namespace {

using testing::FieldDefOf;
using testing::Id;
using testing::Insert;
using testing::Name;
using testing::RaisedCode;
using testing::ReadPerson;
using testing::TPeopleTable;
using testing::TPerson;
using testing::TTempDir;
using testing::TTestEngine;

class CursorNavigation : public ::testing::Test {
protected:
  // The buffer is filled with 0xAB, not zero, so a test can see whether a failed move cleared it.
  std::vector<std::uint8_t> Image() { return std::vector<std::uint8_t>(cursor_->RecordSize(), 0xAB); }
  void InsertIds(std::initializer_list<std::int64_t> ids) {
    for (const std::int64_t id : ids) {
      // Code is 1000 - id, so codes fall as ids rise. For example, id 10 gives code 990 and name
      // "name 10".
      Insert(*cursor_, {id, 1000 - id, "name " + std::to_string(id), ""});
    }
  }
  // Reads the cursor's own current-record buffer, not an image the test passed to a move.
  std::int64_t CurrentId() { return ReadPerson(*cursor_, cursor_->CurrentRecord()).Id; }

  // The order of these members matters: they are built in declaration order, and people_ uses dir_
  // while cursor_ uses people_.
  TTempDir dir_;
  TPeopleTable people_{dir_.File("")};
  std::unique_ptr<TDataCursor> cursor_ = people_.OpenCursor();
};

TEST_F(CursorNavigation, AnEmptyTableHasNoRecordEitherWay) {
  EXPECT_TRUE(cursor_->Bof());
  EXPECT_TRUE(cursor_->Eof());
  std::vector<std::uint8_t> image = Image();
  // A failed move on an empty table must zero the caller's buffer, which is checked below.
  EXPECT_EQ(cursor_->Next(image.data()), NEXORA_EOF);
  EXPECT_TRUE(std::all_of(image.begin(), image.end(), [](std::uint8_t b) { return b == 0; }));
  image = Image();
  EXPECT_EQ(cursor_->Prior(image.data()), NEXORA_BOF);
  EXPECT_TRUE(std::all_of(image.begin(), image.end(), [](std::uint8_t b) { return b == 0; }));
  EXPECT_EQ(cursor_->GetRecordCount(), 0);
  EXPECT_EQ(cursor_->GetRecNo(), 0);
  EXPECT_EQ(cursor_->GetCurrentRecord(image.data(), false), NEXORA_NOCURRREC);
}

TEST_F(CursorNavigation, NextAfterFirstDeliversTheFirstAndPriorAfterLastTheLast) {
  InsertIds({30, 10, 20});
  std::vector<std::uint8_t> image = Image();
  // After First the cursor stands before the first record with Bof set. Under the primary index
  // the next record is the lowest Id, 10, not the first one inserted.
  cursor_->First();
  EXPECT_TRUE(cursor_->Bof());
  ASSERT_EQ(cursor_->Next(image.data()), NEXORA_NONE);
  EXPECT_EQ(ReadPerson(*cursor_, image).Id, 10);
  cursor_->Last();
  EXPECT_TRUE(cursor_->Eof());
  ASSERT_EQ(cursor_->Prior(image.data()), NEXORA_NONE);
  EXPECT_EQ(ReadPerson(*cursor_, image).Id, 30);
  // Next on the last record reports the end and stays; Prior then gives the last one itself.
  EXPECT_EQ(cursor_->Next(image.data()), NEXORA_EOF);
  EXPECT_TRUE(cursor_->Eof());
  ASSERT_EQ(cursor_->Prior(image.data()), NEXORA_NONE);
  EXPECT_EQ(ReadPerson(*cursor_, image).Id, 30);
  // A second Prior moves on normally, from 30 to 20.
  ASSERT_EQ(cursor_->Prior(image.data()), NEXORA_NONE);
  EXPECT_EQ(ReadPerson(*cursor_, image).Id, 20);
}

TEST_F(CursorNavigation, OneRecord) {
  InsertIds({5});
  std::vector<std::uint8_t> image = Image();
  cursor_->First();
  ASSERT_EQ(cursor_->Next(image.data()), NEXORA_NONE);
  EXPECT_EQ(ReadPerson(*cursor_, image).Id, 5);
  EXPECT_EQ(cursor_->Next(image.data()), NEXORA_EOF);
  EXPECT_EQ(cursor_->GetRecordCount(), 1);
}

TEST_F(CursorNavigation, SetRecNo) {
  InsertIds({4, 2, 3, 1});
  // Numbers of zero or below fail and leave Bof set with Id 1 current. A number past the count of
  // 4 fails, sets Eof and leaves Id 4 current. Numbers from 1 to 4 land exactly.
  const struct {
    std::int32_t RecNo;
    bool Landed;
    bool Bof;
    bool Eof;
    std::int64_t Id;
  } cases[] = {{0, false, true, false, 1}, {-3, false, true, false, 1}, {5, false, false, true, 4},
               {1, true, false, false, 1}, {3, true, false, false, 3},  {4, true, false, false, 4}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.RecNo);
    EXPECT_EQ(cursor_->SetRecNo(c.RecNo), c.Landed);
    EXPECT_EQ(cursor_->Bof(), c.Bof);
    EXPECT_EQ(cursor_->Eof(), c.Eof);
    // The current Id is checked even when the call fails, because the cursor keeps the nearest
    // record's image.
    EXPECT_EQ(CurrentId(), c.Id);
    if (c.Landed) {
      EXPECT_EQ(cursor_->GetRecNo(), c.RecNo);
    }
  }
}

TEST_F(CursorNavigation, IndexesOrderTheirKeys) {
  Insert(*cursor_, {1, 50, "beta", ""});
  Insert(*cursor_, {2, 70, "Alpha", ""});
  Insert(*cursor_, {3, 60, "ALPHA", ""});
  Insert(*cursor_, {4, 40, "alpha", ""});
  const auto ids = [&] {
    std::vector<std::int64_t> result;
    for (const TPerson &person : testing::Walk(*cursor_)) {
      result.push_back(person.Id);
    }
    return result;
  };
  // Index 0 is the primary index, which orders by Id.
  EXPECT_EQ(ids(), (std::vector<std::int64_t>{1, 2, 3, 4}));
  cursor_->SetIndexName("BYCODE");
  // "BYCODE" here and "ByCode" later both select index 1.
  EXPECT_EQ(cursor_->IndexNumber(), 1);
  // Codes 50, 70, 60, 40 for Ids 1 to 4, sorted descending, give 70, 60, 50, 40, which is Ids 2,
  // 3, 1, 4.
  EXPECT_EQ(ids(), (std::vector<std::int64_t>{2, 3, 1, 4})); // descending codes
  cursor_->SetIndexName("ByName");
  // Equal names without regard to case, in record-ID order, then "beta".
  EXPECT_EQ(ids(), (std::vector<std::int64_t>{2, 3, 4, 1}));
  // An empty name selects index 0.
  cursor_->SetIndexName("");
  EXPECT_EQ(cursor_->IndexNumber(), 0);
  // An unknown name raises an error and leaves the index number as it was.
  EXPECT_EQ(RaisedCode([&] { cursor_->SetIndexName("nope"); }), NEXORA_INVALIDINDEXNAME);
  EXPECT_EQ(cursor_->IndexNumber(), 0);
  // Natural order follows the physical records. The inserts ran 1 to 4, so here it matches the Id
  // order.
  cursor_->SetIndexNumber(TDataCursor::NaturalOrder);
  EXPECT_EQ(ids(), (std::vector<std::int64_t>{1, 2, 3, 4}));
}

TEST_F(CursorNavigation, SwitchingIndexesKeepsTheCurrentRecord) {
  const std::int64_t codes[] = {10, 50, 30, 20, 40};
  for (std::int64_t id = 1; id <= 5; ++id) {
    Insert(*cursor_, {id, codes[id - 1], "n", ""});
  }
  // Record 5 in Id order is Id 5 with code 40. Sorted by code descending it comes second, after
  // 50, which the checks below confirm.
  ASSERT_TRUE(cursor_->SetRecNo(5));
  cursor_->SetIndexName("ByCode");
  EXPECT_EQ(CurrentId(), 5);
  EXPECT_EQ(cursor_->GetRecNo(), 2);
}

TEST_F(CursorNavigation, BookmarksFindTheirRecordOrTheNextOne) {
  InsertIds({1, 2, 3});
  ASSERT_TRUE(cursor_->SetRecNo(2));
  const std::vector<std::uint8_t> second = cursor_->GetBookmark();
  ASSERT_TRUE(cursor_->SetRecNo(1));
  const std::vector<std::uint8_t> first = cursor_->GetBookmark();
  EXPECT_LT(cursor_->CompareBookmarks(first, second), 0);
  cursor_->Last();
  EXPECT_TRUE(cursor_->GotoBookmark(second, false));
  EXPECT_EQ(CurrentId(), 2);
  // DeleteRecord is given a copy of the current record's image.
  std::vector<std::uint8_t> image(cursor_->CurrentRecord().begin(), cursor_->CurrentRecord().end());
  cursor_->DeleteRecord(image);
  // Once its record is gone, the bookmark reports failure and the cursor lands on the following
  // record, Id 3.
  EXPECT_FALSE(cursor_->GotoBookmark(second, false));
  EXPECT_EQ(CurrentId(), 3);
}

TEST_F(CursorNavigation, ManyKeysSpanManyPages) {
  std::vector<std::int64_t> ids;
  for (std::int64_t id = 1; id <= 2000; ++id) {
    // 2003 is prime and 7919 is not a multiple of it, so id times 7919 modulo 2003 gives 2000
    // distinct nonzero keys in scrambled order. For example, id 1 gives 1910. Distinct keys are
    // needed because the primary index is unique.
    ids.push_back((id * 7919) % 2003);
  }
  for (const std::int64_t id : ids) {
    Insert(*cursor_, {id, -id, "n", ""});
  }
  std::sort(ids.begin(), ids.end());
  const std::vector<TPerson> forward = testing::Walk(*cursor_);
  ASSERT_EQ(forward.size(), ids.size());
  for (std::size_t i = 0; i < ids.size(); ++i) {
    ASSERT_EQ(forward[i].Id, ids[i]);
  }
  const std::vector<TPerson> backward = testing::WalkBack(*cursor_);
  ASSERT_EQ(backward.size(), ids.size());
  EXPECT_EQ(backward.front().Id, ids.back());
  // These record numbers sit at both ends of the index and far inside it, across many pages.
  for (const std::int32_t recNo : {1, 2, 777, 1999, 2000}) {
    ASSERT_TRUE(cursor_->SetRecNo(recNo));
    EXPECT_EQ(CurrentId(), ids[static_cast<std::size_t>(recNo - 1)]);
    EXPECT_EQ(cursor_->GetRecNo(), recNo);
  }
}

TEST_F(CursorNavigation, ATableWhoseIndexFileWasDeletedIsRebuiltOnRecordID) {
  InsertIds({30, 10, 20});
  cursor_->Close();
  // The index file is removed while the table is closed, so Open has to build it again.
  std::filesystem::remove(dir_.File("people.idx"));
  cursor_->Open();
  EXPECT_EQ(cursor_->IndexNumber(), 0);
  EXPECT_EQ(cursor_->IndexName(), "");
  // RecordID order is insertion order.
  std::vector<std::int64_t> ids;
  for (const TPerson &person : testing::Walk(*cursor_)) {
    ids.push_back(person.Id);
  }
  EXPECT_EQ(ids, (std::vector<std::int64_t>{30, 10, 20}));
  EXPECT_EQ(cursor_->GetRecordCount(), 3);
  // The rebuilt file opens again with its structure check.
  cursor_->Close();
  cursor_->Open();
  EXPECT_EQ(cursor_->GetRecordCount(), 3);
}

TEST_F(CursorNavigation, RangesRestrictMovesCountsAndRecordNumbers) {
  const char *names[] = {"bob", "Anna", "carl", "ANNA", "anna", "dora", "bob", "anna"};
  for (std::int64_t id = 1; id <= 8; ++id) {
    Insert(*cursor_, {id, id * 10, names[id - 1], ""});
  }
  const auto ids = [&] {
    std::vector<std::int64_t> result;
    for (const TPerson &person : testing::Walk(*cursor_)) {
      result.push_back(person.Id);
    }
    return result;
  };
  // Builds a search image holding only Id, Code and Name, with every other byte zero.
  const auto imageOf = [&](const TPerson &person) {
    std::vector<std::uint8_t> image(cursor_->RecordSize(), 0);
    WriteFieldValue(cursor_->FieldDef(Id), image, person.Id, 0);
    WriteFieldValue(cursor_->FieldDef(testing::Code), image, person.Code, 0);
    WriteFieldValue(cursor_->FieldDef(Name), image, person.Name, 0);
    return image;
  };
  // Unique primary index: whole keys from Id 3 to Id 6.
  cursor_->SetRange(false, imageOf({3, 0, "", ""}).data(), 0, imageOf({6, 0, "", ""}).data(), 0);
  EXPECT_EQ(ids(), (std::vector<std::int64_t>{3, 4, 5, 6}));
  EXPECT_EQ(cursor_->GetRecordCount(), 4);
  ASSERT_TRUE(cursor_->SetRecNo(2));
  EXPECT_EQ(CurrentId(), 4);
  EXPECT_FALSE(cursor_->SetRecNo(5));
  EXPECT_TRUE(cursor_->Eof());
  std::vector<std::uint8_t> image = Image();
  cursor_->Last();
  ASSERT_EQ(cursor_->Prior(image.data()), NEXORA_NONE);
  EXPECT_EQ(ReadPerson(*cursor_, image).Id, 6);
  // An inverted range holds nothing.
  cursor_->SetRange(false, imageOf({6, 0, "", ""}).data(), 0, imageOf({3, 0, "", ""}).data(), 0);
  EXPECT_EQ(cursor_->GetRecordCount(), 0);
  EXPECT_TRUE(cursor_->Bof() && cursor_->Eof());
  cursor_->CancelRange();
  EXPECT_EQ(cursor_->GetRecordCount(), 8);

  // Non-unique case-insensitive index: every "anna" in record-ID order, by the first field.
  cursor_->SetIndexName("ByName");
  // With a field count of 1 on the case-insensitive name index, the bounds "anna" and "ANNA" are
  // equal. They take in Ids 2, 4, 5 and 8.
  cursor_->SetRange(false, imageOf({0, 0, "anna", ""}).data(), 1, imageOf({0, 0, "ANNA", ""}).data(), 1);
  EXPECT_EQ(ids(), (std::vector<std::int64_t>{2, 4, 5, 8}));
  EXPECT_EQ(cursor_->GetRecordCount(), 4);
  // Descending codes: from 60 down to 30.
  cursor_->SetIndexName("ByCode");
  // Changing the index drops the active range.
  EXPECT_FALSE(cursor_->RangeActive());
  // The index is descending, so the low bound is the larger code. Codes 60 to 30 are Ids 6 down to
  // 3.
  cursor_->SetRange(false, imageOf({0, 60, "", ""}).data(), 0, imageOf({0, 30, "", ""}).data(), 0);
  EXPECT_EQ(ids(), (std::vector<std::int64_t>{6, 5, 4, 3}));
  // A record inserted inside the range is counted and visited.
  cursor_->CancelRange();
  cursor_->SetIndexName("ByName");
  cursor_->SetRange(false, imageOf({0, 0, "anna", ""}).data(), 1, imageOf({0, 0, "anna", ""}).data(), 1);
  // This insert comes after SetRange, and it still counts because "Anna" falls within the bounds.
  Insert(*cursor_, {9, 90, "Anna", ""});
  EXPECT_EQ(cursor_->GetRecordCount(), 5);
  EXPECT_EQ(ids(), (std::vector<std::int64_t>{2, 4, 5, 8, 9}));
}

TEST_F(CursorNavigation, MovesReadAheadAlongTheRecordsTheyWillVisit) {
  for (std::int64_t id = 1; id <= 3000; ++id) {
    Insert(*cursor_, {id, -id, "n", ""});
  }
  // The same walk is repeated under the primary index and under natural order.
  for (const std::uint8_t index : {std::uint8_t{0}, TDataCursor::NaturalOrder}) {
    SCOPED_TRACE(static_cast<int>(index));
    // A fresh cursor on a fresh table object: every record comes from the file.
    cursor_ = people_.OpenCursor();
    cursor_->SetIndexNumber(index);
    std::int32_t records = 0;
    cursor_->First();
    while (cursor_->Next() == NEXORA_NONE) {
      ++records;
    }
    ASSERT_EQ(records, 3000);
    const TCacheStatistics &statistics = cursor_->Table().DataFile().Cache().Statistics();
    EXPECT_GT(cursor_->ReadAheadDecisions(), 0);
    // Records were asked for many at a time, and read in few transfers.
    EXPECT_GT(cursor_->ReadAheadRequested(), 4 * cursor_->ReadAheadDecisions());
    // Reading 3000 records must take fewer than 750 transfers from the data file.
    EXPECT_LT(statistics.ReadTransfers, records / 4);
  }
}

TEST(CursorLeafChain, AWalkReadsLeavesAndTheirRecordsInRunsEitherWay) {
  // One index and keys added in order: its leaves follow one another in the file, and so do
  // the records they name.
  constexpr std::int64_t Total = 6000;
  TTempDir dir;
  TTestEngine engine;
  TDataDirectory &directory = OpenDirectory(engine.NewSession(), "chain db", dir.File(""));
  TTableDefinition definition;
  definition.Fields = {FieldDefOf("Id", ftcInteger, 0, 1)};
  TIndexDef byId;
  byId.SetName("ById");
  byId.SetFields({1});
  byId.SetUnique(true);
  definition.PrimaryIndex = byId;
  // Small pages: a leaf holds fewer keys than a read-ahead run of records.
  definition.IndexPageSize = 1024;
  directory.CreateTable("numbers", definition);
  const auto openCursor = [&] {
    auto cursor = std::make_unique<TDataCursor>(directory);
    cursor->SetTableName("numbers");
    cursor->Open();
    return cursor;
  };
  {
    const auto writer = openCursor();
    // All 6000 inserts run in one transaction, committed below, with Ids rising so that leaves and
    // records are laid out in order.
    directory.StartTransaction(std::vector<std::string>{"numbers"});
    for (std::int64_t id = 1; id <= Total; ++id) {
      std::vector<std::uint8_t> image = writer->InitNewRecord();
      WriteFieldValue(writer->FieldDef(1), image, id, 0);
      writer->InsertRecord(image);
    }
    directory.Commit();
  }
  std::vector<std::int64_t> expected(Total);
  std::iota(expected.begin(), expected.end(), 1);
  for (const bool forward : {true, false}) {
    SCOPED_TRACE(forward ? "forward" : "backward");
    // The only cursor on the table: its caches start empty.
    const auto cursor = openCursor();
    std::vector<std::int64_t> ids;
    // One loop body serves both directions: Next after First, or Prior after Last.
    const auto step = [&] { return forward ? cursor->Next() : cursor->Prior(); };
    forward ? cursor->First() : cursor->Last();
    while (step() == NEXORA_NONE) {
      ids.push_back(std::get<std::int64_t>(ReadFieldValue(cursor->FieldDef(1), cursor->CurrentRecord())));
    }
    if (!forward) {
      // The backward walk is reversed so that both directions compare against 1 to 6000.
      std::reverse(ids.begin(), ids.end());
    }
    ASSERT_EQ(ids, expected);
    const TCacheStatistics &pages = cursor->Table().IndexFile().Cache().Statistics();
    const TCacheStatistics &records = cursor->Table().DataFile().Cache().Statistics();
    // Leaves came several to a transfer, and the records of several leaves in one run.
    EXPECT_LT(pages.ReadTransfers * 4, pages.Reads);
    EXPECT_LT(records.ReadTransfers * 2, pages.Reads);
  }
}

TEST_F(CursorNavigation, TableNamesAndClosedCursors) {
  TDataCursor other(people_.Directory());
  // The directory part and the extension are dropped, and the letter case is kept.
  other.SetTableName("/some/where/PEOPLE.DAT");
  EXPECT_EQ(other.TableName(), "PEOPLE");
  other.SetTableName(std::string(70, 'x'));
  // Names longer than 60 characters are cut to 60.
  EXPECT_EQ(other.TableName().size(), 60u);
  other.SetTableName("people");
  EXPECT_EQ(other.GetBlobBlockSize(), 128);
  EXPECT_EQ(cursor_->FieldOrigin(Name), "people.Name");
  other.SetExclusive(true);
  // The exclusive open fails while cursor_ still has the table open, and other stays closed.
  EXPECT_EQ(RaisedCode([&] { other.Open(); }), NEXORA_OSEACCES);
  EXPECT_FALSE(other.IsOpen());
  cursor_->Close();
  // Closing twice is allowed. Once cursor_ is closed, the exclusive open below succeeds.
  cursor_->Close();
  other.Open();
  EXPECT_TRUE(other.IsOpen());
}

} // namespace
} // namespace nexora
