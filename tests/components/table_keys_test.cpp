/*
 * Tests keyed navigation of the table dataset over an eight-row sales table whose primary index is
 * Region then Num and whose ByName index ignores case. SetUp writes the table file and opens a
 * fresh table on it for each test, counting AfterScroll calls, and Walk checks that Next and Prior
 * traversals agree. The tests cover FindKey and FindNearest, the SetKey, EditKey, GotoKey and
 * GotoNearest sequence, misuse messages, ranges set from values or from bound buffers, the
 * case-insensitive index, and a master link that limits key searches.
 */
#include <gtest/gtest.h>

#include <functional>

#include "dataset/data_source.h"
#include "table_test_support.h"

namespace nexora {
namespace {

using testing::MessageOf;
using testing::TTableFixture;

// Sales keyed by Region and Num (the primary index), with a case-insensitive, non-unique
// index on Name.
struct TSale {
  // Region and Num together form the unique primary key; Name is in no key of that index.
  const char *Region;
  std::int64_t Num;
  const char *Name;
};
// Listed in Region/Num order, so record numbers follow array order: South/2 is record 6 and West/1
// is record 8; "apple" appears in three spellings of case.
const TSale Sales[] = {
    {"East", 1, "apple"},  {"East", 2, "Banana"}, {"East", 4, "cherry"}, {"North", 1, "APPLE"},
    {"North", 3, "date"},  {"South", 2, "Apple"}, {"South", 5, "elder"}, {"West", 1, "fig"},
};
// Field numbers shared by the definition and by cursor.FieldDef when record images are written.
enum TSaleField : std::int16_t { Region = 1, Num = 2, Name = 3 };

TTableDefinition SalesDefinition() {
  TTableDefinition definition;
  definition.Fields = {testing::FieldDefOf("Region", ftcString, 10, Region), testing::FieldDefOf("Num", ftcInteger, 0, Num),
                       testing::FieldDefOf("Name", ftcString, 20, Name)};
  TIndexDef primary;
  primary.SetFields({Region, Num});
  primary.SetUnique(true);
  definition.PrimaryIndex = primary;
  TIndexDef byName;
  byName.SetName("ByName");
  byName.SetFields({Name});
  byName.SetCaseInsensitive(true);
  // ByName is the only secondary index and the one CaseInsensitiveSecondaryIndex selects by name.
  definition.SecondaryIndexes = {byName};
  return definition;
}

// "Region/Num" of the current record.
class TableKeys : public ::testing::Test, protected TTableFixture {
protected:
  void SetUp() override {
    CreateTable("sales", SalesDefinition(), static_cast<int>(std::size(Sales)),
                [](TDataCursor &cursor, std::span<std::uint8_t> image, int i) {
                  // The writer gets i starting at 1, hence Sales[i - 1].
                  const TSale &sale = Sales[i - 1];
                  WriteFieldValue(cursor.FieldDef(Region), image, std::string(sale.Region), 0);
                  WriteFieldValue(cursor.FieldDef(Num), image, sale.Num, 0);
                  WriteFieldValue(cursor.FieldDef(Name), image, std::string(sale.Name), 0);
                });
    // Each test gets its own table on the file CreateTable wrote; the AfterScroll counter lets
    // tests check whether a move really happened.
    table_ = NewTable("sales.dat");
    table_->AfterScroll = [this](TDataSet &) { ++afterScrolls_; };
  }
  std::string Current() const {
    return table_->FieldByName("Region").AsString() + "/" + table_->FieldByName("Num").AsString();
  }
  // Every record from First to Eof, and back from Last to Bof.
  std::vector<std::string> Walk() {
    std::vector<std::string> forward;
    for (table_->First(); !table_->Eof(); table_->Next()) {
      forward.push_back(Current());
    }
    std::vector<std::string> backward;
    // Inserting at the front turns the backward walk into forward order, so the EXPECT_EQ below
    // checks that Prior visits exactly what Next did.
    for (table_->Last(); !table_->Bof(); table_->Prior()) {
      backward.insert(backward.begin(), Current());
    }
    EXPECT_EQ(forward, backward);
    return forward;
  }
  // The write goes through the field: in a set-key state it lands in the key buffer, in browse
  // state it raises, as KeyMisuseRaisesTheFixedMessages shows.
  void SetKeyField(const char *name, const Variant &value) { table_->FieldByName(name).SetValue(value); }

