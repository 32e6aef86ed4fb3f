/*
 * Runs one table from two processes at once: the fixture builds a temporary directory, a people
 * table on it and a cursor, and each test starts a TChildProcess that opens its own table and
 * cursor on the same path and reads, writes or deletes records there. The parent then checks what
 * its own cursor delivers: no record mixed from two writes, no record deleted elsewhere, a
 * bookmark landing on the next record, and an edit refused once the child has written. A child's
 * lambda result is its exit code, and Join hands it back to the parent.
 */
#include <gtest/gtest.h>

#include <random>

#include "cursor/cursor_test_support.h"
#include "tables/table_locks.h"

namespace nexora {
namespace {

using testing::Insert;
using testing::RaisedCode;
using testing::ReadPerson;
using testing::TChildProcess;
using testing::TPeopleTable;
using testing::TPerson;
using testing::TTempDir;

// A person whose fields all carry the same version, so that a record mixed from two
// writes shows.
TPerson Versioned(std::int64_t id, int version) {
  // All three text fields carry the version, and Code is derived from Id: Versioned(3, 5) gives Id
  // 3, Code -21, Name "p3-5", Note "v5".
  return {id, -id * 7, "p" + std::to_string(id) + "-" + std::to_string(version), "v" + std::to_string(version)};
}

bool Whole(const TPerson &person) {
  // substr(1) drops the leading 'v' of Note, so a Name from one write and a Note from another, say
  // "p3-4" with "v9", fail the check.
  const std::string version = person.Note.substr(1);
  return person.Code == -person.Id * 7 && person.Name == "p" + std::to_string(person.Id) + "-" + version;
}

class CursorProcesses : public ::testing::Test {
protected:
  std::string Path() const { return dir_.File(""); }
  // Copies the current record into an owned buffer that the caller can edit and hand back to
  // ModifyRecord or DeleteRecord.
  std::vector<std::uint8_t> Current(TDataCursor &cursor) {
    return {cursor.CurrentRecord().begin(), cursor.CurrentRecord().end()};
  }

