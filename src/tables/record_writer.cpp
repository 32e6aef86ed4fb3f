/*
 * Inserts, modifies and deletes a table's records. Each public call goes through Frame, which runs
 * the before trigger, then the write under the table's write lock (WithWriteLock), then the after
 * trigger, and asks the error hook what to do when the write fails. The write bodies work on a
 * copy of the image: they check constraints and unique keys, store held BLOB values through the
 * party, and update the record, every index and the text index. They then write the changes out
 * and tell the party. Calls without a party use the writer's own plain party, and hooks run with
 * the table marked as in a trigger.
 */
#include "tables/record_writer.h"

#include <algorithm>

#include "storage/btree/counted_tree.h"
#include "storage/record/field_catalogue.h"
#include "storage/record/record.h"
#include "storage/record/record_allocation.h"
#include "storage/record/record_layout.h"
#include "tables/data_session.h"

namespace nexora {

namespace {

// The key of an image in an index of the table.
std::vector<std::uint8_t> KeyOf(const TKeyLayout &layout, std::span<const std::uint8_t> image) {
  // A fresh zeroed buffer of the layout's key length on each call; callers compare these vectors
  // byte for byte.
  std::vector<std::uint8_t> key(static_cast<std::size_t>(layout.KeyLength), 0);
  BuildKey(layout, image, key.data());
  return key;
}

} // namespace

TRecordWriter::TRecordWriter(TDataDirectory &directory, TDataTable &table, std::string tableName)
    : directory_(directory), table_(table), tableName_(std::move(tableName)), plainParty_(directory),
      recordSize_(table.DataFile().GetRecordSize()) {
  // Scans the field definitions once so that writes can skip auto-increment assignment and
  // constraint checks. A field counts as constrained when it is required or has a minimum or
  // maximum.
  for (const TFieldDef &def : table.DataFile().FieldDefs()) {
    hasAutoInc_ = hasAutoInc_ || FieldKindOf(def).Kind == TFieldKind::AutoInc;
    hasConstraints_ = hasConstraints_ || def.Required() || !def.Minimum().empty() || !def.Maximum().empty();
  }
}

// Carries the directory's display name and this writer's table name along with the code and
// detail.
void TRecordWriter::Raise(TErrorCode code, const std::string &detail) const {
  directory_.Session().Engine().RaiseError(
      code, TErrorNames{.DatabaseName = directory_.DisplayName(), .TableName = tableName_, .Detail = detail});
}

TRecordView TRecordWriter::View(std::span<const std::uint8_t> image) const {
  return TRecordView(table_.DataFile().FieldDefs(), image);
}

TRecordEditor TRecordWriter::Editor(std::span<std::uint8_t> image) const {
  return TRecordEditor(table_.DataFile().FieldDefs(), image);
}

std::int32_t TRecordWriter::IndexCount() const { return table_.IndexFile().SecondaryCount(); }

// The table facts that record preparation and constraint checks need: the engine, field
// definitions, locale and the names used in errors.
TNewRecordTable TRecordWriter::NewRecordTable() const {
  return TNewRecordTable{directory_.Session().Engine(), table_.DataFile().FieldDefs(), table_.DataFile().GetLocaleId(),
                         tableName_, directory_.DisplayName()};
}

// Sets the table's in-trigger flag for the call and restores the earlier value in the scope's
// destructor, so the flag is reset even when the hook throws. Returns whatever the call returns.
template <typename TCall> auto TRecordWriter::InTrigger(TCall &&call) {
  struct TScope {
    TDataTable &Table;
    bool WasSet;
    ~TScope() { Table.SetInTrigger(WasSet); }
  } scope{table_, table_.InTrigger()};
  table_.SetInTrigger(true);
  return call();
}

// The before hook runs first and its failures pass straight out; the write and the after
// hook are the part whose failures the error hook sees, which may end the write silently
// or run it again from the before hook. The write returns the record's physical number,
// which the after hook receives and the frame returns (0 when the error hook ended it).
template <typename TWrite>
std::int32_t TRecordWriter::Frame(TFrameKinds kinds, std::int32_t recordNumber, std::uint8_t *oldImage,
                                  std::uint8_t *newImage, TRecordWriteParty &party, TWrite &&write) {
  // Checked before any hook runs: a read-only or forced read-only table refuses every write.
  if (table_.ReadOnly() || table_.ForcedReadOnly()) {
    Raise(NEXORA_OSEACCES);
  }
  // The flag is set only while InTrigger runs a hook, so this refuses writes started from inside
  // one of this table's own hooks.
  if (table_.InTrigger()) {
    Raise(NEXORA_TRIGGERERROR, "a trigger cannot write to the table it runs for");
  }
  // A retry starts again at the before hook with the same image pointers, which earlier hooks may
  // have changed.
  for (;;) {
    InTrigger([&] { party.CallTrigger(kinds.Before, oldImage, newImage, recordNumber); });
    try {
      const std::int32_t written = WithWriteLock(party, recordNumber, write);
      InTrigger([&] { party.CallTrigger(kinds.After, oldImage, newImage, written); });
      return written;
    } catch (const std::exception &error) {
      // The error hook gets the new image and the number that was asked for. daAbort ends the
      // write with 0, daRetry loops, and any other decision rethrows the original failure.
      const TDataAction action = InTrigger([&] { return party.CallError(kinds.Error, error, newImage, recordNumber); });
      if (action == TDataAction::daAbort) {
        return 0;
      }
      if (action != TDataAction::daRetry) {
        throw;
      }
    }
  }
}

template <typename TWrite>
std::int32_t TRecordWriter::WithWriteLock(TRecordWriteParty &party, std::int32_t recordNumber, TWrite &&write) {
  // locking is false inside a transaction, on an exclusive table and on a forced read-only one. In
  // those cases BeginWrite and EndWrite are skipped and changed is false.
  const bool inTransaction = table_.InTransaction();
  // An exclusive table has no lock entry: nobody else can change it.
  const bool locking = !inTransaction && !table_.Exclusive() && !table_.ForcedReadOnly();
  const bool changed = locking && table_.BeginWrite();
  // The party learns whether the table's files changed before the write runs. The body receives
  // the party's number, not the one that was asked for.
  const std::int32_t target = party.Synchronize(changed, recordNumber);
  std::int32_t written = 0;
  try {
    written = write(target);
  } catch (...) {
    if (!inTransaction) {
      // Outside a transaction every write is written out at its end, so what the cache
      // holds unwritten belongs to this failed write alone.
      try {
        table_.DiscardChanges({.RereadHeaders = true, .RereadIndexDefs = true});
        party.ChangesDiscarded();
      } catch (const std::exception &) {
        // The write's own failure is the one to report.
      }
    }
    // On failure, EndWrite runs only after the discard. On success it runs after the body, which
    // has already written its changes out.
    if (locking) {
      table_.EndWrite();
    }
    throw;
  }
  if (locking) {
    table_.EndWrite();
  }
  return written;
}

// Index 0, the primary, is always checked; secondary indexes are checked only when unique. For a
// modify, an index whose key is unchanged is skipped because the stored key is the record's own;
// changing only non-key fields skips every index. A key that is found raises a key violation
// naming the index, or PrimaryIndexErrorName when the index has no name.
void TRecordWriter::CheckUniqueKeys(std::span<const std::uint8_t> image, std::span<const std::uint8_t> oldImage) {
  TIndexFile &index = table_.IndexFile();
  for (std::int32_t number = 0; number <= IndexCount(); ++number) {
    const TIndexDef &def = index.IndexDef(number);
    if (number != 0 && !def.Unique()) {
      continue;
    }
    const TKeyLayout layout = index.KeyLayout(number);
    const std::vector<std::uint8_t> key = KeyOf(layout, image);
    if (!oldImage.empty() && KeyOf(layout, oldImage) == key) {
      continue;
    }
    TKeyPath path;
    if (TCountedTree(index, number).KeyExists(key.data(), path)) {
      const std::string name = def.Name();
      directory_.Session().Engine().RaiseError(
          NEXORA_KEYVIOL, TErrorNames{.DatabaseName = directory_.DisplayName(),
                                      .TableName = tableName_,
                                      .IndexName = name.empty() ? std::string(PrimaryIndexErrorName) : name});
    }
  }
}

// True only when this call took the lock. An already locked record gives false, so the caller
// won't release a lock it didn't take. After LockRecord, RecordLocked tells whether the lock was
// taken.
bool TRecordWriter::LockForWrite(std::int32_t recordNumber) {
  if (table_.RecordLocked(recordNumber)) {
    return false;
  }
  table_.LockRecord(recordNumber);
  return table_.RecordLocked(recordNumber);
}

// The body runs whether or not the lock was taken. Only a lock this call took is released, after
// success or failure.
template <typename TBody> void TRecordWriter::WithRecordLock(std::int32_t recordNumber, TBody &&body) {
  const bool locked = LockForWrite(recordNumber);
  try {
    body();
  } catch (...) {
    if (locked) {
      table_.UnlockRecord(recordNumber);
    }
    throw;
  }
  if (locked) {
    table_.UnlockRecord(recordNumber);
  }
}

// Changes are written out before the party is told, so WrittenOut is not called when WriteChanges
// throws.
void TRecordWriter::FinishWrite(TRecordWriteParty &party) {
  table_.WriteChanges();
  party.WrittenOut();
}

// A copy of record number's stored image, for numbers from 1 up to the data file's buffer count.
// Other numbers raise NOCURRREC. The copy is taken while the pin is held and outlives it.
std::vector<std::uint8_t> TRecordWriter::StoredRecord(std::int32_t number) {
  TDataFile &data = table_.DataFile();
  if (number < 1 || number > data.GetBufferCount()) {
    Raise(NEXORA_NOCURRREC);
  }
  const TPin<TRecord> record = data.GetRecord(TChangeCheck::None, number, false, TReadDirection::None);
  return {record->Image().begin(), record->Image().begin() + recordSize_};
}

// Without a caller party, a zeroed scratch before-image and the plain party are used.
std::int32_t TRecordWriter::Insert(std::span<std::uint8_t> image) {
  std::vector<std::uint8_t> before(recordSize_);
  return Insert(image, before, plainParty_);
}

std::int32_t TRecordWriter::Insert(std::span<std::uint8_t> image, std::span<std::uint8_t> before,
                                   TRecordWriteParty &party) {
  std::fill(before.begin(), before.end(), 0);
  // -1 stands for a record that does not exist yet, and the body ignores the party's number. The
  // before image was zeroed so before-insert triggers see an empty old record.
  return Frame({TTriggerKind::BeforeInsert, TTriggerKind::AfterInsert, TErrorHookKind::Insert}, -1, before.data(),
               image.data(), party, [&](std::int32_t) {
                 TDataFile &data = table_.DataFile();
                 // The free number is taken before locking so the lock covers the slot
                 // AllocateRecord must then hand out. Any other number from AllocateRecord is
                 // reported as file corruption.
                 const std::int32_t number = data.GetFreeRecord();
                 WithRecordLock(number, [&] {
                   // The caller's image is overwritten only after every check, the allocation and
                   // all index updates have succeeded.
                   std::vector<std::uint8_t> fresh(image.begin(), image.begin() + recordSize_);
                   const TNewRecordTable info = NewRecordTable();
                   // Auto-increment values continue from the file's last value. The new last value
                   // is saved only after the record is allocated, and only if it moved.
                   const std::int32_t lastAutoInc =
                       hasAutoInc_ ? AssignAutoIncrements(info, fresh, data.GetLastAutoInc()) : data.GetLastAutoInc();
                   if (hasConstraints_) {
                     CheckConstraints(info, fresh, TRecordClock::Local());
                   }
                   // The record ID is the serial after the file's last one. FinishNewRecord stamps
                   // it into the image before unique keys are checked.
                   const std::int32_t recordID = NextSerial(data.GetLastRecordID());
                   FinishNewRecord(info, fresh, recordID);
                   CheckUniqueKeys(fresh, {});
                   // Held BLOB values are stored before the record, so its slots hold chains
                   // rather than handles.
                   StoreHeldBlobs(fresh, number, party);

                   {
                     const TPin<TRecord> record = AllocateRecord(data);
                     if (record->Number() != number) {
                       Raise(NEXORA_FILECORRUPT);
                     }
                     record->SetData(fresh.data(), recordSize_);
                   }
                   if (lastAutoInc != data.GetLastAutoInc()) {
                     data.SetLastAutoInc(lastAutoInc);
                   }
                   data.SetLastRecordID(recordID);

                   TIndexFile &index = table_.IndexFile();
                   // Every index, the primary in slot 0 and each secondary, gets the new key
                   // pointing at the record number.
                   for (std::int32_t slot = 0; slot <= IndexCount(); ++slot) {
                     const std::vector<std::uint8_t> key = KeyOf(index.KeyLayout(slot), fresh);
                     TKeyPath path;
                     TCountedTree(index, slot).InsertKey(key.data(), number, path);
                   }
                   UpdateTextIndex({}, TextIndexWords(fresh), recordID, recordID, number);
                   Editor(fresh).SetChainWord(number);
                   std::copy(fresh.begin(), fresh.end(), image.begin());
                   party.RecordStored(number, fresh);
                   FinishWrite(party);
                 });
                 return number;
               });
}

void TRecordWriter::Modify(const TRecordEdit &edit, std::span<std::uint8_t> image) { Modify(edit, image, plainParty_); }

void TRecordWriter::Modify(const TRecordEdit &edit, std::span<std::uint8_t> image, TRecordWriteParty &party) {
  Frame({TTriggerKind::BeforeUpdate, TTriggerKind::AfterUpdate, TErrorHookKind::Update}, edit.RecordNumber,
        edit.Before.data(), image.data(), party, [&](std::int32_t number) {
          // A number of 0 from Synchronize is reported as no current record.
          if (number == 0) {
            Raise(NEXORA_NOCURRREC);
          }
          const std::vector<std::uint8_t> stored = StoredRecord(number);
          // Under optimistic locking on a shared table, the stored record must still match the
          // caller's before-image by record hash and must not be deleted. Only then is it locked
          // for the write.
          const bool optimistic = directory_.Session().LockProtocol() == lpOptimistic;
          bool locked = false;
          if (optimistic && !table_.Exclusive()) {
            if (const TRecordView current = View(stored);
                !View(edit.Before).SameRecordHash(current) || current.Deleted()) {
              Raise(NEXORA_KEYORRECDELETED);
            }
            locked = LockForWrite(number);
          }
          // A lock taken here is released at the end. Under the other protocol, a record the
          // caller had locked (edit.Locked) is also released once the modify succeeds. On failure,
          // only a lock taken here is released.
          const bool unlockAtEnd = locked || (!optimistic && edit.Locked);
          try {
            WriteModified(image, stored, number, party);
            FinishWrite(party);
          } catch (...) {
            if (locked) {
              table_.UnlockRecord(number);
            }
            throw;
          }
          // Nothing is unlocked unless the record is still locked at this point.
          if (unlockAtEnd && table_.RecordLocked(number)) {
            table_.UnlockRecord(number);
          }
          return number;
        });
}

void TRecordWriter::WriteModified(std::span<std::uint8_t> image, std::span<const std::uint8_t> stored,
                                  std::int32_t number, TRecordWriteParty &party) {
  TDataFile &data = table_.DataFile();
  std::vector<std::uint8_t> fresh(image.begin(), image.begin() + recordSize_);
  if (hasConstraints_) {
    CheckConstraints(NewRecordTable(), fresh, TRecordClock::Local());
  }
  // The copy is marked live with chain word 0 and keeps the stored record's ID. Its hash is
  // recomputed before unique keys are checked against the stored image.
  const TRecordEditor editor = Editor(fresh);
  editor.SetStatus(RecordStatusLive);
  editor.SetChainWord(0);
  editor.SetRecordID(View(stored).RecordID());
  editor.StoreRecordHash();
  CheckUniqueKeys(fresh, stored);
  // Read before the BLOB values are written: a memo's old words come from its old chain.
  const std::vector<TFieldWords> oldWords = TextIndexWords(stored);
  StoreHeldBlobs(fresh, number, party);

  // The record is written first. Then only indexes whose key changed have the old key replaced by
  // the new one under the same number.
  data.GetRecord(TChangeCheck::None, number, false, TReadDirection::None)->SetData(fresh.data(), recordSize_);
  TIndexFile &index = table_.IndexFile();
  for (std::int32_t slot = 0; slot <= IndexCount(); ++slot) {
    const TKeyLayout layout = index.KeyLayout(slot);
    const std::vector<std::uint8_t> oldKey = KeyOf(layout, stored);
    const std::vector<std::uint8_t> newKey = KeyOf(layout, fresh);
    if (oldKey != newKey) {
      TKeyPath path;
      TCountedTree(index, slot).ReplaceKey(oldKey.data(), newKey.data(), number, path);
    }
  }
  const std::int32_t recordID = editor.RecordID();
  // Old and new words are exchanged under the unchanged record ID.
  UpdateTextIndex(oldWords, TextIndexWords(fresh), recordID, recordID, number);
  // The stored record keeps chain word 0. Only the copy returned to the caller and the party
  // carries the record number there.
  editor.SetChainWord(number);
  std::copy(fresh.begin(), fresh.end(), image.begin());
  party.RecordStored(number, fresh);
}

void TRecordWriter::Delete(const TRecordEdit &edit, std::span<const std::uint8_t> image) {
  Delete(edit, image, plainParty_);
}

void TRecordWriter::Delete(const TRecordEdit &edit, std::span<const std::uint8_t> image, TRecordWriteParty &party) {
  // A copy, since the caller's span is const and the delete hooks may change the new image they
  // are given.
  std::vector<std::uint8_t> callers(image.begin(), image.begin() + recordSize_);
  Frame({TTriggerKind::BeforeDelete, TTriggerKind::AfterDelete, TErrorHookKind::Delete}, edit.RecordNumber,
        edit.Before.data(), callers.data(), party, [&](std::int32_t number) {
          if (number == 0) {
            Raise(NEXORA_NOCURRREC);
          }
          const std::vector<std::uint8_t> stored = StoredRecord(number);
          // On a shared table, the stored record must match the caller's image by record hash and
          // be live under either lock protocol. An exclusive table skips the check.
          if (const TRecordView current = View(stored);
              !table_.Exclusive() && (!View(callers).SameRecordHash(current) || current.Deleted())) {
            Raise(NEXORA_KEYORRECDELETED);
          }
          WithRecordLock(number, [&] {
            // Keys are removed using the stored image, so they match what the indexes hold.
            TIndexFile &index = table_.IndexFile();
            for (std::int32_t slot = 0; slot <= IndexCount(); ++slot) {
              const std::vector<std::uint8_t> key = KeyOf(index.KeyLayout(slot), stored);
              TKeyPath path;
              TCountedTree(index, slot).DeleteKey(key.data(), path);
            }
            const std::int32_t recordID = View(stored).RecordID();
            UpdateTextIndex(TextIndexWords(stored), {}, recordID, recordID, number);
            // Chains are freed only after the text index has read the stored record's words.
            FreeBlobChains(stored);
            TDataFile &data = table_.DataFile();
            std::vector<std::uint8_t> released;
            {
              // The released image is copied while the pin is held. The party receives it, as
              // RecordStored describes for a delete.
              const TPin<TRecord> record = data.GetRecord(TChangeCheck::None, number, false, TReadDirection::None);
              ReleaseRecord(data, *record);
              released.assign(record->Image().begin(), record->Image().begin() + recordSize_);
            }
            party.RecordStored(number, released);
            FinishWrite(party);
          });
          return number;
        });
}

} // namespace nexora