  std::unique_ptr<TNEXORATable> table_;
  int afterScrolls_ = 0;
};

TEST_F(TableKeys, FindKeyAndFindNearestByFullAndPartialKeys) {
  struct TCase {
    std::vector<Variant> Key;
    bool Found;
    std::string AfterFindKey;  // where FindKey leaves the table (it stays put on a miss)
    std::string AfterNearest;  // where FindNearest goes
  };
  // Each case starts from Last, West/1, so a FindKey miss leaves West/1. East/3 is missing and
  // FindNearest moves to the next key, East/4; "Middle" sorts between East and North, giving
  // North/1.
  const TCase cases[] = {
      {{std::string("East"), std::int64_t{2}}, true, "East/2", "East/2"},
      {{std::string("East"), std::int64_t{3}}, false, "West/1", "East/4"},
      {{std::string("North")}, true, "North/1", "North/1"},
      {{std::string("Middle")}, false, "West/1", "North/1"},
      {{std::string("Zulu")}, false, "West/1", "West/1"}, // past the end: the last record
  };
  table_->Open();
  for (const TCase &c : cases) {
    // Traces the position left by the previous case, so a failure shows where the case started
    // from.
    SCOPED_TRACE(Current());
    table_->Last();
    EXPECT_EQ(table_->FindKey(c.Key), c.Found);
    EXPECT_EQ(Current(), c.AfterFindKey);
    table_->Next(); // the ring and the cursor still agree after a miss
    // A miss stays on West/1, the last record, so Next must reach Eof; after a hit nothing is
    // required here.
    EXPECT_TRUE(table_->Eof() || c.Found);
    table_->FindNearest(c.Key);
    EXPECT_EQ(Current(), c.AfterNearest);
  }
}

TEST_F(TableKeys, SetKeyWritesTheSearchKeyThroughTheFields) {
  table_->Open();
  // SetKey switches to dsSetKey, where field writes fill the search key instead of the record.
  table_->SetKey();
  EXPECT_EQ(table_->State(), dsSetKey);
  SetKeyField("Region", std::string("South"));
  SetKeyField("Num", std::int64_t{5});
  EXPECT_EQ(table_->FieldByName("Region").AsString(), "South"); // reads the key buffer
  afterScrolls_ = 0;
  EXPECT_TRUE(table_->GotoKey());
  EXPECT_EQ(table_->State(), dsBrowse);
  EXPECT_EQ(Current(), "South/5");
  // A successful GotoKey moves exactly once and fires AfterScroll once.
  EXPECT_EQ(afterScrolls_, 1);

  // Only the first key field counts: Num 99 is ignored.
  table_->EditKey();
  // EditKey reopens the key buffer with the last key, so Num still reads 5.
  EXPECT_EQ(table_->FieldByName("Num").AsInteger(), 5);
  SetKeyField("Region", std::string("East"));
  SetKeyField("Num", std::int64_t{99});
  // Comparing on Region only, East matches its first record, East/1.
  table_->SetKeyFieldCount(1);
  EXPECT_EQ(table_->KeyFieldCount(), 1);
  EXPECT_TRUE(table_->GotoKey());
  EXPECT_EQ(Current(), "East/1");

  // All key fields: East/99 is not there, and the table stays and fires no AfterScroll.
  table_->SetKey();
  SetKeyField("Region", std::string("East"));
  SetKeyField("Num", std::int64_t{99});
  afterScrolls_ = 0;
  EXPECT_FALSE(table_->GotoKey());
  EXPECT_EQ(Current(), "East/1");
  EXPECT_EQ(afterScrolls_, 0);

  // KeyExclusive: after every East record.
  table_->SetKey();
  SetKeyField("Region", std::string("East"));
  table_->SetKeyFieldCount(1);
  // With one field and exclusive, GotoNearest skips East/1, East/2 and East/4 and lands on
  // North/1.
  table_->SetKeyExclusive(true);
  table_->GotoNearest();
  EXPECT_EQ(Current(), "North/1");
}

TEST_F(TableKeys, CancelPutsTheKeyBackAndPostKeepsIt) {
  table_->Open();
  table_->SetKey();
  SetKeyField("Region", std::string("North"));
  // Post leaves the set-key state and stores North as the key.
  table_->Post();
  table_->EditKey();
  EXPECT_EQ(table_->FieldByName("Region").AsString(), "North");
  SetKeyField("Region", std::string("West"));
  // Cancel drops West and restores the posted North.
  table_->Cancel();
  EXPECT_EQ(table_->State(), dsBrowse);
  table_->EditKey();
  EXPECT_EQ(table_->FieldByName("Region").AsString(), "North");
  // Num in the key buffer is unset, so only Region is compared.
  table_->SetKeyFieldCount(1);
  EXPECT_TRUE(table_->GotoKey()); // GotoKey leaves the set-key state keeping the key
  EXPECT_EQ(Current(), "North/1");
}

TEST_F(TableKeys, KeyMisuseRaisesTheFixedMessages) {
  table_->Open();
  // Both key properties need a set-key state; in browse they raise this message.
  EXPECT_EQ(MessageOf([&] { table_->SetKeyExclusive(true); }), "NEXORATable1: Dataset not in edit or insert mode");
  EXPECT_EQ(MessageOf([&] { table_->KeyFieldCount(); }), "NEXORATable1: Dataset not in edit or insert mode");
  EXPECT_EQ(MessageOf([&] {
              // Three values for a two-field primary index.
              table_->FindKey({std::string("East"), std::int64_t{1}, std::string("x")});
            }),
            "Field index out of range");
  table_->SetKey();
  // Name belongs to ByName, not to the primary index in use.
  EXPECT_EQ(MessageOf([&] { SetKeyField("Name", std::string("fig")); }), "Field 'Name' is not in the current index");
  table_->Cancel();
  // After Cancel the table browses, so writing a field raises.
  EXPECT_EQ(MessageOf([&] { SetKeyField("Region", std::string("x")); }), "Table is not in edit or insert mode");
}

TEST_F(TableKeys, RangesShowTheirRecordsOnly) {
  struct TCase {
    const char *Title;
    std::function<void()> Set;
    std::vector<std::string> Records;
  };
  // Opens the start or end buffer, writes Region, compares on that one field and sets the bound's
  // exclusivity; ApplyRange then uses both buffers.
  const auto bound = [this](bool start, const char *region, bool exclusive) {
    start ? table_->SetRangeStart() : table_->SetRangeEnd();
    SetKeyField("Region", std::string(region));
    table_->SetKeyFieldCount(1);
    table_->SetKeyExclusive(exclusive);
  };
  // "values" takes East through North whole; "full keys" runs from East/2 to South/2 inclusive;
  // "exclusive start" drops every East record; "empty" spans Middle..Mz, which lies between East
  // and North and holds nothing.
  const TCase cases[] = {
      {"values", [this] { table_->SetRange({std::string("East")}, {std::string("North")}); },
       {"East/1", "East/2", "East/4", "North/1", "North/3"}},
      {"full keys",
       [this] {
         table_->SetRange({std::string("East"), std::int64_t{2}}, {std::string("South"), std::int64_t{2}});
       },
       {"East/2", "East/4", "North/1", "North/3", "South/2"}},
      {"exclusive start",
       [&] {
         bound(true, "East", true);
         bound(false, "South", false);
         table_->ApplyRange();
       },
       {"North/1", "North/3", "South/2", "South/5"}},
      {"exclusive end",
       [&] {
         bound(true, "East", false);
         bound(false, "South", true);
         table_->ApplyRange();
       },
       {"East/1", "East/2", "East/4", "North/1", "North/3"}},
      {"open end",
       [&] {
         // Only the start is set; the end buffer is empty from the previous case, so the range
         // runs to the last record.
         bound(true, "South", false);
         table_->ApplyRange();
       },
       {"South/2", "South/5", "West/1"}},
      {"empty", [this] { table_->SetRange({std::string("Middle")}, {std::string("Mz")}); }, {}},
  };
  table_->Open();
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Title);
    // Starting from Last makes the RecNo check show that setting the range moved the table.
    table_->Last();
    c.Set();
    // RecordCount counts only the records inside the range.
    EXPECT_EQ(table_->RecordCount(), static_cast<std::int32_t>(c.Records.size()));
    EXPECT_EQ(table_->IsEmpty(), c.Records.empty());
    if (!c.Records.empty()) {
      EXPECT_EQ(Current(), c.Records.front()); // ApplyRange moved to the first record
      EXPECT_EQ(table_->RecNo(), 1);
    }
    EXPECT_EQ(Walk(), c.Records);
    table_->Last();
    table_->Next();
    EXPECT_TRUE(table_->Eof());
    table_->CancelRange();
    // CancelRange brings back all eight records.
    EXPECT_EQ(table_->RecordCount(), static_cast<std::int32_t>(std::size(Sales)));
    // The next case starts from empty range buffers.
    table_->SetRangeStart();
    table_->Post();
    table_->SetRangeEnd();
    table_->Post();
  }
}

