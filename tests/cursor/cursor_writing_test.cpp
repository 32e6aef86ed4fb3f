/*
 * Tests single writes through a cursor on a freshly created people table in a temporary directory.
 * The cases cover: a refused insert must leave the data and index files byte for byte unchanged
 * and release its locks; an edit moves a record within every index; a deleted record's number is
 * handed out again from the free chain; fields are read and set in raw images. Further cases cover
 * read-only cursors, the engine's Trigger and Error hooks (retry, abort, fail, failures inside
 * hooks, nested writes), and a stale image refused under the pessimistic and the optimistic lock
 * protocol.
 */
#include <gtest/gtest.h>

#include <vector>

#include "cursor/cursor_test_support.h"
#include "cursor/cursor_write.h"
#include "storage/record/record_layout.h"
#include "support/byte_order.h"
#include "tables/table_locks.h"

namespace nexora {
namespace {

using testing::Code;
using testing::Id;
using testing::Insert;
using testing::RaisedCode;
using testing::ReadPerson;
using testing::TPeopleTable;
using testing::TPerson;
using testing::TTempDir;

class CursorWriting : public ::testing::Test {
protected:
  std::vector<std::uint8_t> Current() { return {cursor_->CurrentRecord().begin(), cursor_->CurrentRecord().end()}; }
  std::int64_t KeysIn(std::int32_t index) {
    TIndexFile &file = cursor_->Table().IndexFile();
    // A zero root means an empty index, so the counted tree is only opened when one exists.
    return file.Root(index) == 0 ? 0 : TCountedTree(file, index).KeyCount();
  }
  // Raw file contents, so comparing snapshots shows whether anything at all was written.
  std::pair<testing::TBytes, testing::TBytes> Snapshot() {
    return {testing::ReadBytes(dir_.File("people.dat")), testing::ReadBytes(dir_.File("people.idx"))};
  }

