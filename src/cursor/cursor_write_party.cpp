/*
 * Connects the record writer's callbacks to a data cursor. Hooks get a short-lived TCursorWrite
 * that wraps the cursor. BLOB slot handles are answered from the cursor's open values. A table
 * changed by another party makes the cursor resynchronize. After the write, the stored image
 * becomes the cursor's current record and the position may be found again. The destructor closes
 * the BLOB values left open on the saved image.
 */
#include "cursor/cursor_write_party.h"

#include "cursor/blob_handles.h"
#include "cursor/cursor_write.h"
#include "cursor/data_cursor_operation.h"
#include "tables/trigger_hooks.h"

namespace nexora {

TCursorWriteParty::TCursorWriteParty(TDataCursor &cursor, TOptions options)
    : TRecordWriteParty(cursor.Directory()), cursor_(cursor), options_(options) {}

TCursorWriteParty::~TCursorWriteParty() {
  // Runs only when the saved copy is a whole record image, so an empty saved buffer is skipped.
  if (cursor_.blobs_->OpenBlobCount() != 0 && cursor_.saved_.size() == cursor_.recordSize_) {
    try {
      cursor_.blobs_->CloseRecordBlobs(cursor_.saved_);
    } catch (...) {
      // Closing frees memory only; the cursor frees what is left when it closes.
    }
  }
}

void TCursorWriteParty::CallTrigger(TTriggerKind kind, std::uint8_t *oldImage, std::uint8_t *newImage,
                                    std::int32_t recordNumber) {
  CallTriggerHook(kind, Directory().Session(), TCursorWrite(cursor_, oldImage, newImage, recordNumber));
}

TDataAction TCursorWriteParty::CallError(TErrorHookKind kind, const std::exception &error, std::uint8_t *image,
                                         std::int32_t recordNumber) {
  return CallErrorHook(kind, Directory().Session(), TCursorWrite(cursor_, nullptr, image, recordNumber), error);
}

// The record number argument is ignored; the result is the cursor's own physical record number,
// read after any resynchronization.
std::int32_t TCursorWriteParty::Synchronize(bool tableChanged, std::int32_t) {
  if (tableChanged || cursor_.CountersChanged()) {
    cursor_.Resynchronize();
  }
  return cursor_.CurrentRecordNumber();
}

void TCursorWriteParty::ChangesDiscarded() {
  cursor_.SaveChangeCounters();
  // Reposition runs inside Walk, so a change by another party during it makes the walk re-find its
  // position and start again.
  cursor_.Walk([&] { cursor_.Reposition(); });
}

void TCursorWriteParty::RecordStored(std::int32_t recordNumber, std::span<const std::uint8_t> image) {
  cursor_.current_.assign(image.begin(), image.end());
  if (options_.TakePosition) {
    cursor_.position_.SetPhysical(recordNumber);
  }
}

void TCursorWriteParty::WrittenOut() {
  cursor_.SaveChangeCounters();
  if (options_.Reposition) {
    // The written record is the position now.
    cursor_.position_.SetEnds(false, false);
    // The sets are rebuilt before Reposition, so it works against the state left by the write.
    cursor_.RebuildSets();
    cursor_.Walk([&] { cursor_.Reposition(); });
  }
}

std::optional<THeldBlob> TCursorWriteParty::HeldBlob(std::int32_t handle) {
  // A reference that names no open value, such as a block number, gives nullopt.
  const TBlobBuffer *buffer = cursor_.blobs_->FindBlob(handle);
  if (buffer == nullptr) {
    return std::nullopt;
  }
  return THeldBlob{.Value = buffer->Value,
                   .Modified = buffer->Modified,
                   .Stored = {buffer->FirstBlock, buffer->BlobID},
                   .RecordNumber = buffer->RecordNumber};
}

void TCursorWriteParty::BlobStored(std::int32_t handle) {
  // An unknown handle is ignored; a known one is freed once the writer has stored it.
  if (const TBlobBuffer *buffer = cursor_.blobs_->FindBlob(handle)) {
    cursor_.blobs_->FreeBlob(*buffer);
  }
}

} // namespace nexora
