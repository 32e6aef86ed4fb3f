/*
 * Implements a dataset over a single record image of an engine cursor. Bind stores the cursor and
 * image pointers, then either reopens or just refreshes. InternalOpen builds fields from the
 * cursor's definitions and notes the key fields of the cursor's index. GetRecord fakes one row
 * with position_ (0 before it, 1 on it, above 1 after it). SetFieldData writes converted values
 * straight into the current image through the cursor's editor, and GetStateBuffer chooses the old
 * or current image by state.
 */
#include "components/nexora_record.h"

#include "components/engine_field_map.h"
#include "components/nexora_blob_stream.h"
#include "components/table_messages.h"
#include "dataset/dataset_error.h"

namespace nexora {

TNEXORARecordDataSet::TNEXORARecordDataSet() = default;

TNEXORARecordDataSet::~TNEXORARecordDataSet() {
  // Close may throw, and a destructor must not let it escape.
  try {
    Close();
  } catch (...) {
    // Closing touches no file; nothing to report from a destructor.
  }
}

std::span<std::uint8_t> TNEXORARecordDataSet::Image(std::uint8_t *image) const {
  // An unbound dataset or a null image gives an empty span, which GetStateBuffer reports as no
  // buffer.
  if (image == nullptr || boundCursor_ == nullptr) {
    return {};
  }
  return {image, boundCursor_->RecordSize()};
}

void TNEXORARecordDataSet::Bind(TDataCursor &cursor, std::int32_t recordNumber, bool tableDefinitions,
                                std::uint8_t *currentImage, std::uint8_t *oldImage) {
  // Taken before boundCursor_ is overwritten.
  const bool sameCursor = boundCursor_ == &cursor;
  boundCursor_ = &cursor;
  recordNumber_ = recordNumber;
  tableDefinitions_ = tableDefinitions;
  currentImage_ = currentImage;
  oldImage_ = oldImage;
  // For the same cursor the fields already match, so it only rewinds and rereads. Any other cursor
  // closes and reopens so the fields are rebuilt.
  if (Active() && sameCursor) {
    position_ = 0;
    Refresh();
    return;
  }
  Close();
  Open();
}

void TNEXORARecordDataSet::BeginEdit() { Edit(); }

void TNEXORARecordDataSet::EndEdit() {
  // Outside the edit state nothing happens. With no field written, Cancel ends the edit instead of
  // Post.
  if (State() != dsEdit) {
    return;
  }
  if (Modified()) {
    Post();
  } else {
    Cancel();
  }
}

void TNEXORARecordDataSet::InternalOpen() {
  if (boundCursor_ == nullptr) {
    DatabaseError(SCreateTableHandle);
  }
  // The trigger's cursor copied the table's definitions when it opened: both describe the
  // same fields here.
  FieldDefs().SetUpdated(false);
  InitFieldDefs();
  keyFields_.clear();
  keyCaseInsensitive_ = false;
  std::uint8_t index = boundCursor_->IndexNumber();
  // Natural order and no chosen index both take their key fields from index 0.
  if (index == TDataCursor::NaturalOrder || index == TDataCursor::NoIndexChosen) {
    index = 0;
  }
  const TIndexDef &def = boundCursor_->Table().IndexFile().IndexDef(index);
  for (std::size_t i = 0; i < def.FieldCount(); ++i) {
    keyFields_.push_back(def.FieldNumber(i));
  }
  keyCaseInsensitive_ = def.CaseInsensitive();
  CreateFields();
  // The engine checks required fields when it writes; ending the view's edit must not.
  for (std::size_t i = 0; i < FieldCount(); ++i) {
    Fields(i).SetRequired(false);
  }
  position_ = 0;
  opened_ = true;
}

void TNEXORARecordDataSet::InternalClose() {
  DestroyFields();
  keyFields_.clear();
  opened_ = false;
}

bool TNEXORARecordDataSet::GetStateBuffer(std::span<std::uint8_t> &buffer) {
  // Only dsOldValue reads the old image; every other state uses the current image.
  buffer = Image(State() == dsOldValue ? oldImage_ : currentImage_);
  return !buffer.empty();
}

std::unique_ptr<TStream> TNEXORARecordDataSet::CreateBlobStream(TField &field, TBlobStreamMode mode) {
  if (!field.IsBlob()) {
    Error(FormatDataSetMessage(SNotBlobField, field.FieldName()));
  }
  return std::make_unique<TNEXORABlobStream>(field, mode);
}

TGetResult TNEXORARecordDataSet::GetRecord(std::span<std::uint8_t>, TGetMode mode, bool) {
  if (boundCursor_ == nullptr) {
    return grError;
  }
  switch (mode) {
  case gmCurrent:
    // For example, after InternalFirst (0), gmNext gives 1 and grOK, and a second gmNext gives 2
    // and grEOF. After InternalLast (2), gmPrior gives 1 and grOK.
    return position_ == 1 ? grOK : position_ > 1 ? grEOF : grBOF;
  case gmNext:
    ++position_;
    return position_ <= 1 ? grOK : grEOF;
  case gmPrior:
    --position_;
    return position_ < 1 ? grBOF : grOK;
  }
  return grError;
}

void TNEXORARecordDataSet::SetFieldData(TField &field, const Variant &value) {
  const TDataSetState state = State();
  if (state != dsEdit && state != dsInsert && state != dsSetKey) {
    return;
  }
  std::span<std::uint8_t> buffer;
  // Fields with no engine field number, calculated fields and an unbound image are skipped
  // silently.
  if (field.FieldNo() < 1 || field.Calculated() || !GetStateBuffer(buffer)) {
    return;
  }
  const TFieldDef &def = boundCursor_->FieldDef(static_cast<std::int16_t>(field.FieldNo()));
  // The conversion is outside the try, so its errors pass on unchanged. Only std::invalid_argument
  // from SetValue becomes SInvalidFieldValue naming the field.
  const TFieldValue engineValue = VariantToEngineValue(value, def);
  try {
    boundCursor_->Editor(buffer).SetValue(def, engineValue, boundCursor_->Table().LocaleId());
  } catch (const std::invalid_argument &) {
    DatabaseError(FormatDataSetMessage(SInvalidFieldValue, field.DisplayName()));
  }
}

void TNEXORARecordDataSet::SetStateFieldValue(TDataSetState state, TField &field, const Variant &value) {
  // In dsOldValue the write is dropped without raising.
  if (state != dsOldValue) {
    TNEXORABaseDataSet::SetStateFieldValue(state, field, value);
  }
}

TNEXORARecord::TNEXORARecord() = default;
TNEXORARecord::~TNEXORARecord() = default;

} // namespace nexora
