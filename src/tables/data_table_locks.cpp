/*
 * Locks tables and records through byte regions of the data file and through a shared lock entry.
 * Each record has one byte counting down from RecordLockTop, the table lock covers MaxRecordCount
 * bytes ending at LockTop, and semaphores sit below SemaphoreBase. Read and write locks go through
 * lockEntry_, and acquiring one calls CheckFilesChanged so the caches reflect other processes'
 * writes. Inside a transaction, record and table unlocks are deferred and released at Commit or
 * Rollback through UnlockAllRecords(true). With no lock entry, the lock calls lock nothing.
 */
#include <chrono>
#include <thread>

#include "tables/data_session.h"
#include "tables/data_table.h"
#include "tables/table_locks.h"

namespace nexora {

bool TDataTable::LockDataRange(std::int64_t offset, std::int64_t length) {
  return dataFile_.LockRegion(true, length, offset);
}

bool TDataTable::UnlockDataRange(std::int64_t offset, std::int64_t length) {
  return dataFile_.LockRegion(false, length, offset);
}

void TDataTable::SleepLockWait() const {
  std::this_thread::sleep_for(std::chrono::milliseconds(Session().LockWaitTime()));
}

bool TDataTable::LockDataRangeRetrying(std::int64_t offset, std::int64_t length) {
  // A retry count of n gives n + 1 attempts with n sleeps between them; for example, 3 gives 4
  // attempts and 3 waits.
  for (std::uint32_t attempt = 0; !LockDataRange(offset, length); ++attempt) {
    if (attempt == Session().LockRetryCount()) {
      return false;
    }
    SleepLockWait();
  }
  return true;
}

// --- table read and write locks

bool TDataTable::BeginRead() {
  // A held table lock already covers the table, so no read lock is taken, and false reports no
  // change.
  if (lockEntry_ == nullptr || tableLockHeld_) {
    return false;
  }
  // The result is true only when the read lock was taken and the files had changed.
  return lockEntry_->ReadLock() && CheckFilesChanged();
}

void TDataTable::EndRead() {
  if (lockEntry_ != nullptr) {
    lockEntry_->ReadUnlock();
  }
}

bool TDataTable::BeginWrite() {
  if (lockEntry_ == nullptr || tableLockHeld_) {
    return false;
  }
  // The write lock covers the whole region, this session's own read slot included: a read
  // lock still held would make the writer wait for itself.
  lockEntry_->ReadUnlock();
  // Changes by others are looked for only once the write lock is held.
  return lockEntry_->WriteLock(!inTransaction_) && CheckFilesChanged();
}

void TDataTable::EndWrite() {
  if (lockEntry_ != nullptr) {
    lockEntry_->WriteUnlock(!inTransaction_);
  }
}

// --- record locks, the table lock and semaphores (in the data file)

bool TDataTable::LockRecord(std::int32_t recordNumber) {
  // A held or deferred table lock already covers every record; false reports no change.
  if (lockEntry_ == nullptr || tableLockHeld_ || tableLockDeferred_) {
    return false;
  }
  // Record numbers start at 1, and locking a record twice raises.
  if (recordNumber <= 0 || heldRecords_.Contains(recordNumber)) {
    RaiseTableError(NEXORA_RECLOCKFAILED);
  }
  // A record whose unlock was deferred in this transaction still has its byte locked, so it only
  // moves back to held.
  if (deferredRecords_.Erase(recordNumber)) {
    heldRecords_.Insert(recordNumber);
    return false;
  }
  // Without strict detection, locking a record is also when others' changes are looked for.
  const bool lookForChanges = !StrictChangeDetection();
  bool changed = lookForChanges && BeginRead();
  // Record n locks the byte at RecordLockTop - n; for example, record 1 is RecordLockTop - 1 and
  // record 5 is RecordLockTop - 5.
  const std::int64_t offset = Engine().Limits().RecordLockTop - recordNumber;
  for (std::uint32_t attempt = 0; !LockDataRange(offset, 1); ++attempt) {
    // The read lock is given up while waiting, so a writer that needs the whole region is not held
    // up by this wait.
    if (lookForChanges) {
      EndRead();
    }
    if (attempt == Session().LockRetryCount()) {
      RaiseTableError(NEXORA_RECLOCKFAILED);
    }
    SleepLockWait();
    if (lookForChanges) {
      // A change seen on any attempt is reported.
      changed = BeginRead() || changed;
    }
  }
  heldRecords_.Insert(recordNumber);
  return changed;
}

void TDataTable::UnlockRecord(std::int32_t recordNumber) {
  if (lockEntry_ == nullptr || tableLockHeld_ || tableLockDeferred_) {
    return;
  }
  const bool held = heldRecords_.Contains(recordNumber);
  // Unlocking a record that is neither held nor deferred raises.
  if (!held && !deferredRecords_.Contains(recordNumber)) {
    RaiseTableError(NEXORA_UNLOCKFAILED);
  }
  if (inTransaction_) {
    // Others must not see the record free before the transaction ends.
    heldRecords_.Erase(recordNumber);
    deferredRecords_.Insert(recordNumber);
    return;
  }
  // This is the same byte LockRecord locked.
  if (!UnlockDataRange(Engine().Limits().RecordLockTop - recordNumber, 1)) {
    RaiseTableError(NEXORA_UNLOCKFAILED);
  }
  heldRecords_.Erase(recordNumber);
  deferredRecords_.Erase(recordNumber);
}

void TDataTable::UnlockAllRecords(bool deferredOnly) {
  // Only the chosen set is emptied, but a held or deferred table lock is released in either case.
  TNumberRuns &records = deferredOnly ? deferredRecords_ : heldRecords_;
  const std::int64_t top = Engine().Limits().RecordLockTop;
  while (!records.Empty()) {
    const std::int64_t recordNumber = records.First();
    // Each number is erased before its byte is unlocked, so a failed unlock leaves it out of the
    // set.
    records.Erase(recordNumber);
    if (!UnlockDataRange(top - recordNumber, 1)) {
      RaiseTableError(NEXORA_UNLOCKFAILED);
    }
  }
  if (tableLockHeld_ || tableLockDeferred_) {
    const TEngineLimits &limits = Engine().Limits();
    // The flags are cleared before the unlock, so they stay cleared even when it raises.
    tableLockHeld_ = false;
    tableLockDeferred_ = false;
    if (!UnlockDataRange(limits.LockTop - limits.MaxRecordCount, limits.MaxRecordCount)) {
      RaiseTableError(NEXORA_UNLOCKFAILED);
    }
  }
}

bool TDataTable::LockTable() {
  if (lockEntry_ == nullptr) {
    return false;
  }
  // The table cannot be locked while it is already locked or while any record lock, deferred ones
  // included, remains.
  if (tableLockHeld_ || !heldRecords_.Empty() || !deferredRecords_.Empty()) {
    RaiseTableError(NEXORA_LOCKED);
  }
  bool changed = false;
  // A deferred table lock still holds its bytes from earlier in the transaction, so it only
  // becomes held again.
  if (!tableLockDeferred_) {
    const TEngineLimits &limits = Engine().Limits();
    if (!LockDataRangeRetrying(limits.LockTop - limits.MaxRecordCount, limits.MaxRecordCount)) {
      RaiseTableError(NEXORA_LOCKED);
    }
    // With no lock held through the entry, nothing else has looked for changes, so it is done
    // here.
    if (lockEntry_->HeldLocks() == 0) {
      changed = CheckFilesChanged();
    }
  }
  tableLockHeld_ = true;
  return changed;
}

void TDataTable::UnlockTable() {
  if (lockEntry_ == nullptr) {
    return;
  }
  if (!tableLockHeld_ && !tableLockDeferred_) {
    RaiseTableError(NEXORA_UNLOCKFAILED);
  }
  // Inside a transaction the bytes stay locked until Commit or Rollback releases them.
  if (inTransaction_) {
    tableLockHeld_ = false;
    tableLockDeferred_ = true;
    return;
  }
  const TEngineLimits &limits = Engine().Limits();
  if (!UnlockDataRange(limits.LockTop - limits.MaxRecordCount, limits.MaxRecordCount)) {
    RaiseTableError(NEXORA_UNLOCKFAILED);
  }
  tableLockHeld_ = false;
  tableLockDeferred_ = false;
}

bool TDataTable::LockSemaphore(std::int32_t number) {
  // A number outside 1..MaxSemaphores returns false instead of raising.
  if (number < 1 || number > Engine().Limits().MaxSemaphores) {
    return false;
  }
  if (lockEntry_ == nullptr) {
    // With no lock entry the semaphore counts as taken without locking anything.
    return true;
  }
  // Semaphore n is the byte at SemaphoreBase - n.
  if (!LockDataRangeRetrying(Engine().Limits().SemaphoreBase - number, 1)) {
    return false;
  }
  semaphores_.insert(number);
  return true;
}

bool TDataTable::UnlockSemaphore(std::int32_t number) {
  if (number < 1 || number > Engine().Limits().MaxSemaphores) {
    return false;
  }
  if (lockEntry_ == nullptr) {
    return true;
  }
  if (!UnlockDataRange(Engine().Limits().SemaphoreBase - number, 1)) {
    return false;
  }
  semaphores_.erase(number);
  return true;
}

void TDataTable::ReleaseAllLocks() {
  if (lockEntry_ == nullptr) {
    return;
  }
  UnlockAllRecords(true);
  UnlockAllRecords(false);
  // The loop walks a copy because UnlockSemaphore erases from semaphores_.
  for (const std::int32_t number : std::set<std::int32_t>(semaphores_)) {
    UnlockSemaphore(number);
  }
  // Numbers whose unlock failed are forgotten as well.
  semaphores_.clear();
  lockEntry_->ReadUnlock();
  // Inside a transaction over the whole database the transaction byte is the database's.
  lockEntry_->WriteUnlock(!directory_.InTransaction() || directory_.RestrictedTransaction());
  // From here on, every lock call behaves as it does for a table without a lock entry.
  lockEntry_ = nullptr;
}

// --- the table's part of transactions

void TDataTable::StartTransaction(bool restricted) {
  if (mode_.ReadOnly) {
    return;
  }
  // An exclusive table writes its pending changes first, so the transaction starts from the files
  // as written.
  if (mode_.Exclusive) {
    WriteChanges();
  }
  if (lockEntry_ != nullptr) {
    // A restricted transaction takes its own transaction lock; otherwise the entry is only marked
    // as held.
    if (restricted) {
      lockEntry_->TransLock();
    } else {
      lockEntry_->SetTransHeld(true);
    }
  }
  // The caches are brought up to date before the transaction begins.
  CheckFilesChanged();
  inTransaction_ = true;
}

void TDataTable::Commit(TTableCommitOptions options) {
  if (!inTransaction_) {
    return;
  }
  // Only a restricted commit takes and releases a write lock of its own.
  const bool ownWriteLock = options.Restricted && lockEntry_ != nullptr;
  if (ownWriteLock) {
    // Raises with the transaction still open.
    lockEntry_->WriteLock(false);
  }
  // The flag is cleared before WriteChanges, which would otherwise only mark headers.
  inTransaction_ = false;
  try {
    WriteChanges({.Trim = true, .ForceFlush = options.ForceFlush});
  } catch (...) {
    if (ownWriteLock) {
      lockEntry_->WriteUnlock(true);
    }
    // The deferred record and table unlocks are released even when the write-out fails.
    UnlockAllRecords(true);
    throw;
  }
  if (ownWriteLock) {
    lockEntry_->WriteUnlock(true);
  }
  UnlockAllRecords(true);
}

void TDataTable::Rollback(bool restricted) {
  if (!inTransaction_) {
    return;
  }
  // The flag is cleared first, so the unlocks below release their bytes instead of deferring them
  // again.
  inTransaction_ = false;
  DiscardChanges({.Trim = true, .RereadHeaders = true, .RereadIndexDefs = true});
  UnlockAllRecords(true);
  if (restricted && lockEntry_ != nullptr) {
    lockEntry_->TransUnlock();
  }
}

} // namespace nexora