TEST_F(TableKeys, EditRangeStartKeepsTheEndAndCancelRangeStays) {
  table_->Open();
  table_->SetRange({std::string("East")}, {std::string("South")});
  // East through South inclusive holds every record except West/1.
  EXPECT_EQ(table_->RecordCount(), 7);
  // EditRangeStart edits the existing start bound; the South end stays in place.
  table_->EditRangeStart();
  SetKeyField("Region", std::string("North"));
  table_->ApplyRange();
  EXPECT_EQ(Walk(), (std::vector<std::string>{"North/1", "North/3", "South/2", "South/5"}));
  // RecNo counts within the range: South/2 is third after North/1 and North/3.
  table_->SetRecNo(3);
  EXPECT_EQ(Current(), "South/2");
  EXPECT_EQ(table_->RecNo(), 3);
  afterScrolls_ = 0;
  table_->ApplyRange(); // unchanged bounds: nothing happens
  EXPECT_EQ(Current(), "South/2");
  EXPECT_EQ(afterScrolls_, 0);
  table_->CancelRange();
  EXPECT_EQ(Current(), "South/2");
  // The same record, now numbered in the whole table, where South/2 is sixth.
  EXPECT_EQ(table_->RecNo(), 6);
  EXPECT_EQ(table_->RecordCount(), 8);
  table_->ApplyRange(); // the bounds are still there to apply again
  // North..South again: four records.
  EXPECT_EQ(table_->RecordCount(), 4);
}