  // Declaration order matters: members initialise top to bottom, so dir_ exists before people_
  // calls Path(), and people_ exists before cursor_ is opened on it.
  TTempDir dir_;
  TPeopleTable people_{Path()};
  std::unique_ptr<TDataCursor> cursor_ = people_.OpenCursor();
};

TEST_F(CursorProcesses, AReaderNeverSeesATornRecordAndThenSeesTheWritersChanges) {
  for (std::int64_t id = 1; id <= 60; ++id) {
    Insert(*cursor_, Versioned(id, 0));
  }
  const std::string done = dir_.File("writer.done");
  // The child opens its own table on the same files and signals once its cursor is open; the
  // parent's Wait must succeed before it starts walking, so its walks overlap the writer's steps.
  TChildProcess writer([&](TChildProcess &self) {
    TPeopleTable people(Path(), false);
    auto cursor = people.OpenCursor();
    std::mt19937 random(7);
    std::uniform_int_distribution<int> kind(0, 2);
    self.Signal();
    for (int step = 1; step <= 1500; ++step) {
      const std::int32_t count = cursor->GetRecordCount();
      // Below 20 records it always inserts, so deletes cannot empty the table; otherwise insert,
      // modify and delete are equally likely.
      const int roll = count < 20 ? 0 : kind(random);
      if (roll == 0) {
        // Ids from 1001 up never collide with the first 60 or with each other, since each step
        // adds 1.
        const std::int64_t id = 1000 + step;
        Insert(*cursor, Versioned(id, step));
        continue;
      }
      cursor->SetRecNo(std::uniform_int_distribution<std::int32_t>(1, count)(random));
      std::vector<std::uint8_t> image = Current(*cursor);
      if (roll == 1) {
        // The read is done with true before the rewrite, as the edit test below does before
        // ModifyRecord; any failure ends the child with exit code 3, which fails the Join check.
        if (cursor->GetCurrentRecord(image.data(), true) != NEXORA_NONE) {
          return 3;
        }
        // The Id is kept and every other field is rewritten with this step's version, so a partly
        // applied modify would show as a torn record.
        testing::WritePerson(*cursor, image, Versioned(ReadPerson(*cursor, image).Id, step));
        cursor->ModifyRecord(image, true);
      } else {
        cursor->DeleteRecord(image);
      }
    }
    // The marker file is how the parent learns that all 1500 steps have finished.
    testing::LogLine(done, "done");
    return 0;
  });
  ASSERT_TRUE(writer.Wait());
  int walks = 0;
  std::size_t seen = 0;
  // Walking goes on until the writer has finished and at least two walks have run, so both
  // detection modes are walked at least once.
  while (!testing::FileExists(done) || walks < 2) {
    // Walks alternate: even walks use non-strict change detection, odd walks use strict.
    people_.Session().SetStrictChangeDetection(walks % 2 == 1);
    for (const TPerson &person : testing::Walk(*cursor_)) {
      ASSERT_TRUE(Whole(person)) << person.Name << " / " << person.Note;
      ++seen;
    }
    ++walks;
  }
  // A result of 0 means the child ran every step and none of its reads failed.
  ASSERT_EQ(writer.Join(), 0);
  EXPECT_GT(seen, 0u);
  // The next strict operation sees exactly what a fresh reader of the files sees.
  people_.Session().SetStrictChangeDetection(true);
  // A separately opened table reads only the files, so it is the reference for what the parent's
  // strict cursor must now show.
  TPeopleTable fresh(Path(), false);
  auto freshCursor = fresh.OpenCursor();
  EXPECT_EQ(testing::Walk(*cursor_), testing::Walk(*freshCursor));
  EXPECT_EQ(cursor_->GetRecordCount(), freshCursor->GetRecordCount());
}

TEST_F(CursorProcesses, StrictDetectionNeverDeliversARecordDeletedElsewhere) {
  for (std::int64_t id = 1; id <= 5; ++id) {
    Insert(*cursor_, Versioned(id, 0));
  }
  people_.Session().SetStrictChangeDetection(true);
  std::vector<std::uint8_t> image(cursor_->RecordSize());
  // After First, each Next delivers the following record, so two calls reach Id 2.
  cursor_->First();
  ASSERT_EQ(cursor_->Next(image.data()), NEXORA_NONE);
  ASSERT_EQ(cursor_->Next(image.data()), NEXORA_NONE);
  ASSERT_EQ(ReadPerson(*cursor_, image).Id, 2);
  TChildProcess deleter([&](TChildProcess &) {
    TPeopleTable people(Path(), false);
    auto cursor = people.OpenCursor();
    // Records were inserted in Id order, so record number 3 is Id 3, the one the parent would read
    // next.
    cursor->SetRecNo(3);
    cursor->DeleteRecord(Current(*cursor));
    return 0;
  });
  ASSERT_EQ(deleter.Join(), 0);
  // Every record of the table is cached here, yet the deleted one is not delivered.
  ASSERT_EQ(cursor_->Next(image.data()), NEXORA_NONE);
  EXPECT_EQ(ReadPerson(*cursor_, image).Id, 4);
  EXPECT_EQ(cursor_->GetRecordCount(), 4);
  // The strict read that skipped the deleted record leaves no lock held on the table's lock entry.
  EXPECT_EQ(cursor_->Table().LockEntry()->HeldLocks(), 0);
}

TEST_F(CursorProcesses, AnExclusiveCursorTakesNoLocks) {
  // Exclusive is set while the cursor is closed and takes effect on the next Open.
  cursor_->Close();
  cursor_->SetExclusive(true);
  cursor_->Open();
  EXPECT_EQ(cursor_->Table().LockEntry(), nullptr);
  Insert(*cursor_, Versioned(1, 0));
  // Other processes are kept out by the files' sharing modes.
  TChildProcess other([&](TChildProcess &) {
    TPeopleTable people(Path(), false);
    // The child passes only when opening fails with NEXORA_OSEACCES; any other outcome, including
    // success, exits 1.
    return RaisedCode([&] { people.OpenCursor(); }) == NEXORA_OSEACCES ? 0 : 1;
  });
  EXPECT_EQ(other.Join(), 0);
  EXPECT_EQ(cursor_->GetRecordCount(), 1);
}

TEST_F(CursorProcesses, ABookmarkOfARecordDeletedElsewhereLandsOnTheNextRecord) {
  for (std::int64_t id = 1; id <= 3; ++id) {
    Insert(*cursor_, Versioned(id, 0));
  }
  ASSERT_TRUE(cursor_->SetRecNo(2));
  const std::vector<std::uint8_t> bookmark = cursor_->GetBookmark();
  TChildProcess deleter([&](TChildProcess &) {
    TPeopleTable people(Path(), false);
    auto cursor = people.OpenCursor();
    cursor->SetRecNo(2);
    cursor->DeleteRecord(Current(*cursor));
    return 0;
  });
  ASSERT_EQ(deleter.Join(), 0);
  people_.Session().SetStrictChangeDetection(true);
  // GotoBookmark returns false because its record is gone, yet it still leaves the cursor on the
  // next record, Id 3.
  EXPECT_FALSE(cursor_->GotoBookmark(bookmark, false));
  EXPECT_EQ(ReadPerson(*cursor_, cursor_->CurrentRecord()).Id, 3);
  EXPECT_EQ(cursor_->GetRecordCount(), 2);
}

TEST_F(CursorProcesses, AnEditStaleSinceAnotherProcessWroteIsRefused) {
  Insert(*cursor_, Versioned(1, 0));
  // Each pass writes a distinct version, protocol + 10, so the final check tells the two passes
  // apart even though both edit record 1.
  for (const TLockProtocol protocol : {lpPessimistic, lpOptimistic}) {
    SCOPED_TRACE(protocol == lpPessimistic ? "pessimistic" : "optimistic");
    people_.Session().SetLockProtocol(protocol);
    people_.Session().SetStrictChangeDetection(true);
    ASSERT_TRUE(cursor_->SetRecNo(1));
    std::vector<std::uint8_t> image = Current(*cursor_);
    // Under the optimistic protocol the record is read with true before the other process writes;
    // under the pessimistic one that read is deferred until after the write.
    if (protocol == lpOptimistic) {
      ASSERT_EQ(cursor_->GetCurrentRecord(image.data(), true), NEXORA_NONE);
    }
    TChildProcess writer([&](TChildProcess &) {
      TPeopleTable people(Path(), false);
      auto cursor = people.OpenCursor();
      cursor->SetRecNo(1);
      std::vector<std::uint8_t> edited = Current(*cursor);
      cursor->GetCurrentRecord(edited.data(), true);
      testing::WritePerson(*cursor, edited, Versioned(1, protocol + 10));
      cursor->ModifyRecord(edited, true);
      return 0;
    });
    ASSERT_EQ(writer.Join(), 0);
    if (protocol == lpPessimistic) {
      // The late read with true is refused, and it must not leave record 1 locked behind it.
      EXPECT_EQ(RaisedCode([&] { cursor_->GetCurrentRecord(image.data(), true); }), NEXORA_KEYORRECDELETED);
      EXPECT_FALSE(cursor_->Table().RecordLocked(1));
    } else {
      testing::WritePerson(*cursor_, image, Versioned(1, 99));
      EXPECT_EQ(RaisedCode([&] { cursor_->ModifyRecord(image, true); }), NEXORA_KEYORRECDELETED);
    }
    // A plain read (false) succeeds and shows the other process's write, not the refused edit.
    EXPECT_EQ(cursor_->GetCurrentRecord(image.data(), false), NEXORA_NONE);
    EXPECT_EQ(ReadPerson(*cursor_, image).Note, "v" + std::to_string(protocol + 10));
  }
}

} // namespace
} // namespace nexora