  TTempDir dir_;
  TPeopleTable people_{dir_.File("")};
  std::unique_ptr<TDataCursor> cursor_ = people_.OpenCursor();
};

// The first case repeats Id 1 with a new code; the second has a new Id but Code 20, which Id 2
// holds. Each error must name the index it broke.
TEST_F(CursorWriting, AUniqueKeyViolationChangesNothing) {
  Insert(*cursor_, {1, 10, "a", ""});
  Insert(*cursor_, {2, 20, "b", ""});
  const auto before = Snapshot();
  const struct {
    TPerson Person;
    const char *Index;
  } cases[] = {{{1, 30, "c", ""}, "Primary"}, {{3, 20, "c", ""}, "ByCode"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Index);
    try {
      Insert(*cursor_, c.Person);
      ADD_FAILURE() << "no key violation";
    } catch (const ENEXORAEngineError &error) {
      EXPECT_EQ(error.ErrorCode(), NEXORA_KEYVIOL);
      EXPECT_EQ(error.IndexName(), c.Index);
    }
    EXPECT_EQ(Snapshot(), before);
    EXPECT_EQ(cursor_->GetRecordCount(), 2);
    // Every index still holds exactly the two original keys, so no partial write of the refused
    // row remains.
    for (std::int32_t index = 0; index <= 2; ++index) {
      EXPECT_EQ(KeysIn(index), 2);
    }
  }
  // The failed write released its locks: another session can write at once.
  TDataTable &table = cursor_->Table();
  EXPECT_EQ(table.LockEntry()->HeldLocks(), 0);
  // 3 is the next record number after the two stored records.
  EXPECT_FALSE(table.RecordLocked(3));
}

TEST_F(CursorWriting, ModifyKeepsEveryIndexInStep) {
  Insert(*cursor_, {1, 10, "zed", ""});
  Insert(*cursor_, {2, 20, "amy", ""});
  ASSERT_TRUE(cursor_->SetRecNo(1));
  std::vector<std::uint8_t> image = Current();
  // Beginning the edit locks record 1, and the lock must last until the modify is posted.
  ASSERT_EQ(cursor_->GetCurrentRecord(image.data(), true), NEXORA_NONE);
  EXPECT_TRUE(cursor_->Table().RecordLocked(1));
  testing::WritePerson(*cursor_, image, {5, 5, "bob", "changed"});
  cursor_->ModifyRecord(image, true);
  EXPECT_EQ(ReadPerson(*cursor_, cursor_->CurrentRecord()), (TPerson{5, 5, "bob", "changed"}));
  // With Ids 2 and 5 in ById order, the edited record becomes record number 2.
  EXPECT_EQ(cursor_->GetRecNo(), 2); // the record moved behind Id 2
  cursor_->SetIndexName("ByName");
  std::vector<std::string> names;
  for (const TPerson &person : testing::Walk(*cursor_)) {
    names.push_back(person.Name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"amy", "bob"}));
  EXPECT_FALSE(cursor_->Table().RecordLocked(1));
}

TEST_F(CursorWriting, DeletedRecordNumbersAreReused) {
  for (std::int64_t id = 1; id <= 3; ++id) {
    Insert(*cursor_, {id, id, "n", ""});
  }
  // Removing the middle record of Ids 1, 2 and 3 frees record number 2, which becomes the head of
  // the free chain.
  ASSERT_TRUE(cursor_->SetRecNo(2));
  cursor_->DeleteRecord(Current());
  EXPECT_EQ(ReadPerson(*cursor_, cursor_->CurrentRecord()).Id, 3);
  EXPECT_EQ(cursor_->Table().DataFile().GetFreeRecordHead(), 2);
  std::vector<std::uint8_t> image = cursor_->InitNewRecord();
  testing::WritePerson(*cursor_, image, {9, 9, "new", ""});
  cursor_->InsertRecord(image);
  // The new record takes the freed number 2 instead of growing the file, so the next record number
  // stays 4.
  EXPECT_EQ(LoadLittleEndian<std::uint32_t>(image.data() + RecordChainOffset), 2u);
  EXPECT_EQ(cursor_->Table().DataFile().GetNextRecordNumber(), 4);
  // Deleting every record leaves every index without a root.
  cursor_->First();
  while (cursor_->GetRecordCount() > 0) {
    cursor_->First();
    // First positions before the first record, so Next moves onto it before each delete.
    ASSERT_EQ(cursor_->Next(nullptr), NEXORA_NONE);
    cursor_->DeleteRecord(Current());
  }
  for (std::int32_t index = 0; index <= 2; ++index) {
    EXPECT_EQ(cursor_->Table().IndexFile().Root(index), 0);
  }
  // With no records left, the cursor is at both ends at once.
  EXPECT_TRUE(cursor_->Bof() && cursor_->Eof());
}

TEST_F(CursorWriting, FieldsOfImages) {
  std::vector<std::uint8_t> image = cursor_->InitNewRecord();
  std::vector<std::uint8_t> value;
  // A null field still hands out its stored bytes.
  EXPECT_TRUE(cursor_->GetField(testing::Name, image, value));
  // A null Name of 20 characters yields 21 zero bytes, and GetField returns true for null.
  EXPECT_EQ(value, std::vector<std::uint8_t>(21, 0));
  const std::string longText = "a name far longer than twenty characters";
  cursor_->SetField(
      testing::Name, image,
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t *>(longText.data()), longText.size()));
  // Text longer than the field is cut to its 20 characters, and the field reads as not null.
  EXPECT_FALSE(cursor_->GetField(testing::Name, image, value));
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(value.data())), longText.substr(0, 20));
  const std::string blanks = "bob  ";
  cursor_->SetField(
      testing::Note, image,
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t *>(blanks.data()), blanks.size()));
  cursor_->GetField(testing::Note, image, value);
  // Trailing blanks are dropped: "bob  " reads back as "bob".
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(value.data())), "bob");
  cursor_->SetField(testing::Note, image, std::nullopt);
  EXPECT_TRUE(cursor_->GetField(testing::Note, image, value));
  // Field numbers run 1 to 6, so 0 and 7 are both out of range.
  EXPECT_EQ(RaisedCode([&] { cursor_->GetField(0, image, value); }), NEXORA_OUTOFRANGE);
  EXPECT_EQ(RaisedCode([&] { cursor_->GetField(7, image, value); }), NEXORA_OUTOFRANGE);
}

