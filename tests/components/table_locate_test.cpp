/*
 * Tests Locate and Lookup on a six-person table, checking which record each finds, whether the
 * search went through an index or a filter as LastLocatePath reports, the scroll events fired, the
 * position left behind and the messages raised on misuse. The fixture writes the rows, gives
 * person 3 a photo blob and counts BeforeScroll and AfterScroll. Locate makes the first match in
 * the active order the visible record; Lookup returns field values of the first match while the
 * visible record stays put and no scroll events fire.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "cursor/blob_handles.h"
#include "cursor/record_locator.h"
#include "dataset/fields.h"
#include "table_test_support.h"

namespace nexora {
namespace {

using testing::Code;
using testing::Id;
using testing::Name;
using testing::Note;
using testing::Photo;
using testing::MessageOf;
using testing::TTableFixture;
using TLocatePath = TRecordLocator::TLocatePath;

// The people the tests search, in Id order; a null Note is written as none.
struct TRow {
  std::int64_t Id;
  std::int64_t Code;
  const char *Name;
  const char *Note;
};
// Names differ in case (Smith, SMITH, Smythe) and two notes are null, for the case, partial and
// null searches.
const TRow Rows[] = {
    {1, 10, "Smith", "red"}, {2, 20, "jones", nullptr},  {3, 30, "Brown", "blue"},
    {4, 40, "SMITH", "red"}, {5, 50, "Smythe", "green"}, {6, 60, "Black", nullptr},
};
// Person 3 has a photo of these bytes.
const TBytes PhotoBytes{1, 2, 3, 4, 5};

class TableLocate : public ::testing::Test, protected TTableFixture {
protected:
  void SetUp() override {
    CreateTable("people", testing::PeopleDefinition(), static_cast<int>(std::size(Rows)),
                [](TDataCursor &cursor, std::span<std::uint8_t> image, int i) {
                  const TRow &row = Rows[i - 1];
                  WriteFieldValue(cursor.FieldDef(Id), image, row.Id, 0);
                  WriteFieldValue(cursor.FieldDef(Code), image, row.Code, 0);
                  WriteFieldValue(cursor.FieldDef(Name), image, std::string(row.Name), 0);
                  // A null note is left unwritten, so the field reads as null.
                  if (row.Note != nullptr) {
                    WriteFieldValue(cursor.FieldDef(Note), image, std::string(row.Note), 0);
                  }
                  if (row.Id == 3) {
                    // The blob is opened for writing before the bytes go in; only person 3 gets
                    // one.
                    cursor.Blobs().OpenBlob(Photo, image, TBlobMode::ReadWrite, true);
                    cursor.Blobs().WriteBlob(Photo, image, static_cast<std::int32_t>(PhotoBytes.size()), PhotoBytes.data(), 0);
                  }
                });
    table_ = NewTable();
    table_->BeforeScroll = [this](TDataSet &) { ++beforeScrolls_; };
    table_->AfterScroll = [this](TDataSet &) { ++afterScrolls_; };
  }
  // Opens the table in that index's order (empty: the primary index).
  void Open(const std::string &index = {}) {
    table_->SetIndexName(index);
    table_->Open();
    // Reset after opening so the counts reflect only the test's own calls.
    ResetScrollCounts();
  }
  void ResetScrollCounts() {
    beforeScrolls_ = 0;
    afterScrolls_ = 0;
  }
  std::int64_t CurrentId() const { return table_->FieldByName("Id").AsInteger(); }

  std::unique_ptr<TNEXORATable> table_;
  int beforeScrolls_ = 0;
  int afterScrolls_ = 0;
};

// FoundId empty means no record should match; Path is the LastLocatePath expected after the call.
struct TLocateCase {
  const char *What;
  const char *Index;
  const char *Fields;
  std::vector<Variant> Values;
  TLocateOptions Options;
  std::optional<std::int64_t> FoundId;
  TLocatePath Path;
};

TEST_F(TableLocate, FindsTheFirstMatchingRecordAndShowsIt) {
  // ByCode orders people differently from Id, so filter searches there find another first match
  // (red: 4, not 1); a case-insensitive search through the Name index returns that index's lowest
  // key, person 1, whatever the active order. Partial matching applies only to a string field that
  // is the last one named.
  const TLocateCase cases[] = {
      {"primary index", "", "Id", {std::int64_t{3}}, {}, 3, TLocatePath::Index},
      {"primary index, no such key", "", "Id", {std::int64_t{9}}, {}, std::nullopt, TLocatePath::Index},
      {"field of no index", "", "Note", {std::string("red")}, {}, 1, TLocatePath::Filter},
      {"field of no index, first in the active order",
       "ByCode",
       "Note",
       {std::string("red")},
       {},
       4,
       TLocatePath::Filter},
      {"case-sensitive, no case-sensitive index",
       "",
       "Name",
       {std::string("smith")},
       {},
       std::nullopt,
       TLocatePath::Filter},
      {"case-insensitive index", "", "Name", {std::string("smith")}, {loCaseInsensitive}, 1, TLocatePath::Index},
      {"case-insensitive, the index's lowest key in another order",
       "ByCode",
       "Name",
       {std::string("smith")},
       {loCaseInsensitive},
       1,
       TLocatePath::Index},
      {"partial", "", "Name", {std::string("Sm")}, {loPartialKey}, 1, TLocatePath::Filter},
      {"partial, first in the active order",
       "ByCode",
       "Name",
       {std::string("Sm")},
       {loPartialKey},
       5,
       TLocatePath::Filter},
      {"partial and case-insensitive",
       "ByCode",
       "Name",
       {std::string("sMy")},
       {loCaseInsensitive, loPartialKey},
       5,
       TLocatePath::Index},
      {"whole value without the partial option",
       "",
       "Name",
       {std::string("Sm")},
       {},
       std::nullopt,
       TLocatePath::Filter},
      {"partial only for a string field",
       "",
       "Code",
       {std::int64_t{4}},
       {loPartialKey},
       std::nullopt,
       TLocatePath::Index},
      {"partial only for the last key field",
       "",
       "Name;Id",
       {std::string("Sm"), std::int64_t{1}},
       {loPartialKey},
       std::nullopt,
       TLocatePath::Filter},
      {"null matches a null field", "", "Note", {Variant{}}, {}, 2, TLocatePath::Filter},
      {"null, first in the active order", "ByCode", "Note", {Variant{}}, {}, 6, TLocatePath::Filter},
      {"two fields", "", "Name;Note", {std::string("SMITH"), std::string("red")}, {}, 4, TLocatePath::Filter},
      {"two fields, one a null", "", "Note;Code", {Variant{}, std::int64_t{60}}, {}, 6, TLocatePath::Filter},
      {"two fields, no record has both",
       "",
       "Name;Note",
       {std::string("Smith"), std::string("blue")},
       {},
       std::nullopt,
       TLocatePath::Filter},
      {"names ignore case and blanks",
       "",
       " nAME ; note",
       {std::string("Brown"), std::string("blue")},
       {},
       3,
       TLocatePath::Filter},
  };
  for (const TLocateCase &c : cases) {
    SCOPED_TRACE(c.What);
    auto table = NewTable();
    table->SetIndexName(c.Index);
    table->Open();
    // Starting on the second record makes a miss visible as the position staying put.
    table->MoveBy(1); // the second record of the order
    const std::int64_t before = table->FieldByName("Id").AsInteger();
    EXPECT_EQ(table->Locate(c.Fields, c.Values, c.Options), c.FoundId.has_value());
    EXPECT_EQ(table->LastLocatePath(), c.Path);
    EXPECT_EQ(table->State(), dsBrowse);
    // On a miss the Id must still be the one recorded before the call.
    EXPECT_EQ(table->FieldByName("Id").AsInteger(), c.FoundId.value_or(before));
  }
}

TEST_F(TableLocate, AFoundRecordIsShownWithItsNeighboursAndScrollEvents) {
  Open();
  // Code 50 belongs to person 5, the fifth record in Id order.
  EXPECT_TRUE(table_->Locate("Code", {std::int64_t{50}}));
  EXPECT_EQ(beforeScrolls_, 1);
  EXPECT_EQ(afterScrolls_, 1);
  EXPECT_EQ(CurrentId(), 5);
  EXPECT_EQ(table_->RecNo(), 5);
  EXPECT_EQ(table_->FieldByName("Name").AsString(), "Smythe");
  // Prior and MoveBy from the found record show its neighbours were loaded around it.
  table_->Prior();
  EXPECT_EQ(CurrentId(), 4);
  table_->MoveBy(2);
  EXPECT_EQ(CurrentId(), 6);
}

TEST_F(TableLocate, NotFoundLeavesTheDatasetOnItsRecord) {
  Open();
  table_->MoveBy(2);
  ResetScrollCounts();
  EXPECT_FALSE(table_->Locate("Id", {std::int64_t{99}}));      // through the primary index
  EXPECT_FALSE(table_->Locate("Note", {std::string("none")})); // through a filter
  // Each Locate fires BeforeScroll even when it finds nothing; AfterScroll comes only with a move.
  EXPECT_EQ(beforeScrolls_, 2);
  EXPECT_EQ(afterScrolls_, 0);
  EXPECT_EQ(CurrentId(), 3);
  table_->Next();
  EXPECT_EQ(CurrentId(), 4);
}

TEST_F(TableLocate, APendingEditIsPostedBeforeTheSearch) {
  Open();
  table_->Edit();
  table_->FieldByName("Note").SetAsString("edited");
  // Moving to Last with the first edit pending; the later search finds "edited" on person 1, so
  // that edit reached the table.
  table_->Last();
  table_->Edit();
  table_->FieldByName("Note").SetAsString("edited too");
  // The second edit is still pending here; Locate posts it first and so finds person 6.
  EXPECT_TRUE(table_->Locate("Note", {std::string("edited too")}));
  EXPECT_EQ(table_->State(), dsBrowse);
  EXPECT_EQ(CurrentId(), 6);
  EXPECT_TRUE(table_->Locate("Note", {std::string("edited")}));
  EXPECT_EQ(CurrentId(), 1);
}

TEST_F(TableLocate, LookupReturnsTheResultFieldsOfTheFirstMatch) {
  Open("ByCode");
  EXPECT_EQ(table_->Lookup("Name", {std::string("Smith")}, "Id"), (std::vector<Variant>{std::int64_t{1}}));
  // Person 4 is the first red note in ByCode order, as in the Locate cases.
  EXPECT_EQ(table_->Lookup("Note", {std::string("red")}, "Id; Name"),
            (std::vector<Variant>{std::int64_t{4}, std::string("SMITH")}));
  // A null note comes back as an empty Variant.
  EXPECT_EQ(table_->Lookup("Id", {std::int64_t{2}}, "Note;Code"), (std::vector<Variant>{Variant{}, std::int64_t{20}}));
  EXPECT_EQ(table_->Lookup("Id", {std::int64_t{3}}, "Photo"), (std::vector<Variant>{PhotoBytes}));
  // Case-sensitive and whole values only.
  EXPECT_TRUE(table_->Lookup("Name", {std::string("smith")}, "Id").empty());
  EXPECT_TRUE(table_->Lookup("Name", {std::string("Sm")}, "Id").empty());
  // Reading the photo for Lookup leaves no blob open.
  EXPECT_EQ(table_->OpenBlobCount(), 0u);
}

TEST_F(TableLocate, LookupKeepsTheVisiblePositionAndFiresNoScrollEvents) {
  Open();
  table_->Next();
  ResetScrollCounts();
  EXPECT_EQ(table_->Lookup("Id", {std::int64_t{5}}, "Name;Note"),
            (std::vector<Variant>{std::string("Smythe"), std::string("green")}));
  EXPECT_TRUE(table_->Lookup("Note", {std::string("none")}, "Id").empty());
  EXPECT_EQ(beforeScrolls_, 0);
  EXPECT_EQ(afterScrolls_, 0);
  EXPECT_EQ(table_->State(), dsBrowse);
  EXPECT_EQ(CurrentId(), 2);
  EXPECT_EQ(table_->FieldByName("Name").AsString(), "jones");
  // The cursor moved to the looked-up record: an edit still changes the visible one.
  table_->Edit();
  table_->FieldByName("Note").SetAsString("edited");
  table_->Post();
  // Lookup sees the edit just posted to person 2.
  EXPECT_EQ(table_->Lookup("Id", {std::int64_t{2}}, "Note"), (std::vector<Variant>{std::string("edited")}));
  EXPECT_EQ(table_->Lookup("Id", {std::int64_t{5}}, "Note"), (std::vector<Variant>{std::string("green")}));
  EXPECT_EQ(CurrentId(), 2);
  // Next from person 2 reaches 3, so the Lookups left the visible position intact.
  table_->Next();
  EXPECT_EQ(CurrentId(), 3);
}

struct TErrorCase {
  const char *Fields;
  std::vector<Variant> Values;
  const char *Message;
};

TEST_F(TableLocate, MisusesRaiseTheirMessagesAndLeaveTheDatasetBrowsing) {
  std::string tooMany;
  // One name past MaxLocateFields, each followed by a separator.
  for (std::size_t i = 0; i <= MaxLocateFields; ++i) {
    tooMany += "Id;";
  }
  const std::vector<Variant> manyValues(MaxLocateFields + 1, Variant{std::int64_t{1}});
  // Locate and Lookup raise the same message for each case; a list of only blanks counts as no
  // fields, and value counts are checked both below and above the field count.
  const TErrorCase cases[] = {
      {"", {}, "No fields specified for locate"},
      {" ; ", {}, "No fields specified for locate"},
      {tooMany.c_str(), manyValues, "Too many fields for locate"},
      {"Nope", {std::int64_t{1}}, "NEXORATable1: Field 'Nope' not found"},
      {"Id;Nope", {std::int64_t{1}, std::int64_t{1}}, "NEXORATable1: Field 'Nope' not found"},
      {"Photo", {TBytes{1}}, "NEXORATable1: Blob field 'Photo' not allowed in locate or lookup"},
      {"Id;Code", {std::int64_t{1}}, "Number of key values does not match the key fields"},
      {"Id", {std::int64_t{1}, std::int64_t{2}}, "Number of key values does not match the key fields"},
  };
  Open();
  table_->Next();
  ResetScrollCounts();
  for (const TErrorCase &c : cases) {
    SCOPED_TRACE(c.Fields);
    EXPECT_EQ(MessageOf([&] { table_->Locate(c.Fields, c.Values); }), c.Message);
    EXPECT_EQ(MessageOf([&] { table_->Lookup(c.Fields, c.Values, "Id"); }), c.Message);
    EXPECT_EQ(table_->State(), dsBrowse);
    EXPECT_EQ(CurrentId(), 2);
  }
  // Lookup also checks its result field names; an empty list is reported as a field with an empty
  // name.
  EXPECT_EQ(MessageOf([&] { table_->Lookup("Id", {std::int64_t{1}}, "Nope"); }),
            "NEXORATable1: Field 'Nope' not found");
  EXPECT_EQ(MessageOf([&] { table_->Lookup("Id", {std::int64_t{1}}, ""); }), "NEXORATable1: Field '' not found");
  EXPECT_EQ(afterScrolls_, 0);
  table_->Close();
  const std::string closed = "NEXORATable1: Cannot perform this operation on a closed dataset";
  EXPECT_EQ(MessageOf([&] { table_->Locate("Id", {std::int64_t{1}}); }), closed);
  EXPECT_EQ(MessageOf([&] { table_->Lookup("Id", {std::int64_t{1}}, "Id"); }), closed);
}

TEST_F(TableLocate, AKeyFieldTheTableLacksIsNotFound) {
  auto id = std::make_unique<TIntegerField>();
  id->SetFieldName("Id");
  table_->AddField(std::move(id));
  auto total = std::make_unique<TIntegerField>();
  total->SetFieldName("Total");
  // Total is calculated; Locate reports it as not found, like an unknown name, while the stored Id
  // still works.
  total->SetFieldKind(fkCalculated);
  table_->AddField(std::move(total));
  Open();
  EXPECT_EQ(MessageOf([&] { table_->Locate("Total", {std::int64_t{1}}); }), "NEXORATable1: Field 'Total' not found");
  EXPECT_EQ(table_->State(), dsBrowse);
  EXPECT_TRUE(table_->Locate("Id", {std::int64_t{4}}));
  EXPECT_EQ(CurrentId(), 4);
}

} // namespace
} // namespace nexora
