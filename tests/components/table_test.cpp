/*
 * Tests the TNEXORATable component against tables that TTableFixture writes to a temporary
 * directory through an engine of its own. They cover how a table name splits into directory and
 * table, opening and closing, navigation, bookmarks, guarded properties, index selection,
 * master-detail links and editing. NewTable names each component NEXORATable1, so error messages
 * start with that prefix. DatabaseUses counts the datasets holding the directory's temporary
 * database in the default session, and tests expect it back at 0 after Close or a failed Open.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "dataset/field_conversion.h"
#include "engine/engine_error.h"
#include "table_test_support.h"

namespace nexora {
namespace {

using ::testing::ElementsAre;
using testing::MessageOf;
using testing::TTableFixture;

std::vector<std::int64_t> Ids(TDataSet &table) {
  std::vector<std::int64_t> ids;
  for (table.First(); !table.Eof(); table.Next()) {
    ids.push_back(table.FieldByName("Id").AsInteger());
  }
  return ids;
}

// Each test gets a fresh temporary directory and setup engine from TTableFixture.
class Table : public ::testing::Test, protected TTableFixture {};

// One input to SetTableName with the DatabaseName and TableName the component should then report.
struct TPathCase {
  const char *Given;
  const char *DatabaseName; // nullptr: left as it was
  const char *TableName;
};

// A directory part, ending in a slash, moves into DatabaseName, and backslashes become forward
// slashes, so "C:\\data\\orders.dat" gives "C:/data/" and "orders.dat". A name with no slash
// leaves the earlier DatabaseName in place.
TEST(TablePaths, ANameWithADirectorySplitsIntoDatabaseAndTable) {
  const TPathCase cases[] = {
      {"/data/shop/orders.dat", "/data/shop/", "orders.dat"},
      {"C:\\data\\orders.dat", "C:/data/", "orders.dat"},
      {"C:/data/orders.dat", "C:/data/", "orders.dat"},
      {"orders", nullptr, "orders"},
      {"a:orders", nullptr, "a:orders"}, // ":" marks no directory
  };
  for (const TPathCase &c : cases) {
    TNEXORATable table;
    table.SetDatabaseName("before");
    table.SetTableName(c.Given);
    // A nullptr expectation means DatabaseName must still be the "before" set above.
    EXPECT_EQ(table.DatabaseName(), c.DatabaseName != nullptr ? c.DatabaseName : "before") << c.Given;
    EXPECT_EQ(table.TableName(), c.TableName) << c.Given;
  }
}

// Opening by full path makes the directory the database name, and the database is a temporary one
// that this single table uses once.
TEST_F(Table, OpensByFullPathAndReadsEveryRecordOnce) {
  CreatePeople(25);
  auto table = NewTable();
  EXPECT_EQ(table->DatabaseName(), Path(""));
  table->Open();
  EXPECT_TRUE(table->Active());
  ASSERT_NE(table->Database(), nullptr);
  EXPECT_TRUE(table->Database()->Temporary());
  EXPECT_EQ(DatabaseUses(), 1);
  // Six fields come from PeopleDefinition, and Fields is zero-based, so index 2 is Name.
  EXPECT_EQ(table->FieldCount(), 6u);
  EXPECT_EQ(table->Fields(2).FieldName(), "Name");
  std::vector<std::int64_t> expected(25);
  // iota fills the expected ids 1..25, the order in which CreatePeople inserted them.
  std::iota(expected.begin(), expected.end(), 1);
  EXPECT_EQ(Ids(*table), expected);
  EXPECT_TRUE(table->Eof());
  EXPECT_EQ(table->FieldByName("Id").AsInteger(), 25); // the last record stays current
  // Next at Eof stays at Eof and does not raise.
  table->Next();
  EXPECT_TRUE(table->Eof());
  EXPECT_EQ(table->RecordCount(), 25);
  table->Close();
  EXPECT_FALSE(table->Active());
  // The cursor is gone: no engine table stands behind the component any more.
  EXPECT_THROW(table->EngineTableName(), EDatabaseError);
  // Close releases the table's use, so the count drops from 1 back to 0.
  EXPECT_EQ(DatabaseUses(), 0);
}

// On an empty table, First leaves Bof and Eof both set, fields read as null, and RecNo is 0.
TEST_F(Table, AnEmptyTableIsAtEofAtOnce) {
  CreatePeople(0);
  auto table = NewTable();
  table->Open();
  table->First();
  EXPECT_TRUE(table->Eof());
  EXPECT_TRUE(table->Bof());
  EXPECT_TRUE(table->FieldByName("Name").IsNull());
  EXPECT_EQ(table->RecNo(), 0);
}

// All four names reach the same engine table: ".dat" is dropped in either case, and anything past
// 60 characters is cut off. Here, that is only "tail-past-sixty".
TEST_F(Table, TheDataExtensionIsOptionalAndLongNamesAreCutToSixtyCharacters) {
  const std::string sixty(60, 'n');
  CreatePeople(3, sixty);
  for (const std::string &name : {sixty, sixty + ".dat", sixty + ".DAT", sixty + "tail-past-sixty"}) {
    auto table = NewTable(name);
    table->Open();
    EXPECT_EQ(Ids(*table).size(), 3u) << name;
    EXPECT_EQ(table->EngineTableName(), sixty);
  }
  CreatePeople(1, "short");
  // Only ".dat" is stripped, so "short.bak" asks for a table that was never created and Open
  // raises an engine error.
  auto other = NewTable("short.bak"); // another extension names another table
  EXPECT_THROW(other->Open(), ENEXORAEngineError);
}

// Each failed Open must leave the component inactive with no cursor or database. The last case
// shows that the same component opens normally once the cause is removed.
TEST_F(Table, FailedOpensLeaveTheTableClosedAndTheDatabaseReleased) {
  CreatePeople(1);
  auto missing = NewTable("nothere.dat");
  EXPECT_THROW(missing->Open(), ENEXORAEngineError);
  EXPECT_FALSE(missing->Active());
  EXPECT_THROW(missing->EngineTableName(), EDatabaseError);
  EXPECT_EQ(missing->Database(), nullptr);
  auto unnamed = NewTable("");
  // The table name is cleared on purpose, so Open and BlobBlockBytes both hit the missing-name
  // check.
  unnamed->SetTableName("");
  EXPECT_EQ(MessageOf([&] { unnamed->Open(); }), "Missing table name");
  EXPECT_EQ(MessageOf([&] { unnamed->BlobBlockBytes(); }), "Missing table name");
  auto badSession = NewTable();
  badSession->SetSessionName("Nobody");
  EXPECT_EQ(MessageOf([&] { badSession->Open(); }), "Session name 'Nobody' is not valid");
  auto badIndex = NewTable();
  badIndex->SetIndexName("NoSuchIndex");
  EXPECT_THROW(badIndex->Open(), ENEXORAEngineError);
  EXPECT_FALSE(badIndex->Active());
  // None of the failed opens above still holds a use of the directory's database.
  EXPECT_EQ(DatabaseUses(), 0);
  // The same table opens afterwards.
  badIndex->SetIndexName("");
  badIndex->Open();
  EXPECT_EQ(Ids(*badIndex), (std::vector<std::int64_t>{1}));
}

// While open, a setter raises the open-dataset error only when its value would change. The same
// bare name and an unchanged ReadOnly pass, but the full path raises even though it names the same
// table.
TEST_F(Table, PropertiesOfAnOpenTableAreGuarded) {
  CreatePeople(2);
  auto table = NewTable();
  table->Open();
  const std::string open = "NEXORATable1: Cannot perform this operation on an open dataset";
  EXPECT_NO_THROW(table->SetTableName("people.dat")); // the same bare name: nothing happens
  EXPECT_EQ(MessageOf([&] { table->SetTableName(Path("people.dat")); }), open);
  EXPECT_EQ(MessageOf([&] { table->SetTableName("other"); }), open);
  EXPECT_EQ(MessageOf([&] { table->SetExclusive(true); }), open);
  EXPECT_EQ(MessageOf([&] { table->SetReadOnly(true); }), open);
  EXPECT_EQ(MessageOf([&] { table->SetDatabaseName("/elsewhere/"); }), open);
  EXPECT_EQ(MessageOf([&] { table->SetSessionName("Other"); }), open);
  EXPECT_NO_THROW(table->SetReadOnly(false)); // unchanged
  EXPECT_TRUE(table->Active());
  table->Close();
  // ReadOnly can be changed only after Close; reopening then gives a table that refuses
  // modification.
  table->SetReadOnly(true);
  table->Open();
  EXPECT_FALSE(table->CanModify());
}

// Starting on Id 1, MoveBy(3) lands on Id 4 and MoveBy(4) on Id 8. Bookmarks compare by position
// in the current index order.
TEST_F(Table, BookmarksReturnToTheirRecordAndCompareInIndexOrder) {
  CreatePeople(10);
  auto table = NewTable();
  table->Open();
  table->MoveBy(3);
  const TBookmark fourth = table->GetBookmark();
  table->MoveBy(4);
  const TBookmark eighth = table->GetBookmark();
  ASSERT_FALSE(fourth.empty());
  EXPECT_LT(table->CompareBookmarks(fourth, eighth), 0);
  EXPECT_GT(table->CompareBookmarks(eighth, fourth), 0);
  EXPECT_EQ(table->CompareBookmarks(eighth, eighth), 0);
  // An empty bookmark sorts after every real one: ({}, eighth) gives 1 and (eighth, {}) gives -1,
  // while two empties are equal.
  EXPECT_EQ(table->CompareBookmarks({}, {}), 0);
  EXPECT_EQ(table->CompareBookmarks({}, eighth), 1);
  EXPECT_EQ(table->CompareBookmarks(eighth, {}), -1);
  EXPECT_TRUE(table->BookmarkValid(fourth));
  table->GotoBookmark(fourth);
  EXPECT_EQ(table->FieldByName("Id").AsInteger(), 4);
  EXPECT_EQ(table->RecNo(), 4);
  table->Next();
  EXPECT_EQ(table->FieldByName("Id").AsInteger(), 5);
}

// Counts both BeforeScroll and AfterScroll, so one real move adds 2.
TEST_F(Table, SetRecNoMovesOnlyWhenTheNumberDiffers) {
  CreatePeople(9);
  auto table = NewTable();
  int scrolls = 0;
  table->BeforeScroll = [&](TDataSet &) { ++scrolls; };
  table->AfterScroll = [&](TDataSet &) { ++scrolls; };
  table->Open();
  // Resets the count after Open, so only the SetRecNo calls below are counted.
  scrolls = 0;
  table->SetRecNo(6);
  EXPECT_EQ(table->RecNo(), 6);
  EXPECT_EQ(table->FieldByName("Id").AsInteger(), 6);
  EXPECT_EQ(scrolls, 2);
  // The number is already 6, so no move and no scroll events happen.
  table->SetRecNo(6);
  EXPECT_EQ(scrolls, 2);
  // A number past the end is clamped to the last record, Id 9 of 9.
  table->SetRecNo(50); // past the end: the last record
  EXPECT_EQ(table->FieldByName("Id").AsInteger(), 9);
}

// Exposes the record fetch to check its results at both ends.
class TProbeTable : public TNEXORATable {
public:
  using TNEXORATable::Cursor;
  using TNEXORATable::GetRecord;
  // Allocates a buffer large enough for the record data and the trailer after it.
  std::vector<std::uint8_t> NewBuffer() { return AllocRecordBuffer(); }
  // Reads the little-endian 32-bit record number stored right after RecordSize bytes of record
  // data.
  std::int32_t RecordNumberIn(std::span<const std::uint8_t> buffer) const {
    return LoadLittleEndian<std::int32_t>(buffer.data() + RecordSize());
  }
};

// GetRecord signals the ends by returning grEOF or grBOF rather than raising. After grEOF, the
// buffer's record number equals the cursor's own RecNo.
TEST_F(Table, GetRecordReportsBothEndsWithoutRaising) {
  CreatePeople(3);
  TProbeTable table;
  table.SetTableName(Path("people.dat"));
  table.Open();
  std::vector<std::uint8_t> buffer = table.NewBuffer();
  table.Last();
  EXPECT_EQ(table.GetRecord(buffer, gmCurrent, true), grOK);
  EXPECT_EQ(table.RecordNumberIn(buffer), 3);
  EXPECT_EQ(table.GetRecord(buffer, gmNext, true), grEOF);
  EXPECT_EQ(table.RecordNumberIn(buffer), table.Cursor()->GetRecNo());
  table.First();
  // Also moves the underlying cursor to the first record, so that gmPrior has nothing before it.
  table.Cursor()->First();
  EXPECT_EQ(table.GetRecord(buffer, gmPrior, true), grBOF);
  // After the grBOF, gmNext delivers record 1 again, so the failed step left the cursor before the
  // first record.
  EXPECT_EQ(table.GetRecord(buffer, gmNext, false), grOK);
  EXPECT_EQ(table.RecordNumberIn(buffer), 1);
}

// A closed table answers BlobBlockBytes without taking a use of the database, and gives the same
// 128 as when open.
TEST_F(Table, BlobBlockBytesIsTheSameClosedAndOpen) {
  CreatePeople(1);
  auto table = NewTable();
  EXPECT_EQ(table->BlobBlockBytes(), 128);
  EXPECT_EQ(DatabaseUses(), 0);
  table->Open();
  EXPECT_EQ(table->BlobBlockBytes(), 128);
}

TEST_F(Table, IndexSelectionByNameAndByFields) {
  CreateTable("people", testing::PeopleDefinition(), 4, [](TDataCursor &cursor, std::span<std::uint8_t> image, int i) {
    const char *names[] = {"delta", "Alpha", "charlie", "bravo"};
    // For i = 1..4: Id i, Code i * 10, Name names[i - 1], so Alpha is Id 2 and bravo is Id 4.
    WriteFieldValue(cursor.FieldDef(testing::Id), image, std::int64_t{i}, 0);
    WriteFieldValue(cursor.FieldDef(testing::Code), image, std::int64_t{i * 10}, 0);
    WriteFieldValue(cursor.FieldDef(testing::Name), image, std::string(names[i - 1]), 0);
  });
  auto table = NewTable();
  table->SetIndexFieldNames("name");
  table->Open();
  // "name" matches the Name field. Alphabetical order Alpha, bravo, charlie, delta gives ids 2, 4,
  // 3, 1.
  EXPECT_EQ(Ids(*table), (std::vector<std::int64_t>{2, 4, 3, 1}));
  table->SetIndexName("ByCode");
  // Choosing an index by name clears any field-name selection.
  EXPECT_EQ(table->IndexFieldNames(), "");
  // ByCode runs in descending order, and codes 40, 30, 20, 10 belong to ids 4, 3, 2, 1.
  EXPECT_EQ(Ids(*table), (std::vector<std::int64_t>{4, 3, 2, 1}));
  table->SetIndexFieldNames("");
  // With no index chosen, records come back in primary key order.
  EXPECT_EQ(Ids(*table), (std::vector<std::int64_t>{1, 2, 3, 4}));
  EXPECT_EQ(MessageOf([&] { table->SetIndexFieldNames("Note"); }), "NEXORATable1: No index for fields 'Note'");
  // A failed SetIndexFieldNames leaves the previous order in effect.
  EXPECT_EQ(Ids(*table), (std::vector<std::int64_t>{1, 2, 3, 4}));
  const TNEXORAIndexDefs &defs = table->IndexDefs();
  ASSERT_EQ(defs.Count(), 3u);
  EXPECT_EQ(defs[0].Name, "<Primary>"); // the engine keeps no name for the primary index
  EXPECT_EQ(defs[0].Fields, "Id");
  EXPECT_TRUE(defs[0].Has(ixPrimary));
  EXPECT_TRUE(defs[1].Has(ixDescending));
  EXPECT_TRUE(defs[2].Has(ixCaseInsensitive));
  EXPECT_FALSE(defs[2].Has(ixUnique));
}

// Field and index definitions can be read from a closed table without opening it or taking a
// database use.
TEST_F(Table, DefinitionsOfAClosedTable) {
  CreatePeople(1);
  auto table = NewTable();
  const TNEXORAFieldDefs &fields = table->EngineFieldDefs();
  ASSERT_EQ(fields.Count(), 6u);
  EXPECT_EQ(fields[5].Name, "Photo");
  EXPECT_EQ(fields[5].DataType, ftBlob);
  EXPECT_EQ(fields[5].Compression, 6);
  EXPECT_EQ(fields[4].DataType, ftMemo);
  EXPECT_EQ(table->FieldDefs().Count(), 6u);
  EXPECT_EQ(table->IndexDefs().Count(), 3u);
  EXPECT_FALSE(table->Active());
  EXPECT_EQ(DatabaseUses(), 0);
}

} // namespace
} // namespace nexora

namespace nexora {
namespace {

// Items 1..12, item i owned by person (i % 4) + 1, with an index on the owner.
TTableDefinition ItemsDefinition() {
  TTableDefinition definition;
  definition.Fields = {testing::FieldDefOf("ItemId", ftcInteger, 0, 1), testing::FieldDefOf("Owner", ftcInteger, 0, 2)};
  TIndexDef primary;
  // Field 1 is ItemId and field 2 is Owner, the same numbers the filler passes to FieldDef.
  primary.SetFields({1});
  primary.SetUnique(true);
  definition.PrimaryIndex = primary;
  TIndexDef byOwner;
  byOwner.SetName("ByOwner");
  // ByOwner is not unique, since each owner has three items.
  byOwner.SetFields({2});
  definition.SecondaryIndexes = {byOwner};
  return definition;
}

class TableMaster : public ::testing::Test, protected TTableFixture {};

// Item i has owner i % 4 + 1. Person 1 owns items 4, 8, 12; person 2 owns 1, 5, 9; and person 4
// owns 3, 7, 11.
TEST_F(TableMaster, TheDetailFollowsTheMastersRecord) {
  CreatePeople(4);
  CreateTable("items", ItemsDefinition(), 12, [](TDataCursor &cursor, std::span<std::uint8_t> image, int i) {
    WriteFieldValue(cursor.FieldDef(1), image, std::int64_t{i}, 0);
    WriteFieldValue(cursor.FieldDef(2), image, std::int64_t{i % 4 + 1}, 0);
  });
  auto people = NewTable();
  auto items = NewTable("items.dat");
  TDataSource source;
  source.SetDataSet(people.get());
  // The detail's current index supplies the key that the master field Id is matched against, here
  // Owner through ByOwner.
  items->SetIndexName("ByOwner");
  items->SetMasterFields("Id");
  items->SetMasterSource(&source);
  people->Open();
  items->Open();
  const auto itemsOf = [&] {
    std::vector<std::int64_t> ids;
    for (items->First(); !items->Eof(); items->Next()) {
      EXPECT_EQ(items->FieldByName("Owner").AsInteger(), people->FieldByName("Id").AsInteger());
      ids.push_back(items->FieldByName("ItemId").AsInteger());
    }
    return ids;
  };
  EXPECT_EQ(itemsOf(), (std::vector<std::int64_t>{4, 8, 12}));
  EXPECT_EQ(items->RecordCount(), 3);
  people->Next();
  // Moving the master repositions the detail on the first item of the new owner.
  EXPECT_EQ(items->FieldByName("ItemId").AsInteger(), 1); // moved to its first record
  EXPECT_EQ(itemsOf(), (std::vector<std::int64_t>{1, 5, 9}));
  people->Last();
  EXPECT_EQ(itemsOf(), (std::vector<std::int64_t>{3, 7, 11}));
  // While the source is disabled, the detail shows all 12 items; enabling it again restores the
  // 3-item range.
  source.SetEnabled(false); // the link is off: every item again
  EXPECT_EQ(items->RecordCount(), 12);
  source.SetEnabled(true);
  EXPECT_EQ(items->RecordCount(), 3);
  // The master may not be linked back to its detail.
  TDataSource itemsSource;
  itemsSource.SetDataSet(items.get());
  EXPECT_EQ(MessageOf([&] { people->SetMasterSource(&itemsSource); }), "Circular data links are not allowed");
  // More master fields than key fields.
  EXPECT_EQ(MessageOf([&] { items->SetMasterFields("Id;Code"); }), "Field index out of range");
}

} // namespace
} // namespace nexora

namespace nexora {
namespace {

// Each test gets a fresh temporary directory and setup engine from TTableFixture.
class TableEditing : public ::testing::Test, protected TTableFixture {};

// Renames P2, inserts Id 10 and deletes P1. Reopening in a new component proves that all three
// writes reached the table: Renamed, P3, New.
TEST_F(TableEditing, EditInsertAndDeleteGoThroughTheCursor) {
  CreatePeople(3);
  auto table = NewTable();
  table->Open();
  table->Next();
  table->Edit();
  table->FieldByName("Name").SetAsString("Renamed");
  // While editing, OldValue still holds the stored value.
  EXPECT_EQ(VariantToString(table->FieldByName("Name").OldValue(), ftString), "P2");
  table->Post();
  table->Insert();
  // RecNo is 0 while the insert is pending, since the new record has no number yet.
  EXPECT_EQ(table->RecNo(), 0); // a new record has no number yet
  table->FieldByName("Id").SetAsInteger(10);
  table->FieldByName("Code").SetAsInteger(1);
  table->FieldByName("Name").SetAsString("New");
  table->Post();
  EXPECT_EQ(table->FieldByName("Id").AsInteger(), 10);
  table->First();
  table->Delete();
  table->Close();
  auto again = NewTable();
  again->Open();
  std::vector<std::string> names;
  for (again->First(); !again->Eof(); again->Next()) {
    names.push_back(again->FieldByName("Name").AsString());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Renamed", "P3", "New"}));
  // In browse state, a field setter raises rather than starting an edit.
  EXPECT_EQ(MessageOf([&] { again->FieldByName("Name").SetAsString("x"); }), "Table is not in edit or insert mode");
}

// Closing the database from underneath closes the table and clears its Database pointer; a later
// Open attaches it again.
TEST_F(TableEditing, ADisconnectingDatabaseClosesTheTable) {
  CreatePeople(2);
  auto table = NewTable();
  table->Open();
  ASSERT_NE(table->Database(), nullptr);
  table->Database()->Close();
  EXPECT_FALSE(table->Active());
  EXPECT_EQ(table->Database(), nullptr);
  table->Open();
  EXPECT_EQ(Ids(*table), (std::vector<std::int64_t>{1, 2}));
}

TEST_F(TableEditing, CopyOnAppendStartsANewRecordFromTheCurrentOne) {
  CreatePeople(3);
  auto table = NewTable();
  table->SetCopyOnAppend(true);
  table->Open();
  table->Next();
  table->Insert();
  // With CopyOnAppend set, Insert on P2 copies its fields, including its 200-byte photo (2 * 100).
  EXPECT_EQ(table->FieldByName("Name").AsString(), "P2");
  EXPECT_EQ(table->FieldByName("Photo").AsString().size(), 200u); // a copy of the BLOB
  table->Cancel();
  // Cancel closes the BLOB handles opened for the copy and stores nothing, so the count stays 3.
  EXPECT_EQ(table->OpenBlobCount(), 0u);
  EXPECT_EQ(table->RecordCount(), 3);
  table->SetCopyOnAppend(false);
  table->Insert();
  EXPECT_TRUE(table->FieldByName("Name").IsNull());
  // Without CopyOnAppend, the new record starts empty, with no old values either.
  EXPECT_TRUE(VarIsNull(table->FieldByName("Name").OldValue()));
  table->Cancel();
}

// With no current record to copy, Insert starts from nulls even with CopyOnAppend set.
TEST_F(TableEditing, CopyOnAppendOnAnEmptyTableStartsEmpty) {
  CreatePeople(0);
  auto table = NewTable();
  table->SetCopyOnAppend(true);
  table->Open();
  table->Insert();
  EXPECT_TRUE(table->FieldByName("Name").IsNull());
  table->Cancel();
  EXPECT_TRUE(table->Eof());
}

} // namespace
} // namespace nexora