TEST_F(TableKeys, CaseInsensitiveSecondaryIndex) {
  // Set before Open so the table opens in ByName order.
  table_->SetIndexName("ByName");
  table_->Open();
  // Both bounds equal "apple" once case is ignored, so the range holds all three spellings,
  // expected in primary-key order.
  table_->SetRange({std::string("apple")}, {std::string("APPLE")});
  EXPECT_EQ(Walk(), (std::vector<std::string>{"East/1", "North/1", "South/2"}));
  table_->CancelRange();
  EXPECT_TRUE(table_->FindKey({std::string("BANANA")}));
  EXPECT_EQ(Current(), "East/2");
  // Ignoring case, "c" sorts after "Banana" and before "cherry", so the nearest record is cherry.
  table_->FindNearest({std::string("c")});
  EXPECT_EQ(table_->FieldByName("Name").AsString(), "cherry");
  table_->SetIndexName(""); // an index change drops the range buffers and the range
  EXPECT_EQ(table_->RecordCount(), 8);
}

// The regions: the master of the sales.
TTableDefinition RegionsDefinition() {
  TTableDefinition definition;
  definition.Fields = {testing::FieldDefOf("Region", ftcString, 10, 1)};
  TIndexDef primary;
  primary.SetFields({1});
  primary.SetUnique(true);
  definition.PrimaryIndex = primary;
  return definition;
}

TEST_F(TableKeys, KeySearchesStayInsideTheMasterLinksRange) {
  const char *regions[] = {"East", "North", "South", "West"};
  // The master holds one row per region, in the same order as the sales.
  CreateTable("regions", RegionsDefinition(), 4, [&](TDataCursor &cursor, std::span<std::uint8_t> image, int i) {
    WriteFieldValue(cursor.FieldDef(1), image, std::string(regions[i - 1]), 0);
  });
  auto master = NewTable("regions.dat");
  TDataSource source;
  source.SetDataSet(master.get());
  // The detail's Region follows the master's current Region; the master opens on East.
  table_->SetMasterFields("Region");
  table_->SetMasterSource(&source);
  master->Open();
  table_->Open();
  EXPECT_EQ(Walk(), (std::vector<std::string>{"East/1", "East/2", "East/4"}));
  EXPECT_TRUE(table_->FindKey({std::string("East"), std::int64_t{4}}));
  // North/1 lies outside the East range, so the search fails and the table stays on East/4.
  EXPECT_FALSE(table_->FindKey({std::string("North"), std::int64_t{1}}));
  EXPECT_EQ(Current(), "East/4");
  table_->FindNearest({std::string("North")}); // past the range: its last record
  EXPECT_EQ(Current(), "East/4");
  // Moving the master to North narrows the detail to the North records.
  master->Next();
  EXPECT_EQ(Walk(), (std::vector<std::string>{"North/1", "North/3"}));
  EXPECT_EQ(table_->RecordCount(), 2);
  // The detail's own range replaces the master's until the master moves again.
  table_->SetRange({std::string("South")}, {std::string("West")});
  // South through West covers South/2, South/5 and West/1.
  EXPECT_EQ(table_->RecordCount(), 3);
  // The master moving to South replaces the detail's own range.
  master->Next();
  EXPECT_EQ(Walk(), (std::vector<std::string>{"South/2", "South/5"}));
  source.SetEnabled(false);
  // Disabling the source drops the link, leaving all eight records.
  EXPECT_EQ(table_->RecordCount(), 8);
}

} // namespace
} // namespace nexora
