/*
 * Implements the engine dataset's cursor side: opening creates the cursor, derives the
 * record-buffer layout from it and builds the fields, and closing clears every buffer before the
 * cursor is destroyed. GetRecord fills a record buffer from the cursor and stamps its record info
 * and bookmark; the bookmark, record-number and count methods read those stamped bytes back or ask
 * the cursor. The edit path passes the record image (the first recordSize_ bytes of a buffer) to
 * the cursor, and keeps oldValues_ and the lock flag editLocked_ in step from InternalEdit through
 * InternalPost or InternalCancel.
 */
#include "components/nexora_dataset.h"

#include <algorithm>
#include <cstring>

#include "components/engine_field_map.h"
#include "components/nexora_blob_stream.h"
#include "components/table_messages.h"
#include "cursor/blob_handles.h"
#include "storage/record/field_catalogue.h"
#include "dataset/dataset_error.h"
#include "engine/engine_error.h"
#include "support/byte_order.h"

namespace nexora {
namespace {
// The bookmark flag byte follows the signed 32-bit record number that opens the record info.
constexpr std::size_t FlagOffsetInInfo = 4;
// The bookmark starts this many bytes after the record info's start.
constexpr std::size_t RecordInfoSize = 8;
} // namespace

TNEXORADataSet::TNEXORADataSet() { blobWritesNeedEditing_ = true; }
TNEXORADataSet::~TNEXORADataSet() = default;

// --- opening and closing

void TNEXORADataSet::OpenCursor(bool infoQuery) {
  // The cursor must exist before the framework's OpenCursor, because InternalOpen reads cursor_
  // throughout.
  cursor_ = CreateCursor();
  if (!cursor_) {
    DatabaseError(SCreateTableHandle);
  }
  TDataSet::OpenCursor(infoQuery);
}

void TNEXORADataSet::CloseCursor() {
  // The framework closes first, so InternalClose runs while the cursor still exists.
  TDataSet::CloseCursor();
  DestroyCursor();
}

void TNEXORADataSet::DestroyCursor() {
  if (cursor_) {
    cursor_->Close();
    cursor_.reset();
  }
}

void TNEXORADataSet::InternalOpen() {
  // Editing is refused if the cursor is read-only for either reason.
  canModify_ = !cursor_->ReadOnly() && !cursor_->ForcedReadOnly();
  FieldDefs().SetUpdated(false);
  InitFieldDefs();
  LoadIndexDescription();
  CreateFields();
  ApplyDisplayLabels();
  ApplyFieldOrigins();
  // The calculated-fields part is known once the fields are.
  ComputeBufferLayout();
  InitKeyBuffers();
  CursorOpened();
  // A filter set while the dataset was closed is installed on the new cursor here.
  if (filtered_) {
    UpdateEventFilter();
  }
  cursor_->First();
}

// Example: record size 100, calculated part 10, bookmark size 8 gives record info at 110, bookmark
// at 118 and buffers of 126 bytes.
void TNEXORADataSet::ComputeBufferLayout() {
  recordSize_ = cursor_->RecordSize();
  bookmarkSize_ = cursor_->GetBookmarkSize();
  recordInfoOffset_ = recordSize_ + CalcFieldsSize();
  bookmarkOffset_ = recordInfoOffset_ + RecordInfoSize;
  recordBufferSize_ = bookmarkOffset_ + bookmarkSize_;
  // Both spare buffers take the full layout, zero-filled, so the old-values and filter states can
  // read any part of it.
  oldValues_.assign(recordBufferSize_, 0);
  filterRecord_.assign(recordBufferSize_, 0);
}

void TNEXORADataSet::InternalClose() {
  oldValues_.clear();
  filterActive_ = false;
  filterRecord_.clear();
  // Dropped so that the filter state no longer views a buffer that has just been emptied.
  filterBuffer_ = {};
  // The key buffers are emptied but kept, so GetStateBuffer then gives no set-key buffer.
  for (TRecordBuffer &buffer : keyBuffers_) {
    buffer.clear();
  }
  DestroyFields();
  keyFields_.clear();
  keyCaseInsensitive_ = false;
  canModify_ = false;
}

void TNEXORADataSet::InternalInitFieldDefs() {
  // The base rebuilds the definitions from an empty list rather than adding to stale ones.
  ClearFieldDefs();
  TNEXORABaseDataSet::InternalInitFieldDefs();
}

void TNEXORADataSet::ClearFieldDefs() { FieldDefs().Clear(); }

void TNEXORADataSet::LoadIndexDescription() {
  keyFields_.clear();
  keyCaseInsensitive_ = false;
  const std::uint8_t number = cursor_->IndexNumber();
  // In natural order or with no index, keyFields_ stays empty, and SetFieldData then allows any
  // field with an engine number in the set-key state.
  if (number == TDataCursor::NaturalOrder || number == TDataCursor::NoIndexChosen) {
    return;
  }
  const TIndexDef &def = cursor_->Table().IndexFile().IndexDef(number);
  for (std::size_t i = 0; i < def.FieldCount(); ++i) {
    keyFields_.push_back(def.FieldNumber(i));
  }
  keyCaseInsensitive_ = def.CaseInsensitive();
}

std::int32_t TNEXORADataSet::VisibleRecordCount() {
  CheckActive();
  return cursor_->GetRecordCount();
}

// Only data fields with an engine number are labelled; an empty description keeps the existing
// label.
void TNEXORADataSet::ApplyDisplayLabels() {
  if (!autoDisplayLabels_) {
    return;
  }
  for (std::size_t i = 0; i < FieldCount(); ++i) {
    TField &field = Fields(i);
    if (field.FieldKind() == fkData && field.FieldNo() > 0) {
      const std::string description = cursor_->FieldDef(static_cast<std::int16_t>(field.FieldNo())).Description();
      if (!description.empty()) {
        field.SetDisplayLabel(description);
      }
    }
  }
}

void TNEXORADataSet::ApplyFieldOrigins() {
  for (std::size_t i = 0; i < FieldCount(); ++i) {
    TField &field = Fields(i);
    if (field.FieldKind() == fkData && field.FieldNo() > 0) {
      field.SetOrigin(cursor_->FieldOrigin(static_cast<std::int16_t>(field.FieldNo())));
    }
  }
}

std::unique_ptr<TStream> TNEXORADataSet::CreateBlobStream(TField &field, TBlobStreamMode mode) {
  if (!field.IsBlob()) {
    Error(FormatDataSetMessage(SNotBlobField, field.FieldName()));
  }
  return std::make_unique<TNEXORABlobStream>(field, mode);
}

// --- record buffers

TRecordBuffer TNEXORADataSet::AllocRecordBuffer() { return TRecordBuffer(recordBufferSize_, 0); }

std::int32_t TNEXORADataSet::RecordNumberOf(std::span<const std::uint8_t> buffer) const {
  // Stored little-endian at the record info's start, whatever the host's byte order.
  return LoadLittleEndian<std::int32_t>(buffer.data() + recordInfoOffset_);
}

void TNEXORADataSet::SetRecordNumber(std::span<std::uint8_t> buffer, std::int32_t number) const {
  StoreLittleEndian<std::int32_t>(buffer.data() + recordInfoOffset_, number);
}

bool TNEXORADataSet::GetStateBuffer(std::span<std::uint8_t> &buffer) {
  switch (State()) {
  case dsEdit:
  case dsInsert:
  case dsNewValue:
  case dsInactive:
  case dsBrowse:
  case dsBlockRead:
    buffer = ActiveBuffer();
    break;
  case dsOldValue:
    buffer = oldValues_;
    break;
  case dsSetKey:
    // An empty key buffer (none set up yet, or after closing) gives no buffer; KeyImage skips the
    // 8-byte header.
    buffer = keyBuffers_[keyBuffer_].empty() ? std::span<std::uint8_t>{} : KeyImage(keyBuffer_);
    break;
  case dsCalcFields:
    buffer = CalcBuffer();
    break;
  case dsFilter:
    buffer = filterBuffer_;
    break;
  default:
    buffer = {};
    break;
  }
  // False whenever the chosen buffer is empty, including for unlisted states.
  return !buffer.empty();
}

TGetResult TNEXORADataSet::GetRecord(std::span<std::uint8_t> buffer, TGetMode mode, bool doCheck) {
  if (!cursor_) {
    return grError;
  }
  TErrorCode code = NEXORA_NONE;
  std::string message;
  // Exceptions become codes so that one switch handles both paths; the message is kept for
  // RaiseIfError.
  try {
    switch (mode) {
    case gmCurrent:
      code = cursor_->GetCurrentRecord(buffer.data(), false);
      break;
    case gmNext:
      code = cursor_->Next(buffer.data());
      break;
    case gmPrior:
      code = cursor_->Prior(buffer.data());
      break;
    }
  } catch (const std::exception &error) {
    code = ErrorCodeOf(error);
    message = error.what();
  }
  switch (code) {
  case NEXORA_NONE: {
    // Marks the buffer as a record read from the table, as opposed to bfInserted from InitRecord.
    buffer[recordInfoOffset_ + FlagOffsetInInfo] = bfCurrent;
    // The number as of the read itself: asking again would be a new operation.
    SetRecordNumber(buffer, cursor_->LastRecNo());
    cursor_->GetBookmark(buffer.subspan(bookmarkOffset_, bookmarkSize_));
    GetCalcFields(buffer);
    return grOK;
  }
  // At either end the record number is still stamped, but no flag, bookmark or calculated fields.
  case NEXORA_BOF:
  case NEXORA_EOF:
    SetRecordNumber(buffer, cursor_->LastRecNo());
    return code == NEXORA_BOF ? grBOF : grEOF;
  default:
    if (code == NEXORA_NOCURRREC) {
      SetRecordNumber(buffer, cursor_->LastRecNo());
    }
    // With doCheck false every other failure is swallowed and only grError reports it.
    if (doCheck) {
      cursor_->RaiseIfError(code, message);
    }
    return grError;
  }
}

void TNEXORADataSet::InternalFirst() { cursor_->First(); }
void TNEXORADataSet::InternalLast() { cursor_->Last(); }
void TNEXORADataSet::InternalRefresh() { cursor_->Refresh(); }

// --- bookmarks

void TNEXORADataSet::GetBookmarkData(std::span<const std::uint8_t> buffer, TBookmark &data) {
  const auto at = buffer.begin() + static_cast<std::ptrdiff_t>(bookmarkOffset_);
  data.assign(at, at + bookmarkSize_);
}

void TNEXORADataSet::SetBookmarkData(std::span<std::uint8_t> buffer, const TBookmark &data) {
  // Zero-filled first: a shorter bookmark is padded (5 bytes into 8 leaves bytes 5 to 7 zero) and
  // a longer one is cut to bookmarkSize_.
  std::fill_n(buffer.begin() + static_cast<std::ptrdiff_t>(bookmarkOffset_), bookmarkSize_, 0);
  std::copy_n(data.begin(), std::min<std::size_t>(data.size(), bookmarkSize_),
              buffer.begin() + static_cast<std::ptrdiff_t>(bookmarkOffset_));
}

TBookmarkFlag TNEXORADataSet::GetBookmarkFlag(std::span<const std::uint8_t> buffer) {
  return static_cast<TBookmarkFlag>(buffer[recordInfoOffset_ + FlagOffsetInInfo]);
}

void TNEXORADataSet::SetBookmarkFlag(std::span<std::uint8_t> buffer, TBookmarkFlag flag) {
  buffer[recordInfoOffset_ + FlagOffsetInInfo] = flag;
}

void TNEXORADataSet::InternalGotoBookmark(const TBookmark &bookmark) {
  if (!cursor_->GotoBookmark(bookmark, false)) {
    Error(SRecordNotFound);
  }
}

void TNEXORADataSet::InternalSetToRecord(std::span<std::uint8_t> buffer) {
  TBookmark bookmark;
  GetBookmarkData(buffer, bookmark);
  // The outcome is not checked here, unlike InternalGotoBookmark.
  cursor_->GotoBookmark(bookmark, true);
}

// Two empty bookmarks are equal; an empty one sorts after any non-empty one.
int TNEXORADataSet::CompareBookmarks(const TBookmark &a, const TBookmark &b) {
  if (a.empty() && b.empty()) {
    return 0;
  }
  if (b.empty()) {
    return -1;
  }
  if (a.empty()) {
    return 1;
  }
  if (!cursor_) {
    return 0;
  }
  const int result = cursor_->CompareBookmarks(a, b);
  // A cursor result of 2 is reported as equal.
  return result == 2 ? 0 : result;
}

bool TNEXORADataSet::BookmarkValid(const TBookmark &bookmark) {
  // A bookmark of the wrong size is refused without touching the cursor.
  if (!cursor_ || bookmark.size() != bookmarkSize_) {
    return false;
  }
  // The framework is told its position is stale before GotoBookmark moves the cursor.
  CursorPosChanged();
  return cursor_->GotoBookmark(bookmark, false);
}

// --- counts and numbers

std::int32_t TNEXORADataSet::GetRecordCount() {
  CheckActive();
  if (!cursor_) {
    return 0;
  }
  // With the filter active and FilterRecordCounts false, the table's count includes records the
  // filter hides.
  if (filterActive_ && !FilterRecordCounts()) {
    // Counting what a filter lets through costs a walk; the table's count does not.
    return cursor_->Table().DataFile().GetRecordCount();
  }
  return cursor_->GetRecordCount();
}

bool TNEXORADataSet::IsSequenced() {
  // Not sequenced while an active filter counts only the records it passes, or with no cursor.
  return cursor_ != nullptr && !(filterActive_ && FilterRecordCounts());
}

std::int32_t TNEXORADataSet::GetRecNo() {
  CheckActive();
  const std::span<std::uint8_t> buffer = State() == dsCalcFields ? CalcBuffer() : ActiveBuffer();
  return buffer.empty() ? 0 : RecordNumberOf(buffer);
}

void TNEXORADataSet::SetRecNoTo(std::int32_t value) {
  CheckBrowseMode();
  // Asking for the current number moves nothing and fires no scroll events.
  if (value == GetRecNo()) {
    return;
  }
  DoBeforeScroll();
  cursor_->SetRecNo(value);
  Resync({.Center = true});
  DoAfterScroll();
}

// --- editing

void TNEXORADataSet::SetFieldData(TField &field, const Variant &value) {
  const TDataSetState state = State();
  if (state != dsEdit && state != dsInsert && state != dsSetKey && state != dsCalcFields && state != dsFilter &&
      state != dsNewValue && state != dsInternalCalc) {
    DatabaseError(STableNotEditing);
  }
  // Key fields are only checked against keyFields_ when the active index has some.
  if (state == dsSetKey &&
      (field.FieldNo() < 1 ||
       (!keyFields_.empty() && std::find(keyFields_.begin(), keyFields_.end(), field.FieldNo()) == keyFields_.end()))) {
    DatabaseError(FormatDataSetMessage(SFieldNotInIndex, field.DisplayName()));
  }
  if (field.Calculated()) {
    SetCalcFieldData(field, value);
    return;
  }
  std::span<std::uint8_t> buffer;
  // A field without an engine number, or a state with no buffer, writes nothing and raises
  // nothing.
  if (field.FieldNo() < 1 || !GetStateBuffer(buffer)) {
    return;
  }
  // In the calculated-fields state only calculated fields, handled above, may be written.
  if (state == dsCalcFields) {
    DatabaseError(STableNotEditing);
  }
  // Read-only fields can still take search keys and filter values.
  if (field.ReadOnly() && state != dsSetKey && state != dsFilter) {
    DatabaseError(FormatDataSetMessage(SFieldCannotBeModified, field.DisplayName()));
  }
  if (field.FieldKind() == fkInternalCalc) {
    return;
  }
  const TFieldDef &def = cursor_->FieldDef(static_cast<std::int16_t>(field.FieldNo()));
  const TFieldValue engineValue = VariantToEngineValue(value, def);
  try {
    // The value is written straight into the buffer's record image, converted with the table's
    // locale.
    cursor_->Editor(Image(buffer)).SetValue(def, engineValue, cursor_->Table().LocaleId());
  } catch (const std::invalid_argument &) {
    // A value the field cannot hold (more bytes than its size, a value of another kind):
    // the image is left as it was.
    DatabaseError(FormatDataSetMessage(SInvalidFieldValue, field.DisplayName()));
  }
}

void TNEXORADataSet::SetStateFieldValue(TDataSetState state, TField &field, const Variant &value) {
  if (state == dsOldValue) {
    DatabaseError(FormatDataSetMessage(SFieldCannotBeModified, field.DisplayName()));
  }
  TNEXORABaseDataSet::SetStateFieldValue(state, field, value);
}

void TNEXORADataSet::InternalEdit() {
  const std::span<std::uint8_t> buffer = ActiveBuffer();
  const TErrorCode code = cursor_->GetCurrentRecord(buffer.data(), true);
  // The image is copied into oldValues_ before any error is raised, and editLocked_ is set only on
  // success.
  std::copy_n(buffer.begin(), recordSize_, oldValues_.begin());
  cursor_->RaiseIfError(code);
  editLocked_ = true;
}

void TNEXORADataSet::InternalInitRecord(std::span<std::uint8_t> buffer) {
  const std::vector<std::uint8_t> image = cursor_->InitNewRecord();
  // Only the record image is filled; the calculated part and record info are set by InitRecord.
  std::copy_n(image.begin(), recordSize_, buffer.begin());
}

void TNEXORADataSet::InitRecord(std::span<std::uint8_t> buffer) {
  TNEXORABaseDataSet::InitRecord(buffer);
  // A new record has number 0 and the inserted flag until it is posted.
  SetRecordNumber(buffer, 0);
  SetBookmarkFlag(buffer, bfInserted);
}

void TNEXORADataSet::DoOnNewRecord() {
  std::span<std::uint8_t> buffer;
  if (copyOnAppend_ && GetStateBuffer(buffer)) {
    // The cursor is put on the framework's current record before that record is copied into the
    // new one.
    UpdateCursorPos();
    cursor_->CopyCurrentRecord(Image(buffer));
    std::copy_n(buffer.begin(), recordSize_, oldValues_.begin());
  } else {
    // Without a copy, the old values are an empty record.
    cursor_->ClearRecord(Image(oldValues_));
  }
  TNEXORABaseDataSet::DoOnNewRecord();
}

void TNEXORADataSet::InternalPost() {
  const std::span<std::uint8_t> image = Image(ActiveBuffer());
  if (State() == dsEdit) {
    // The edit lock from InternalEdit goes with the modification and is then cleared.
    cursor_->ModifyRecord(image, editLocked_);
    editLocked_ = false;
  } else {
    cursor_->InsertRecord(image);
  }
}

void TNEXORADataSet::InternalCancel() {
  if (State() == dsEdit) {
    cursor_->CancelEdit();
    editLocked_ = false;
  }
  std::span<std::uint8_t> buffer;
  // Runs for inserts too, so BLOB values written during an insert are closed and dropped.
  if (GetStateBuffer(buffer)) {
    cursor_->Blobs().CloseRecordBlobs(Image(buffer));
    DropChangedBlobs(Image(buffer));
  }
}

void TNEXORADataSet::DropChangedBlobs(std::span<std::uint8_t> image) {
  for (std::int16_t number = 1; number <= cursor_->FieldCount(); ++number) {
    const TFieldDef &def = cursor_->FieldDef(number);
    if (!FieldKindOf(def).Blob) {
      continue;
    }
    // A slot holding an open value holds its (negative) handle; the last close frees the
    // value with its changes and puts the block number back.
    for (std::size_t open = cursor_->Blobs().OpenBlobCount();
         open > 0 && cursor_->View(image).BlobReference(def).FirstBlock < 0; --open) {
      cursor_->Blobs().CloseBlob(number, image);
    }
  }
}

void TNEXORADataSet::InternalDelete() {
  // Pending edits and their BLOB changes are dropped before the record is deleted.
  InternalCancel();
  cursor_->DeleteRecord(Image(ActiveBuffer()));
}

// Appending and inserting both go through InsertRecord; the append flag is not used.
void TNEXORADataSet::InternalAddRecord(std::span<std::uint8_t> buffer, bool) { cursor_->InsertRecord(Image(buffer)); }

} // namespace nexora
