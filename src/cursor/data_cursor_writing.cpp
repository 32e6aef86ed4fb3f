/*
 * Carries out the cursor's record writes. Insert, modify and delete each go through WriteFrame,
 * which runs the before and after trigger hooks and offers failures to the error hook. WriteFrame
 * calls WithWriteLock around the actual write; outside transactions this takes the table's write
 * lock, resynchronizes when other changes are seen, and discards the unwritten cache on failure.
 * Each write checks unique keys, updates every index slot and the text index, stores the image,
 * and ends in FinishWrite. saved_ holds the old image the hooks see, and current_ holds the
 * current record's image once a write succeeds.
 */
#include <algorithm>
#include <cstring>

#include "cursor/data_cursor.h"
#include "cursor/data_cursor_operation.h"
#include "storage/record/field_catalogue.h"
#include "storage/record/record.h"
#include "storage/record/record_allocation.h"
#include "storage/record/record_layout.h"
#include "tables/data_session.h"
#include "tables/trigger_hooks.h"

namespace nexora {

namespace {

// The key of an image in index slot `index` of the table.
std::vector<std::uint8_t> KeyOf(const TKeyLayout &layout, std::span<const std::uint8_t> image) {
  // The key buffer is zero-filled to the layout's KeyLength before BuildKey fills it, so the bytes
  // a key leaves unwritten compare equal between images.
  std::vector<std::uint8_t> key(static_cast<std::size_t>(layout.KeyLength), 0);
  BuildKey(layout, image, key.data());
  return key;
}

} // namespace

// Bundles the engine, field definitions, locale and names that the defaults, auto-increment and
// constraint helpers take.
TNewRecordTable TDataCursor::NewRecordTable() const {
  return TNewRecordTable{directory_.Session().Engine(), table_->DataFile().FieldDefs(),
                         table_->DataFile().GetLocaleId(), tableName_, directory_.DisplayName()};
}

std::vector<std::uint8_t> TDataCursor::InitNewRecord() const {
  std::vector<std::uint8_t> image(recordSize_, 0);
  // Without defaults the new image stays all zero.
  if (hasDefaults_) {
    ApplyDefaults(NewRecordTable(), image, TRecordClock::Local());
  }
  return image;
}

void TDataCursor::ClearRecord(std::span<std::uint8_t> image) const { std::fill(image.begin(), image.end(), 0); }

TErrorCode TDataCursor::CopyCurrentRecord(std::span<std::uint8_t> image) {
  // The target is cleared first, so a caller that gets NEXORA_NOCURRREC is left with an empty
  // image.
  ClearRecord(image);
  if (bof_ || eof_ || CurrentRecordNumber() == 0) {
    return NEXORA_NOCURRREC;
  }
  const TRecordView current = View(current_);
  const TRecordEditor target = Editor(image);
  for (const TFieldDef &def : fields_) {
    const TFieldKindEntry &kind = FieldKindOf(def);
    // Null and auto-increment fields stay cleared in the copy; an insert assigns auto-increment
    // values through AssignAutoIncrements.
    if (current.IsNull(def) || kind.Kind == TFieldKind::AutoInc) {
      continue;
    }
    if (!kind.Blob) {
      target.CopySlot(def, current);
      continue;
    }
    // Each copied BLOB needs a buffer of its own, so the copy counts against MaxOpenBlobs.
    if (blobs_.size() >= MaxOpenBlobs) {
      RaiseIfError(NEXORA_OPENBLOBLIMIT);
    }
    // A value of its own, written as a new chain when the copy is posted.
    auto buffer = std::make_unique<TBlobBuffer>(*this, def);
    const TBlobReference reference = current.BlobReference(def);
    // Any read result other than Read is treated as a record changed or deleted underneath the
    // cursor.
    if (table_->BlobFile().ReadValue(TChangeCheck::OnMiss, reference.FirstBlock, reference.BlobID,
                                     def.CompressionLevel(), buffer->Value) != TBlobReadResult::Read) {
      RaiseIfError(NEXORA_KEYORRECDELETED);
    }
    // The buffer is marked writable, temporary and modified, so the value is treated as new
    // content rather than a reference to the source chain.
    buffer->Mode = TBlobMode::ReadWrite;
    buffer->Temporary = true;
    buffer->Modified = true;
    AddBlob(std::move(buffer), image);
  }
  return NEXORA_NONE;
}

// Sets the table's in-trigger flag for the duration of the call. The scope's destructor restores
// the previous value even when the call throws, and the call's result is returned.
template <typename TCall> auto TDataCursor::InTrigger(TCall &&call) {
  struct TScope {
    TDataTable &Table;
    bool WasSet;
    ~TScope() { Table.SetInTrigger(WasSet); }
  } scope{*table_, table_->InTrigger()};
  table_->SetInTrigger(true);
  return call();
}

// The before hook runs first and its failures pass straight out; the write and the after
// hook are the part whose failures the error hook sees, which may end the write silently
// or run it again from the before hook. The write returns the record's physical number,
// which the after hook receives.
template <typename TWrite>
void TDataCursor::WriteFrame(TTriggerKind before, TTriggerKind after, TErrorHookKind errorKind,
                             std::int32_t recordNumber, std::uint8_t *newImage, TWrite &&write) {
  if (!open_ || readOnly_) {
    RaiseIfError(NEXORA_OSEACCES);
  }
  // A hook that writes to its own table reaches this check, because InTrigger has set the flag
  // around every hook call.
  if (table_->InTrigger()) {
    RaiseIfError(NEXORA_TRIGGERERROR, "a trigger cannot write to the table it runs for");
  }
  TDataSession &session = directory_.Session();
  // BLOB values of the saved image that a trigger opened to read the old record are
  // closed when the write is over, whichever way it ends.
  struct TSavedBlobs {
    TDataCursor &Cursor;
    ~TSavedBlobs() {
      if (!Cursor.blobs_.empty() && Cursor.saved_.size() == Cursor.recordSize_) {
        try {
          Cursor.CloseRecordBlobs(Cursor.saved_);
        } catch (...) {
          // Closing frees memory only; the cursor frees what is left when it closes.
        }
      }
    }
  } savedBlobs{*this};
  // Each daRetry returned by the error hook starts the loop again, so the before hook runs again
  // too.
  for (;;) {
    InTrigger([&] { CallTriggerHook(before, session, saved_.data(), newImage, recordNumber, this, &directory_); });
    try {
      const std::int32_t written = WithWriteLock(write);
      InTrigger([&] { CallTriggerHook(after, session, saved_.data(), newImage, written, this, &directory_); });
      return;
    } catch (const std::exception &error) {
      const TDataAction action = InTrigger(
          [&] { return CallErrorHook(errorKind, session, error, newImage, recordNumber, this, &directory_); });
      if (action == TDataAction::daAbort) {
        return;
      }
      if (action != TDataAction::daRetry) {
        throw;
      }
    }
  }
}

// Takes the table's write lock only outside a transaction and when change detection is not
// skipped. Either way, the cursor resynchronizes before writing when BeginWrite reports true or
// the change counters differ.
template <typename TWrite> std::int32_t TDataCursor::WithWriteLock(TWrite &&write) {
  TDataTable &table = *table_;
  const bool inTransaction = table.InTransaction();
  const bool locking = !inTransaction && !SkipsChangeDetection();
  if (locking) {
    if (table.BeginWrite() || CountersChanged()) {
      Resynchronize();
    }
  } else if (CountersChanged()) {
    Resynchronize();
  }
  std::int32_t written = 0;
  try {
    written = write();
  } catch (...) {
    if (!inTransaction) {
      // Outside a transaction every write is written out at its end, so what the cache
      // holds unwritten belongs to this failed write alone.
      try {
        // The headers and index definitions are reread, the counters saved and the cursor
        // repositioned, so its state matches the file again.
        table.DiscardChanges({.RereadHeaders = true, .RereadIndexDefs = true});
        SaveChangeCounters();
        Walk([&] { Reposition(); });
      } catch (const std::exception &) {
        // The write's own failure is the one to report.
      }
    }
    // The write lock is released on the failing path as well as the normal one.
    if (locking) {
      table.EndWrite();
    }
    throw;
  }
  if (locking) {
    table.EndWrite();
  }
  return written;
}

void TDataCursor::CheckUniqueKeys(std::span<const std::uint8_t> image, std::span<const std::uint8_t> oldImage) {
  TIndexFile &index = table_->IndexFile();
  // Slots run from 0 to IndexCount inclusive. Slot 0 is always checked; other slots are checked
  // only when unique. With IndexCount 2, slots 0, 1 and 2 are visited.
  for (std::int32_t number = 0; number <= IndexCount(); ++number) {
    const TIndexDef &def = index.IndexDef(number);
    if (number != 0 && !def.Unique()) {
      continue;
    }
    const TKeyLayout layout = index.KeyLayout(number);
    const std::vector<std::uint8_t> key = KeyOf(layout, image);
    // A key the modify leaves unchanged is skipped, so a record never collides with itself; an
    // insert passes an empty old image and checks every key.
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

// Takes the record lock unless this table object holds it already; whether it took it.
bool TDataCursor::LockForWrite(std::int32_t recordNumber) {
  // Returning false when the lock is already held keeps the caller from releasing a lock it did
  // not take.
  if (table_->RecordLocked(recordNumber)) {
    return false;
  }
  table_->LockRecord(recordNumber);
  // The result reflects whether LockRecord actually left the record locked.
  return table_->RecordLocked(recordNumber);
}

// Runs the body under the record lock and releases the lock on both paths, but only when this call
// took it.
template <typename TBody> void TDataCursor::WithRecordLock(std::int32_t recordNumber, TBody &&body) {
  const bool locked = LockForWrite(recordNumber);
  try {
    body();
  } catch (...) {
    if (locked) {
      table_->UnlockRecord(recordNumber);
    }
    throw;
  }
  if (locked) {
    table_->UnlockRecord(recordNumber);
  }
}

void TDataCursor::FinishWrite(bool reposition) {
  // Changes are written out before the counters are saved, so the saved counters are those after
  // this write.
  table_->WriteChanges();
  SaveChangeCounters();
  if (reposition) {
    // The written record is the position now.
    bof_ = false;
    eof_ = false;
    RebuildSets();
    Walk([&] { Reposition(); });
  }
}

void TDataCursor::InsertRecord(std::span<std::uint8_t> image, bool reposition) {
  // Zeroing saved_ means the insert hooks receive an all-zero old image.
  std::fill(saved_.begin(), saved_.end(), 0);
  // The hooks receive -1 as the record number, since no physical number exists before the write.
  WriteFrame(TTriggerKind::BeforeInsert, TTriggerKind::AfterInsert, TErrorHookKind::Insert, -1, image.data(), [&] {
    TDataFile &data = table_->DataFile();
    const std::int32_t number = data.GetFreeRecord();
    WithRecordLock(number, [&] {
      // The write works on a copy; the caller's image is overwritten only after every step has
      // succeeded.
      std::vector<std::uint8_t> fresh(image.begin(), image.begin() + recordSize_);
      const TNewRecordTable info = NewRecordTable();
      const std::int32_t lastAutoInc =
          hasAutoInc_ ? AssignAutoIncrements(info, fresh, data.GetLastAutoInc()) : data.GetLastAutoInc();
      if (hasConstraints_) {
        CheckConstraints(info, fresh, TRecordClock::Local());
      }
      const std::int32_t recordID = NextSerial(data.GetLastRecordID());
      FinishNewRecord(info, fresh, recordID);
      // Uniqueness is checked before BLOBs, the record and keys are written, so a duplicate stops
      // the insert before any write.
      CheckUniqueKeys(fresh, {});
      WriteRecordBlobs(fresh, number);

      TRecord *record = AllocateRecord(data);
      // The allocated record must be the number locked above; otherwise the buffer is released and
      // the file is reported corrupt.
      if (record->Number() != number) {
        data.ReleaseBuffer(record);
        RaiseIfError(NEXORA_FILECORRUPT);
      }
      record->SetData(fresh.data(), recordSize_);
      data.ReleaseBuffer(record);
      if (lastAutoInc != data.GetLastAutoInc()) {
        data.SetLastAutoInc(lastAutoInc);
      }
      data.SetLastRecordID(recordID);

      TIndexFile &index = table_->IndexFile();
      // The new record's key goes into every slot from 0 to IndexCount.
      for (std::int32_t slot = 0; slot <= IndexCount(); ++slot) {
        const std::vector<std::uint8_t> key = KeyOf(index.KeyLayout(slot), fresh);
        TKeyPath path;
        TCountedTree(index, slot).InsertKey(key.data(), number, path);
      }
      // There are no old words, so the record's words are only added to the text index.
      UpdateTextIndex({}, TextIndexWords(fresh), recordID, recordID, number);
      // Only the cursor's copy gets the physical number as its chain word; the stored record was
      // written before this.
      Editor(fresh).SetChainWord(number);
      current_ = fresh;
      physical_ = number;
      std::copy(fresh.begin(), fresh.end(), image.begin());
      FinishWrite(reposition);
    });
    return number;
  });
}

void TDataCursor::ModifyRecord(std::span<std::uint8_t> image, bool wasLocked, bool reposition) {
  WriteFrame(TTriggerKind::BeforeUpdate, TTriggerKind::AfterUpdate, TErrorHookKind::Update, CurrentRecordNumber(),
             image.data(), [&] {
               const std::int32_t number = CurrentRecordNumber();
               if (number == 0) {
                 RaiseIfError(NEXORA_NOCURRREC);
               }
               const bool optimistic = directory_.Session().LockProtocol() == lpOptimistic;
               bool locked = false;
               // Under the optimistic protocol without exclusive access, the record is
               // re-verified: a hash differing from saved_, or a deleted record, means another
               // writer got there first.
               if (optimistic && !exclusive_) {
                 if (const TRecordView current = View(current_);
                     !View(saved_).SameRecordHash(current) || current.Deleted()) {
                   RaiseIfError(NEXORA_KEYORRECDELETED);
                 }
                 locked = LockForWrite(number);
               }
               // At the end the lock taken here is released, and under the pessimistic protocol so
               // is the caller's edit lock; on failure only the lock taken here is released.
               const bool unlockAtEnd = locked || (!optimistic && wasLocked);
               try {
                 WriteModified(image, number);
                 FinishWrite(reposition);
               } catch (...) {
                 if (locked) {
                   table_->UnlockRecord(number);
                 }
                 throw;
               }
               if (unlockAtEnd && table_->RecordLocked(number)) {
                 table_->UnlockRecord(number);
               }
               return number;
             });
}

// Writes the image over record number in place, keeping the current record's ID, and updates only
// the index keys and text words that changed.
void TDataCursor::WriteModified(std::span<std::uint8_t> image, std::int32_t number) {
  TDataFile &data = table_->DataFile();
  std::vector<std::uint8_t> fresh(image.begin(), image.begin() + recordSize_);
  if (hasConstraints_) {
    CheckConstraints(NewRecordTable(), fresh, TRecordClock::Local());
  }
  const TRecordEditor editor = Editor(fresh);
  editor.SetStatus(RecordStatusLive);
  // The status is live, the chain word cleared and the record ID kept before the hash is stored,
  // so the hash covers the final stored fields.
  editor.SetChainWord(0);
  editor.SetRecordID(View(current_).RecordID());
  editor.StoreRecordHash();
  CheckUniqueKeys(fresh, current_);
  // The old words are taken before current_ is replaced, because UpdateTextIndex needs both sets.
  const std::vector<TFieldWords> oldWords = TextIndexWords(current_);
  WriteRecordBlobs(fresh, number);

  TBuffer *buffer = data.GetBuffer(TChangeCheck::None, 0, number, false, TReadDirection::None);
  buffer->SetData(fresh.data(), recordSize_);
  data.ReleaseBuffer(buffer);
  TIndexFile &index = table_->IndexFile();
  for (std::int32_t slot = 0; slot <= IndexCount(); ++slot) {
    const TKeyLayout layout = index.KeyLayout(slot);
    const std::vector<std::uint8_t> oldKey = KeyOf(layout, current_);
    const std::vector<std::uint8_t> newKey = KeyOf(layout, fresh);
    // Keys that are equal in both images leave the tree untouched.
    if (oldKey != newKey) {
      TKeyPath path;
      TCountedTree(index, slot).ReplaceKey(oldKey.data(), newKey.data(), number, path);
    }
  }
  const std::int32_t recordID = editor.RecordID();
  UpdateTextIndex(oldWords, TextIndexWords(fresh), recordID, recordID, number);
  editor.SetChainWord(number);
  current_ = fresh;
  std::copy(fresh.begin(), fresh.end(), image.begin());
}

void TDataCursor::DeleteRecord(std::span<const std::uint8_t> image, bool reposition) {
  // A copy of the caller's image serves both as the image the hooks receive and as the hash check
  // below.
  std::vector<std::uint8_t> callers(image.begin(), image.begin() + recordSize_);
  // The record about to go, as the before hook sees it.
  saved_ = current_;
  WriteFrame(TTriggerKind::BeforeDelete, TTriggerKind::AfterDelete, TErrorHookKind::Delete, CurrentRecordNumber(),
             callers.data(), [&] {
               const std::int32_t number = CurrentRecordNumber();
               if (number == 0) {
                 RaiseIfError(NEXORA_NOCURRREC);
               }
               if (const TRecordView current = View(current_);
                   !exclusive_ && (!View(callers).SameRecordHash(current) || current.Deleted())) {
                 RaiseIfError(NEXORA_KEYORRECDELETED);
               }
               WithRecordLock(number, [&] {
                 TIndexFile &index = table_->IndexFile();
                 for (std::int32_t slot = 0; slot <= IndexCount(); ++slot) {
                   // Keys are built from current_, the stored record, not from the caller's image.
                   const std::vector<std::uint8_t> key = KeyOf(index.KeyLayout(slot), current_);
                   TKeyPath path;
                   TCountedTree(index, slot).DeleteKey(key.data(), path);
                 }
                 const std::int32_t recordID = View(current_).RecordID();
                 UpdateTextIndex(TextIndexWords(current_), {}, recordID, recordID, number);
                 FreeRecordBlobChains(current_);
                 TDataFile &data = table_->DataFile();
                 TRecord *record = data.GetRecord(TChangeCheck::None, number, false, TReadDirection::None);
                 ReleaseRecord(data, *record);
                 // current_ takes the record's image as it stands after ReleaseRecord.
                 std::copy(record->Image().begin(), record->Image().end(), current_.begin());
                 data.ReleaseBuffer(record);
                 FinishWrite(reposition);
               });
               return number;
             });
}

void TDataCursor::CancelEdit() {
  const std::int32_t number = CurrentRecordNumber();
  // Only a lock taken under the pessimistic protocol is released; saved_ is cleared under either
  // protocol.
  if (directory_.Session().LockProtocol() == lpPessimistic && number != 0 && table_->RecordLocked(number)) {
    table_->UnlockRecord(number);
  }
  std::fill(saved_.begin(), saved_.end(), 0);
}

} // namespace nexora
