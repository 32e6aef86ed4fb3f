#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <span>

#include "engine/engine_hooks.h"
#include "storage/record/record_view.h"

namespace nexora {

class TDataDirectory;

// A BLOB value the writer's caller holds open in memory, named in a record image's slot by
// its handle (a negative number) instead of a first block number.
struct THeldBlob {
  // The whole value (what the writer stores when it is modified).
  std::span<const std::uint8_t> Value;
  bool Modified = false;
  // The chain the value was loaded from; a new value has none (first block 0).
  TBlobReference Stored;
  // The record it was opened on, 0 for a value not read from a record.
  std::int32_t RecordNumber = 0;
};

// What a record writer asks of the party it writes for, beyond the record itself: the
// hooks around the write, the BLOB values its image's slots name by handle, and what the
// party does when the table changed under it or the write went through. This default
// party is the plain caller of the writer: it holds no BLOB values, follows no position,
// and calls the engine's trigger and error hooks without a cursor. A cursor derives its own.
//
// Called by the writer from the thread of the session, inside the write; what a method
// raises ends the write as a failure of the write.
class TRecordWriteParty {
public:
  explicit TRecordWriteParty(TDataDirectory &directory) : directory_(directory) {}
  virtual ~TRecordWriteParty() = default;
  TRecordWriteParty(const TRecordWriteParty &) = delete;
  TRecordWriteParty &operator=(const TRecordWriteParty &) = delete;

  // The engine's trigger hook: oldImage is the record before the write (zeros for an
  // insert), newImage the caller's record; either may be changed by the hook.
  virtual void CallTrigger(TTriggerKind kind, std::uint8_t *oldImage, std::uint8_t *newImage,
                           std::int32_t recordNumber);
  // The engine's error hook for a failed write; its decision.
  virtual TDataAction CallError(TErrorHookKind kind, const std::exception &error, std::uint8_t *image,
                                std::int32_t recordNumber);
  // The write may now touch the table: the write lock is held, or the write runs in a
  // transaction. tableChanged: the table's files changed since this process last held a
  // table lock (the table emptied its caches). Returns the number of the record a modify
  // or delete is for now, which the party may have had to find again; recordNumber is the
  // number the write was asked for.
  virtual std::int32_t Synchronize(bool tableChanged, std::int32_t recordNumber);
  // The write failed outside a transaction and the table dropped what it had not written.
  virtual void ChangesDiscarded() {}
  // The record is written into the table's caches: its physical number and its image as
  // stored (the released image after a delete; a live record's chain word holds its number).
  virtual void RecordStored(std::int32_t /*recordNumber*/, std::span<const std::uint8_t> /*image*/) {}
  // The table wrote the change out (or marked it in a transaction).
  virtual void WrittenOut() {}
  // The value held under the handle, or nothing.
  virtual std::optional<THeldBlob> HeldBlob(std::int32_t /*handle*/) { return std::nullopt; }
  // The value held under the handle is in the record now (its chain is in the slot): the
  // party lets it go.
  virtual void BlobStored(std::int32_t /*handle*/) {}

protected:
  TDataDirectory &Directory() const { return directory_; }

private:
  TDataDirectory &directory_;
};

} // namespace nexora
