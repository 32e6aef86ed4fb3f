/*
 * Exercises table locking across processes and within one process: read and write locks, the
 * transaction byte, record locks, the table lock and semaphores. The fixture creates and opens
 * "orders" through the patient engine. Competing parties reach the same table through the
 * impatient engine or through forked children that build engines of their own. Children and the
 * test coordinate with Signal/Wait handshakes. Ordering is proven by appending lines to one log
 * file and comparing the sequence, and refusals are checked through RaisedCode against the
 * expected NEXORA_* code.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tables/table_locks.h"
#include "tables/table_test_support.h"

namespace nexora {
namespace {

using testing::LogLine;
using testing::LogLines;
using testing::OrdersDefinition;
using testing::RaisedCode;
using testing::TChildProcess;
using testing::TTempDir;
using testing::TTestEngine;

// Gives a party that wrongly skipped a wait time to act first, so its log line would land out of
// order.
void Pause(int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

// A database with the table "orders", opened by a session of a patient engine (waits of
// seconds) and reachable from sessions of an impatient one (three retries 1 ms apart) and
// from forked processes, each with an engine of its own.
class TableLocks : public ::testing::Test {
protected:
  // The table must be created before it can be opened, and it is opened with the same session that
  // created it.
  TableLocks() {
    ordersDirectory_ = &Directory(patient_);
    ordersDirectory_->CreateTable("orders", OrdersDefinition());
    orders_ = &ordersDirectory_->OpenTable("orders");
  }

  std::string Path() const { return dir_.File(""); }
  std::string LogPath() const { return dir_.File("order.log"); }
  // Each call opens a new session of the given engine on the fixture's path under the alias "db",
  // so two calls give two distinct table objects.
  TDataDirectory &Directory(TTestEngine &engine) { return OpenDirectory(engine.NewSession(), "db", Path()); }
  TDataTable &OpenOrders(TTestEngine &engine) { return Directory(engine).OpenTable("orders"); }

  TTempDir dir_;
  TTestEngine patient_;
  TTestEngine impatient_{3, 1};
  TDataDirectory *ordersDirectory_ = nullptr;
  TDataTable *orders_ = nullptr;
};

TEST_F(TableLocks, TwoReadersHoldReadLocksAtOnceAndAWriterWaitsForBoth) {
  const auto reader = [&](TChildProcess &self) {
    TTestEngine engine;
    TDataTable &table = OpenOrders(engine);
    table.BeginRead();
    self.Signal();
    self.Wait();
    LogLine(LogPath(), "reader released");
    table.EndRead();
    return 0;
  };
  TChildProcess first(reader);
  TChildProcess second(reader);
  // Both children now hold read locks together, which shows that read locks are shared.
  ASSERT_TRUE(first.Wait());
  ASSERT_TRUE(second.Wait());
  // The writer signals before BeginWrite, so the test only knows it is about to block, not that it
  // has the lock.
  TChildProcess writer([&](TChildProcess &self) {
    TTestEngine engine;
    TDataTable &table = OpenOrders(engine);
    self.Signal();
    table.BeginWrite();
    LogLine(LogPath(), "writer acquired");
    table.EndWrite();
    return 0;
  });
  ASSERT_TRUE(writer.Wait());
  // Time for a writer that ignored the readers to get through first.
  Pause(100);
  // The readers are released 50 ms apart, and the writer's line must still follow both "reader
  // released" lines.
  first.Signal();
  Pause(50);
  second.Signal();
  EXPECT_EQ(first.Join(), 0);
  EXPECT_EQ(second.Join(), 0);
  EXPECT_EQ(writer.Join(), 0);
  EXPECT_EQ(LogLines(LogPath()), (std::vector<std::string>{"reader released", "reader released", "writer acquired"}));
}

// Half of the table's slot region is held elsewhere, so a reader that draws a held slot must draw
// again rather than fail.
TEST_F(TableLocks, AReaderWhoseSlotIsHeldDrawsAnother) {
  TDataTableLocks &entry = *orders_->LockEntry();
  const std::int64_t heldSlots = 32767;
  TChildProcess holder([&](TChildProcess &self) {
    TTestEngine engine;
    TDataDirectory &directory = Directory(engine);
    // Slots 1 to 32767 of the table's region: every other draw meets a held slot.
    const bool held = directory.Locks().AcquireRegion(entry.RegionStart(), heldSlots, 0, 0);
    self.Signal();
    self.Wait();
    // A child that could not take the region exits with 1, which fails the Join check.
    return held ? 0 : 1;
  });
  ASSERT_TRUE(holder.Wait());
  // Each of thirty successful read locks must sit above the held range.
  for (int i = 0; i < 30; ++i) {
    ASSERT_TRUE(entry.ReadLock());
    EXPECT_GT(entry.ReadSlot(), heldSlots);
    entry.ReadUnlock();
  }
  holder.Signal();
  EXPECT_EQ(holder.Join(), 0);
}

TEST_F(TableLocks, AHeldWriteLockRefusesReadersAndWriters) {
  TDataTable &other = OpenOrders(impatient_);
  orders_->BeginWrite();
  EXPECT_EQ(RaisedCode([&] { other.BeginRead(); }), NEXORA_READLOCK);
  EXPECT_EQ(RaisedCode([&] { other.BeginWrite(); }), NEXORA_WRITELOCK);
  orders_->EndWrite();
  // Once the write lock is gone, the refused read goes through and must be matched by EndRead.
  EXPECT_FALSE(other.BeginRead());
  other.EndRead();
}

TEST_F(TableLocks, ARefusedWriteLockGivesBackItsTransactionByte) {
  orders_->BeginRead();
  TDataTable &writer = OpenOrders(impatient_);
  EXPECT_EQ(RaisedCode([&] { writer.BeginWrite(); }), NEXORA_WRITELOCK);
  // A refused write must release the transaction byte it took on the way; otherwise the third
  // party below could not take it.
  EXPECT_EQ(writer.LockEntry()->HeldLocks(), 0);
  // The byte is free again for another party.
  TDataTable &third = OpenOrders(impatient_);
  EXPECT_TRUE(third.LockEntry()->TransLock());
  third.LockEntry()->TransUnlock();
  orders_->EndRead();
}

// Locks are checked between two sessions of one engine in one process, not only between processes.
TEST_F(TableLocks, TwoSessionsOfOneEngineExcludeEachOtherLikeTwoProcesses) {
  // Both sessions reach the lock file and the data file through one shared file object.
  TDataTable &first = OpenOrders(impatient_);
  TDataTable &second = OpenOrders(impatient_);
  ASSERT_NE(&first, &second);
  first.BeginRead();
  EXPECT_EQ(RaisedCode([&] { second.BeginWrite(); }), NEXORA_WRITELOCK);
  first.EndRead();
  // A successful LockRecord leaves a read lock behind, which the caller ends separately, as the
  // tests below do.
  first.LockRecord(7);
  first.EndRead();
  EXPECT_EQ(RaisedCode([&] { second.LockRecord(7); }), NEXORA_RECLOCKFAILED);
  // Semaphore 9 taken by one session is refused to the other.
  EXPECT_TRUE(first.LockSemaphore(9));
  EXPECT_FALSE(second.LockSemaphore(9));
}

// The parameter chooses a transaction restricted to "orders" or one over the whole database
// (nullopt).
class TransactionHoldsOffWriters : public TableLocks, public ::testing::WithParamInterface<bool> {};

TEST_P(TransactionHoldsOffWriters, UntilItEnds) {
  const bool restricted = GetParam();
  TChildProcess holder([&](TChildProcess &self) {
    TTestEngine engine;
    TDataDirectory &directory = Directory(engine);
    directory.OpenTable("orders");
    directory.StartTransaction(restricted ? std::optional<std::vector<std::string>>({"orders"}) : std::nullopt);
    self.Signal();
    self.Wait();
    // The pause after the handshake gives a writer that ignored the transaction time to log first.
    Pause(100);
    LogLine(LogPath(), "committed");
    directory.Commit();
    return 0;
  });
  ASSERT_TRUE(holder.Wait());
  // The signal releases the holder toward Commit, and BeginWrite must block until that commit is
  // done.
  holder.Signal();
  orders_->BeginWrite();
  LogLine(LogPath(), "writer acquired");
  orders_->EndWrite();
  EXPECT_EQ(holder.Join(), 0);
  EXPECT_EQ(LogLines(LogPath()), (std::vector<std::string>{"committed", "writer acquired"}));
}

INSTANTIATE_TEST_SUITE_P(RestrictedOrWholeDatabase, TransactionHoldsOffWriters, ::testing::Bool());

TEST_F(TableLocks, ARecordLockedInAnotherProcessIsRefusedAfterTheRetries) {
  TChildProcess holder([&](TChildProcess &self) {
    TTestEngine engine;
    TDataTable &table = OpenOrders(engine);
    table.LockRecord(7);
    table.EndRead();
    self.Signal();
    self.Wait();
    table.UnlockRecord(7);
    self.Signal();
    self.Wait();
    return 0;
  });
  ASSERT_TRUE(holder.Wait());
  TDataSession &session = orders_->Session();
  // Two retries 5 ms apart keep the expected refusal quick.
  session.SetLockRetryCount(2);
  session.SetLockWaitTime(5);
  EXPECT_EQ(RaisedCode([&] { orders_->LockRecord(7); }), NEXORA_RECLOCKFAILED);
  EXPECT_FALSE(orders_->RecordLocked(7));
  // A failed attempt keeps no read lock: a writer elsewhere is not held up by it.
  EXPECT_EQ(orders_->LockEntry()->HeldLocks(), 0);
  // A different record is not blocked by the other process's lock on 7.
  EXPECT_FALSE(orders_->LockRecord(8));
  orders_->EndRead();
  // The holder unlocks 7 and signals back, and only then may this process take 7.
  holder.Signal();
  ASSERT_TRUE(holder.Wait());
  EXPECT_FALSE(orders_->LockRecord(7));
  orders_->EndRead();
  holder.Signal();
  EXPECT_EQ(holder.Join(), 0);
}

TEST_F(TableLocks, RecordLockRulesWithinOneTable) {
  // With no retries, every refusal comes at once.
  orders_->Session().SetLockRetryCount(0);
  // Record 0 is refused, as is a second lock on record 7. Unlocking a record not held, or one
  // already unlocked, raises NEXORA_UNLOCKFAILED.
  EXPECT_EQ(RaisedCode([&] { orders_->LockRecord(0); }), NEXORA_RECLOCKFAILED);
  orders_->LockRecord(7);
  EXPECT_EQ(RaisedCode([&] { orders_->LockRecord(7); }), NEXORA_RECLOCKFAILED);
  EXPECT_EQ(RaisedCode([&] { orders_->UnlockRecord(8); }), NEXORA_UNLOCKFAILED);
  orders_->UnlockRecord(7);
  EXPECT_EQ(RaisedCode([&] { orders_->UnlockRecord(7); }), NEXORA_UNLOCKFAILED);
  orders_->EndRead();
}

TEST_F(TableLocks, AnUnlockInsideATransactionWaitsForItsEnd) {
  TDataTable &other = OpenOrders(impatient_);
  TDataDirectory &directory = *ordersDirectory_;
  // The deferred unlock must be handled the same way whether the transaction commits or rolls
  // back.
  for (const bool commit : {true, false}) {
    SCOPED_TRACE(commit ? "commit" : "rollback");
    directory.StartTransaction(std::vector<std::string>{"orders"});
    orders_->LockRecord(7);
    orders_->UnlockRecord(7);
    EXPECT_TRUE(orders_->RecordUnlockDeferred(7));
    EXPECT_EQ(RaisedCode([&] { other.LockRecord(7); }), NEXORA_RECLOCKFAILED);
    // Taken again without a new lock: the byte never left.
    EXPECT_FALSE(orders_->LockRecord(7));
    EXPECT_TRUE(orders_->RecordLocked(7));
    orders_->UnlockRecord(7);
    // Either end of the transaction releases the deferred byte, so the other session can then lock
    // 7.
    commit ? directory.Commit() : directory.Rollback();
    EXPECT_FALSE(orders_->RecordUnlockDeferred(7));
    EXPECT_FALSE(other.LockRecord(7));
    other.UnlockRecord(7);
    other.EndRead();
  }
}

TEST_F(TableLocks, TheTableLockAndRecordLocksExcludeEachOther) {
  TDataTable &other = OpenOrders(impatient_);
  other.Session().SetLockRetryCount(1);
  orders_->LockRecord(3);
  orders_->EndRead();
  // While any record is locked, the table lock is refused, even to the session holding that
  // record.
  EXPECT_EQ(RaisedCode([&] { orders_->LockTable(); }), NEXORA_LOCKED);
  EXPECT_EQ(RaisedCode([&] { other.LockTable(); }), NEXORA_LOCKED);
  orders_->UnlockRecord(3);

  orders_->LockTable();
  // Under the table lock, LockRecord succeeds but records no per-record lock, while other sessions
  // are still refused.
  EXPECT_FALSE(orders_->LockRecord(4));
  EXPECT_FALSE(orders_->RecordLocked(4));
  EXPECT_EQ(RaisedCode([&] { orders_->LockTable(); }), NEXORA_LOCKED);
  EXPECT_EQ(RaisedCode([&] { other.LockRecord(4); }), NEXORA_RECLOCKFAILED);
  orders_->UnlockTable();
  // A second UnlockTable is an error, not a no-op.
  EXPECT_EQ(RaisedCode([&] { orders_->UnlockTable(); }), NEXORA_UNLOCKFAILED);
  EXPECT_FALSE(other.LockTable());
  other.UnlockTable();
}

TEST_F(TableLocks, Semaphores) {
  TDataTable &other = OpenOrders(impatient_);
  other.Session().SetLockRetryCount(1);
  const std::int32_t limit = patient_.Engine().Limits().MaxSemaphores;
  // Valid semaphore numbers run from 1 to the engine's MaxSemaphores. Both 0 and limit + 1 are
  // refused, and a second unlock returns false.
  EXPECT_FALSE(orders_->LockSemaphore(0));
  EXPECT_FALSE(orders_->LockSemaphore(limit + 1));
  EXPECT_TRUE(orders_->LockSemaphore(limit));
  EXPECT_TRUE(orders_->LockSemaphore(5));
  EXPECT_FALSE(other.LockSemaphore(5));
  EXPECT_TRUE(other.LockSemaphore(6));
  EXPECT_TRUE(orders_->UnlockSemaphore(5));
  EXPECT_FALSE(orders_->UnlockSemaphore(5));
  EXPECT_TRUE(other.LockSemaphore(5));
  // Closing the table gives its semaphores back.
  ordersDirectory_->CloseTable(*orders_);
  EXPECT_TRUE(other.LockSemaphore(limit));
}

TEST_F(TableLocks, ACommitThatCannotWriteLeavesTheTransactionOpen) {
  TDataDirectory &directory = Directory(impatient_);
  directory.OpenTable("orders");
  TDataTable &table = *directory.FindTable("orders");
  directory.StartTransaction(std::vector<std::string>{"orders"});
  orders_->BeginRead();
  // The commit needs the write lock, and the patient session's read lock blocks it.
  EXPECT_EQ(RaisedCode([&] { directory.Commit(); }), NEXORA_WRITELOCK);
  // The failed commit leaves the directory, the table and the transaction byte still in the
  // transaction.
  EXPECT_TRUE(directory.InTransaction());
  EXPECT_TRUE(table.InTransaction());
  EXPECT_TRUE(table.LockEntry()->Holds(TDataTableLocks::TransHeld));
  orders_->EndRead();
  // Once the reader is gone, the same commit succeeds and leaves the table holding no locks.
  directory.Commit();
  EXPECT_FALSE(directory.InTransaction());
  EXPECT_EQ(table.LockEntry()->HeldLocks(), 0);
}

} // namespace
} // namespace nexora
