/*
 * Exercises the editing side of the table component: old values, the states in which field writes
 * are allowed, size checks on byte fields, auto-increment with copy-on-append, key editing,
 * ranges, BLOB streams, post-error events, master-detail defaults and a long random run of edits.
 * Each test builds its own data files through TTableFixture (CreatePeople or CreateTable) before
 * NewTable opens them. Names and ReadStream read results back, and SerialDefinition and
 * ItemsDefinition describe the extra tables. The random run ends by closing the table and checking
 * the file with the command-line verify tool.
 */
#include <gtest/gtest.h>

#include <random>

#include "../cli/tool_run_support.h"
#include "dataset/field_conversion.h"
#include "engine/engine_error.h"
#include "table_test_support.h"

namespace nexora {
namespace {

using testing::FieldDefOf;
using testing::MessageOf;
using testing::TTableFixture;

// Moves the cursor from First to Eof and leaves it at Eof, so the caller must reposition
// afterwards; under a range or filter only the visible records are listed.
std::vector<std::string> Names(TDataSet &table) {
  std::vector<std::string> names;
  for (table.First(); !table.Eof(); table.Next()) {
    names.push_back(table.FieldByName("Name").AsString());
  }
  return names;
}

// Sizes the string from the offset that Seek to soEnd returns, then rewinds so the read starts at
// byte 0; a 12-byte blob gives a 12-character string.
std::string ReadStream(TStream &stream) {
  std::string text(static_cast<std::size_t>(stream.Seek(0, soEnd)), '\0');
  stream.Seek(0, soBeginning);
  stream.Read(text.data(), static_cast<std::int32_t>(text.size()));
  return text;
}

// Serial (auto-increment), Code (integer, primary index) and Raw (4 bytes).
TTableDefinition SerialDefinition() {
  TTableDefinition definition;
  // The third argument is the declared size and the fourth the field number; Raw's four bytes are
  // the limit the byte-size test runs into.
  definition.Fields = {FieldDefOf("Serial", ftcInteger, 0, 1, fstAutoInc), FieldDefOf("Code", ftcInteger, 0, 2),
                       FieldDefOf("Raw", ftcBytes, 4, 3)};
  TIndexDef primary;
  // The unique primary index is on field 2 (Code), not on Serial, so every inserted record must
  // set a Code that no other record has.
  primary.SetFields({2});
  primary.SetUnique(true);
  definition.PrimaryIndex = primary;
  return definition;
}

class Editing : public ::testing::Test, protected TTableFixture {};

TEST_F(Editing, OldValuesAreTheRecordAsTheEditBegan) {
  CreatePeople(3);
  auto table = NewTable();
  table->Open();
  table->Next();
  // Edit starts on the second record, whose Name is P2.
  table->Edit();
  TField &name = table->FieldByName("Name");
  name.SetAsString("First");
  name.SetAsString("Second");
  // OldValue keeps the image from the moment Edit began, not the value of the first SetAsString.
  EXPECT_EQ(VariantToString(name.OldValue(), ftString), "P2");
  EXPECT_EQ(name.AsString(), "Second");
  // Old values are read only.
  EXPECT_EQ(MessageOf([&] { table->WriteStateFieldValue(dsOldValue, name, std::string("x")); }),
            "Field 'Name' cannot be modified");
  table->Post();
  // After Post, a new Edit takes the posted value as its old value.
  table->Edit();
  EXPECT_EQ(VariantToString(name.OldValue(), ftString), "Second");
  // Cancel with no change since Edit leaves the posted value in place.
  table->Cancel();
  EXPECT_EQ(name.AsString(), "Second");
}

TEST_F(Editing, FieldWritesOutsideEditingAndToReadOnlyFieldsFail) {
  CreatePeople(2);
  auto table = NewTable();
  table->Open();
  EXPECT_EQ(MessageOf([&] { table->FieldByName("Name").SetAsString("x"); }), "Table is not in edit or insert mode");
  // Read-only is set while browsing; the write below fails on it only once the table is in edit
  // mode.
  table->FieldByName("Note").SetReadOnly(true);
  table->Edit();
  EXPECT_EQ(MessageOf([&] { table->FieldByName("Note").SetAsString("x"); }), "Field 'Note' cannot be modified");
  table->Cancel();
}

TEST_F(Editing, BytesTooLongForTheFieldAreAFieldCheckError) {
  // No records are created and the callback writes nothing, so the table starts empty.
  CreateTable("serial", SerialDefinition(), 0, [](TDataCursor &, std::span<std::uint8_t>, int) {});
  auto table = NewTable("serial.dat");
  table->Open();
  table->Insert();
  table->FieldByName("Code").SetAsInteger(1);
  TField &raw = table->FieldByName("Raw");
  try {
    // A value longer than the declared size is rejected as a whole rather than cut to four bytes.
    raw.SetValue(TBytes{1, 2, 3, 4, 5});
    FAIL() << "five bytes went into a four-byte field";
  } catch (const EDatabaseError &error) {
    EXPECT_STREQ(error.what(), "Invalid value for field 'Raw'");
  }
  raw.SetValue(TBytes{1, 2, 3, 4});
  table->Post();
  EXPECT_EQ(std::get<TBytes>(raw.Value()), (TBytes{1, 2, 3, 4}));
}

TEST_F(Editing, CopyOnAppendLeavesTheAutoIncrementFieldToTheTable) {
  CreateTable("serial", SerialDefinition(), 0, [](TDataCursor &, std::span<std::uint8_t>, int) {});
  auto table = NewTable("serial.dat");
  table->Open();
  table->Insert();
  table->FieldByName("Code").SetAsInteger(10);
  table->Post();
  // The table assigns Serial on Post; the first record gets 1.
  EXPECT_EQ(table->FieldByName("Serial").AsInteger(), 1);
  // With CopyOnAppend, Insert starts from the current record's values but leaves the
  // auto-increment field null, so the table numbers the new record itself.
  table->SetCopyOnAppend(true);
  table->Insert();
  EXPECT_TRUE(table->FieldByName("Serial").IsNull());
  EXPECT_EQ(table->FieldByName("Code").AsInteger(), 10);
  EXPECT_EQ(table->FieldByName("Code").OldValue(), Variant{std::int64_t{10}}); // the image it started from
  // Code must change because the unique primary index is on Code, and the copied 10 is already
  // taken.
  table->FieldByName("Code").SetAsInteger(11);
  table->Post();
  EXPECT_EQ(table->FieldByName("Serial").AsInteger(), 2);
}

TEST_F(Editing, KeyEditingAcceptsOnlyKeyFieldsAndPostKeepsCancelRestores) {
  CreatePeople(5);
  auto table = NewTable();
  table->Open();
  // SetKey enters key editing, where only fields of the current index take writes, and Name is not
  // one of them.
  table->SetKey();
  EXPECT_EQ(MessageOf([&] { table->FieldByName("Name").SetAsString("P2"); }),
            "Field 'Name' is not in the current index");
  table->FieldByName("Id").SetAsInteger(3);
  // Post in key editing keeps the key buffer and returns to browse, so GotoKey can search for Id
  // 3.
  table->Post();
  EXPECT_EQ(table->State(), dsBrowse);
  EXPECT_TRUE(table->GotoKey());
  EXPECT_EQ(table->FieldByName("Name").AsString(), "P3");
  table->EditKey();
  table->FieldByName("Id").SetAsInteger(5);
  // Cancel in EditKey brings back the key as it was before EditKey.
  table->Cancel(); // the key stays 3
  table->First();
  EXPECT_TRUE(table->GotoKey());
  EXPECT_EQ(table->FieldByName("Name").AsString(), "P3");
  // A pending edit is posted before a key search.
  table->Edit();
  table->FieldByName("Name").SetAsString("Three");
  // FindKey posts the pending edit first, which is why FindNearest on 3 then lands on the renamed
  // record.
  EXPECT_TRUE(table->FindKey({std::int64_t{1}}));
  EXPECT_EQ(table->FieldByName("Name").AsString(), "P1");
  table->FindNearest({std::int64_t{3}});
  EXPECT_EQ(table->FieldByName("Name").AsString(), "Three");
  // A range, then an edit inside it and a delete.
  table->SetRange({std::int64_t{2}}, {std::int64_t{4}});
  EXPECT_EQ(Names(*table), (std::vector<std::string>{"P2", "Three", "P4"}));
  table->First();
  // First inside the range is Id 2; after Delete it is gone from the whole table, as CancelRange
  // shows.
  table->Delete();
  EXPECT_EQ(Names(*table), (std::vector<std::string>{"Three", "P4"}));
  table->CancelRange();
  EXPECT_EQ(Names(*table), (std::vector<std::string>{"P1", "Three", "P4", "P5"}));
}

TEST_F(Editing, AWriteStreamStartsEmptyAndAReadWriteStreamKeepsTheValue) {
  CreatePeople(2);
  auto table = NewTable();
  table->Open();
  TField &photo = table->FieldByName("Photo");
  TField &bio = table->FieldByName("Bio");
  table->Edit();
  {
    // bmWrite starts the BLOB empty whatever it held, so the end offset is 0.
    auto stream = table->CreateBlobStream(photo, bmWrite);
    EXPECT_EQ(stream->Seek(0, soEnd), 0);
    stream->Write("new", 3);
  }
  {
    auto stream = table->CreateBlobStream(bio, bmReadWrite);
    stream->Write("0123456789", 10);
  }
  table->Post();
  table->Edit();
  {
    auto stream = table->CreateBlobStream(bio, bmReadWrite);
    EXPECT_EQ(stream->Seek(0, soEnd), 10);
    // Writing at offset 8 overwrites "89" with "ab", and "cd" then extends past the old end,
    // giving 12 bytes: "01234567abcd".
    stream->Seek(8, soBeginning);
    stream->Write("ab", 2);
    stream->Write("cd", 2);
  }
  table->Post();
  table->Close();
  // Reopening makes new field objects, so the earlier photo and bio references must not be used;
  // the reads below look the fields up again.
  table->Open(); // the default fields are made anew
  EXPECT_EQ(ReadStream(*table->CreateBlobStream(table->FieldByName("Photo"), bmRead)), "new");
  EXPECT_EQ(ReadStream(*table->CreateBlobStream(table->FieldByName("Bio"), bmRead)), "01234567abcd");
  // A write stream needs edit or insert mode even though read streams work while browsing.
  EXPECT_EQ(MessageOf([&] { table->CreateBlobStream(table->FieldByName("Bio"), bmWrite); }),
            "Table is not in edit or insert mode");
}

TEST_F(Editing, CancellingAnInsertClosesItsNewBlobs) {
  CreatePeople(1);
  auto table = NewTable();
  table->Open();
  table->Insert();
  {
    auto stream = table->CreateBlobStream(table->FieldByName("Photo"), bmWrite);
    stream->Write("pending", 7);
  }
  // A stream written during an insert stays open in the table after the stream object is gone;
  // Cancel closes it and adds no record.
  EXPECT_EQ(table->OpenBlobCount(), 1u);
  table->Cancel();
  EXPECT_EQ(table->OpenBlobCount(), 0u);
  EXPECT_EQ(table->RecordCount(), 1);
}

TEST_F(Editing, ErrorEventsSeeEngineErrorsAndMayRetryOrAbort) {
  CreatePeople(2);
  auto table = NewTable();
  table->Open();
  int seen = 0;
  // daRetry makes Post try again after the handler has changed the record; daAbort makes Post
  // raise EAbort and leaves the table in insert state.
  table->OnPostError = [&](TDataSet &dataSet, const EDatabaseError &error, TDataAction &action) {
    ++seen;
    // The key violation reaches the handler as an ENEXORAEngineError carrying NEXORA_KEYVIOL.
    const auto *engineError = dynamic_cast<const ENEXORAEngineError *>(&error);
    ASSERT_NE(engineError, nullptr);
    EXPECT_EQ(engineError->ErrorCode(), NEXORA_KEYVIOL);
    if (seen == 1) {
      dataSet.FieldByName("Id").SetAsInteger(7); // mend the key and try again
      dataSet.FieldByName("Code").SetAsInteger(7);
      action = TDataAction::daRetry;
    } else {
      action = TDataAction::daAbort;
    }
  };
  table->Insert();
  table->FieldByName("Id").SetAsInteger(1); // taken
  table->FieldByName("Code").SetAsInteger(50);
  table->Post();
  EXPECT_EQ(seen, 1);
  EXPECT_EQ(table->FieldByName("Id").AsInteger(), 7);
  table->Insert();
  table->FieldByName("Id").SetAsInteger(2); // taken again: aborted
  table->FieldByName("Code").SetAsInteger(60);
  EXPECT_THROW(table->Post(), EAbort);
  EXPECT_EQ(table->State(), dsInsert);
  table->Cancel();
  // The two people plus the record posted on retry; the aborted insert was cancelled.
  EXPECT_EQ(table->RecordCount(), 3);
  // Without a handler the error passes on.
  table->OnPostError = nullptr;
  table->Insert();
  table->FieldByName("Id").SetAsInteger(2);
  table->FieldByName("Code").SetAsInteger(61);
  // With no handler, Post raises the engine error itself.
  EXPECT_THROW(table->Post(), ENEXORAEngineError);
  table->Cancel();
}

// Items 1..6, item i owned by person (i % 2) + 1, with an index on the owner.
TTableDefinition ItemsDefinition() {
  TTableDefinition definition;
  definition.Fields = {FieldDefOf("Owner", ftcInteger, 0, 1), FieldDefOf("ItemId", ftcInteger, 0, 2)};
  TIndexDef primary;
  // Owner is the first key field, so a master link on one field matches it against Owner.
  primary.SetFields({1, 2});
  primary.SetUnique(true);
  definition.PrimaryIndex = primary;
  return definition;
}

TEST_F(Editing, ANewDetailRecordStartsWithTheMastersValues) {
  CreatePeople(2);
  CreateTable("items", ItemsDefinition(), 6, [](TDataCursor &cursor, std::span<std::uint8_t> image, int i) {
    WriteFieldValue(cursor.FieldDef(1), image, std::int64_t{i % 2 + 1}, 0);
    WriteFieldValue(cursor.FieldDef(2), image, std::int64_t{i}, 0);
  });
  auto people = NewTable();
  auto items = NewTable("items.dat");
  TDataSource source;
  source.SetDataSet(people.get());
  items->SetMasterFields("Id");
  // Linking on Id restricts the detail to the items whose Owner equals the current person's Id.
  items->SetMasterSource(&source);
  people->Open();
  items->Open();
  people->Next(); // person 2
  // Insert fills Owner from the master's current Id, 2, before any field is set.
  items->Insert();
  EXPECT_EQ(items->FieldByName("Owner").AsInteger(), 2);
  items->FieldByName("ItemId").SetAsInteger(100);
  items->Post();
  // Items 1, 3 and 5 have owner 2, and the new item makes 4.
  EXPECT_EQ(items->RecordCount(), 4);
  items->Append();
  EXPECT_EQ(items->FieldByName("Owner").AsInteger(), 2);
  items->Cancel();
  // More master fields than the index has key fields.
  items->Close();
  // Three master fields exceed the index's two key fields, so Open fails.
  items->SetMasterFields("Id;Code;Id");
  EXPECT_EQ(MessageOf([&] { items->Open(); }), "Field index out of range");
}

TEST_F(Editing, ARunOfEditsInsertsAndDeletesLeavesATableThatVerifiesClean) {
  CreatePeople(40);
  auto table = NewTable();
  table->Open();
  // The fixed seed makes the 300 steps repeat on every run.
  std::mt19937 random(7);
  int nextId = 1000;
  for (int step = 0; step < 300; ++step) {
    const std::uint32_t what = random() % 3;
    const std::int32_t count = table->RecordCount();
    if (count > 0) {
      // Record numbers start at 1, so a value in 0 to count-1 is shifted by one.
      table->SetRecNo(static_cast<std::int32_t>(random() % static_cast<std::uint32_t>(count)) + 1);
    }
    // Inserting whenever fewer than 10 records remain keeps the deletes from emptying the table.
    if (what == 0 || count < 10) {
      (random() % 2 == 0 ? static_cast<void>(table->Insert()) : static_cast<void>(table->Append()));
      // Ids from 1001 up, with Codes of 100000 plus the Id, give each new record its own unique
      // Code.
      ++nextId;
      table->FieldByName("Id").SetAsInteger(nextId);
      table->FieldByName("Code").SetAsInteger(100000 + nextId);
      table->FieldByName("Name").SetAsString("N" + std::to_string(nextId));
      table->FieldByName("Bio").SetAsString(std::string(static_cast<std::size_t>(random() % 400), 'b'));
      table->Post();
    } else if (what == 1) {
      table->Edit();
      table->FieldByName("Name").SetAsString("E" + std::to_string(step));
      // 200000 plus the step is different for every step, so edited Codes do not collide with one
      // another.
      table->FieldByName("Code").SetAsInteger(200000 + step);
      auto stream = table->CreateBlobStream(table->FieldByName("Photo"), bmWrite);
      const std::string photo(static_cast<std::size_t>(random() % 700), 'p');
      stream->Write(photo.data(), static_cast<std::int32_t>(photo.size()));
      // The stream is closed before Post, so its content is part of the posted record.
      stream.reset();
      table->Post();
    } else {
      table->Delete();
    }
  }
  const std::int32_t count = table->RecordCount();
  table->Close();
  // The file is checked only after Close; a nonzero status prints the tool's output.
  const testing::TRun verify = testing::Tool({"verify", Path("people")});
  EXPECT_EQ(verify.Status, 0) << verify.Out << verify.Err;
  table->Open();
  EXPECT_EQ(table->RecordCount(), count);
}

} // namespace
} // namespace nexora