TEST_F(CursorWriting, ReadOnlyCursorsCannotWrite) {
  cursor_->Close();
  cursor_->SetReadOnly(true);
  cursor_->Open();
  // The read-only flag applies when the cursor is opened, so it is closed and reopened first.
  EXPECT_EQ(RaisedCode([&] { Insert(*cursor_, {1, 1, "x", ""}); }), NEXORA_OSEACCES);
}

TEST_F(CursorWriting, TheErrorHookDecidesAboutAFailedWrite) {
  Insert(*cursor_, {1, 10, "a", ""});
  TDataEngine &engine = people_.Engine().Engine();
  int beforeTriggers = 0;
  int afterTriggers = 0;
  engine.Hooks().Trigger = [&](TTriggerKind kind, const TTriggerContext &) {
    (kind == TTriggerKind::BeforeInsert ? beforeTriggers : afterTriggers)++;
  };
  std::vector<TDataAction> answers;
  engine.Hooks().Error = [&](TErrorHookKind, const TTriggerContext &write, const std::exception &,
                             TDataAction &action) {
    action = answers.front();
    answers.erase(answers.begin());
    // On retry the hook rewrites the pending image's Id from the duplicate 1 to the free 2, so the
    // second attempt succeeds.
    if (action == TDataAction::daRetry) {
      // Mend the record so that the second attempt goes through.
      const TDataCursor &cursor = dynamic_cast<const TCursorWrite &>(write).Cursor();
      WriteFieldValue(cursor.FieldDef(Id), std::span<std::uint8_t>(write.NewImage(), cursor.RecordSize()),
                      std::int64_t{2}, 0);
    }
  };
  answers = {TDataAction::daRetry};
  Insert(*cursor_, {1, 20, "b", ""});
  // A retry runs the before trigger again, but the after trigger runs only for the one stored
  // record.
  EXPECT_EQ(beforeTriggers, 2);
  EXPECT_EQ(afterTriggers, 1);
  EXPECT_EQ(cursor_->GetRecordCount(), 2);

  answers = {TDataAction::daAbort};
  // Abort refuses the duplicate without raising, so Insert returns normally and nothing is stored.
  Insert(*cursor_, {1, 30, "c", ""});
  EXPECT_EQ(cursor_->GetRecordCount(), 2);
  EXPECT_EQ(afterTriggers, 1);

  answers = {TDataAction::daFail};
  // Fail passes the original key violation out to the caller.
  EXPECT_EQ(RaisedCode([&] { Insert(*cursor_, {1, 30, "c", ""}); }), NEXORA_KEYVIOL);
}

TEST_F(CursorWriting, BeforeHookFailuresPassStraightOutAndAfterHookFailuresReachTheErrorHook) {
  TDataEngine &engine = people_.Engine().Engine();
  std::vector<std::string> calls;
  bool failBefore = true;
  engine.Hooks().Trigger = [&](TTriggerKind kind, const TTriggerContext &write) {
    EXPECT_TRUE(dynamic_cast<const TCursorWrite &>(write).Cursor().Directory().Session().InCallback());
    calls.push_back(std::to_string(static_cast<int>(kind)) + "@" + std::to_string(write.RecordNumber()));
    if (kind == TTriggerKind::BeforeInsert && failBefore) {
      throw std::runtime_error("before");
    }
    if (kind == TTriggerKind::AfterInsert && !failBefore) {
      throw std::runtime_error("after");
    }
  };
  int errors = 0;
  engine.Hooks().Error = [&](TErrorHookKind, const TTriggerContext &, const std::exception &error,
                             TDataAction &action) {
    ++errors;
    EXPECT_STREQ(error.what(), "after");
    action = TDataAction::daAbort;
  };
  // A failing before trigger propagates unchanged, bypasses the Error hook and stores nothing.
  EXPECT_THROW(Insert(*cursor_, {1, 10, "a", ""}), std::runtime_error);
  EXPECT_EQ(errors, 0);
  EXPECT_EQ(cursor_->GetRecordCount(), 0);
  failBefore = false;
  Insert(*cursor_, {1, 10, "a", ""});
  // An after-trigger failure reaches the Error hook; its abort does not undo the record already
  // stored.
  EXPECT_EQ(errors, 1);
  // The after hook gets the stored record's physical number.
  EXPECT_EQ(calls, (std::vector<std::string>{"0@-1", "0@-1", "1@1"}));
  EXPECT_EQ(cursor_->GetRecordCount(), 1);
  EXPECT_FALSE(cursor_->Directory().Session().InCallback());
}

