// The edit path: edit, insert, append, post, cancel, delete and field writes.
#include "dataset/dataset.h"
#include "dataset/dataset_error.h"

namespace nexora {

// Ends any pending edit before a move: a modified edit or insert is posted, an unmodified one
// cancelled, and a set-key state posted. deUpdateRecord goes out before modified_ is read, so
// values written in response to it count.
void TDataSet::CheckBrowseMode() {
  CheckActive();
  DataEvent(deCheckBrowseMode);
  switch (state_) {
  case dsEdit:
  case dsInsert:
    DataEvent(deUpdateRecord);
    if (modified_) {
      Post();
    } else {
      Cancel();
    }
    break;
  case dsSetKey:
    Post();
    break;
  default:
    break;
  }
}

// Retries for as long as the handler answers daRetry, re-syncing the engine cursor before each
// attempt when syncCursor is set. daAbort becomes the silent EAbort; daFail, the answer when there
// is no handler, rethrows the EDatabaseError.
template <typename TOperation>
void TDataSet::CheckOperation(TOperation &&operation, const TDataSetErrorEvent &event, bool syncCursor) {
  for (;;) {
    try {
      if (syncCursor) {
        UpdateCursorPos();
      }
      operation();
      return;
    } catch (const EDatabaseError &error) {
      TDataAction action = TDataAction::daFail;
      if (event) {
        event(*this, error, action);
      }
      if (action == TDataAction::daAbort) {
        throw EAbort();
      }
      if (action != TDataAction::daRetry) {
        throw;
      }
    }
  }
}

// Only data fields are checked, and a read-only field may stay null; the first null required field
// raises with its display name.
void TDataSet::CheckRequiredFields() const {
  for (const auto &field : fields_) {
    if (field->FieldKind() == fkData && field->Required() && !field->ReadOnly() && field->IsNull()) {
      Error(FormatDataSetMessage(SFieldRequired, field->DisplayName()));
    }
  }
}

void TDataSet::SetStateFieldValue(TDataSetState state, TField &field, const Variant &value) {
  TTempState temp(*this, state);
  SetFieldData(field, value);
}

// The bfInserted flag makes SetCurrentRecord position on the buffer through InternalSetToRecord.
void TDataSet::InitRecord(std::span<std::uint8_t> buffer) {
  InternalInitRecord(buffer);
  SetBookmarkFlag(buffer, bfInserted);
}

void TDataSet::DoOnNewRecord() { Fire(OnNewRecord); }

void TDataSet::Edit() {
  if (state_ == dsEdit || state_ == dsInsert) {
    return;
  }
  // An empty dataset has no record to edit, so Edit starts an insert instead.
  if (recordCount_ == 0) {
    Insert();
    return;
  }
  CheckBrowseMode();
  if (!GetCanModify()) {
    Error(SDataSetReadOnly);
  }
  Fire(BeforeEdit);
  CheckOperation([this] { InternalEdit(); }, OnEditError);
  SetState(dsEdit);
  DataEvent(deRecordChange);
  Fire(AfterEdit);
}

void TDataSet::BeginInsertAppend() {
  CheckBrowseMode();
  if (!GetCanModify()) {
    Error(SDataSetReadOnly);
  }
  Fire(BeforeInsert);
  DoBeforeScroll();
}

// If OnNewRecord throws, the record is cancelled before the error passes on. modified_ is cleared
// after the handler, so values it sets do not count, and CheckBrowseMode cancels an untouched new
// record rather than posting it.
void TDataSet::EndInsertAppend() {
  SetState(dsInsert);
  try {
    DoOnNewRecord();
  } catch (...) {
    CancelEditing();
    throw;
  }
  modified_ = false;
  Fire(AfterInsert);
  DoAfterScroll();
  DataEvent(deDataSetChange);
}

void TDataSet::Insert() {
  BeginInsertAppend();
  const TBookmark current = recordCount_ > 0 ? GetBookmark() : TBookmark{};
  // The spare buffer takes the active record's place; when the ring is full its last
  // buffer becomes the spare.
  MoveBuffer(recordCount_, activeRecord_);
  const std::span<std::uint8_t> buffer = buffers_[activeRecord_];
  InitRecord(buffer);
  // With no records the buffer is marked bfBOF, so positioning on it goes to InternalFirst;
  // otherwise it carries the bookmark of the record it was inserted before.
  if (recordCount_ == 0) {
    SetBookmarkFlag(buffer, bfBOF);
  } else {
    SetBookmarkData(buffer, current);
  }
  if (recordCount_ < bufferCount_) {
    ++recordCount_;
  }
  CursorPosChanged();
  EndInsertAppend();
}

void TDataSet::Append() {
  BeginInsertAppend();
  ClearBuffers();
  const std::span<std::uint8_t> buffer = buffers_[0];
  InitRecord(buffer);
  SetBookmarkFlag(buffer, bfEOF);
  recordCount_ = 1;
  bof_ = false;
  eof_ = false;
  // Prior records are inserted at the front of the ring, so the new record ends in the last slot,
  // which becomes active.
  GetPriorRecords();
  activeRecord_ = recordCount_ - 1;
  InternalLast();
  // InternalLast moved the engine cursor, so -1 forces the next SetCurrentRecord to reposition.
  currentRecord_ = -1;
  EndInsertAppend();
}

void TDataSet::Post() {
  DataEvent(deUpdateRecord);
  // In set-key state Post only sends deUpdateRecord.
  if (state_ == dsSetKey) {
    return;
  }
  if (state_ != dsEdit && state_ != dsInsert) {
    Error(SNotEditing);
  }
  DataEvent(deCheckBrowseMode);
  Fire(BeforePost);
  // A new record is not in the table yet: the cursor stays where the insert left it.
  CheckOperation(
      [this] {
        CheckRequiredFields();
        InternalPost();
      },
      OnPostError, state_ == dsEdit);
  SetState(dsBrowse);
  Resync({});
  Fire(AfterPost);
}

void TDataSet::CancelEditing() {
  if (state_ == dsEdit) {
    UpdateCursorPos();
  }
  InternalCancel();
  SetState(dsBrowse);
  Resync({});
}

void TDataSet::Cancel() {
  switch (state_) {
  case dsEdit:
  case dsInsert:
    DataEvent(deCheckBrowseMode);
    Fire(BeforeCancel);
    CancelEditing();
    Fire(AfterCancel);
    break;
  default:
    break;
  }
}

void TDataSet::Delete() {
  CheckActive();
  // Deleting a record that is being inserted just cancels it.
  if (state_ == dsInsert) {
    Cancel();
    return;
  }
  if (recordCount_ == 0) {
    Error(SDataSetEmpty);
  }
  DataEvent(deCheckBrowseMode);
  Fire(BeforeDelete);
  DoBeforeScroll();
  CheckOperation([this] { InternalDelete(); }, OnDeleteError);
  SetState(dsBrowse);
  Resync({});
  Fire(AfterDelete);
  DoAfterScroll();
}

} // namespace nexora
