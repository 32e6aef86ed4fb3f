/*
 * Takes and releases this table's locks through the manager's region calls and records them as bit
 * flags in held_. Repeated lock calls therefore return without touching the file, and unlock calls
 * release only what the flags show as held.
 */
#include "tables/table_locks.h"

#include "engine/data_engine.h"

namespace nexora {

TDataTableLocks::TDataTableLocks(TLockRegions &manager, std::int32_t slot, std::string tableName)
    : manager_(manager), slot_(slot), tableName_(std::move(tableName)) {}

std::int64_t TDataTableLocks::RegionStart() const {
  const TEngineLimits &limits = manager_.Engine().Limits();
  // The regions count down from the base, one per slot. With base B and length L, slot 1 starts at
  // B-L and slot 2 at B-2L. The transaction byte likewise moves down one byte per slot.
  return limits.TableRegionBase - slot_ * limits.TableRegionLength;
}

std::int64_t TDataTableLocks::TransByte() const { return manager_.Engine().Limits().TransByteBase - slot_; }

void TDataTableLocks::Raise(std::int32_t code) const {
  manager_.Engine().RaiseError(static_cast<TErrorCode>(code),
                               TErrorNames{.DatabaseName = manager_.DisplayName(), .TableName = tableName_});
}

bool TDataTableLocks::ReadLock() {
  // Any lock already held (read, write or transaction) counts as covering reading, so no read slot
  // is drawn.
  if (held_ != 0) {
    return false;
  }
  const TEngineSettings &settings = manager_.Engine().Settings();
  // readSlot_ receives the drawn slot, so ReadUnlock can release that same byte.
  if (!manager_.ReadLockSlot(RegionStart(), settings.TableReadLockRetryCount, settings.TableReadLockWaitTime,
                             readSlot_)) {
    Raise(NEXORA_READLOCK);
  }
  held_ |= ReadHeld;
  return true;
}

void TDataTableLocks::ReadUnlock() {
  if (!Holds(ReadHeld)) {
    return;
  }
  if (!manager_.ReadUnlockSlot(RegionStart(), readSlot_)) {
    Raise(NEXORA_READUNLOCK);
  }
  held_ &= ~ReadHeld;
}

bool TDataTableLocks::WriteLock(bool withTransactionByte) {
  if (Holds(WriteHeld)) {
    return false;
  }
  const TEngineSettings &settings = manager_.Engine().Settings();
  const std::uint32_t retries = settings.TableWriteLockRetryCount;
  const std::uint16_t wait = settings.TableWriteLockWaitTime;
  bool tookTransactionByte = false;
  // The transaction byte is taken before the region, and only when asked for and not already held.
  if (withTransactionByte && !Holds(TransHeld)) {
    if (!manager_.AcquireRegion(TransByte(), 1, retries, wait)) {
      Raise(NEXORA_WRITELOCK);
    }
    held_ |= TransHeld;
    tookTransactionByte = true;
  }
  if (!manager_.AcquireRegion(RegionStart(), manager_.Engine().Limits().TableRegionLength, retries, wait)) {
    // Only a transaction byte taken by this call is given back; one that was held before stays
    // held.
    if (tookTransactionByte) {
      manager_.ReleaseRegion(TransByte(), 1);
      held_ &= ~TransHeld;
    }
    Raise(NEXORA_WRITELOCK);
  }
  held_ |= WriteHeld;
  // The result tells the caller whether to pass true to WriteUnlock later.
  return tookTransactionByte;
}

void TDataTableLocks::WriteUnlock(bool releaseTransactionByte) {
  if (Holds(WriteHeld)) {
    if (!manager_.ReleaseRegion(RegionStart(), manager_.Engine().Limits().TableRegionLength)) {
      Raise(NEXORA_WRITEUNLOCK);
    }
    held_ &= ~WriteHeld;
  }
  // The write region is always released, but the transaction byte only when asked, so a
  // transaction can keep it.
  if (releaseTransactionByte && Holds(TransHeld)) {
    if (!manager_.ReleaseRegion(TransByte(), 1)) {
      Raise(NEXORA_WRITEUNLOCK);
    }
    held_ &= ~TransHeld;
  }
}

bool TDataTableLocks::TransLock() {
  if (Holds(TransHeld)) {
    return false;
  }
  const TEngineSettings &settings = manager_.Engine().Settings();
  if (!manager_.AcquireRegion(TransByte(), 1, settings.TableTransLockRetryCount, settings.TableTransLockWaitTime)) {
    // This error names only the database, not the table.
    manager_.Engine().RaiseError(NEXORA_TRANSLOCK, TErrorNames{.DatabaseName = manager_.DisplayName()});
  }
  held_ |= TransHeld;
  return true;
}

void TDataTableLocks::TransUnlock() {
  if (!Holds(TransHeld)) {
    return;
  }
  if (!manager_.ReleaseRegion(TransByte(), 1)) {
    Raise(NEXORA_TRANSUNLOCK);
  }
  held_ &= ~TransHeld;
}

// Only the flag changes; no region is acquired or released.
void TDataTableLocks::SetTransHeld(bool held) { held_ = held ? (held_ | TransHeld) : (held_ & ~TransHeld); }

} // namespace nexora