TEST_F(CursorWriting, AHookCannotWriteToTheTableItRunsFor) {
  TDataEngine &engine = people_.Engine().Engine();
  TDataCursor other(cursor_->Directory());
  other.SetTableName("people");
  other.Open();
  engine.Hooks().Trigger = [&](TTriggerKind kind, const TTriggerContext &) {
    if (kind == TTriggerKind::BeforeInsert) {
      Insert(other, {2, 20, "nested", ""});
    }
  };
  // A write from a trigger into the same table is refused, which fails the outer insert too.
  EXPECT_EQ(RaisedCode([&] { Insert(*cursor_, {1, 10, "a", ""}); }), NEXORA_TRIGGERERROR);
  engine.Hooks().Trigger = nullptr;
  Insert(other, {2, 20, "b", ""});
  // One record after inserting Id 2 shows that neither the outer nor the nested insert was stored.
  EXPECT_EQ(cursor_->GetRecordCount(), 1);
}

TEST_F(CursorWriting, AStaleEditIsRefusedUnderBothProtocols) {
  // Each pass ends by deleting its record, so the second protocol starts on an empty table.
  for (const TLockProtocol protocol : {lpPessimistic, lpOptimistic}) {
    SCOPED_TRACE(protocol == lpPessimistic ? "pessimistic" : "optimistic");
    Insert(*cursor_, {1, 10, "a", ""});
    people_.Session().SetLockProtocol(protocol);
    auto other = people_.OpenCursor();
    ASSERT_TRUE(cursor_->SetRecNo(1));
    const std::vector<std::uint8_t> stale = Current();
    ASSERT_TRUE(other->SetRecNo(1));
    std::vector<std::uint8_t> edited(other->CurrentRecord().begin(), other->CurrentRecord().end());
    ASSERT_EQ(other->GetCurrentRecord(edited.data(), true), NEXORA_NONE);
    testing::WritePerson(*other, edited, {1, 10, "a", "by the other"});
    // The other cursor's posted change makes the image taken just before it stale.
    other->ModifyRecord(edited, true);

    std::vector<std::uint8_t> image = stale;
    if (protocol == lpPessimistic) {
      // The edit begins with the record lock and a look at the stored record.
      EXPECT_EQ(RaisedCode([&] { cursor_->GetCurrentRecord(image.data(), true); }), NEXORA_KEYORRECDELETED);
      EXPECT_FALSE(cursor_->Table().RecordLocked(1));
    } else {
      // Under optimistic locking the check comes at the write, so deleting with the stale image is
      // refused and the record stays.
      EXPECT_EQ(RaisedCode([&] { cursor_->DeleteRecord(stale); }), NEXORA_KEYORRECDELETED);
      EXPECT_EQ(cursor_->GetRecordCount(), 1);
    }
    // Read afresh, the record carries the other cursor's change.
    EXPECT_EQ(cursor_->GetCurrentRecord(image.data(), false), NEXORA_NONE);
    EXPECT_EQ(ReadPerson(*cursor_, image).Note, "by the other");
    cursor_->DeleteRecord(image);
    EXPECT_EQ(cursor_->GetRecordCount(), 0);
  }
}

} // namespace
} // namespace nexora
