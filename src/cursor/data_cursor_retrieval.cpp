/*
 * Detects changes other parties made to the table's files, rebuilds the cursor after them, and
 * reads the current record into current_. Each Operation begins with BeginOperation, which
 * compares the saved change counters of the data, index and blob files (under strict detection
 * after taking the read lock through BeginRead), and ends with EndOperation. ReadCurrentRecord
 * copies from the cache on a hit and otherwise sizes a read-ahead from the cursor's position. Each
 * copied image is checked and stamped with its record number.
 */
#include <algorithm>
#include <cstring>

#include "cursor/data_cursor.h"
#include "cursor/data_cursor_operation.h"
#include "storage/record/field_values.h"
#include "storage/record/record.h"
#include "tables/data_session.h"

namespace nexora {

// --- change detection

void TDataCursor::SaveChangeCounters() {
  counters_[0] = table_->DataFile().GetChangeCounter();
  counters_[1] = table_->IndexFile().GetChangeCounter();
  // The blob counter is 0 when the table has no blob fields, the same value CountersChanged
  // compares against.
  counters_[2] = table_->HasBlobFields() ? table_->BlobFile().GetChangeCounter() : 0;
}

bool TDataCursor::CountersChanged() const {
  if (SkipsChangeDetection()) {
    return false;
  }
  return counters_[0] != table_->DataFile().GetChangeCounter() ||
         counters_[1] != table_->IndexFile().GetChangeCounter() ||
         counters_[2] != (table_->HasBlobFields() ? table_->BlobFile().GetChangeCounter() : 0);
}

// Takes the read lock. When BeginRead reports changed files or a counter has moved, it rebuilds
// the cursor and returns true.
bool TDataCursor::DetectChangesStrict() {
  if (SkipsChangeDetection()) {
    return false;
  }
  const bool filesChanged = table_->BeginRead();
  if (filesChanged || CountersChanged()) {
    Resynchronize();
    return true;
  }
  return false;
}

void TDataCursor::BeginOperation() {
  if (directory_.Session().StrictChangeDetection()) {
    DetectChangesStrict();
  } else if (CountersChanged()) {
    Resynchronize();
  }
}

void TDataCursor::EndOperation() {
  if (!SkipsChangeDetection()) {
    table_->EndRead();
  }
}

// Saves the counters before rebuilding, so later checks measure from this state. A change during
// the rebuild retries it, and after MaxWalkRestarts retries the index counts as corrupt.
void TDataCursor::Resynchronize() {
  for (int attempt = 0;; ++attempt) {
    SaveChangeCounters();
    try {
      RebuildSets();
      Reposition();
      return;
    } catch (const ETableChanged &) {
      if (attempt == MaxWalkRestarts) {
        RaiseIfError(NEXORA_INDEXCORRUPT);
      }
    }
  }
}

// The read lock taken by DetectChangesStrict is released whether or not it throws.
void TDataCursor::Refresh() {
  try {
    DetectChangesStrict();
  } catch (...) {
    EndOperation();
    throw;
  }
  EndOperation();
}

// --- records

std::int32_t TDataCursor::CurrentRecordNumber() const {
  return position_.RecordNumber(indexNumber_ == NaturalOrder);
}

// Fills current_ with the record under the cursor. No record and no key give a zeroed image; a key
// naming no record of the file is an unusable position.
void TDataCursor::ReadCurrentRecord(TReadDirection direction) {
  const std::int32_t number = CurrentRecordNumber();
  const bool onKey = indexNumber_ != NaturalOrder && position_.Ordinal() != 0;
  if (number == 0 && !onKey) {
    std::fill(current_.begin(), current_.end(), 0);
    return;
  }
  TDataFile &data = table_->DataFile();
  if (number < 1 || number > PhysicalRecordCount()) {
    // A key naming no record of the file: the index changed under the walk, or is damaged.
    RaiseUnusablePosition();
  }
  if (const TPin<TRecord> cached = data.PinCachedRecord(number)) {
    CopyRecordImage(*cached, number, current_);
    return;
  }
  // A miss: the position decides how far the read runs ahead.
  std::int32_t wanted = 0;
  // Read-ahead is sized only for directed reads; the two counters record how often a size was
  // chosen and how many records were asked for in all.
  if (direction != TReadDirection::None) {
    wanted = ReadAheadCount(direction);
    ++readAheadDecisions_;
    readAheadRequested_ += wanted;
  }
  const TReadAheadWish wish(data.Cache(), wanted);
  ReadRecordImage(number, direction, current_);
}

bool TDataCursor::LiveImageWhole(std::span<const std::uint8_t> image) const {
  // The record hash is left to verify: an MD5 of every record read would double the cost
  // of a walk through the table.
  const TRecordView view = View(image);
  return view.Deleted() || (view.RecordID() >= 1 && view.RecordID() <= table_->DataFile().GetLastRecordID());
}

TRecordView TDataCursor::View(std::span<const std::uint8_t> image) const {
  return TRecordView(table_->DataFile().FieldDefs(), image);
}

TRecordEditor TDataCursor::Editor(std::span<std::uint8_t> image) const {
  return TRecordEditor(table_->DataFile().FieldDefs(), image);
}

void TDataCursor::ReadRecordImage(std::int32_t number, TReadDirection direction, std::span<std::uint8_t> image) {
  TDataFile &data = table_->DataFile();
  const bool readAhead = direction != TReadDirection::None;
  TPin<TRecord> record = data.GetRecord(TChangeCheck::OnMiss, number, readAhead, direction);
  if (!record) {
    // The cache found another party's change and was emptied; this request reads the file.
    record = data.GetRecord(TChangeCheck::OnMiss, number, readAhead, direction);
  }
  if (!record) {
    throw ETableChanged{};
  }
  CopyRecordImage(*record, number, image);
}

// Checks the copied image and, for a live record, writes its record number into the image's chain
// word.
void TDataCursor::CopyRecordImage(const TRecord &record, std::int32_t number, std::span<std::uint8_t> image) {
  std::copy(record.Image().begin(), record.Image().end(), image.begin());
  if (!LiveImageWhole(image)) {
    RaiseIfError(NEXORA_FILECORRUPT);
  }
  if (const TRecordEditor editor = Editor(image); !editor.Deleted()) {
    editor.SetChainWord(number);
  }
}

// The status is NEXORA_NOCURRREC with both end flags, NEXORA_BOF or NEXORA_EOF with one, and
// NEXORA_NONE otherwise. With lockForEdit on a current record, the caller's buffer must hold the
// same record. Optimistic locking compares record hashes. Otherwise the record is locked first,
// and the cursor is rebuilt if that lock or the counters show a change. Unless the cursor is
// exclusive, a differing, deleted or moved record is then unlocked and reported as
// NEXORA_KEYORRECDELETED.
TErrorCode TDataCursor::GetCurrentRecord(std::uint8_t *buffer, bool lockForEdit) {
  return Operation([&] {
    if (!lockForEdit) {
      ReadCurrentRecord(TReadDirection::None);
      SkipInvisible(TReadDirection::None);
    }
    const bool bof = position_.Bof();
    const bool eof = position_.Eof();
    const TErrorCode status = bof && eof ? NEXORA_NOCURRREC : bof ? NEXORA_BOF : eof ? NEXORA_EOF : NEXORA_NONE;
    if (lockForEdit && status == NEXORA_NONE) {
      const std::span<const std::uint8_t> callers(buffer, recordSize_);
      saved_ = current_;
      if (directory_.Session().LockProtocol() == lpOptimistic) {
        if (const TRecordView saved = View(saved_); !View(callers).SameRecordHash(saved) || saved.Deleted()) {
          RaiseIfError(NEXORA_KEYORRECDELETED);
        }
      } else {
        const std::int32_t number = CurrentRecordNumber();
        if (table_->LockRecord(number) || CountersChanged()) {
          Resynchronize();
        }
        if (const TRecordView current = View(current_);
            !exclusive_ &&
            (!View(callers).SameRecordHash(current) || current.Deleted() || CurrentRecordNumber() != number)) {
          table_->UnlockRecord(number);
          RaiseIfError(NEXORA_KEYORRECDELETED);
        }
        saved_ = current_;
      }
    }
    return DeliverRecord(buffer, status);
  });
}

// Returns true when nexora::GetField returns false; value is sized to the field's ValueSize and
// zeroed first.
bool TDataCursor::GetField(std::int16_t number, std::span<const std::uint8_t> image,
                           std::vector<std::uint8_t> &value) const {
  const TFieldShape &shape = FieldShape(number);
  value.assign(shape.ValueSize, 0);
  return !nexora::GetField(shape, image, value.data());
}

void TDataCursor::SetField(std::int16_t number, std::span<std::uint8_t> image,
                           std::optional<std::span<const std::uint8_t>> value) const {
  const TFieldShape &shape = FieldShape(number);
  // With no value, the field layer is given nullptr.
  if (!value) {
    nexora::SetField(shape, image, nullptr, table_->DataFile().GetLocaleId());
    return;
  }
  // The field layer reads a zero-terminated text for strings and whole slots otherwise.
  std::vector<std::uint8_t> bytes(value->begin(), value->end());
  // At least two zero bytes follow the given bytes, and short values are padded up to ValueSize.
  bytes.resize(std::max(bytes.size() + 2, shape.ValueSize), 0);
  nexora::SetField(shape, image, bytes.data(), table_->DataFile().GetLocaleId());
}

} // namespace nexora
