/*
 * Builds, copies and posts record images for a cursor. New images start zeroed and take the field
 * defaults, and copies of the current record give each blob its own buffer. Insert, modify and
 * delete go through the table's record writer, with a write party that carries the reposition
 * choice. saved_ holds the before image that modify and delete pass to the writer, and CancelEdit
 * zeroes it.
 */
#include <algorithm>

#include "cursor/blob_handles.h"
#include "cursor/cursor_write_party.h"
#include "cursor/data_cursor.h"
#include "storage/record/field_catalogue.h"
#include "tables/data_session.h"

namespace nexora {

// Defaults are applied only when LoadFieldDescriptors found a field with a non-empty default;
// otherwise every byte stays zero.
std::vector<std::uint8_t> TDataCursor::InitNewRecord() const {
  std::vector<std::uint8_t> image(recordSize_, 0);
  if (hasDefaults_) {
    ApplyDefaults(writer_->NewRecordTable(), image, TRecordClock::Local());
  }
  return image;
}

void TDataCursor::ClearRecord(std::span<std::uint8_t> image) const { std::fill(image.begin(), image.end(), 0); }

TErrorCode TDataCursor::CopyCurrentRecord(std::span<std::uint8_t> image) {
  ClearRecord(image);
  // A record number of 0 also counts as having no current record, even when the position is
  // neither Bof nor Eof.
  if (position_.Bof() || position_.Eof() || CurrentRecordNumber() == 0) {
    return NEXORA_NOCURRREC;
  }
  const TRecordView current = View(current_);
  const TRecordEditor target = Editor(image);
  for (const TFieldDef &def : fields_) {
    const TFieldKindEntry &kind = FieldKindOf(def);
    // Null and auto-increment fields keep the zero bytes that ClearRecord wrote.
    if (current.IsNull(def) || kind.Kind == TFieldKind::AutoInc) {
      continue;
    }
    if (!kind.Blob) {
      target.CopySlot(def, current);
      continue;
    }
    // The limit is checked before each blob buffer is allocated, so a copy with many blobs can hit
    // it partway through the loop.
    if (blobs_->OpenBlobCount() >= TBlobHandles::MaxOpenBlobs) {
      RaiseIfError(NEXORA_OPENBLOBLIMIT);
    }
    // A value of its own, written as a new chain when the copy is posted.
    auto buffer = std::make_unique<TBlobBuffer>(def);
    const TBlobReference reference = current.BlobReference(def);
    // Any read result other than Read is reported as the record having been deleted or changed.
    if (table_->BlobFile().ReadValue(TChangeCheck::OnMiss, reference.FirstBlock, reference.BlobID,
                                     def.CompressionLevel(), buffer->Value) != TBlobReadResult::Read) {
      RaiseIfError(NEXORA_KEYORRECDELETED);
    }
    buffer->Mode = TBlobMode::ReadWrite;
    buffer->Temporary = true;
    buffer->Modified = true;
    blobs_->AddBlob(std::move(buffer), image);
  }
  return NEXORA_NONE;
}

// Every insert, modify and delete passes through here, so a closed or read-only cursor is refused
// before the writer is touched.
TRecordWriter &TDataCursor::Writer() {
  if (!open_ || readOnly_) {
    RaiseIfError(NEXORA_OSEACCES);
  }
  return *writer_;
}

void TDataCursor::InsertRecord(std::span<std::uint8_t> image, bool reposition) {
  TRecordWriter &writer = Writer();
  // Only insert asks the party to take the position.
  TCursorWriteParty party(*this, {.Reposition = reposition, .TakePosition = true});
  writer.Insert(image, saved_, party);
}

void TDataCursor::ModifyRecord(std::span<std::uint8_t> image, bool wasLocked, bool reposition) {
  TRecordWriter &writer = Writer();
  TCursorWriteParty party(*this, {.Reposition = reposition});
  // wasLocked tells the writer whether the record is already locked, so it knows the lock state it
  // starts from.
  writer.Modify({.RecordNumber = CurrentRecordNumber(), .Before = saved_, .Locked = wasLocked}, image, party);
}

void TDataCursor::DeleteRecord(std::span<const std::uint8_t> image, bool reposition) {
  // The record about to go, as the before hook sees it.
  saved_ = current_;
  TRecordWriter &writer = Writer();
  TCursorWriteParty party(*this, {.Reposition = reposition});
  writer.Delete({.RecordNumber = CurrentRecordNumber(), .Before = saved_}, image, party);
}

void TDataCursor::CancelEdit() {
  const std::int32_t number = CurrentRecordNumber();
  // A lock is released only under pessimistic locking, and only when a record is current and the
  // table reports it locked.
  if (directory_.Session().LockProtocol() == lpPessimistic && number != 0 && table_->RecordLocked(number)) {
    table_->UnlockRecord(number);
  }
  std::fill(saved_.begin(), saved_.end(), 0);
}

} // namespace nexora
